#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Rows of a picture, as sorted, disjoint [first, last) spans.
class StudioRowSpans {
public:
    void add(int first, int last);
    void add(const StudioRowSpans& other);
    const std::vector<std::pair<int, int>>& spans() const { return spans_; }
    long long rowCount() const;
    bool empty() const { return spans_.empty(); }
    bool operator==(const StudioRowSpans&) const = default;

private:
    std::vector<std::pair<int, int>> spans_;
};

// One picture a source handed on: its key (QImage::cacheKey, which changes with every
// write to the picture) and the rows that changed since the picture handed on before it.
struct StudioFrameChange {
    std::int64_t key = 0;
    StudioRowSpans changedRows;
};
// The newest pictures of one source, oldest first.
using StudioFrameHistory = std::vector<StudioFrameChange>;

// The rows that changed from the picture `from` to the picture `to`, both in the
// history; none when the history does not link them (then anything may have changed).
std::optional<StudioRowSpans> studioChangesBetween(const StudioFrameHistory& history, std::int64_t from,
                                                   std::int64_t to);

// The rows of a picture scaled from source rows [top, top + height) to `targetHeight`
// rows that read any of the source rows `changed`, with `margin` rows either side for
// the filter.
StudioRowSpans studioScaledRows(const StudioRowSpans& changed, int top, int height, int targetHeight, int margin = 2);
