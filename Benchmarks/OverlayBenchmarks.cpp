// Overlay renderer, chroma key and cursor zoom costs per frame.
#include "BenchmarkApplication.h"
#include "ChromaKeyFilterEngine.h"
#include "LiveCursorZoomEngine.h"
#include "StudioOverlayRenderer.h"
#include "VeskImageOps.h"


#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>

namespace {

// Text drawing needs the font database, which needs a GUI application.
void ensureApplication() { benchmarkApplication("offscreen"); }

// A camera-like frame: a green screen with a noisy subject in the middle.
QImage cameraFrame(int w, int h) {
    // Every call gives the same picture, because the generator is seeded with a fixed 3. For 1280
    // × 720 the subject is the rectangle x 385 to 894, y 181 to 719; the rest is a green screen.
    // Both get noise of 0 to 23 added to all three channels.
    QImage frame(w, h, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(3);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const bool subject = std::abs(x - w / 2) < w / 5 && y > h / 4;
            const int n = static_cast<int>(random() % 24);
            row[x] = subject ? qRgb(150 + n, 110 + n, 90 + n) : qRgb(20 + n, 190 + n, 60 + n);
        }
    }
    return frame;
}

// Arg 1 runs the benchmark inside a single-thread scope and is labelled "one thread". Arg 0 keeps
// the default and is labelled "pool".
void threadLabel(benchmark::State& state) { state.SetLabel(state.range(0) ? "one thread" : "pool"); }

void BM_ChromaKey720p(benchmark::State& state) {
    const QImage frame = cameraFrame(1280, 720);
    ChromaKeyFilterEngine engine;
    // The scope lives in an optional so it exists only for Arg 1. It then covers both the warm-up
    // call and every timed call.
    std::optional<VeskImageSingleThreadScope> single;
    if (state.range(0)) single.emplace();
    engine.apply(frame, ChromaKeyConfig::greenScreen);   // the cube is built once per configuration
    for (auto _ : state) {
        QImage out = engine.apply(frame, ChromaKeyConfig::greenScreen);
        benchmark::DoNotOptimize(out.constBits());
    }
    threadLabel(state);
}
// Each benchmark runs twice: Arg 0 under the pool, Arg 1 in one thread.
BENCHMARK(BM_ChromaKey720p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Worst case: every pixel a random colour, so few cube cells skip interpolation.
void BM_ChromaKey720pRandomColours(benchmark::State& state) {
    QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(5);
    for (int y = 0; y < 720; ++y) {
        auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
        // Alpha is forced to 0xFF, so the premultiplied pixel equals its straight colour and every
        // value is valid for the format.
        for (int x = 0; x < 1280; ++x) row[x] = 0xFF000000u | (random() & 0xFFFFFFu);
    }
    ChromaKeyFilterEngine engine;
    std::optional<VeskImageSingleThreadScope> single;
    if (state.range(0)) single.emplace();
    // A warm-up call with the same configuration, so the timed loop measures filtering only.
    engine.apply(frame, ChromaKeyConfig::greenScreen);
    for (auto _ : state) {
        QImage out = engine.apply(frame, ChromaKeyConfig::greenScreen);
        benchmark::DoNotOptimize(out.constBits());
    }
    threadLabel(state);
}
BENCHMARK(BM_ChromaKey720pRandomColours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ChromaKeyCubeBuild(benchmark::State& state) {
    for (auto _ : state) {
        // A 32-point cube built from scratch on every iteration: the one-off cost the warm-up
        // calls above keep out of their loops.
        auto cube = ChromaKeyFilterEngine::buildColorCubeData(32, ChromaKeyConfig::greenScreen);
        benchmark::DoNotOptimize(cube.data());
    }
}
BENCHMARK(BM_ChromaKeyCubeBuild)->Unit(benchmark::kMillisecond);

void BM_OverlayCacheHitLowerThird(benchmark::State& state) {
    ensureApplication();
    StudioOverlayRenderer renderer;
    const StudioRect rect{76.8, 64.8, 844.8, 129.6};
    // The first call, with the same text, colour and rect as the loop's calls, runs outside the
    // timed loop, so each timed call repeats arguments already seen.
    renderer.lowerThird("Ada Lovelace", "Analytical Engine", 0x3EE6A8, rect);
    for (auto _ : state) {
        auto image = renderer.lowerThird("Ada Lovelace", "Analytical Engine", 0x3EE6A8, rect);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_OverlayCacheHitLowerThird)->Unit(benchmark::kNanosecond);

void BM_OverlayCacheHitTelemetryHUD(benchmark::State& state) {
    ensureApplication();
    StudioOverlayRenderer renderer;
    const StudioHealthMetrics metrics(59.8, 4.21, 0.98, 2, 31.2, 58.4, 61.3, 6000, 29.7, 180, false, false);
    const StudioRect rect{48, 950, 537.6, 118.8};
    // A warm-up call with the same metrics, colour and rect as every timed call.
    renderer.telemetryHUD(metrics, 0x5CC4FF, rect);
    for (auto _ : state) {
        auto image = renderer.telemetryHUD(metrics, 0x5CC4FF, rect);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_OverlayCacheHitTelemetryHUD)->Unit(benchmark::kNanosecond);

// Builds 20 strokes of 60 points each. x runs from 0.05 to 0.935 and stroke i starts at y = 0.05 +
// 0.045·i, so stroke 19 lies near 0.905. Strokes 4, 9, 14 and 19 use the arrow tool, the rest the
// freehand pen. All share one time.
std::vector<StudioCanvasAnnotation> twentyStrokes() {
    std::vector<StudioCanvasAnnotation> strokes;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        std::vector<StudioPoint> points;
        for (int k = 0; k < 60; ++k) points.push_back({0.05 + 0.9 * k / 60.0, 0.05 + 0.045 * i + 0.01 * std::sin(k)});
        strokes.emplace_back("STROKE-" + std::to_string(i),
                             i % 5 == 4 ? PresentationOverlayMode::arrowTool : PresentationOverlayMode::freehandPen,
                             std::move(points), 0xFF5D9E, 6, std::nullopt, t0);
    }
    return strokes;
}

void BM_OverlayCacheHitTwentyStrokes1080p(benchmark::State& state) {
    ensureApplication();
    StudioOverlayRenderer renderer;
    const auto strokes = twentyStrokes();
    // One fixed time is used for the warm-up and every timed call, so all calls get identical
    // arguments.
    const auto now = std::chrono::steady_clock::now();
    renderer.annotationsOverlay(strokes, std::nullopt, {1920, 1080}, now);
    for (auto _ : state) {
        auto image = renderer.annotationsOverlay(strokes, std::nullopt, {1920, 1080}, now);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_OverlayCacheHitTwentyStrokes1080p)->Unit(benchmark::kMicrosecond);

void BM_OverlayDrawTwentyStrokes1080p(benchmark::State& state) {
    ensureApplication();
    const auto strokes = twentyStrokes();
    const auto now = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Draws through the static function, with no renderer object kept between calls.
        auto image = StudioOverlayRenderer::drawAnnotationsBitmap(strokes, std::nullopt, 1920, 1080, now);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_OverlayDrawTwentyStrokes1080p)->Unit(benchmark::kMillisecond);

void BM_OverlayDrawLowerThird(benchmark::State& state) {
    ensureApplication();
    StudioOverlayRenderer renderer;
    int i = 0;
    for (auto _ : state) {
        // The counter gives each call a title no earlier call used, so every iteration draws with
        // new arguments.
        auto image = renderer.lowerThird("Ada Lovelace " + std::to_string(i++), "Analytical Engine", 0x3EE6A8,
                                         {0, 0, 844.8, 129.6});
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_OverlayDrawLowerThird)->Unit(benchmark::kMicrosecond);

void BM_CursorZoom1080p(benchmark::State& state) {
    QImage frame = cameraFrame(1920, 1080);
    LiveCursorZoomEngine engine;
    engine.setZoomEnabled(true, 2.0);
    double now = 1000;
    for (auto _ : state) {
        // The time advances by 1/60 s per iteration, as at 60 fps, while the cursor stays at the
        // same normalized point.
        now += 1.0 / 60;
        QImage out = engine.apply(frame, StudioPoint{0.7, 0.4}, now);
        benchmark::DoNotOptimize(out.constBits());
    }
}
BENCHMARK(BM_CursorZoom1080p)->Unit(benchmark::kMillisecond);

} // namespace
