#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One thread that runs work items in FIFO order, plus work scheduled for absolute
// monotonic deadlines. Destruction finishes the item in progress, drops the rest and
// joins the thread.
class VeskSerialQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Work = std::function<void()>;

    explicit VeskSerialQueue(std::string label);
    ~VeskSerialQueue();
    VeskSerialQueue(const VeskSerialQueue&) = delete;
    VeskSerialQueue& operator=(const VeskSerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void post(Work work);
    // Runs `work` on the queue and waits for it; runs inline when already on the queue.
    void postAndWait(const Work& work);
    // Schedules `work` for `deadline` (steady clock). Returns an id for cancel().
    std::uint64_t postAt(Clock::time_point deadline, Work work);
    std::uint64_t postAfter(double seconds, Work work);
    void cancel(std::uint64_t id);

    bool isCurrent() const;

private:
    struct Timed {
        Clock::time_point deadline;
        std::uint64_t id;
        Work work;
    };
    void run();

    std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Work> items_;
    std::vector<Timed> timed_;
    std::uint64_t nextId_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

// A repeating timer on a serial queue. Ticks fall on absolute deadlines
// start + n·interval. Deadlines that pass together are one tick, never a burst: a
// tick that wakes late stands for every deadline before it, and deadlines that pass
// while a tick runs are one more tick at once, after which the schedule goes on
// (a frame held up still gets made, a few milliseconds late, instead of left out).
// cancel() (or destruction) stops further ticks; a tick in progress finishes.
class VeskRepeatingTimer {
public:
    VeskRepeatingTimer(VeskSerialQueue& queue, double intervalSeconds, std::function<void()> tick,
                       double firstDelaySeconds = -1);
    ~VeskRepeatingTimer();
    void cancel();
    double interval() const { return interval_; }

private:
    struct State;
    static void schedule(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
    double interval_;
};
