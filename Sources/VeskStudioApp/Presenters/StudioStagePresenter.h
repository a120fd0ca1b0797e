#pragma once

#include "CanvasResolutionPreset.h"
#include "NormalizedLayerRect.h"
#include "StudioSnapGuideEngine.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

// The geometry of the canvas stage as plain values: where the canvas sits in its pane,
// where a layer's box and handles are, what a move or a corner drag makes of a layer's
// rectangle, what the size label says and where the camera quick bar floats.
// Points are the pane's device-independent pixels; rectangles of layers are canvas
// fractions (origin top left).
namespace StudioStagePresenter {

enum class ResizeCorner { topLeft, topRight, bottomLeft, bottomRight };
inline constexpr ResizeCorner allCorners[] = {ResizeCorner::topLeft, ResizeCorner::topRight, ResizeCorner::bottomLeft,
                                             ResizeCorner::bottomRight};

inline constexpr double moveSnapThreshold = 0.018;
inline constexpr double smallestMoveSide = 0.05;
inline constexpr double smallestResizeSide = 0.08;
inline constexpr double smallestBoxPoints = 16;
inline constexpr double handleDiameter = 13;
inline constexpr double handleOutset = 5;
inline constexpr double canvasMargin = 6;
inline constexpr QSizeF smallAreaCanvas{320, 180};
inline constexpr QSizeF quickBarSize{352, 34};

// The canvas of aspect `aspect` (width / height) fitted into an area: 6 points of
// margin on every side, touching it on one axis; 320 x 180 when a side of the area is
// 10 points or less.
QSizeF canvasFit(QSizeF area, double aspect);

// A layer's box on a canvas of `canvas` points: at least 16 x 16, growing right and
// down from the layer's origin.
QRectF layerBox(const NormalizedLayerRect& rect, QSizeF canvas);

// The 13-point handle of one corner of a box, 5 points outward on both axes.
QRectF handleRect(const QRectF& box, ResizeCorner corner);

// Where a layer whose drag started at `start` lands after a translation in points:
// at least 0.05 a side, snapped to the centre, margins and edges, clamped.
StudioSnapGuideResult movedRect(const NormalizedLayerRect& start, QPointF translation, QSizeF canvas);

// The rectangle a corner drag makes: the opposite edges stay, each side at least 0.08.
// A square-framed camera (circle, hexagon) stays square in canvas pixels: its width is
// capped so the height stays within 0.95 of the canvas and the width within the canvas.
NormalizedLayerRect resizedRect(const NormalizedLayerRect& start, ResizeCorner corner, QPointF translation,
                                QSizeF canvas, bool squareFrame, CanvasResolutionPreset resolution);

// "960×540 · 25%, 25%": the rectangle in canvas pixels and its origin in percent; a
// number that is not finite or does not fit shows "—".
std::string liveLabel(const NormalizedLayerRect& rect, CanvasResolutionPreset resolution);

// The top-left corner of the 352 x 34 camera quick bar over a camera layer: 8 points
// above it, or below it when it starts within 46 points of the top; kept 8 points
// inside the canvas.
QPointF quickBarOrigin(const NormalizedLayerRect& rect, QSizeF canvas);

// What a press at `point` on the stage hits, searched from the top layer down (reverse
// drawing order). Each entry is one visible layer's box, bottom first; a handle of a
// layer counts as part of it and lies above its own box but below later layers.
struct HitBox {
    QRectF box;
    bool hasHandles = false;
};
struct Hit {
    std::size_t index = 0;                  // into the list given
    std::optional<ResizeCorner> corner;     // a handle was hit
    friend bool operator==(const Hit&, const Hit&) = default;
};
std::optional<Hit> hitTest(const std::vector<HitBox>& boxes, QPointF point);

} // namespace StudioStagePresenter
