#pragma once

#include "StudioGeometry.h"

#include <QImage>

// An overlay bitmap and where it sits on the canvas: `extent` is in canvas pixels
// with the origin at the top left (y growing downward), like every rectangle the
// compositor handles, so QPainter::drawImage puts the bitmap's top-left pixel at
// (extent.x, extent.y).
struct StudioOverlayImage {
    QImage image;        // Format_ARGB32_Premultiplied, extent.width x extent.height pixels
    StudioRect extent;   // top-left canvas coordinates
};
