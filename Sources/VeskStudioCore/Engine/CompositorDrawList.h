#pragma once

// The scene compositor's frame as a list of drawing steps, and the parts of a canvas
// that must be drawn again when a buffer that already shows an earlier list is
// reused (internal to the compositor).
//
// A canvas pixel's value depends only on the steps that cover it, in their order. So
// when a reused buffer last showed list A and the next frame is list B, only the
// pixels covered by a step of A or B outside their longest common subsequence can
// differ: every other pixel is covered by the same steps in the same order in both.
// Steps are compared by what they draw (the image's cache key, which changes with
// every write to it, the position, opacity and mask), never by content.

#include "CompositorPlacedImage.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <vector>

struct CompositorRect {
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    CompositorRect intersected(const CompositorRect& o) const;
    bool contains(const CompositorRect& o) const;
    bool operator==(const CompositorRect&) const = default;
};

struct CompositorDrawStep {
    // A fill of the whole canvas with `fill` when `placed.image` is null.
    CompositorPlacedImage placed;
    std::uint32_t fill = 0;
    int opacity = 256;             // 0...256
    CompositorRect bounds;         // on the canvas, clipped to it
    // Where this step alone decides every pixel (its source opaque there, full
    // opacity, full mask coverage); empty when nowhere.
    CompositorRect opaque;

    // What the step draws, for comparing with an earlier frame.
    struct Key {
        qint64 image = 0, mask = 0;
        std::uint32_t fill = 0;
        int imageX = 0, imageY = 0, maskX = 0, maskY = 0, opacity = 0;
        CompositorRect bounds;
        bool operator==(const Key&) const = default;
    };
    Key key() const;
};

// Disjoint rectangles.
class CompositorRegion {
public:
    void add(const CompositorRect& rect);
    // Adds `rect` as its opaque part and the strips around it, so that each piece
    // either lies inside the opaque part or outside it.
    void addSplit(const CompositorRect& rect, const CompositorRect& opaquePart);
    const std::vector<CompositorRect>& rects() const { return rects_; }
    bool isEmpty() const { return rects_.empty(); }
    long long area() const;

private:
    std::vector<CompositorRect> rects_;
};

namespace CompositorDrawList {

// The pixels that may differ between a canvas showing `before` and one showing
// `after`, both width × height.
CompositorRegion changedRegion(const std::vector<CompositorDrawStep::Key>& before,
                               const std::vector<CompositorDrawStep>& after, int width, int height);

// Draws the steps into `region` of the canvas. With `skipHidden`, each rectangle
// starts from the topmost step that alone decides it (copied, or the fill) and the
// steps below it are left out; the pixels are the same either way.
void render(QImage& canvas, const std::vector<CompositorDrawStep>& steps, const CompositorRegion& region,
            bool skipHidden);

// body(begin, end) over `rows` rows of `width` pixels: shared with the pool's helpers
// when the area is large, else on the calling thread.
void shareRows(std::size_t rows, int width, const std::function<void(std::size_t, std::size_t)>& body);
// The same over several bands at once, in one job: body(band, firstRow, endRow).
struct Band {
    int width = 0;
    int rows = 0;
};
void shareBands(const std::vector<Band>& bands, const std::function<void(std::size_t, int, int)>& body);

// Source-over of one placed image with a global opacity, clipped to the canvas.
void blend(QImage& canvas, const CompositorPlacedImage& placed, int opacity);

// The rows of an Alpha8 mask where every byte is 255, as [first, last), or an empty
// range; remembered per mask.
std::pair<int, int> fullMaskRows(const QImage& mask);

} // namespace CompositorDrawList
