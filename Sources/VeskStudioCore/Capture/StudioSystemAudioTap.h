#pragma once

#include "StudioPCMBuffer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class StudioPulseContext;

// Records what other applications play on the default output: one monitor stream per
// playing stream of another process (never this process), mixed into 48 kHz stereo
// blocks on the caller's clock. The server's thread fills one queue per application;
// pullBlock() mixes them.
class StudioSystemAudioTap {
public:
    StudioSystemAudioTap();
    ~StudioSystemAudioTap();
    StudioSystemAudioTap(const StudioSystemAudioTap&) = delete;
    StudioSystemAudioTap& operator=(const StudioSystemAudioTap&) = delete;

    // Connects; the error text says why it failed.
    std::optional<std::string> start();
    // Follows applications that start or stop playing (blocking; call from the clock's
    // thread, cheap when nothing changed).
    void refreshStreams();
    // The next `frames` frames of the mix (silence where nothing plays).
    StudioPCMBuffer pullBlock(std::size_t frames);
    // How long before it is pulled a sample was played: the jitter reserve each tap
    // keeps plus the monitor stream's fragment.
    static double latencySeconds();

private:
    struct Tap;
    std::unique_ptr<StudioPulseContext> pulse_;
    std::mutex queueLock_;   // the taps' queues
    std::map<std::uint32_t, std::unique_ptr<Tap>> taps_;   // by sink-input index
    bool dirty_ = true;
    std::chrono::steady_clock::time_point lastRefresh_{};
    std::mutex dirtyLock_;
};
