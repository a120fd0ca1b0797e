#pragma once

#include <cstdint>
#include <deque>
#include <optional>

// Watches the frames a recording or stream loses, from the running totals read once a
// second: when they reach warnAtShare of the frames due over the last windowSeconds,
// it names the cause once per busy spell (until reset()).
class StudioFrameDropWatch {
public:
    static constexpr int windowSeconds = 5;
    static constexpr double warnAtShare = 0.05;

    enum class Cause {
        recordingEncoder,   // the recorder could not take frames as fast as they came
        streamEncoder,      // the live stream's encoder fell behind
        rendering,          // ticks came late: the frames were never drawn
    };

    // Running totals since the recording or stream started.
    struct Totals {
        std::int64_t recorder = 0;
        std::int64_t stream = 0;
        std::int64_t missed = 0;
        std::int64_t sum() const { return recorder + stream + missed; }
    };

    // One reading a second while an output is busy; `fps` is the rate frames are due.
    // Returns the cause the first time the drops are sustained.
    std::optional<Cause> sample(const Totals& totals, int fps);
    // Nothing is busy: the next spell starts afresh.
    void reset();

private:
    std::deque<Totals> samples_;
    bool warned_ = false;
};
