#pragma once

#include <cstdint>

// Keeps the live sound on the picture's clock, in sample frames since the stream's
// first picture. When no sound comes for a while, silence stands in for it up to
// where the sound would be by now; when the late sound then comes, the part the
// silence already covered is left out, so a stall never pushes the sound later for
// good. Sound that comes after a real gap (nothing late to make up) is kept whole.
class LiveAudioClock {
public:
    // `written`: frames already in the pipe; `silenceStep`: the most silence per call.
    LiveAudioClock(std::int64_t written, std::int64_t silenceStep) : written_(written), step_(silenceStep) {}

    // Nothing came: frames of silence to write now (0 when the sound is not behind).
    // `due`: frames since the first picture, by the clock.
    std::int64_t silenceFrames(std::int64_t due);
    // A block of `frames` came, with `waiting` frames queued behind it: how many of
    // its first frames to leave out.
    std::int64_t soundFrames(std::int64_t due, std::int64_t frames, std::int64_t waiting = 0);

    std::int64_t written() const { return written_; }

private:
    std::int64_t written_;
    std::int64_t step_;
    std::int64_t filled_ = 0;   // silence written since sound last came on time
    std::int64_t onTime_ = 0;   // sound since then that needed no cut
    std::int64_t onTimeFrom_ = 0;   // the clock when that sound began
    std::int64_t lag_ = 0;      // how far behind the clock sound normally arrives
    bool heard_ = false;
};
