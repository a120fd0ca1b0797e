/*
 * Runs posted closures one at a time on a single thread it owns, and drives a repeating timer on
 * top of that thread. post, postAt and postAfter append work under mutex_ and signal cv_. run()
 * moves timed work whose deadline has passed into the FIFO in deadline order, then pops one item
 * and runs it with the lock released, so an item may post more work. The destructor sets
 * stopping_, drops pending work and joins the thread. VeskRepeatingTimer keeps its schedule in a
 * shared State that each queued tick reaches through a weak pointer, so a tick that fires after
 * its timer is gone does nothing.
 */
#include "VeskSerialQueue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <pthread.h>

VeskSerialQueue::VeskSerialQueue(std::string label) : label_(std::move(label)) {
    // The thread starts in the constructor body, so every member that run() touches is already
    // constructed.
    thread_ = std::thread([this] { run(); });
    // Linux thread names are at most 15 bytes: keep the end of the label.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    // A 20-byte label such as "VeskKit.render.queue" keeps only its last 15 bytes,
    // "it.render.queue". The call's result is not checked.
    pthread_setname_np(thread_.native_handle(), name.c_str());
}

VeskSerialQueue::~VeskSerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Clearing under the lock means run() finds no more work after the current item. The
        // dropped closures are destroyed here, on the destroying thread.
        items_.clear();
        timed_.clear();
    }
    cv_.notify_all();
    if (thread_.joinable()) {
        // When the last reference goes from inside one of the queue's own items, the thread cannot
        // join itself, so it is detached instead.
        if (std::this_thread::get_id() == thread_.get_id()) thread_.detach();
        else thread_.join();
    }
}

void VeskSerialQueue::post(Work work) {
    {
        std::lock_guard lock(mutex_);
        // Once destruction has begun, posted work is dropped without notice.
        if (stopping_) return;
        items_.push_back(std::move(work));
    }
    cv_.notify_one();
}

void VeskSerialQueue::postAndWait(const Work& work) {
    // Running inline avoids waiting on the queue thread for an item that could only start after
    // this call returned.
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    // The closure captures these locals by reference and relies on this frame waiting below until
    // finished is set.
    post([&] {
        work();
        std::lock_guard l(m);
        finished = true;
        done.notify_one();
    });
    std::unique_lock l(m);
    // The predicate also accepts stopping_, read under mutex_ while m is held, so the wait can end
    // without finished once the queue shuts down.
    done.wait(l, [&] {
        if (finished) return true;
        std::lock_guard q(mutex_);
        return stopping_;
    });
}

std::uint64_t VeskSerialQueue::postAt(Clock::time_point deadline, Work work) {
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        // A return of 0 means nothing was scheduled. Ids start at 1, so cancel(0) matches no
        // entry.
        if (stopping_) return 0;
        id = nextId_++;
        timed_.push_back({deadline, id, std::move(work)});
    }
    cv_.notify_one();
    return id;
}

std::uint64_t VeskSerialQueue::postAfter(double seconds, Work work) {
    // NaN, infinite and negative delays become 0, so the work is due on run()'s next pass. For
    // example, 0.25 becomes a quarter second of steady_clock ticks added to now().
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    auto d = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    return postAt(Clock::now() + d, std::move(work));
}

void VeskSerialQueue::cancel(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // Only work still waiting in timed_ can be cancelled. Once run() has moved it to items_, the
    // id no longer matches and this does nothing.
    timed_.erase(std::remove_if(timed_.begin(), timed_.end(), [&](const Timed& t) { return t.id == id; }),
                 timed_.end());
}

bool VeskSerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

void VeskSerialQueue::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        auto now = Clock::now();
        // Due timed work joins the FIFO in deadline order.
        auto due = std::partition(timed_.begin(), timed_.end(), [&](const Timed& t) { return t.deadline > now; });
        if (due != timed_.end()) {
            std::sort(due, timed_.end(), [](const Timed& a, const Timed& b) { return a.deadline < b.deadline; });
            for (auto it = due; it != timed_.end(); ++it) items_.push_back(std::move(it->work));
            timed_.erase(due, timed_.end());
        }
        if (!items_.empty()) {
            Work w = std::move(items_.front());
            items_.pop_front();
            // The lock is released while the item runs, so the item can post or cancel on this
            // queue.
            lock.unlock();
            if (w) w();
            lock.lock();
            // The loop goes back to recheck stopping_ and to collect newly due timed work before
            // the next item.
            continue;
        }
        if (timed_.empty()) {
            // With no timed work, only a notify wakes the thread; a spurious wake-up just reruns
            // the loop.
            cv_.wait(lock);
        } else {
            auto next = std::min_element(timed_.begin(), timed_.end(),
                                         [](const Timed& a, const Timed& b) { return a.deadline < b.deadline; })
                            ->deadline;
            // The thread sleeps until the earliest deadline. A postAt with an earlier deadline
            // notifies cv_, and the loop recomputes the wait.
            cv_.wait_until(lock, next);
        }
    }
}

// State is owned by the timer and reached weakly by its queued tick. n is the deadline index of
// the next tick, and pending is the queue id of the tick waiting in timed_.
struct VeskRepeatingTimer::State {
    VeskSerialQueue* queue;
    std::function<void()> tick;
    VeskSerialQueue::Clock::time_point start;
    VeskSerialQueue::Clock::duration interval;
    std::int64_t n = 0;
    std::atomic<bool> cancelled{false};
    std::atomic<std::uint64_t> pending{0};
};

VeskRepeatingTimer::VeskRepeatingTimer(VeskSerialQueue& queue, double intervalSeconds, std::function<void()> tick,
                                       double firstDelaySeconds)
    : state_(std::make_shared<State>()), interval_(intervalSeconds) {
    if (!std::isfinite(intervalSeconds) || intervalSeconds <= 0) intervalSeconds = 1.0;
    state_->queue = &queue;
    state_->tick = std::move(tick);
    state_->interval =
        std::chrono::duration_cast<VeskSerialQueue::Clock::duration>(std::chrono::duration<double>(intervalSeconds));
    // Without a valid first delay, the first tick comes one interval after construction; a first
    // delay of 0 makes it due at once.
    double first = (std::isfinite(firstDelaySeconds) && firstDelaySeconds >= 0) ? firstDelaySeconds : intervalSeconds;
    state_->start = VeskSerialQueue::Clock::now() +
                    std::chrono::duration_cast<VeskSerialQueue::Clock::duration>(std::chrono::duration<double>(first));
    schedule(state_);
}

VeskRepeatingTimer::~VeskRepeatingTimer() { cancel(); }

void VeskRepeatingTimer::cancel() {
    if (!state_) return;
    state_->cancelled = true;
    // This cancels only the tick waiting in timed_. A tick already moved to the FIFO sees
    // cancelled and returns, and a running tick skips rescheduling.
    state_->queue->cancel(state_->pending.load());
}

void VeskRepeatingTimer::schedule(const std::shared_ptr<State>& state) {
    // Deadlines are computed from start, so late wakes never add up to drift. With a 100 ms
    // interval and n = 3, the deadline is start + 300 ms.
    auto deadline = state->start + state->interval * state->n;
    std::weak_ptr<State> weak = state;
    // Capturing a weak pointer rather than a shared one lets destroying the timer free State while
    // a tick is still queued.
    state->pending = state->queue->postAt(deadline, [weak] {
        auto s = weak.lock();
        if (!s || s->cancelled) return;
        // The newest deadline passed when the tick begins: a late wake covers them all.
        const auto passedAt = [&s] {
            return std::max<std::int64_t>(0, (VeskSerialQueue::Clock::now() - s->start) / s->interval);
        };
        // Example with a 100 ms interval: the tick for n = 2 wakes at 350 ms, so covered = 3. If
        // it ends at 380 ms, n = max(4, 3) = 4 and the next tick waits for 400 ms. If it ends at
        // 520 ms, n = max(4, 5) = 5, whose deadline of 500 ms is already due.
        const std::int64_t covered = std::max(s->n, passedAt());
        s->tick();
        if (s->cancelled) return;
        // A deadline that passed while the tick ran is due at once (one tick for all of
        // them); otherwise the next one after those covered.
        s->n = std::max(covered + 1, passedAt());
        // Rescheduling only queues the next tick, which run() calls later, so the stack does not
        // grow with the recursion.
        schedule(s);
    });
}
