#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

// A block of 32-bit float audio, frames back to back (interleaved when more than one
// channel). The studio's audio services hand these between each other.
struct StudioPCMBuffer {
    double sampleRate = 48000;
    int channelCount = 1;
    std::vector<float> samples;
    // When the first frame was captured, in studioAudioNow() seconds, when the source
    // knows it. Recordings place sound by this time, so it meets the picture.
    std::optional<double> captureTime;

    std::size_t frameCount() const {
        return channelCount > 0 ? samples.size() / static_cast<std::size_t>(channelCount) : 0;
    }
};

// Seconds on the monotonic clock: the time base of every audio arrival and age.
inline double studioAudioNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
