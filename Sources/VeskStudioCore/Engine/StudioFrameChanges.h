#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

// Changed parts of a picture: sorted, disjoint [first, last) row spans, each with the
// columns [left, right) that changed anywhere in it. Spans that meet are merged and
// their columns joined, so a few bands stay a few bands.
class StudioRowSpans {
public:
    static constexpr int allColumns = std::numeric_limits<int>::max();
    // Whole rows.
    void add(int first, int last) { add(first, last, 0, allColumns); }
    // Only columns [left, right) of the rows; nothing when that is empty.
    void add(int first, int last, int left, int right);
    void add(const StudioRowSpans& other);
    const std::vector<std::pair<int, int>>& spans() const { return spans_; }
    // The columns of spans()[i]: [0, allColumns) for whole rows.
    const std::vector<std::pair<int, int>>& columns() const { return columns_; }
    // The columns of spans()[i] inside a picture `width` wide.
    std::pair<int, int> columnsIn(std::size_t i, int width) const;
    long long rowCount() const;
    // The pixels of the parts inside a picture `width` wide.
    long long pixelCount(int width) const;
    bool empty() const { return spans_.empty(); }
    bool operator==(const StudioRowSpans&) const = default;

private:
    std::vector<std::pair<int, int>> spans_;
    std::vector<std::pair<int, int>> columns_;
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

// The parts of a picture scaled from the source's `width` × `height` pixels at
// (`left`, `top`) to `targetWidth` × `targetHeight` that read any of the source pixels
// `changed`, `margin` pixels wider on every side for the filter (more when enlarging).
StudioRowSpans studioScaledParts(const StudioRowSpans& changed, int left, int top, int width, int height,
                                 int targetWidth, int targetHeight, int margin = 2);
