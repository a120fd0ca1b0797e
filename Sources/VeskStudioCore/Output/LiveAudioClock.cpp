#include "LiveAudioClock.h"

#include <algorithm>

std::int64_t LiveAudioClock::silenceFrames(std::int64_t due) {
    const std::int64_t frames = std::min(step_, due - lag_ - written_);
    if (frames <= 0) return 0;
    written_ += frames;
    // Before any sound came there is nothing late to make up: the silence stands.
    if (heard_) filled_ += frames;
    return frames;
}

std::int64_t LiveAudioClock::soundFrames(std::int64_t due, std::int64_t frames, std::int64_t waiting) {
    frames = std::max<std::int64_t>(frames, 0);
    std::int64_t skip = 0;
    if (filled_ > 0) {
        // The newest sound waiting ends where sound normally is by now; whatever the
        // silence already covered came late. Leaving out the oldest keeps the newest.
        const std::int64_t overlap = written_ + frames + std::max<std::int64_t>(waiting, 0) - (due - lag_);
        if (overlap > 0) {
            skip = std::min({overlap, filled_, frames});
            filled_ -= skip;
            onTime_ = 0;
        } else {
            // Sound has come on time for a while, by the clock: the gap was real and the
            // silence right. A burst of late blocks taken one at a time (the rest not yet
            // queued) spans no clock time, so it never passes for on-time sound.
            if (onTime_ == 0) onTimeFrom_ = due;
            onTime_ += frames;
            if (onTime_ >= step_ && due - onTimeFrom_ >= step_) {
                filled_ = 0;
                onTime_ = 0;
            }
        }
    }
    written_ += frames - skip;
    heard_ = true;
    if (filled_ == 0) {
        // Sound arriving normally: remember its usual distance from the clock (within
        // a second either way), the point silence fills up to.
        lag_ = std::clamp<std::int64_t>(due - written_, -48000, 48000);
    }
    return skip;
}
