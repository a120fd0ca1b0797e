/*
 * Keeps the last windowSeconds + 1 totals, so the first and last readings are one window apart. It
 * compares the drops across that window with the frames due and returns a cause at most once until
 * reset().
 */
#include "StudioFrameDropWatch.h"

#include <algorithm>

std::optional<StudioFrameDropWatch::Cause> StudioFrameDropWatch::sample(const Totals& totals, int fps) {
    samples_.push_back(totals);
    while (samples_.size() > static_cast<std::size_t>(windowSeconds) + 1) samples_.pop_front();
    // Needs six readings before any judgement, and stays silent after a warning until reset().
    if (warned_ || samples_.size() <= static_cast<std::size_t>(windowSeconds)) return std::nullopt;
    const Totals& first = samples_.front();
    const Totals& last = samples_.back();
    // A total that went down, for example after a restart, counts as zero drops rather than a
    // negative.
    const std::int64_t recorder = std::max<std::int64_t>(0, last.recorder - first.recorder);
    const std::int64_t stream = std::max<std::int64_t>(0, last.stream - first.stream);
    const std::int64_t missed = std::max<std::int64_t>(0, last.missed - first.missed);
    // For example, at 30 fps, 150 frames are due, so 7.5 or more drops (that is, 8) trigger the
    // warning. An fps of 0 or less counts as 1.
    const double due = static_cast<double>(std::max(fps, 1)) * windowSeconds;
    if (static_cast<double>(recorder + stream + missed) < warnAtShare * due) return std::nullopt;
    warned_ = true;
    // On ties, missed ticks win, and the recorder wins over the stream.
    if (missed >= recorder && missed >= stream) return Cause::rendering;
    return recorder >= stream ? Cause::recordingEncoder : Cause::streamEncoder;
}

void StudioFrameDropWatch::reset() {
    samples_.clear();
    warned_ = false;
}
