// Scene compositor, preview JPEG and render pipeline timing on a 1920 × 1080 studio
// scene: gradient backdrop, display capture, a circle-masked camera with border and
// shadow, a lower third, a telemetry HUD and 20 drawing strokes.

#include "BenchmarkApplication.h"
#include "SceneCompositorEngine.h"
#include "StudioBenchmarkSupport.h"
#include "StudioAuxiliaryJPEGEncoder.h"
#include "StudioRenderClock.h"
#include "StudioRenderPipelineEngine.h"
#include "StudioRenderPipelinePorts.h"
#include "VeskSerialQueue.h"
#include "VeskUUID.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Text drawing needs a Qt GUI application (offscreen is enough).
void ensureApplication() { benchmarkApplication("offscreen"); }

QImage busyFrame(int w, int h, int seed) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 180, 200));
    gradient.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 160, 90));
    painter.fillRect(image.rect(), gradient);
    // Each rectangle's corner wraps inside the frame through % w and % h, so it may run past the
    // right or bottom edge; for seed 1 the first lands at (13, 7). Different seeds give different
    // hues and positions, so two frames with different seeds never share a picture.
    for (int i = 0; i < 40; ++i)
        painter.fillRect((i * 97 + seed * 13) % w, (i * 53 + seed * 7) % h, 120, 60, QColor::fromHsv((i * 29) % 360, 200, 230));
    return image;
}

// Every layer gets the same fixed text, colours and chroma-key settings. Only a veskCam layer gets
// 6 in the second numeric slot and true in the flag after the colour; every other kind gets 0 and
// false there.
StudioSourceLayer makeLayer(StudioSourceKind kind, NormalizedLayerRect rect, CameraMaskShape shape = CameraMaskShape::fullFrame) {
    return StudioSourceLayer(VeskUUID::make(), "Layer", kind, rect, true, false, 1.0, 12, kind == StudioSourceKind::veskCam ? 6 : 0,
                             0x5CC4FF, kind == StudioSourceKind::veskCam, LayerFitMode::aspectFit, std::nullopt,
                             std::nullopt, std::nullopt, shape, false, ChromaKeyConfig(false, 0, 1, 0, 0.3, 0.1, 0.4),
                             "Ilka Varden", "Brennark Suite", 0xFF647C, StudioBackdropTheme::deepViolet, std::nullopt, 300);
}

StudioScene studioScene() {
    // Five layers, one per kind, and only the camera bubble is circle-masked; every other layer
    // keeps the fullFrame default.
    return StudioScene(VeskUUID::make(), "Benchmark", "sparkles", StudioPersonaMode::hybrid,
                       {makeLayer(StudioSourceKind::gradientBackdrop, NormalizedLayerRect::fullCanvas),
                        makeLayer(StudioSourceKind::displayCapture, NormalizedLayerRect::paddedStage),
                        makeLayer(StudioSourceKind::veskCam, NormalizedLayerRect::bottomRightBubble, CameraMaskShape::circle),
                        makeLayer(StudioSourceKind::lowerThird, NormalizedLayerRect::lowerThirdBar),
                        makeLayer(StudioSourceKind::telemetryHUD, NormalizedLayerRect::topLeftHUD)});
}

std::vector<StudioCanvasAnnotation> strokes(Clock::time_point created) {
    std::vector<StudioCanvasAnnotation> out;
    for (int i = 0; i < 20; ++i) {
        std::vector<StudioPoint> points;
        // Each stroke runs 24 points from x 0.1 to 0.79 in steps of 0.03. Stroke i sits at y 0.1 +
        // 0.04·i with a sine wobble of ±0.01, so the last stroke (i = 19) is near y 0.86.
        for (int k = 0; k < 24; ++k) points.push_back({0.1 + 0.03 * k, 0.1 + 0.04 * i + 0.01 * std::sin(k)});
        out.emplace_back(VeskUUID::make(), PresentationOverlayMode::freehandPen, points, 0xFFB84D, 6, std::nullopt, created);
    }
    return out;
}

StudioHealthMetrics metrics() { return StudioHealthMetrics(59.8, 4.2, 0.97, 0, 23, 51, std::nullopt, 6000, 30, 96, false, false); }

// The vector is taken by value, so sorting leaves the caller's samples in their order. An empty
// run sets no counters at all.
void reportPercentiles(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    // Rounds q·(n−1) to the nearest index and clamps it to the last one: with 400 samples p50
    // picks index 200 (199.5 + 0.5) and p99 picks index 395 (395.01 + 0.5).
    auto pick = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))]; };
    state.counters["p50_ms"] = pick(0.50);
    state.counters["p99_ms"] = pick(0.99);
    state.counters["max_ms"] = ms.back();
}

// Every iteration gets a new display and camera frame, as at 60 fps with live capture.
void BM_ComposeStudioScene(benchmark::State& state) {
    ensureApplication();
    SceneCompositorEngine compositor;
    const StudioScene scene = studioScene();
    const std::vector<QImage> displays = {busyFrame(1920, 1080, 1), busyFrame(1920, 1080, 2)};
    const std::vector<QImage> cameras = {busyFrame(1280, 720, 3), busyFrame(1280, 720, 4)};
    const auto now = Clock::now();
    const auto annotations = strokes(now);
    std::vector<double> times;
    int i = 0;
    for (auto _ : state) {
        // The copies share their pixels with the stored frames, and i % 2 alternates between the
        // two of each kind. The non-const bits() calls below make each copy detach into a buffer
        // of its own.
        QImage display = displays[i % 2];
        QImage camera = cameras[i % 2];
        display.bits();   // a new buffer identity, like a fresh capture
        camera.bits();
        ++i;
        CompositorFrameInputs inputs{StudioSize{1920, 1080}, display, {}, camera, CameraAdjustments{}, 0, metrics(), {}, {},
                                     annotations, std::nullopt, now};
        // t0 is taken after the copies and the inputs are built, so only compose() is timed.
        const auto t0 = Clock::now();
        QImage out = compositor.compose(scene, inputs);
        benchmark::DoNotOptimize(out.constBits());
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    if (!times.empty()) {
        // The first compose is the cold one (fonts, overlay bitmaps, the canvas pool);
        // the pipeline draws it before its schedule starts.
        state.counters["first_ms"] = times.front();
        // The first sample is left out; with a single iteration this counter is 0.
        state.counters["steady_max_ms"] = times.size() > 1 ? *std::max_element(times.begin() + 1, times.end()) : 0.0;
    }
    reportPercentiles(state, times);
    // Read once after every compose, so it covers the cold first frame as well as the rest.
    state.counters["overlay_hit_rate"] = compositor.overlayCacheHitRate();
}
BENCHMARK(BM_ComposeStudioScene)->Unit(benchmark::kMillisecond)->Iterations(400);

void BM_PreviewJPEG(benchmark::State& state) {
    StudioAuxiliaryJPEGEncoder encoder;
    const QImage frame = busyFrame(1920, 1080, 5);
    // The optional is dereferenced without a check, so 1920×1080 must give a reported size.
    const auto size = *StudioAuxiliaryJPEGEncoder::reportedDimensions({1920, 1080});
    std::vector<double> times;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto jpeg = encoder.encode(frame, size);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        // Only the size of the last JPEG is kept for the counter, not a sum.
        bytes = jpeg.size();
        benchmark::DoNotOptimize(jpeg.data());
    }
    reportPercentiles(state, times);
    state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PreviewJPEG)->Unit(benchmark::kMillisecond)->Iterations(200);

// A new picture on every call, as from a capture thread: the real services hand over
// the newest buffer their own thread filled, so the render thread copies nothing. A
// ring of distinct buffers gives each tick a frame the compositor has not seen.
std::vector<QImage> frameRing(int w, int h, int seed) {
    std::vector<QImage> ring;
    // Seeds seed..seed+3. The screen ring takes 6–9 and the camera ring 16–19, apart from the
    // seeds 1–5 used by the other benchmarks.
    for (int i = 0; i < 4; ++i) ring.push_back(busyFrame(w, h, seed + i));
    return ring;
}

class LiveScreen final : public StudioScreenFrameSource {
public:
    LiveScreen() : frames(frameRing(1920, 1080, 6)) {}
    // n is bumped before the modulo, so the first call returns frames[1] and the calls cycle 1, 2,
    // 3, 0. Each call hands back a QImage sharing the stored pixels.
    std::optional<QImage> currentDisplayFrame() override { return frames[++n % frames.size()]; }
    // No window captures: only the display frame feeds the scene.
    std::map<std::uint32_t, QImage> currentWindowFrames() override { return {}; }
    std::vector<QImage> frames;
    std::size_t n = 0;
};

class LiveCamera final : public StudioCameraFrameSource {
public:
    LiveCamera() : frames(frameRing(1280, 720, 16)) {}
    // Demand changes are ignored; frames keep coming from the ring whatever is asked.
    void setActiveDemand(bool, bool) override {}
    std::optional<QImage> currentFrame() override { return frames[++n % frames.size()]; }
    std::vector<QImage> frames;
    std::size_t n = 0;
};

// Always reports recording and never paused, and accepts every frame. It keeps only a count,
// atomic so the benchmark thread can read what the pipeline's calls wrote.
class CountingRecorder final : public StudioRecorderFrameSink {
public:
    bool isRecording() override { return true; }
    bool isPaused() override { return false; }
    bool appendVideoFrame(const QImage&, Clock::time_point, std::shared_ptr<const StudioFrameHistory>) override {
        ++frames;
        return true;
    }
    void appendMasterSound(const std::vector<std::uint8_t>&, std::int64_t, double) override {}
    std::atomic<int> frames{0};
};

class NullReplay final : public StudioReplayJPEGSink {
public:
    // The JPEG bytes are dropped; only the call is counted.
    void appendPreEncodedJPEG(std::vector<std::uint8_t>, int, int, Clock::time_point) override { ++jpegs; }
    void appendMasterSound(const std::vector<std::uint8_t>&, std::int64_t, double) override {}
    std::atomic<int> jpegs{0};
};

// The scene is moved in. withStrokes adds the 20 strokes stamped with the current time, otherwise
// the annotation list is empty. The canvas is 1920×1080 in ultra60 mode.
StudioRenderStateSnapshot studioSnapshot(StudioScene scene, bool withStrokes) {
    return StudioRenderStateSnapshot{std::move(scene), std::nullopt, std::nullopt, SceneTransitionStyle::cut, std::nullopt, 0,
                                     false, StudioSize{1920, 1080}, StudioPerformanceMode::ultra60, true, false,
                                     CameraAdjustments{}, 0, metrics(), {}, {},
                                     withStrokes ? strokes(Clock::now()) : std::vector<StudioCanvasAnnotation>{},
                                     std::nullopt};
}

// Live capture, recording and the replay JPEG at 60 fps for `range(0)` seconds.
void BM_PipelineSixtyFPS(benchmark::State& state) {
    ensureApplication();
    // Registered with Arg(60), so one 60-second run; at 60 fps that is about 3600 ticks.
    const double seconds = static_cast<double>(state.range(0));
    for (auto _ : state) {
        auto clock = std::make_shared<StudioBenchmarkSupport::MeasuringClock>();
        auto recorder = std::make_shared<CountingRecorder>();
        auto replay = std::make_shared<NullReplay>();
        // Two of the four sink slots are null; only the recorder and the replay sink receive
        // output.
        StudioRenderPipelineEngine pipeline(std::make_shared<SceneCompositorEngine>(), std::make_shared<LiveScreen>(),
                                            std::make_shared<LiveCamera>(), {recorder, nullptr, replay, nullptr}, clock);
        // The state goes in before start, so the scene is already set when the 60 fps schedule
        // begins.
        pipeline.updateState(studioSnapshot(studioScene(), true));
        pipeline.start(60);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        pipeline.stop();
        pipeline.waitUntilIdle();
        // Reading waits until stop and waitUntilIdle have returned, and the clock's mutex is held
        // while jitterMs, missed and tickMs are copied.
        std::lock_guard lock(clock->mutex);
        std::vector<double> jitter = clock->jitterMs;
        reportPercentiles(state, jitter);
        state.counters["ticks"] = static_cast<double>(jitter.size());
        state.counters["missed_ticks"] = static_cast<double>(clock->missed);
        state.counters["recorded_frames"] = recorder->frames.load();
        state.counters["replay_jpegs"] = replay->jpegs.load();
        state.counters["frame_ms"] = pipeline.telemetry().averageFrameTimeMs;
        std::vector<double> ticks = clock->tickMs;
        std::sort(ticks.begin(), ticks.end());
        if (!ticks.empty()) {
            // The same rounding as pick but without the clamp, which is not needed here: for 3600
            // ticks 0.99·3599 + 0.5 = 3563.51 gives index 3563, and one tick gives index 0.
            state.counters["tick_p99_ms"] = ticks[static_cast<std::size_t>(0.99 * (ticks.size() - 1) + 0.5)];
            state.counters["tick_max_ms"] = ticks.back();
        }
    }
}
BENCHMARK(BM_PipelineSixtyFPS)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// A started pipeline with nothing changing: the processor time it takes.
void BM_IdlePipelineCPU(benchmark::State& state) {
    ensureApplication();
    for (auto _ : state) {
        // No screen, camera or sinks, and the pipeline's default clock; only the scene itself is
        // rendered.
        StudioRenderPipelineEngine pipeline(std::make_shared<SceneCompositorEngine>(), nullptr, nullptr, {});
        pipeline.updateState(studioSnapshot(studioScene(), false));
        pipeline.start(60);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));   // settle after the first render
        timespec c0{}, c1{};
        // Process CPU time counts every thread, including the pipeline's own, so 100 means one
        // full core: 0.25 s of CPU over 5 s of wall time gives 5.
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
        const auto w0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
        const double wall = std::chrono::duration<double>(Clock::now() - w0).count();
        // The nanosecond difference may be negative; the whole seconds make up for it, so the sum
        // stays right.
        const double cpu = (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9;
        state.counters["cpu_percent_of_core"] = 100 * cpu / wall;
        // Stopped only after both clocks are read, so shutting the pipeline down is not counted in
        // the figure.
        pipeline.stop();
    }
}
BENCHMARK(BM_IdlePipelineCPU)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
