#include "StudioRenderClock.h"

#include "VeskSerialQueue.h"

#include <cerrno>
#include <cstdint>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// sched_setattr(2)'s record; glibc has no wrapper for the call.
struct SchedulingAttributes {
    std::uint32_t size = sizeof(SchedulingAttributes);
    std::uint32_t policy = SCHED_OTHER;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0;
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
};

class RepeatingTimer final : public StudioRenderTimer {
public:
    RepeatingTimer(VeskSerialQueue& queue, double interval, std::function<void()> tick)
        : timer_(queue, interval, std::move(tick), 0) {}
    void cancel() override { timer_.cancel(); }

private:
    VeskRepeatingTimer timer_;
};

class SystemClock final : public StudioRenderClock {
public:
    Clock::time_point now() const override { return Clock::now(); }
    std::unique_ptr<StudioRenderTimer> startRepeating(VeskSerialQueue& queue, Clock::duration interval,
                                                      std::function<void()> tick) override {
        return std::make_unique<RepeatingTimer>(queue, std::chrono::duration<double>(interval).count(),
                                                std::move(tick));
    }
};

} // namespace

std::shared_ptr<StudioRenderClock> StudioRenderClock::system() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

bool StudioRenderClock::prepareRenderThread() { return prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0; }

bool StudioRenderClock::prepareBatchThread() {
    // The nice value is passed back unchanged: an unprivileged process may not lower it.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    if (errno != 0) return false;
    SchedulingAttributes attributes;
    attributes.policy = SCHED_BATCH;
    attributes.nice = nice;
    return syscall(SYS_sched_setattr, 0, &attributes, 0) == 0;
}
