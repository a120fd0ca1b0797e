#pragma once

// Pieces the end-to-end and peer benchmarks share: the measuring frame clock, the
// master-audio stand-in, the benchmark scenes and their state snapshots.

#include "ScreenSourceCaptureService.h"
#include "StudioPresetFactory.h"
#include "StudioRenderClock.h"
#include "StudioRenderStateSnapshot.h"
#include "StudioViewModelOptions.h"
#include "VeskSerialQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace StudioBenchmarkSupport {

// Options for a controller on the real services in a fresh scratch folder named after
// `name` and this process, without start-up discovery, hotkeys, timers or the
// companion watch (none of them is what a benchmark measures).
inline StudioViewModelOptions quietControllerOptions(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("vesk-" + name + "-bench-" + std::to_string(::getpid()));
    fs::remove_all(root);
    StudioViewModelOptions o;
    o.projectDirectory = root / "project";
    o.veskCamStoreDirectory = root / "veskcam";
    o.cameraFolders.byId = root / "v4l-by-id";
    o.cameraFolders.dev = root / "dev";
    for (const auto& p : {*o.projectDirectory, *o.veskCamStoreDirectory, o.cameraFolders.byId, o.cameraFolders.dev})
        fs::create_directories(p);
    o.discoverSourcesAtStart = false;
    o.registerHotkeys = false;
    o.startTimers = false;
    o.watchVeskCamStore = false;
    return o;
}

using Clock = std::chrono::steady_clock;

inline double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5))];
}

// The system clock and timer; each tick's deadline index, lateness, duration and
// whether the display capture had a new frame for it are recorded. A restarted schedule (the
// pipeline restarts it after its first frame) counts from its own start.
class MeasuringClock final : public StudioRenderClock {
public:
    explicit MeasuringClock(std::shared_ptr<ScreenSourceCaptureService> capture = nullptr)
        : capture_(std::move(capture)) {}

    Clock::time_point now() const override { return Clock::now(); }

    std::unique_ptr<StudioRenderTimer> startRepeating(VeskSerialQueue& queue, Clock::duration interval,
                                                      std::function<void()> tick) override {
        const auto start = Clock::now();
        {
            std::lock_guard lock(mutex);
            lastIndex = -1;
        }
        return system()->startRepeating(queue, interval, [this, start, interval, tick = std::move(tick)] {
            const auto begin = Clock::now();
            const auto n = (begin - start) / interval;
            const double lateMs = std::chrono::duration<double, std::milli>(begin - start - n * interval).count();
            std::optional<ScreenSourceCaptureService::Frame> frame;
            if (capture_) frame = capture_->latestFrame();
            tick();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
            std::lock_guard lock(mutex);
            const bool counting = begin >= countFrom && begin < countUntil;
            if (lastIndex >= 0 && n > lastIndex + 1 && counting) {
                missed += n - lastIndex - 1;
                missedAfterTickMs.push_back(lastTickMs);
            }
            lastIndex = n;
            lastTickMs = ms;
            if (!counting) return;
            ++ticks;
            tickMs.push_back(ms);
            jitterMs.push_back(lateMs);
            if (frame && frame->timestamp != lastCaptureStamp) ++newCaptureFrames;
            if (frame) lastCaptureStamp = frame->timestamp;
        });
    }

    // Only ticks in [countFrom, countUntil) are counted (all of them by default).
    void countBetween(Clock::time_point from, Clock::time_point until) {
        std::lock_guard lock(mutex);
        countFrom = from;
        countUntil = until;
    }

    std::mutex mutex;
    std::int64_t lastIndex = -1;
    std::int64_t missed = 0;
    std::int64_t ticks = 0;
    std::int64_t newCaptureFrames = 0;
    double lastCaptureStamp = -1;
    std::vector<double> tickMs;     // how long each tick ran
    std::vector<double> jitterMs;   // how late each tick woke after its deadline
    // For each skip of deadlines: how long the tick before it ran (a long one was held up
    // while it ran; a short one means the next tick woke late).
    std::vector<double> missedAfterTickMs;
    double lastTickMs = 0;
    Clock::time_point countFrom = Clock::time_point::min();
    Clock::time_point countUntil = Clock::time_point::max();

private:
    std::shared_ptr<ScreenSourceCaptureService> capture_;
};

// The master mix: a quiet tone in 20 ms blocks on the monotonic clock, as the audio
// bus delivers it, until destroyed.
class ToneFeeder {
public:
    using Sink = std::function<void(const std::vector<std::uint8_t>&, std::int64_t, double)>;
    explicit ToneFeeder(Sink sink)
        : thread_([this, sink = std::move(sink)] {
              const int frames = 960;
              std::int64_t sample = 0;
              const double start = studioAudioNow();
              std::vector<std::uint8_t> pcm(static_cast<std::size_t>(frames) * 4);
              for (int block = 0; running_; ++block) {
                  const double due = start + block * 0.02;
                  std::this_thread::sleep_until(Clock::time_point(
                      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(due))));
                  for (int i = 0; i < frames; ++i) {
                      const auto v = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 440 * (sample + i) / 48000.0));
                      std::memcpy(pcm.data() + i * 4, &v, 2);
                      std::memcpy(pcm.data() + i * 4 + 2, &v, 2);
                  }
                  sink(pcm, frames, due);
                  sample += frames;
              }
          }) {}
    ~ToneFeeder() {
        running_ = false;
        thread_.join();
    }

private:
    std::atomic<bool> running_{true};
    std::thread thread_;
};

inline StudioHealthMetrics healthMetrics(double fps = 59.8) {
    return StudioHealthMetrics(fps, 4.2, 0.97, 0, 23, 51, std::nullopt, 6000, 30, 96, false, false);
}

inline StudioRenderStateSnapshot snapshotFor(StudioScene scene, StudioPerformanceMode mode,
                                             StudioHealthMetrics metrics = healthMetrics(), bool replay = false) {
    StudioRenderStateSnapshot s{std::move(scene), std::nullopt, std::nullopt, SceneTransitionStyle::cut, std::nullopt,
                                0, false, StudioSize{1920, 1080}, mode, false, false, CameraAdjustments{}, 0,
                                std::move(metrics), {}, {}, {}, std::nullopt};
    s.replayBufferEnabled = replay;
    return s;
}

// The display-capture scene of a persona pack.
inline StudioScene personaScene(StudioPersonaMode persona) {
    auto scenes = persona == StudioPersonaMode::gamer
                      ? StudioPresetFactory::gamerPack(VeskLanguage::en, "Ilka Varden", "Brennark Suite")
                      : StudioPresetFactory::educatorPack(VeskLanguage::en, "Ilka Varden", "Brennark Suite");
    return scenes.front();
}

} // namespace StudioBenchmarkSupport
