/*
 * Works out which canvas pixels must be redrawn when a reused buffer already shows an earlier list
 * of draw steps, and redraws them. changedRegion matches step keys through a longest common
 * subsequence and puts the steps left outside it into a CompositorRegion. The region's add and
 * addSplit keep its rectangles disjoint and split them along each step's opaque part. render then
 * draws into each rectangle, starting at the topmost step that covers it opaquely, and hands row
 * pieces to the shared pool through shareBands. shareRows and blend do the same for one image.
 */
#include "CompositorDrawList.h"

#include "CompositorKernels.h"
#include "VeskImageOps.h"
#include "VeskThreadPool.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace {

// Frame operations share rows out over the pool in small chunks that every thread,
// the caller included, claims as it goes: a helper the scheduler has pushed aside then
// holds up at most one small chunk, where a fixed band per thread would hold up the
// frame for a whole time slice. Three helpers: the encoders need the other cores.
constexpr unsigned composeHelpers = 3;
// Below this many pixels (262 144) the work stays on the calling thread.
constexpr long long parallelPixels = 256 * 1024;
// A region cut into more pieces than this is drawn as its bounding rectangle.
constexpr std::size_t maxRegionRects = 96;


// The parts of `p` outside `e`.
void subtract(const CompositorRect& p, const CompositorRect& e, std::vector<CompositorRect>& out) {
    // Cuts p into up to four disjoint pieces around its overlap with e: full-width strips above
    // and below, then left and right strips that span only the overlap's rows. Empty pieces are
    // dropped, and with no overlap p goes out whole.
    const CompositorRect i = p.intersected(e);
    if (i.isEmpty()) {
        out.push_back(p);
        return;
    }
    const CompositorRect pieces[] = {{p.x, p.y, p.width, i.y - p.y},
                                     {p.x, i.bottom(), p.width, p.bottom() - i.bottom()},
                                     {p.x, i.y, i.x - p.x, i.height},
                                     {i.right(), i.y, p.right() - i.right(), i.height}};
    for (const auto& piece : pieces)
        if (!piece.isEmpty()) out.push_back(piece);
}

// Returns the address of pixel (x, y) at 4 bytes per pixel, plus the stride. The non-const bits()
// call makes the QImage's data unshared before it is written.
std::pair<std::uint8_t*, std::ptrdiff_t> pixelsAt(QImage& image, int x, int y) {
    const auto stride = static_cast<std::ptrdiff_t>(image.bytesPerLine());
    return {image.bits() + static_cast<std::ptrdiff_t>(y) * stride + 4 * static_cast<std::ptrdiff_t>(x), stride};
}

// Source-over of `step` inside `clip` (canvas coordinates), on the calling thread.
void blendInside(std::uint8_t* canvas, std::ptrdiff_t canvasStride, const CompositorDrawStep& step,
                 const CompositorRect& clip) {
    const CompositorRect r = step.bounds.intersected(clip);
    // Opacity 0 draws nothing. A null image means a fill, whose colour is written over the pixels
    // as is rather than blended.
    if (r.isEmpty() || step.opacity <= 0) return;
    std::uint8_t* dst = canvas + static_cast<std::ptrdiff_t>(r.y) * canvasStride + 4 * static_cast<std::ptrdiff_t>(r.x);
    if (step.placed.image.isNull()) {
        CompositorKernels::fillRows(dst, canvasStride, r.width, 0, r.height, step.fill);
        return;
    }
    const QImage& src = step.placed.image;
    const auto srcStride = static_cast<std::ptrdiff_t>(src.bytesPerLine());
    // The source and mask are offset by how far the clip lies from the image's placed corner, so r
    // must lie inside the image.
    const std::uint8_t* s = src.constBits() + static_cast<std::ptrdiff_t>(r.y - step.placed.y) * srcStride +
                            4 * static_cast<std::ptrdiff_t>(r.x - step.placed.x);
    if (step.placed.mask.isNull()) {
        CompositorKernels::sourceOverRows(dst, canvasStride, s, srcStride, r.width, 0, r.height, step.opacity);
        return;
    }
    const QImage& mask = step.placed.mask;
    const auto maskStride = static_cast<std::ptrdiff_t>(mask.bytesPerLine());
    // The mask has one byte per pixel, and maskX and maskY shift where the image's top-left corner
    // falls in it.
    const std::uint8_t* m = mask.constBits() +
                            static_cast<std::ptrdiff_t>(r.y - step.placed.y + step.placed.maskY) * maskStride +
                            (r.x - step.placed.x + step.placed.maskX);
    CompositorKernels::sourceOverMaskedRows(dst, canvasStride, s, srcStride, m, maskStride, r.width, 0, r.height,
                                            step.opacity);
}

// The step's own pixels inside `clip`, where it alone decides them: a plain copy.
void copyInside(std::uint8_t* canvas, std::ptrdiff_t canvasStride, const CompositorDrawStep& step,
                const CompositorRect& clip) {
    // Used only for the step render picks as the topmost opaque one, where a row copy gives the
    // pixels that source-over would. Fills already overwrite, so they go through blendInside.
    if (step.placed.image.isNull()) return blendInside(canvas, canvasStride, step, clip);
    const CompositorRect r = step.bounds.intersected(clip);
    const QImage& src = step.placed.image;
    const auto srcStride = static_cast<std::ptrdiff_t>(src.bytesPerLine());
    for (int y = r.y; y < r.bottom(); ++y)
        std::memcpy(canvas + static_cast<std::ptrdiff_t>(y) * canvasStride + 4 * static_cast<std::ptrdiff_t>(r.x),
                    src.constBits() + static_cast<std::ptrdiff_t>(y - step.placed.y) * srcStride +
                        4 * static_cast<std::ptrdiff_t>(r.x - step.placed.x),
                    4 * static_cast<std::size_t>(r.width));
}

} // namespace

CompositorRect CompositorRect::intersected(const CompositorRect& o) const {
    const int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
    const int x1 = std::min(right(), o.right()), y1 = std::min(bottom(), o.bottom());
    // No overlap gives the default all-zero rectangle, which isEmpty reports as empty.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

bool CompositorRect::contains(const CompositorRect& o) const {
    // Empty rectangles neither contain nor are contained, so an empty opaque part never lets
    // render skip steps.
    return !isEmpty() && !o.isEmpty() && o.x >= x && o.y >= y && o.right() <= right() && o.bottom() <= bottom();
}

CompositorDrawStep::Key CompositorDrawStep::key() const {
    Key k;
    // A null image or mask keys as 0. The fill counts only for fill steps, so a leftover fill
    // value on an image step cannot break a match.
    if (!placed.image.isNull()) k.image = placed.image.cacheKey();
    if (!placed.mask.isNull()) k.mask = placed.mask.cacheKey();
    k.fill = placed.image.isNull() ? fill : 0;
    k.imageX = placed.x, k.imageY = placed.y;
    k.maskX = placed.maskX, k.maskY = placed.maskY;
    k.opacity = opacity;
    k.bounds = bounds;
    return k;
}

void CompositorRegion::add(const CompositorRect& rect) {
    if (rect.isEmpty()) return;
    // The new rectangle is cut by every existing one in turn, so only its uncovered parts are
    // added and the rectangles stay disjoint. If nothing is left, the call changes nothing.
    std::vector<CompositorRect> pieces{rect}, next;
    for (const auto& existing : rects_) {
        next.clear();
        for (const auto& p : pieces) subtract(p, existing, next);
        pieces.swap(next);
        if (pieces.empty()) return;
    }
    rects_.insert(rects_.end(), pieces.begin(), pieces.end());
    // Past 96 rectangles the region collapses to their bounding box, which covers every old pixel
    // and possibly more; the only effect is that extra pixels get redrawn.
    if (rects_.size() > maxRegionRects) {
        CompositorRect all = rects_.front();
        for (const auto& r : rects_) {
            const int x0 = std::min(all.x, r.x), y0 = std::min(all.y, r.y);
            all = {x0, y0, std::max(all.right(), r.right()) - x0, std::max(all.bottom(), r.bottom()) - y0};
        }
        rects_ = {all};
    }
}

void CompositorRegion::addSplit(const CompositorRect& rect, const CompositorRect& opaquePart) {
    // If rect does not overlap the opaque part, it is added as is. Otherwise the opaque part goes
    // first, then the up to four strips around it; add may cut both further, but each piece stays
    // on one side.
    const CompositorRect inner = rect.intersected(opaquePart);
    if (inner.isEmpty()) return add(rect);
    add(inner);
    std::vector<CompositorRect> strips;
    subtract(rect, inner, strips);
    for (const auto& s : strips) add(s);
}

long long CompositorRegion::area() const {
    long long sum = 0;
    for (const auto& r : rects_) sum += static_cast<long long>(r.width) * r.height;
    return sum;
}

namespace CompositorDrawList {

CompositorRegion changedRegion(const std::vector<CompositorDrawStep::Key>& before,
                               const std::vector<CompositorDrawStep>& after, int width, int height) {
    CompositorRegion region;
    const CompositorRect canvas{0, 0, width, height};
    // Nothing is known about the buffer's contents, so every pixel must be drawn.
    if (before.empty()) {
        region.add(canvas);
        return region;
    }
    std::vector<CompositorDrawStep::Key> keys;
    keys.reserve(after.size());
    for (const auto& step : after) keys.push_back(step.key());
    // Longest common subsequence of the two lists (a few dozen steps at most).
    const std::size_t n = before.size(), m = keys.size();
    // at(i, j) is the LCS length of before[i..] and keys[j..], filled from the ends. The counts
    // fit in 16 bits for lists shorter than 65 536 steps.
    std::vector<std::uint16_t> table((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return table[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            at(i, j) = before[i] == keys[j] ? static_cast<std::uint16_t>(at(i + 1, j + 1) + 1)
                                            : std::max(at(i + 1, j), at(i, j + 1));
    std::vector<bool> keptBefore(n, false), keptAfter(m, false);
    // Walks the table forward and marks each matched pair as kept; on a tie it skips the before
    // step. Example: before A B C and after A X C keep A and C.
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (before[i] == keys[j]) {
            keptBefore[i] = keptAfter[j] = true;
            ++i, ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    // A step whose picture is a newer version of the one the canvas shows (same place,
    // same slot between the kept steps, and the picture's versions link the two) needs
    // only the parts that changed in between.
    std::vector<std::size_t> gapBefore(n), gapAfter(m);
    // A step's gap is the number of kept steps ahead of it in its own list. In the example, B and
    // X both get 1, so they sit in the same slot.
    for (std::size_t i = 0, kept = 0; i < n; ++i) gapBefore[i] = kept, kept += keptBefore[i];
    for (std::size_t j = 0, kept = 0; j < m; ++j) gapAfter[j] = kept, kept += keptAfter[j];
    // Compares keys with the image cache key ignored: same position, mask, opacity, fill and
    // bounds.
    auto samePlace = [](CompositorDrawStep::Key a, const CompositorDrawStep::Key& b) {
        a.image = b.image;
        return a == b;
    };
    for (std::size_t j = 0; j < m; ++j) {
        if (keptAfter[j]) continue;
        const CompositorDrawStep& step = after[j];
        std::optional<StudioRowSpans> rows;
        if (step.placed.versions)
            for (std::size_t i = 0; i < n && !rows; ++i) {
                if (keptBefore[i] || gapBefore[i] != gapAfter[j] || !samePlace(before[i], keys[j])) continue;
                // studioChangesBetween gives the rows changed between the two image versions, or
                // nothing when they are not linked. A match uses up the before step, so it is not
                // paired again or added whole below.
                rows = studioChangesBetween(*step.placed.versions, before[i].image, keys[j].image);
                if (rows) keptBefore[i] = true;   // paired: its own area needs nothing more
            }
        if (!rows) {
            // Unpaired new or changed steps add their whole clipped bounds, split at the opaque
            // part.
            region.addSplit(step.bounds.intersected(canvas), step.opaque);
            continue;
        }
        // Each span is a run of changed image rows [first, last) with its column range. It is
        // moved into canvas coordinates and clipped to the step and the canvas.
        for (std::size_t k = 0; k < rows->spans().size(); ++k) {
            const auto [first, last] = rows->spans()[k];
            const auto [left, right] = rows->columnsIn(k, step.placed.image.width());
            const CompositorRect band{step.placed.x + left, step.placed.y + first, right - left, last - first};
            region.addSplit(band.intersected(step.bounds).intersected(canvas), step.opaque);
        }
    }
    // Before steps that were neither kept nor paired no longer draw there, so the pixels they used
    // to cover must be redrawn.
    for (std::size_t i = 0; i < n; ++i)
        if (!keptBefore[i]) region.add(before[i].bounds.intersected(canvas));
    return region;
}

void render(QImage& canvas, const std::vector<CompositorDrawStep>& steps, const CompositorRegion& region,
            bool skipHidden) {
    if (steps.empty() || canvas.isNull() || region.isEmpty()) return;
    auto [bits, stride] = pixelsAt(canvas, 0, 0);
    const auto& rects = region.rects();
    std::vector<std::size_t> bases(rects.size(), 0);
    std::vector<Band> bands;
    for (std::size_t r = 0; r < rects.size(); ++r) {
        // Searches from the top down to step 1 for a step whose opaque part holds the whole
        // rectangle, since steps below it cannot show there. Step 0 never becomes a base; base 0
        // means plain drawing from the bottom.
        if (skipHidden)
            for (std::size_t i = steps.size(); i-- > 1;)
                if (steps[i].opaque.contains(rects[r])) {
                    bases[r] = i;
                    break;
                }
        bands.push_back({rects[r].width, rects[r].height});
    }
    // Each piece of rows takes every step in turn while its rows are in the cache; the
    // pieces of every rectangle go to the pool as one job.
    shareBands(bands, [&, bits = bits, stride = stride](std::size_t r, int y0, int y1) {
        const CompositorRect& rect = rects[r];
        const CompositorRect part{rect.x, rect.y + y0, rect.width, y1 - y0};
        const std::size_t base = bases[r];
        // With base 0, every step is blended in order. Otherwise the base step's pixels are copied
        // and only the steps above it are blended.
        if (base == 0) blendInside(bits, stride, steps[0], part);
        else copyInside(bits, stride, steps[base], part);
        for (std::size_t i = base + 1; i < steps.size(); ++i) blendInside(bits, stride, steps[i], part);
    });
}

void shareBands(const std::vector<Band>& bands, const std::function<void(std::size_t, int, int)>& body) {
    // Pieces of about 30 000 pixels: a few microseconds of blending each.
    struct Piece {
        std::size_t band;
        int y0, y1;
    };
    std::vector<Piece> pieces;
    long long pixels = 0;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const int width = std::max(1, bands[b].width);
        // Rows per piece are 32768 / width, at least 4. For width 1920 that is 17 rows or 32 640
        // pixels, so a 1920 x 1080 band yields 64 pieces.
        const int step = std::max(4, 32768 / width);
        for (int y = 0; y < bands[b].rows; y += step) pieces.push_back({b, y, std::min(bands[b].rows, y + step)});
        pixels += static_cast<long long>(bands[b].width) * bands[b].rows;
    }
    auto run = [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) body(pieces[i].band, pieces[i].y0, pieces[i].y1);
    };
    // The pool takes pieces one at a time (chunk 1) only when the total area reaches
    // parallelPixels, there is more than one piece and no single-thread scope is active. Otherwise
    // the caller runs them all in order.
    if (pixels >= parallelPixels && pieces.size() > 1 && !VeskImageSingleThreadScope::isActive())
        VeskThreadPool::shared().parallelChunks(pieces.size(), 1, run, composeHelpers);
    else
        run(0, pieces.size());
}

void shareRows(std::size_t rows, int width, const std::function<void(std::size_t, std::size_t)>& body) {
    if (static_cast<long long>(width) * static_cast<long long>(rows) >= parallelPixels &&
        !VeskImageSingleThreadScope::isActive()) {
        // About 30 000 pixels a chunk: a few microseconds of blending.
        const auto chunk = static_cast<std::size_t>(std::max(4, 32768 / std::max(1, width)));
        VeskThreadPool::shared().parallelChunks(rows, chunk, body, composeHelpers);
    } else {
        body(0, rows);
    }
}

void blend(QImage& canvas, const CompositorPlacedImage& placed, int opacity) {
    if (placed.image.isNull() || opacity <= 0 || canvas.isNull()) return;
    CompositorDrawStep step;
    step.placed = placed;
    // The kernels read 4-byte premultiplied pixels, so other formats are converted first, into the
    // step's own image.
    if (step.placed.image.format() != QImage::Format_ARGB32_Premultiplied)
        step.placed.image = step.placed.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    step.opacity = opacity;
    // The bounds are the image's placed rectangle clipped to the canvas. blendInside offsets into
    // the source by how far the clip moved from placed.x and placed.y.
    step.bounds = CompositorRect{placed.x, placed.y, step.placed.image.width(), step.placed.image.height()}
                      .intersected({0, 0, canvas.width(), canvas.height()});
    if (step.bounds.isEmpty()) return;
    auto [bits, stride] = pixelsAt(canvas, 0, 0);
    const CompositorRect r = step.bounds;
    shareRows(static_cast<std::size_t>(r.height), r.width, [&, bits = bits, stride = stride](std::size_t b, std::size_t e) {
        blendInside(bits, stride, step, {r.x, r.y + static_cast<int>(b), r.width, static_cast<int>(e - b)});
    });
}

std::pair<int, int> fullMaskRows(const QImage& mask) {
    static std::mutex lock;
    static std::map<qint64, std::pair<int, int>> known;
    // Masks that are null or not Alpha8 give the empty range and are not remembered.
    if (mask.isNull() || mask.format() != QImage::Format_Alpha8) return {0, 0};
    const qint64 key = mask.cacheKey();
    {
        std::lock_guard guard(lock);
        if (auto it = known.find(key); it != known.end()) return it->second;
    }
    // The longest run of rows that are 255 across.
    int bestFirst = 0, bestLast = 0, runFirst = -1;
    // Running one row past the end, counted as not full, closes a run that reaches the last row.
    // Example: rows 2 to 4 full in a 6-row mask end the run at y = 5, giving [2, 5). Ties keep the
    // earlier run.
    for (int y = 0; y <= mask.height(); ++y) {
        bool full = false;
        if (y < mask.height()) {
            const std::uint8_t* row = mask.constScanLine(y);
            full = std::all_of(row, row + mask.width(), [](std::uint8_t v) { return v == 255; });
        }
        if (full && runFirst < 0) runFirst = y;
        if (!full && runFirst >= 0) {
            if (y - runFirst > bestLast - bestFirst) bestFirst = runFirst, bestLast = y;
            runFirst = -1;
        }
    }
    std::lock_guard guard(lock);
    // The scan runs outside the lock, so two threads may scan the same mask, and both store the
    // same result. The cache is emptied once it holds more than 64 masks.
    if (known.size() > 64) known.clear();
    known[key] = {bestFirst, bestLast};
    return {bestFirst, bestLast};
}

} // namespace CompositorDrawList
