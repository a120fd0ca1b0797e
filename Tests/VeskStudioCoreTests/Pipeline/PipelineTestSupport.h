/*
 * Fakes for the render pipeline's ports, for tests that drive the pipeline by hand. ManualClock
 * only moves when advance() is called, and its timers only tick when fire() posts their callbacks
 * onto their queues. Each started timer is one record shared by the clock's list and the handle
 * returned to the pipeline, so cancelling or destroying the handle makes fire() and
 * runningIntervals() skip it. The frame sources hand back whatever the test last stored, and the
 * sinks keep or count what they are given for later checks. snapshot() builds a state from a
 * program scene and a canvas size, with every other field fixed, such as a cut transition and the
 * balanced performance mode.
 */
#pragma once

#include "../Compositor/CompositorTestSupport.h"
#include "StudioRenderClock.h"
#include "StudioRenderPipelinePorts.h"
#include "StudioRenderStateSnapshot.h"
#include "VeskSerialQueue.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

// Fakes that stand where the capture services, the camera and the outputs will be,
// and a clock whose time and ticks the test moves by hand.
namespace PipelineTest {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class ManualClock final : public StudioRenderClock {
public:
    Clock::time_point now() const override {
        // Locked because the pipeline's queue may read the time while the test thread advances it.
        std::lock_guard lock(mutex_);
        return now_;
    }
    void advance(Clock::duration d) {
        std::lock_guard lock(mutex_);
        now_ += d;
    }
    // duration_cast truncates toward zero; with nanosecond ticks, 1.0 / 60 s becomes 16'666'666
    // ns.
    void advanceSeconds(double s) { advance(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s))); }

    std::unique_ptr<StudioRenderTimer> startRepeating(VeskSerialQueue& queue, Clock::duration interval,
                                                      std::function<void()> tick) override {
        // The hook runs before the lock is taken, so it may call back into the clock without
        // deadlocking.
        if (onStartRepeating) onStartRepeating();
        std::lock_guard lock(mutex_);
        ++started_;
        // Records are never removed from timers_, so a cancelled timer still counts in
        // startedCount() and is only filtered out by its flag.
        auto timer = std::make_shared<Timer>();
        timer->queue = &queue;
        timer->tick = std::move(tick);
        timer->interval = interval;
        timers_.push_back(timer);
        return std::make_unique<Handle>(timer);
    }

    // Queues one tick of every running timer on its queue (as a due deadline would).
    void fire() {
        // The running timers are copied under the lock and posted after it is released, so the
        // clock's mutex is not held while work is handed to the queues.
        std::vector<std::shared_ptr<Timer>> running;
        {
            std::lock_guard lock(mutex_);
            for (auto& t : timers_)
                if (!t->cancelled) running.push_back(t);
        }
        // The flag is checked again when the tick runs, so a timer cancelled after fire() queued
        // it still does not tick; the captured shared_ptr keeps the record alive until then.
        for (auto& t : running) t->queue->post([t] { if (!t->cancelled) t->tick(); });
    }
    // How many timers have been started, cancelled ones included.
    int startedCount() const {
        std::lock_guard lock(mutex_);
        return started_;
    }
    // Called (on the starting thread) whenever a timer is started; set before use.
    std::function<void()> onStartRepeating;

    // The intervals of the timers not cancelled.
    std::vector<Clock::duration> runningIntervals() const {
        std::lock_guard lock(mutex_);
        std::vector<Clock::duration> out;
        for (auto& t : timers_)
            if (!t->cancelled) out.push_back(t->interval);
        return out;
    }

private:
    struct Timer {
        VeskSerialQueue* queue = nullptr;
        std::function<void()> tick;
        Clock::duration interval{};
        // Atomic because the handle can cancel from the pipeline's thread while fire() or a queued
        // tick reads it.
        std::atomic<bool> cancelled{false};
    };
    struct Handle final : StudioRenderTimer {
        explicit Handle(std::shared_ptr<Timer> t) : timer(std::move(t)) {}
        // Dropping the handle cancels the timer, so the pipeline stops a schedule just by
        // releasing or replacing its timer.
        ~Handle() override { cancel(); }
        void cancel() override { timer->cancelled = true; }
        std::shared_ptr<Timer> timer;
    };
    mutable std::mutex mutex_;
    // Time starts 100 hours past the clock's epoch; the engine tests stamp alerts and annotations
    // with this same value as "now".
    Clock::time_point now_ = Clock::time_point{} + 100h;
    std::vector<std::shared_ptr<Timer>> timers_;
    int started_ = 0;
};

class FakeScreen final : public StudioScreenFrameSource {
public:
    // Returns a copy of what the test last stored; nullopt means no display frame yet.
    std::optional<QImage> currentDisplayFrame() override {
        std::lock_guard lock(mutex);
        return display;
    }
    std::map<std::uint32_t, QImage> currentWindowFrames() override {
        std::lock_guard lock(mutex);
        return windows;
    }
    std::mutex mutex;
    std::optional<QImage> display;
    std::map<std::uint32_t, QImage> windows;
};

class FakeCamera final : public StudioCameraFrameSource {
public:
    // Keeps only the latest request; demand stays nullopt until the pipeline first calls this,
    // which the camera-demand test relies on.
    void setActiveDemand(bool isNeeded, bool ecoMode) override {
        std::lock_guard lock(mutex);
        demand = std::pair{isNeeded, ecoMode};
    }
    std::optional<QImage> currentFrame() override {
        std::lock_guard lock(mutex);
        return frame;
    }
    std::mutex mutex;
    std::optional<std::pair<bool, bool>> demand;
    std::optional<QImage> frame;
};

class FakeRecorder final : public StudioRecorderFrameSink {
public:
    bool isRecording() override { return recording; }
    bool isPaused() override { return paused; }
    // Stores each frame's time stamp and the latest image, and always reports success; the frame
    // history is ignored.
    bool appendVideoFrame(const QImage& image, Clock::time_point t, std::shared_ptr<const StudioFrameHistory>) override {
        std::lock_guard lock(mutex);
        times.push_back(t);
        last = image;
        return true;
    }
    // Keeps every block with its time in arrival order; the sample-count argument is ignored.
    void appendMasterSound(const std::vector<std::uint8_t>& pcm, std::int64_t, double at) override {
        std::lock_guard lock(mutex);
        sound.push_back({pcm, at});
    }
    std::atomic<bool> recording{false}, paused{false};
    std::mutex mutex;
    std::vector<Clock::time_point> times;
    std::vector<std::pair<std::vector<std::uint8_t>, double>> sound;
    QImage last;
};

class FakePublisher final : public StudioLiveFrameSink {
public:
    bool isLive() override { return live; }
    // Counts frames and sound blocks without keeping them.
    void pushFrame(const QImage&, std::shared_ptr<const StudioFrameHistory>) override { ++frames; }
    void appendMasterSound(const std::vector<std::uint8_t>&, std::int64_t, double) override { ++soundBlocks; }
    std::atomic<bool> live{false};
    std::atomic<int> frames{0}, soundBlocks{0};
};

class FakeReplay final : public StudioReplayJPEGSink {
public:
    // The entry is stored before waiting; while hold is true the caller stays blocked until
    // release(), which lets a test stall whatever thread feeds the replay buffer.
    void appendPreEncodedJPEG(std::vector<std::uint8_t> jpeg, int w, int h, Clock::time_point t) override {
        {
            std::unique_lock lock(mutex);
            entries.push_back({std::move(jpeg), w, h, t});
            gate.wait(lock, [&] { return !hold; });
        }
    }
    void appendMasterSound(const std::vector<std::uint8_t>&, std::int64_t, double) override { ++soundBlocks; }
    // Clears hold and wakes every caller blocked in appendPreEncodedJPEG; the engine rig calls
    // this on destruction.
    void release() {
        {
            std::lock_guard lock(mutex);
            hold = false;
        }
        gate.notify_all();
    }
    struct Entry {
        std::vector<std::uint8_t> jpeg;
        int width, height;
        Clock::time_point time;
    };
    std::mutex mutex;
    std::condition_variable gate;
    bool hold = false;
    std::vector<Entry> entries;
    std::atomic<int> soundBlocks{0};
};

class FakeDeck final : public StudioPreviewJPEGSink {
public:
    void updatePreviewJPEGData(const std::vector<std::uint8_t>& jpeg) override {
        std::lock_guard lock(mutex);
        previews.push_back(jpeg);
    }
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> previews;
};

// Only the program scene and canvas size vary; preview, outgoing scene and transition start are
// empty, and the metrics come from the compositor test support.
inline StudioRenderStateSnapshot snapshot(StudioScene program, double w = 320, double h = 180) {
    return StudioRenderStateSnapshot{std::move(program), std::nullopt, std::nullopt, SceneTransitionStyle::cut,
                                     std::nullopt, 0, false, StudioSize{w, h}, StudioPerformanceMode::balanced, false,
                                     false, CameraAdjustments{}, 0, CompositorTest::metrics(), {}, {}, {}, std::nullopt};
}

} // namespace PipelineTest
