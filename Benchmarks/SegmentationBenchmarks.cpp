#include "CamSegmentationModel.h"
#include "PortraitSegmentationEngine.h"
#include "VeskAppLogger.h"
#include "VeskImageOps.h"
#include "VeskPaths.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace {

std::optional<std::filesystem::path> modelPath() {
    return VeskPaths::resource("Models/selfie_segmentation_landscape.tflite");
}

// A camera-like frame: smooth gradients with some noise.
QImage cameraFrame(int w, int h) {
    QImage frame(w, h, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int r = std::clamp(80 + 120 * x / w + noise(rng), 0, 255);
            const int g = std::clamp(60 + 100 * y / h + noise(rng), 0, 255);
            const int b = std::clamp(140 - 60 * x / w + noise(rng), 0, 255);
            row[x] = qRgb(r, g, b);
        }
    }
    return frame;
}

VeskAppLogger& benchLogger() {
    static VeskAppLogger logger("VeskCamBench", std::filesystem::temp_directory_path() / "veskcam-bench-logs");
    return logger;
}

} // namespace

// One inference of the person-segmentation model at 256x144 on the calling thread.
static void BM_SegmentationInference256x144(benchmark::State& state) {
    auto path = modelPath();
    if (!path) {
        state.SkipWithError("model missing: run scripts/fetch-model.sh");
        return;
    }
    auto model = CamSegmentationModel::load(*path);
    std::vector<float> input(model->inputShape().count(), 0.5f), output(model->outputShape().count());
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pixel(0, 1);
    for (float& v : input) v = pixel(rng);
    for (auto _ : state) {
        model->run(input.data(), output.data());
        benchmark::DoNotOptimize(output.data());
    }
}
BENCHMARK(BM_SegmentationInference256x144)->Unit(benchmark::kMillisecond);

// The whole portrait step (scale down, infer, scale the mask up, feather, blur the
// room, composite) for one frame. Argument: frame height (720 or 1080); the second
// argument 1 keeps everything on one core.
static void BM_PortraitPass(benchmark::State& state) {
    if (!modelPath()) {
        state.SkipWithError("model missing: run scripts/fetch-model.sh");
        return;
    }
    const int h = static_cast<int>(state.range(0));
    const int w = h * 16 / 9;
    const auto mode = static_cast<PortraitBackgroundMode>(state.range(2));
    const QImage frame = cameraFrame(w, h);
    PortraitSegmentationEngine engine(benchLogger());
    std::optional<VeskImageSingleThreadScope> oneCore;
    if (state.range(1) == 1) oneCore.emplace();
    // Like a camera pipeline, the previous picture stays alive (shown) while the next
    // one is made.
    QImage shown;
    for (auto _ : state) {
        shown = engine.apply(frame, mode);
        benchmark::DoNotOptimize(shown.constBits());
    }
}
BENCHMARK(BM_PortraitPass)
    ->ArgNames({"height", "oneCore", "mode"})
    ->Args({720, 1, static_cast<int>(PortraitBackgroundMode::softBlur)})
    ->Args({720, 1, static_cast<int>(PortraitBackgroundMode::strongBlur)})
    ->Args({720, 1, static_cast<int>(PortraitBackgroundMode::studioDim)})
    ->Args({1080, 1, static_cast<int>(PortraitBackgroundMode::softBlur)})
    ->Args({1080, 1, static_cast<int>(PortraitBackgroundMode::strongBlur)})
    ->Args({1080, 1, static_cast<int>(PortraitBackgroundMode::studioDim)})
    ->Args({1080, 0, static_cast<int>(PortraitBackgroundMode::softBlur)})
    ->Unit(benchmark::kMillisecond);

// The compositing alone (mask already at hand) at 1080p on one core.
static void BM_PortraitComposite1080p(benchmark::State& state) {
    const QImage frame = cameraFrame(1920, 1080);
    QImage mask(256, 144, QImage::Format_Grayscale8);
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 256; ++x) mask.scanLine(y)[x] = (x > 80 && x < 176 && y > 20) ? 255 : 0;
    VeskImageSingleThreadScope oneCore;
    QImage shown;
    for (auto _ : state) {
        shown = PortraitSegmentationEngine::composite(frame, mask, PortraitBackgroundMode::softBlur);
        benchmark::DoNotOptimize(shown.constBits());
    }
}
BENCHMARK(BM_PortraitComposite1080p)->Unit(benchmark::kMillisecond);
