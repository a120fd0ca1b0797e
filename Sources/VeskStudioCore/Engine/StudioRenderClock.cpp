/*
 * Supplies the production render clock: steady_clock for now(), and for repeating ticks a
 * StudioRenderTimer owning a VeskRepeatingTimer on the caller's queue. Also tunes the calling
 * thread for frame or batch work.
 */
#include "StudioRenderClock.h"

#include "VeskSerialQueue.h"
#include "VeskThreadRole.h"

#include <sys/prctl.h>

namespace {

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
        // VeskRepeatingTimer takes seconds as a double; e.g. 16,666,667 ns becomes 0.016666667.
        return std::make_unique<RepeatingTimer>(queue, std::chrono::duration<double>(interval).count(),
                                                std::move(tick));
    }
};

} // namespace

std::shared_ptr<StudioRenderClock> StudioRenderClock::system() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

// Sets this thread's timer slack to 1 ns; prctl returns 0 on success.
bool StudioRenderClock::prepareRenderThread() { return prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0; }

bool StudioRenderClock::prepareBatchThread() { return VeskThreadRole::becomeBulkWorker({}); }
