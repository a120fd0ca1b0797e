/*
 * Computes the canvas stage's geometry: fitting the canvas into its pane, placing layer boxes and
 * corner handles, turning drag translations in points into new normalized rectangles, labelling
 * sizes and hit testing presses. Move and resize divide point deltas by the canvas size in points
 * to get canvas fractions. Moves then snap through StudioSnapGuideEngine, and resizes clamp
 * through clampedToCanvas. Nothing holds state, and results agree with each other only when the
 * same canvas size is passed to layerBox, movedRect, resizedRect and quickBarOrigin.
 */
#include "StudioStagePresenter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace StudioStagePresenter {

namespace {

// Guards the drag divisions: a zero, negative or non-finite canvas side becomes 1, so a
// translation never divides by zero.
double atLeastOne(double side) { return std::isfinite(side) ? std::max(side, 1.0) : 1.0; }

std::string wholeNumber(double value) {
    const double r = std::round(value);   // halves away from zero
    // Bounding to ±9e15 keeps the value exactly representable and the long long cast in range;
    // anything else reads "—".
    if (!std::isfinite(r) || r < -9.0e15 || r > 9.0e15) return "—";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(r));
    return buffer;
}

} // namespace

QSizeF canvasFit(QSizeF area, double aspect) {
    // Negated comparisons send NaN sizes to the fallback too; the aspect must be finite and
    // positive.
    if (!(area.width() > 10) || !(area.height() > 10) || !std::isfinite(aspect) || aspect <= 0) return smallAreaCanvas;
    // An area only a little over 10 points leaves no room inside the margins: an empty
    // canvas, never one of negative size.
    const double w = std::max(0.0, area.width() - 2 * canvasMargin);
    const double h = std::max(0.0, area.height() - 2 * canvasMargin);
    if (w <= 0 || h <= 0) return {0, 0};
    // An area of 1000 x 500 leaves 988 x 488. An aspect of 16/9 (about 1.78) is below 988/488
    // (about 2.02), so the height fills and the canvas is about 867.6 x 488.
    if (aspect < w / h) return {aspect * h, h};
    return {w, w / aspect};
}

QRectF layerBox(const NormalizedLayerRect& rect, QSizeF canvas) {
    // Only the size gets the 16-point floor; the origin is not moved, so a tiny layer's box grows
    // right and down.
    return {rect.x * canvas.width(), rect.y * canvas.height(), std::max(rect.width * canvas.width(), smallestBoxPoints),
            std::max(rect.height * canvas.height(), smallestBoxPoints)};
}

QRectF handleRect(const QRectF& box, ResizeCorner corner) {
    const double d = handleDiameter, o = handleOutset;
    switch (corner) {
    // With diameter 13 and outset 5, each handle overhangs its corner by 5 points and overlaps the
    // box by 8.
    case ResizeCorner::topLeft: return {box.left() - o, box.top() - o, d, d};
    case ResizeCorner::topRight: return {box.right() - d + o, box.top() - o, d, d};
    case ResizeCorner::bottomLeft: return {box.left() - o, box.bottom() - d + o, d, d};
    case ResizeCorner::bottomRight: return {box.right() - d + o, box.bottom() - d + o, d, d};
    }
    return {};
}

StudioSnapGuideResult movedRect(const NormalizedLayerRect& start, QPointF translation, QSizeF canvas) {
    // Point deltas become canvas fractions; each side is floored at 0.05 before snapping with the
    // 0.018 threshold.
    const NormalizedLayerRect candidate(start.x + translation.x() / atLeastOne(canvas.width()),
                                        start.y + translation.y() / atLeastOne(canvas.height()),
                                        std::max(start.width, smallestMoveSide), std::max(start.height, smallestMoveSide));
    return StudioSnapGuideEngine::snapMovedRect(candidate, moveSnapThreshold);
}

NormalizedLayerRect resizedRect(const NormalizedLayerRect& s, ResizeCorner corner, QPointF translation, QSizeF canvas,
                                bool squareFrame, CanvasResolutionPreset resolution) {
    const double dx = translation.x() / atLeastOne(canvas.width());
    const double dy = translation.y() / atLeastOne(canvas.height());
    const bool left = corner == ResizeCorner::topLeft || corner == ResizeCorner::bottomLeft;
    const bool top = corner == ResizeCorner::topLeft || corner == ResizeCorner::topRight;
    // A left or top corner moves that edge, so the delta subtracts. Dragging top-left by -50
    // points on a 1000-point-wide canvas gives dx of -0.05 and a width 0.05 larger.
    double width = std::max(left ? s.width - dx : s.width + dx, smallestResizeSide);
    double height = std::max(top ? s.height - dy : s.height + dy, smallestResizeSide);
    if (squareFrame) {
        // Square in canvas pixels: the height follows the width by the canvas's pixel
        // aspect. The width stays on the canvas and the height within 0.95 of it, so a
        // circle never turns into an ellipse when the canvas clamp cuts one side; the
        // lower bound keeps the height above the clamp's 0.06 floor.
        const double pixelAspect = aspectRatio(resolution);
        // With a pixel aspect of 2, the width is clamped to 0.06 to 0.475, and the height, twice
        // the width, to 0.12 to 0.95.
        const double widest = std::min(1.0, 0.95 / pixelAspect);
        const double narrowest = std::max(0.06, 0.06 / pixelAspect);
        width = std::clamp(width, narrowest, widest);
        height = width * pixelAspect;
    }
    // Shifting the origin by the size change keeps the opposite edge fixed. It uses the final
    // width and height, after the square clamp.
    const double x = left ? s.x + (s.width - width) : s.x;
    const double y = top ? s.y + (s.height - height) : s.y;
    // The 0.05 floor and the canvas clamp still apply after the square adjustment.
    return NormalizedLayerRect(x, y, std::max(width, smallestMoveSide), std::max(height, smallestMoveSide))
        .clampedToCanvas();
}

std::string liveLabel(const NormalizedLayerRect& rect, CanvasResolutionPreset resolution) {
    // A 0.5 x 0.5 rectangle at (0.25, 0.25) on a 1920 x 1080 pixel canvas reads "960×540 · 25%,
    // 25%".
    const StudioSize pixels = pixelSize(resolution);
    return wholeNumber(rect.width * pixels.width) + "×" + wholeNumber(rect.height * pixels.height) + " · " +
           wholeNumber(rect.x * 100) + "%, " + wholeNumber(rect.y * 100) + "%";
}

QPointF quickBarOrigin(const NormalizedLayerRect& rect, QSizeF canvas) {
    const double W = canvas.width(), H = canvas.height();
    const double barW = quickBarSize.width(), barH = quickBarSize.height();
    const double minY = rect.y * H, maxY = (rect.y + rect.height) * H;
    const double midX = (rect.x + rect.width / 2) * W;
    // The bar goes above the layer when the layer's top is more than 46 points down, at minY - 34
    // - 8. Otherwise it goes 8 points below, but never lower than H - 42.
    const double t = minY > 46 ? minY - barH - 8 : std::min(maxY + 8, H - barH - 8);
    // Centres the bar on the layer but keeps its left edge at least 8 points in and its right edge
    // 8 points inside. On a canvas narrower than the bar plus 16, the left 8 wins.
    const double x = std::min(std::max(W - barW - 8, 8.0), std::max(midX - barW / 2, 8.0));
    // 42 is the bar's 34 points plus 8 of margin; the floor of 8 wins when the canvas is shorter
    // than 50.
    const double y = std::min(std::max(H - 42, 8.0), std::max(t, 8.0));
    return {x, y};
}

std::optional<Hit> hitTest(const std::vector<HitBox>& boxes, QPointF point) {
    // Counts down from the top layer; the i-- > 0 test stops at index 0 without unsigned
    // wraparound and returns none for an empty list.
    for (std::size_t i = boxes.size(); i-- > 0;) {
        const HitBox& b = boxes[i];
        // Handles are tested before the box, so a handle overlapping the box's interior counts as
        // a handle hit, and both come before any lower layer.
        if (b.hasHandles)
            for (ResizeCorner corner : allCorners)
                if (handleRect(b.box, corner).contains(point)) return Hit{i, corner};
        if (b.box.contains(point)) return Hit{i, std::nullopt};
    }
    return std::nullopt;
}

} // namespace StudioStagePresenter
