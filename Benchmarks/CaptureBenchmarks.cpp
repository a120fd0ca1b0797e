#include "MasterAudioBusMixer.h"
#include "ScreenCaptureKernels.h"
#include "ScreenSourceCaptureService.h"
#include "VeskAppLogger.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <libyuv/scale_argb.h>

#include <cmath>
#include <cstdlib>

namespace {
StudioPCMBuffer sine(double rate, int channels, std::size_t frames, double f) {
    StudioPCMBuffer b;
    b.sampleRate = rate;
    b.channelCount = channels;
    b.samples.resize(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < b.samples.size(); ++i) b.samples[i] = static_cast<float>(0.3 * std::sin(i * f));
    return b;
}
} // namespace

// One 1024-frame block clocked by system audio with microphone and pad samples queued:
// the work the capture queue does per system buffer (goal: at most 20 µs).
static void BM_MasterBusBlockThreeSources(benchmark::State& state) {
    MasterAudioBusMixer bus;
    std::size_t bytes = 0;
    bus.setOnMasterMixedPCM([&](const std::vector<std::uint8_t>& pcm, std::int64_t, double) { bytes += pcm.size(); });
    const StudioPCMBuffer system = sine(48000, 2, 1024, 0.01);
    const StudioPCMBuffer mic = sine(48000, 1, 1024, 0.02);
    const StudioPCMBuffer pad = sine(48000, 1, 1024, 0.03);
    double now = 1000;
    for (auto _ : state) {
        now += 1024.0 / 48000.0;
        bus.ingestMicrophoneBuffer(mic, now);
        bus.enqueueSoundboardBuffer(pad, 0.9f, now);
        bus.ingestSystemAudioSample(system, 0.85, now);
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_MasterBusBlockThreeSources);

static void BM_MasterBusMixOnly(benchmark::State& state) {
    const StudioPCMBuffer system = sine(48000, 2, 1024, 0.01);
    const StudioPCMBuffer mic = sine(48000, 1, 1024, 0.02);
    const StudioPCMBuffer pad = sine(48000, 1, 1024, 0.03);
    for (auto _ : state) {
        auto pcm = MasterAudioBusMixer::mixToStereoInt16PCM(system.samples, 0.85f, mic.samples, pad.samples);
        benchmark::DoNotOptimize(pcm.data());
    }
}
BENCHMARK(BM_MasterBusMixOnly);

// The common block: system sound alone, no microphone or pad.
static void BM_MasterBusMixSystemOnly(benchmark::State& state) {
    const StudioPCMBuffer system = sine(48000, 2, 1024, 0.01);
    for (auto _ : state) {
        auto pcm = MasterAudioBusMixer::mixToStereoInt16PCM(system.samples, 0.85f, {}, {});
        benchmark::DoNotOptimize(pcm.data());
    }
}
BENCHMARK(BM_MasterBusMixSystemOnly);

// What follows an SHM grab of a 2560×1440 monitor: the pointer drawn, made opaque and,
// when the output is smaller, scaled into a reused frame (goal with the grab: at most 4 ms).
static void BM_ScreenFrameCursorAndScale(benchmark::State& state) {
    const int w = 2560, h = 1440;
    const auto out = ScreenSourceCaptureService::displayOutputSize(static_cast<int>(state.range(0)),
                                                                   static_cast<int>(state.range(1)));
    std::vector<std::uint8_t> shm(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < shm.size(); ++i) shm[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint32_t> cursor(32 * 32, 0xC0202020u);
    ScreenCursorImage image{cursor.data(), 32, 32, 1200, 700};
    QImage frame(out.first, out.second, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        screenBlendCursor(shm.data(), w * 4, w, h, image);
        if (out.first == w && out.second == h) {
            screenForceOpaque(shm.data(), w * 4, w, h);
            benchmark::DoNotOptimize(shm.data());
        } else {
            libyuv::ARGBScale(shm.data(), w * 4, w, h, frame.bits(), static_cast<int>(frame.bytesPerLine()),
                              out.first, out.second, libyuv::kFilterBilinear);
            screenForceOpaque(frame.bits(), static_cast<int>(frame.bytesPerLine()), out.first, out.second);
            benchmark::DoNotOptimize(frame.bits());
        }
    }
}
// A 2560×1440 monitor kept at its size, and a 3840×2160 layout fitted into 2560×1440.
BENCHMARK(BM_ScreenFrameCursorAndScale)->Args({2560, 1440})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// A live grab of the whole X screen with the pointer (needs DISPLAY; the rig's
// screen is 1920×1080, a 2560×1440 Xvfb gives the goal's case).
static void BM_ScreenLiveGrab(benchmark::State& state) {
    if (!std::getenv("DISPLAY") || !ScreenSourceCaptureService::hasPermission()) {
        state.SkipWithError("no X display");
        return;
    }
    VeskAppLogger logger("VeskStudioBenchmarks");
    ScreenSourceCaptureService service(logger);
    service.startDisplayCapture(std::nullopt, std::nullopt, 15, false);
    for (auto _ : state) service.captureOneFrameForTesting();
    service.stopCapture();
}
BENCHMARK(BM_ScreenLiveGrab)->Unit(benchmark::kMillisecond);
