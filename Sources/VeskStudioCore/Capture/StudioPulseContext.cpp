/*
 * Wraps one threaded PulseAudio main loop and one context. The constructor only creates the loop;
 * connect() starts it, then creates and connects the context under the loop lock. The destructor
 * tears both down. Any other code that touches the context holds a Lock, and the waitLocked
 * helpers poll a condition while briefly releasing that lock, so the loop thread can run the
 * callbacks that change the awaited state.
 */
#include "StudioPulseContext.h"

#include <pulse/pulseaudio.h>

#include <thread>

StudioPulseContext::StudioPulseContext(std::string applicationName)
    : applicationName_(std::move(applicationName)) {
    // This can return null; connect() reports that case and the destructor returns early.
    mainloop_ = pa_threaded_mainloop_new();
}

StudioPulseContext::~StudioPulseContext() {
    if (!mainloop_) return;
    pa_threaded_mainloop_lock(mainloop_);
    // Callbacks are cleared under the lock before the disconnect, so no further state or
    // subscription callback reaches user data that is being torn down.
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(mainloop_);
    // The stop comes after the unlock, so the loop thread can take the lock and exit.
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

std::optional<std::string> StudioPulseContext::connect(std::chrono::milliseconds limit) {
    if (!mainloop_) return std::string("the sound server main loop could not be created");
    // A second call does not reconnect; it reports the existing context's state. A failed attempt
    // leaves context_ set, so later calls land here and report "not ready".
    if (context_) return isReady() ? std::nullopt : std::optional<std::string>("the sound server is not ready");
    // The loop thread runs before the lock is taken; from here on, Lock keeps its callbacks out.
    if (pa_threaded_mainloop_start(mainloop_) < 0) return std::string("the sound server main loop did not start");
    Lock lock(*this);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), applicationName_.c_str());
    if (!context_) return std::string("the sound server context could not be created");
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return lastErrorText();
    // Settled means READY or a terminal state: PA_CONTEXT_IS_GOOD is false only for FAILED and
    // TERMINATED.
    const bool settled = waitLocked(
        [this] {
            const auto state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        limit);
    if (!settled) return std::string("the sound server did not answer in time");
    // A context that settled without becoming ready has failed, so the server's errno supplies the
    // text.
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) return lastErrorText();
    return std::nullopt;
}

bool StudioPulseContext::isReady() const {
    if (!context_) return false;
    Lock lock(*this);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

StudioPulseContext::Lock::Lock(const StudioPulseContext& owner) : loop_(owner.mainloop_) {
    // Never from the loop's own thread: its callbacks already run under this lock.
    pa_threaded_mainloop_lock(loop_);
}

StudioPulseContext::Lock::~Lock() { pa_threaded_mainloop_unlock(loop_); }

// If done() is already true, this returns without ever releasing the lock. Otherwise the lock is
// dropped for each 1 ms sleep, so the loop thread can dispatch events, and it is taken again
// before done() is checked. A 2000 ms limit therefore means up to about 2000 polls.
bool StudioPulseContext::waitLocked(const std::function<bool()>& done, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        pa_threaded_mainloop_unlock(mainloop_);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pa_threaded_mainloop_lock(mainloop_);
    }
    return true;
}

bool StudioPulseContext::waitForOperationLocked(pa_operation* operation, std::chrono::milliseconds limit) const {
    // A null operation is a request that could not be sent, and it counts as not done.
    if (!operation) return false;
    const bool done =
        waitLocked([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, limit);
    // Cancelling on time-out keeps a late reply from running its callback against caller data that
    // may no longer exist.
    if (!done) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done;
}

std::string StudioPulseContext::lastErrorText() const {
    if (!context_) return "no sound server connection";
    return pa_strerror(pa_context_errno(context_));
}

bool StudioPulseContext::waitForStreamReadyLocked(pa_stream* stream) const {
    // The time-out result is ignored; the state check below decides, so a time-out and a failure
    // both return false.
    waitLocked(
        [stream] {
            const auto st = pa_stream_get_state(stream);
            return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
        },
        std::chrono::milliseconds(3000));
    return pa_stream_get_state(stream) == PA_STREAM_READY;
}
