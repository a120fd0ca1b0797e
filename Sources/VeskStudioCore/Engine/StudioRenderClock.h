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
// absolute deadlines (first at once, then start + n·interval; a late tick skips the
// deadlines it missed instead of bursting). Tests inject their own to drive ticks.
class StudioRenderClock {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~StudioRenderClock() = default;
    virtual Clock::time_point now() const = 0;
    virtual std::unique_ptr<StudioRenderTimer> startRepeating(VeskSerialQueue& queue, Clock::duration interval,
                                                              std::function<void()> tick) = 0;

    // steady_clock and VeskRepeatingTimer.
    static std::shared_ptr<StudioRenderClock> system();

    // The time slice a frame thread asks the scheduler for (the default is a few
    // milliseconds): a short slice lets it preempt ordinary work when it wakes.
    static constexpr std::chrono::nanoseconds renderThreadSlice{1'000'000};

    // For the calling thread, best effort and without privileges (a frame thread cannot
    // raise its priority, and its nice value is kept): a thread that draws frames wakes
    // with no timer slack and asks for renderThreadSlice; a batch thread (SCHED_BATCH)
    // never preempts the thread that woke it. False when the kernel refused.
    static bool prepareRenderThread();
    static bool prepareBatchThread();
};
