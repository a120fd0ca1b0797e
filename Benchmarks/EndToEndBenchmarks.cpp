// The whole studio path for real, on the rig's X display (DISPLAY, 1920 × 1080) with a
// window on it that animates: X11 display capture -> render pipeline -> scene
// compositor drawing a persona-pack scene -> the studio recorder (1080p60 H.264,
// 1080p30 HEVC) or the RTMP publisher (1080p30 to VESK_TEST_RTMP_URL), for 60 s each,
// with the master audio fed in real time. Reported: the output's dropped frames, the
// timer's missed ticks, the tick (compose + hand-off) times, how many new display
// frames the capture delivered per second, and the pipeline's own telemetry.
// Run it under the rig: source scripts/rig.sh; rig_start; Benchmarks/EndToEndBenchmarks

#include "BenchmarkApplication.h"
#include "RTMPStreamPublisher.h"
#include "SceneCompositorEngine.h"
#include "ScreenSourceCaptureService.h"
#include "StudioPCMBuffer.h"
#include "StudioPresetFactory.h"
#include "StudioRenderClock.h"
#include "StudioRenderPipelineEngine.h"
#include "StudioBenchmarkSupport.h"
#include "StudioVideoRecorder.h"
#include "VeskAppLogger.h"
#include "VeskSerialQueue.h"
#include "VeskUUID.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace StudioBenchmarkSupport;

// A Qt application on the X display: the compositor draws text, and the moving
// window below needs an event loop.
bool ensureApplication() {
    // Asks for the xcb platform, Qt's X11 backend, so windows and text go to the display named by
    // DISPLAY; this always reports true, so whether a case runs rests on the two checks in
    // prepareDisplay.
    benchmarkApplication("xcb");
    return true;
}

// Something on screen that changes every frame: a panel with a box sweeping across,
// a scrolling bar chart and a frame counter.
class MovingWindow final : public QRasterWindow {
public:
    // The 16 ms timer only schedules a repaint through update(), so painting happens only while an
    // event loop runs (Stage and runFor provide one); about 60 paints a second keep the screen
    // changing at least as often as the 60 fps case samples it.
    MovingWindow() {
        setGeometry(160, 120, 1400, 820);
        clock_.start();
        timer_.setInterval(16);
        QObject::connect(&timer_, &QTimer::timeout, [this] { update(); });
        timer_.start();
    }

protected:
    // Each paint first fills the whole window so nothing from the last frame remains. The box's x
    // is (0.5 + 0.45·sin(1.7t))·(w − 240): at t = 0 with w = 1400 that is 0.5 × 1160 = 580, and it
    // swings between 0.05 and 0.95 of that span. Its hue moves 90 degrees a second, wrapping at
    // 360.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const double t = clock_.elapsed() / 1000.0;
        p.fillRect(QRect(0, 0, width(), height()), QColor(30, 34, 48));
        const int w = width(), h = height();
        p.fillRect(static_cast<int>((0.5 + 0.45 * std::sin(t * 1.7)) * (w - 240)), h / 6, 240, 160,
                   QColor::fromHsv(static_cast<int>(t * 90) % 360, 200, 230));
        // 48 bars 27 px apart starting at x = 40 end at 40 + 47·27 + 20 = 1329, inside the 1400 px
        // window; a phase step of 0.4 per bar makes the heights (0 to 300 px) travel along the
        // row.
        for (int i = 0; i < 48; ++i) {
            const double v = 0.5 + 0.5 * std::sin(t * 3 + i * 0.4);
            p.fillRect(40 + i * 27, h - 60 - static_cast<int>(v * 300), 20, static_cast<int>(v * 300),
                       QColor(90, 200, 160));
        }
        p.setPen(Qt::white);
        p.setFont(QFont("Inter", 28));
        // frames_ grows once per paint actually drawn, not once per timer tick.
        p.drawText(40, 70, QString("frame %1  t=%2 s").arg(++frames_).arg(t, 0, 'f', 2));
    }

private:
    QElapsedTimer clock_;
    QTimer timer_;
    long long frames_ = 0;
};

// A missing display or missing capture support marks the case as skipped with a reason; returning
// false lets the caller leave before touching the state loop.
bool prepareDisplay(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("DISPLAY is not set (start the rig)");
        return false;
    }
    if (!ScreenSourceCaptureService::hasPermission()) {
        state.SkipWithError("the X display has no shared memory or Composite");
        return false;
    }
    return ensureApplication();
}

// Runs the event loop (the moving window keeps painting) for `seconds`, calling
// `everySecond` once a second with the seconds passed.
void runFor(double seconds, const std::function<void(int)>& everySecond = nullptr) {
    // A local event loop keeps the moving window painting and the timers firing; the single shot
    // bound to the loop ends it after `seconds`.
    QEventLoop loop;
    QTimer ticker;
    int passed = 0;
    // The ticker exists only when a callback is given; `passed` counts its ticks, so the callback
    // sees 1, 2, 3 and so on.
    if (everySecond) {
        QObject::connect(&ticker, &QTimer::timeout, [&] { everySecond(++passed); });
        ticker.start(1000);
    }
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

struct Outputs {
    std::shared_ptr<StudioVideoRecorder> recorder;
    std::shared_ptr<RTMPStreamPublisher> publisher;
};

void reportPipeline(benchmark::State& state, MeasuringClock& clock, StudioRenderPipelineEngine& pipeline,
                    double seconds) {
    // The clock's mutex is held for the whole read, so the tick count, misses and samples come
    // from one moment. Percentile 1.0 gives the slowest tick. capture_fps divides new display
    // frames by the wall-clock seconds the caller measured.
    std::lock_guard lock(clock.mutex);
    state.counters["ticks"] = static_cast<double>(clock.ticks);
    state.counters["missed_ticks"] = static_cast<double>(clock.missed);
    state.counters["tick_p50_ms"] = percentile(clock.tickMs, 0.5);
    state.counters["tick_p99_ms"] = percentile(clock.tickMs, 0.99);
    state.counters["tick_max_ms"] = percentile(clock.tickMs, 1.0);
    state.counters["capture_fps"] = static_cast<double>(clock.newCaptureFrames) / seconds;
    const auto telemetry = pipeline.telemetry();
    state.counters["render_fps"] = telemetry.renderFPS;
    state.counters["frame_ms"] = telemetry.averageFrameTimeMs;
}

// What every case needs around the pipeline: a scratch folder with the log, and the
// moving window on the captured screen; both go away with the case.
struct Stage {
    // A UUID in the folder name keeps runs from sharing files. The logger is built only after its
    // folder exists, and is held in an optional so the destructor can close it before removing the
    // folder. The half-second run lets the window map and paint before any capture begins.
    Stage() : dir(std::filesystem::temp_directory_path() / ("vesk-e2e-" + VeskUUID::make())) {
        std::filesystem::create_directories(dir);
        logger.emplace("EndToEndBench", dir / "logs");
        window.show();
        runFor(0.5);
    }
    // Order matters: the logger is closed before its folder is deleted.
    ~Stage() {
        window.hide();
        logger.reset();
        std::filesystem::remove_all(dir);
    }
    // Declared first, so `dir` is set before the constructor body uses it.
    const std::filesystem::path dir;
    std::optional<VeskAppLogger> logger;
    MovingWindow window;
};

void recordEndToEnd(benchmark::State& state, VideoCodecOption codec, int fps, StudioPersonaMode persona) {
    if (!prepareDisplay(state)) return;
    const double seconds = 60;
    Stage stage;
    const auto& dir = stage.dir;
    VeskAppLogger& logger = *stage.logger;
    for (auto _ : state) {
        auto capture = std::make_shared<ScreenSourceCaptureService>(logger);
        // Capture starts before the pipeline exists, so the first ticks can find a display frame.
        capture->startDisplayCapture(std::nullopt, std::nullopt, fps, false);
        auto recorder = std::make_shared<StudioVideoRecorder>(logger);
        auto clock = std::make_shared<MeasuringClock>(capture);
        double elapsed = 0;
        StudioRecordingResult result;
        {
            // The pipeline's first output slot takes the recorder; the other three stay empty.
            StudioRenderPipelineEngine pipeline(std::make_shared<SceneCompositorEngine>(), capture, nullptr,
                                                {recorder, nullptr, nullptr, nullptr}, clock);
            // fps of 50 or more picks ultra60, so the 60 fps case runs ultra60 and the 30 fps case
            // runs balanced.
            pipeline.updateState(snapshotFor(personaScene(persona), fps >= 50 ? StudioPerformanceMode::ultra60
                                                                                 : StudioPerformanceMode::balanced));
            // Recording starts before the pipeline starts, so the first composed frames already
            // have a destination.
            recorder->startRecording(BroadcastOutputSettings(CanvasResolutionPreset::fullHD1080, fps, codec,
                                                             RecordingQualityPreset::high, 6000, true, 30, false, false),
                                     true, dir);
            pipeline.start(fps);
            const auto begin = Clock::now();
            {
                // The tone feeder lives only in this block, so audio is fed only while runFor
                // runs.
                ToneFeeder tone([&](const std::vector<std::uint8_t>& pcm, std::int64_t frames, double at) {
                    recorder->appendMasterMixedPCM(pcm, frames, at);
                });
                runFor(seconds);
            }
            // The pipeline is stopped and drained before the recorder stops and before the
            // counters are read; `elapsed` therefore includes the drain.
            pipeline.stop();
            pipeline.waitUntilIdle();
            elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
            result = recorder->stopRecording();
            // Called inside the block because it needs the live pipeline for its telemetry.
            reportPipeline(state, *clock, pipeline, elapsed);
        }
        capture->stopCapture();
        state.counters["frames"] = static_cast<double>(result.frameCount);
        state.counters["dropped"] = static_cast<double>(result.droppedFrames);
        // The max with 1 keeps an empty recording from dividing by zero; for example 3580 frames
        // and 20 dropped give 100 × 20 / 3600 ≈ 0.56 %.
        state.counters["dropPercent"] =
            100.0 * static_cast<double>(result.droppedFrames) / std::max<double>(1, result.frameCount + result.droppedFrames);
        state.counters["seconds"] = result.durationSeconds;
        // Only the counts are kept; the recorded file is deleted.
        std::filesystem::remove(result.url);
    }
}

// Both record cases use the educator scene; only the codec and frame rate differ.
void BM_EndToEndRecord1080p60H264(benchmark::State& state) {
    recordEndToEnd(state, VideoCodecOption::h264, 60, StudioPersonaMode::educator);
}
void BM_EndToEndRecord1080p30HEVC(benchmark::State& state) {
    recordEndToEnd(state, VideoCodecOption::hevc, 30, StudioPersonaMode::educator);
}

void BM_EndToEndStream1080p30(benchmark::State& state) {
    if (!prepareDisplay(state)) return;
    // The RTMP target comes from the environment; without it the case is skipped.
    const char* base = std::getenv("VESK_TEST_RTMP_URL");
    if (!base) {
        state.SkipWithError("VESK_TEST_RTMP_URL is not set (start the rig)");
        return;
    }
    try {
        // Any exception from saving the stream key is taken to mean no Secret Service, and the
        // case is skipped.
        RTMPStreamPublisher::saveStreamKey("e2e-" + VeskUUID::make(), StreamPlatformPreset::custom);
    } catch (...) {
        state.SkipWithError("no Secret Service (start the rig)");
        return;
    }
    const double seconds = 60;
    Stage stage;
    VeskAppLogger& logger = *stage.logger;
    for (auto _ : state) {
        auto capture = std::make_shared<ScreenSourceCaptureService>(logger);
        capture->startDisplayCapture(std::nullopt, std::nullopt, 30, false);
        auto publisher = std::make_shared<RTMPStreamPublisher>(logger);
        auto clock = std::make_shared<MeasuringClock>(capture);
        RTMPStreamSnapshot snap;
        std::int64_t droppedAtFive = 0;
        {
            StudioRenderPipelineEngine pipeline(std::make_shared<SceneCompositorEngine>(), capture, nullptr,
                                                {nullptr, publisher, nullptr, nullptr}, clock);
            pipeline.updateState(snapshotFor(personaScene(StudioPersonaMode::gamer), StudioPerformanceMode::balanced));
            // The base URL from the environment is the whole destination; streaming starts before
            // the pipeline does.
            publisher->startStream(StreamDestinationConfig(StreamPlatformPreset::custom, base, ""),
                                   BroadcastOutputSettings(CanvasResolutionPreset::fullHD1080, 30, VideoCodecOption::h264,
                                                           RecordingQualityPreset::balanced, 6000, true, 30, false,
                                                           false));
            pipeline.start(30);
            const auto begin = Clock::now();
            {
                ToneFeeder tone([&](const std::vector<std::uint8_t>& pcm, std::int64_t, double) {
                    publisher->pushMasterAudioPCM(pcm);
                });
                // Drops while ffmpeg settles in, apart from the steady state.
                runFor(seconds, [&](int passed) {
                    // The drop count at the fifth second lets the report separate start-up drops
                    // from the steady state.
                    if (passed == 5) droppedAtFive = publisher->snapshot().droppedFrames;
                });
            }
            // The snapshot is taken before the pipeline stops, so shutdown does not change the
            // counts.
            snap = publisher->snapshot();
            pipeline.stop();
            pipeline.waitUntilIdle();
            reportPipeline(state, *clock, pipeline, std::chrono::duration<double>(Clock::now() - begin).count());
            publisher->stopStream();
        }
        // The pipeline is destroyed by now, so stopping capture cannot leave it without frames
        // mid-run.
        capture->stopCapture();
        state.counters["live"] = snap.isLive ? 1 : 0;
        state.counters["sent"] = static_cast<double>(snap.sentFrames);
        state.counters["dropped"] = static_cast<double>(snap.droppedFrames);
        // Same guarded share as the record cases, counted against sent plus dropped frames.
        state.counters["dropPercent"] =
            100.0 * static_cast<double>(snap.droppedFrames) / std::max<double>(1, snap.sentFrames + snap.droppedFrames);
        state.counters["dropped_first_5s"] = static_cast<double>(droppedAtFive);
    }
    // Removes the key saved before the run.
    RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::custom);
}

} // namespace

// Each case runs once for its 60 s of wall-clock time, reported in seconds.
BENCHMARK(BM_EndToEndRecord1080p60H264)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_EndToEndRecord1080p30HEVC)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_EndToEndStream1080p30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
