#pragma once

#include "StudioGeometry.h"

#include <QColor>
#include <QRect>
#include <QRectF>
#include <QSizeF>

// What the program and preview panes show of a frame, as plain values.
namespace StudioCanvasPresenter {

// The largest rectangle of the canvas's aspect that fits the view, centred; empty
// when either size has no area (or is not finite).
QRectF letterboxRect(StudioSize canvas, QSizeF view);
// The same in whole device pixels (edges rounded), for a view `viewPixels` large: where
// the scaled picture is copied 1:1. Empty when there is no picture to show.
QRect pictureRect(StudioSize canvas, QSize viewPixels);

// The pane's colour where no picture is (before the first frame, and the bars).
QColor emptyColor();

} // namespace StudioCanvasPresenter
