/*
 * Implements the changed-region bookkeeping. StudioRowSpans stores its row spans and their column
 * ranges as two parallel vectors, and add() rebuilds both in sorted order on each call.
 * studioChangesBetween folds the per-picture changes of a frame history into one set.
 * studioScaledParts maps changed source rows and columns to the rows and columns of a scaled
 * target that read them.
 */
#include "StudioFrameChanges.h"

#include <algorithm>
#include <cmath>

void StudioRowSpans::add(int first, int last, int left, int right) {
    // An empty row or column range adds nothing.
    if (last <= first || right <= left) return;
    std::vector<std::pair<int, int>> merged, mergedColumns;
    merged.reserve(spans_.size() + 1);
    mergedColumns.reserve(spans_.size() + 1);
    bool placed = false;
    // One pass over the sorted spans. A span strictly before the new one is copied, and a span
    // strictly after it is copied once the new span has been placed ahead of it. Anything
    // overlapping or touching, such as span.second == first, is absorbed. Example: existing [0,10)
    // with columns [0,5), plus [10,20) with columns [8,12), gives one span [0,20) with columns
    // [0,12).
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        const auto& span = spans_[i];
        if (span.second < first) {
            merged.push_back(span), mergedColumns.push_back(columns_[i]);
        } else if (last < span.first) {
            // Because the spans are sorted, the new span goes in just before the first span wholly
            // after it, and only once.
            if (!placed) merged.emplace_back(first, last), mergedColumns.emplace_back(left, right), placed = true;
            merged.push_back(span), mergedColumns.push_back(columns_[i]);
        } else {
            // The growing span widens here, so any later span that now overlaps or touches it is
            // absorbed too.
            first = std::min(first, span.first);
            last = std::max(last, span.second);
            left = std::min(left, columns_[i].first);
            right = std::max(right, columns_[i].second);
        }
    }
    // Reached when no existing span lay after the new one, so it goes last.
    if (!placed) merged.emplace_back(first, last), mergedColumns.emplace_back(left, right);
    spans_ = std::move(merged);
    columns_ = std::move(mergedColumns);
}

// Each span goes through the single add() in turn, which keeps the merged, sorted rule.
void StudioRowSpans::add(const StudioRowSpans& other) {
    for (std::size_t i = 0; i < other.spans_.size(); ++i)
        add(other.spans_[i].first, other.spans_[i].second, other.columns_[i].first, other.columns_[i].second);
}

std::pair<int, int> StudioRowSpans::columnsIn(std::size_t i, int width) const {
    // Clamps the columns to [0, width] with right at least left. For whole rows, allColumns
    // becomes width.
    const int left = std::clamp(columns_[i].first, 0, std::max(0, width));
    return {left, std::clamp(columns_[i].second, left, std::max(0, width))};
}

long long StudioRowSpans::rowCount() const {
    long long n = 0;
    for (const auto& [first, last] : spans_) n += last - first;
    return n;
}

long long StudioRowSpans::pixelCount(int width) const {
    long long n = 0;
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        const auto [left, right] = columnsIn(i, width);
        // For example, whole rows [0,10) in a 1920-wide picture count 10 × 1920 = 19200 pixels.
        n += static_cast<long long>(spans_[i].second - spans_[i].first) * (right - left);
    }
    return n;
}

std::optional<StudioRowSpans> studioChangesBetween(const StudioFrameHistory& history, std::int64_t from,
                                                   std::int64_t to) {
    StudioRowSpans rows;
    // The same key gives an empty set, meaning nothing changed, not "unknown".
    if (from == to) return rows;
    auto start = std::find_if(history.begin(), history.end(), [&](const StudioFrameChange& c) { return c.key == from; });
    if (start == history.end()) return std::nullopt;
    // Sums the changes of the entries after `from` up to and including `to`. The `from` entry's
    // own changes happened before it, so they are left out. If `to` never follows `from`, the
    // result is none.
    for (auto it = start + 1; it != history.end(); ++it) {
        rows.add(it->changedRows);
        if (it->key == to) return rows;
    }
    return std::nullopt;
}

StudioRowSpans studioScaledParts(const StudioRowSpans& changed, int left, int top, int width, int height,
                                 int targetWidth, int targetHeight, int margin) {
    StudioRowSpans parts;
    if (width <= 0 || height <= 0 || targetWidth <= 0 || targetHeight <= 0) return parts;
    // Each scale is target pixels per source pixel along its axis.
    const double sx = static_cast<double>(targetWidth) / width, sy = static_cast<double>(targetHeight) / height;
    // An enlarging filter reaches further: a source pixel colours about `s` target pixels
    // on either side of its own.
    const int mx = margin + static_cast<int>(std::ceil(std::max(0.0, sx - 1) / 2));
    const int my = margin + static_cast<int>(std::ceil(std::max(0.0, sy - 1) / 2));
    for (std::size_t i = 0; i < changed.spans().size(); ++i) {
        const auto [first, last] = changed.spans()[i];
        const auto [l, r] = changed.columns()[i];
        const double a = first - top, b = last - top;
        // Whole rows stay whole; the sum is done wide, as allColumns is the int maximum.
        const double x0 = static_cast<double>(l) - left, x1 = static_cast<double>(r) - left;
        // Changes wholly outside the source rectangle affect nothing in the target.
        if (b <= 0 || a >= height || x1 <= 0 || x0 >= width) continue;
        // Trace for a 1920×1080 source at (0,0) scaled to 1280×720 (sy ≈ 0.667): rows [300,330)
        // become floor(200) − 2 = 198 to ceil(220) + 2 = 222. Whole-row columns cap x1 at 1920,
        // which maps to 1280 plus the margin and is clamped to 1280.
        parts.add(std::clamp(static_cast<int>(std::floor(a * sy)) - my, 0, targetHeight),
                  std::clamp(static_cast<int>(std::ceil(b * sy)) + my, 0, targetHeight),
                  static_cast<int>(std::clamp(std::floor(x0 * sx) - mx, 0.0, static_cast<double>(targetWidth))),
                  static_cast<int>(std::clamp(std::ceil(std::min(x1, static_cast<double>(width)) * sx) + mx, 0.0,
                                              static_cast<double>(targetWidth))));
    }
    return parts;
}
