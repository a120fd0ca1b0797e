#pragma once

#include "StudioGeometry.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>

// What the program and preview panes show of a frame, as plain values.
namespace StudioCanvasPresenter {

// The largest rectangle of the canvas's aspect that fits the view, centred; empty
// when either size has no area (or is not finite).
QRectF letterboxRect(StudioSize canvas, QSizeF view);

// The pane's colour where no picture is (before the first frame, and the bars).
QColor emptyColor();

} // namespace StudioCanvasPresenter
