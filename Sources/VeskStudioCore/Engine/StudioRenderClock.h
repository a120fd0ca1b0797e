#pragma once

#include <chrono>
#include <functional>
#include <memory>

class VeskSerialQueue;

// A running repeating tick; cancel() (or destruction) stops further ticks.
class StudioRenderTimer {
public:
    virtual ~StudioRenderTimer() = default;
    virtual void cancel() = 0;
};

// The render pipeline's time source: the monotonic clock and a repeating tick on
// absolute deadlines (first at once, then start + n·interval; deadlines that pass
// together are one tick, never a burst: one held up past the next deadline is
// followed by one tick at once). Tests inject their own to drive ticks.
class StudioRenderClock {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~StudioRenderClock() = default;
    virtual Clock::time_point now() const = 0;
    virtual std::unique_ptr<StudioRenderTimer> startRepeating(VeskSerialQueue& queue, Clock::duration interval,
                                                              std::function<void()> tick) = 0;

    // steady_clock and VeskRepeatingTimer.
    static std::shared_ptr<StudioRenderClock> system();

    // For the calling thread, best effort and without privileges (a frame thread may not
    // raise its priority): a thread that waits for frame deadlines wakes with no timer
    // slack; a batch thread (SCHED_BATCH, nice value kept) never preempts a running
    // thread when it wakes, so it gets only processor time nobody else is using at
    // once. False when the kernel refused.
    static bool prepareRenderThread();
    static bool prepareBatchThread();
};
