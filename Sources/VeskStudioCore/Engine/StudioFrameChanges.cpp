#include "StudioFrameChanges.h"

#include <algorithm>
#include <cmath>

void StudioRowSpans::add(int first, int last) {
    if (last <= first) return;
    std::vector<std::pair<int, int>> merged;
    merged.reserve(spans_.size() + 1);
    bool placed = false;
    for (const auto& span : spans_) {
        if (span.second < first) {
            merged.push_back(span);
        } else if (last < span.first) {
            if (!placed) merged.emplace_back(first, last), placed = true;
            merged.push_back(span);
        } else {
            first = std::min(first, span.first);
            last = std::max(last, span.second);
        }
    }
    if (!placed) merged.emplace_back(first, last);
    spans_ = std::move(merged);
}

void StudioRowSpans::add(const StudioRowSpans& other) {
    for (const auto& [first, last] : other.spans_) add(first, last);
}

long long StudioRowSpans::rowCount() const {
    long long n = 0;
    for (const auto& [first, last] : spans_) n += last - first;
    return n;
}

std::optional<StudioRowSpans> studioChangesBetween(const StudioFrameHistory& history, std::int64_t from,
                                                   std::int64_t to) {
    StudioRowSpans rows;
    if (from == to) return rows;
    auto start = std::find_if(history.begin(), history.end(), [&](const StudioFrameChange& c) { return c.key == from; });
    if (start == history.end()) return std::nullopt;
    for (auto it = start + 1; it != history.end(); ++it) {
        rows.add(it->changedRows);
        if (it->key == to) return rows;
    }
    return std::nullopt;
}

StudioRowSpans studioScaledRows(const StudioRowSpans& changed, int top, int height, int targetHeight, int margin) {
    StudioRowSpans rows;
    if (height <= 0 || targetHeight <= 0) return rows;
    const double s = static_cast<double>(targetHeight) / height;
    for (const auto& [first, last] : changed.spans()) {
        const int a = first - top, b = last - top;
        if (b <= 0 || a >= height) continue;
        rows.add(std::clamp(static_cast<int>(std::floor(a * s)) - margin, 0, targetHeight),
                 std::clamp(static_cast<int>(std::ceil(b * s)) + margin, 0, targetHeight));
    }
    return rows;
}
