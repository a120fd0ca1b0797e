#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;
struct pa_stream;

// One connection to the sound server with its own threaded main loop. Stream and
// context callbacks run on the loop's thread with the loop lock held; every other
// use of the context must hold the lock (Lock).
class StudioPulseContext {
public:
    explicit StudioPulseContext(std::string applicationName);
    ~StudioPulseContext();
    StudioPulseContext(const StudioPulseContext&) = delete;
    StudioPulseContext& operator=(const StudioPulseContext&) = delete;

    // Connects to the default server and waits up to `limit` for it to be ready.
    // The error text says why it failed.
    std::optional<std::string> connect(std::chrono::milliseconds limit = std::chrono::milliseconds(4000));
    bool isReady() const;

    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }

    class Lock {
    public:
        explicit Lock(const StudioPulseContext& owner);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
    private:
        pa_threaded_mainloop* loop_;
    };

    // With the lock held: waits until `done` is true or `limit` passes (the loop keeps
    // running while this waits). False on time-out.
    bool waitLocked(const std::function<bool()>& done, std::chrono::milliseconds limit) const;
    // With the lock held: waits for an operation to finish, then releases it.
    bool waitForOperationLocked(pa_operation* operation, std::chrono::milliseconds limit) const;
    // With the lock held: waits up to 3 s for a connecting stream to settle; true when
    // it is ready.
    bool waitForStreamReadyLocked(pa_stream* stream) const;

    // The server's error text for the context's last error.
    std::string lastErrorText() const;

private:
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    std::string applicationName_;
};
