#pragma once

#include "StudioGeometry.h"

#include <QImage>

// An overlay bitmap and where it sits on the canvas.
//
// Overlay geometry is kept in canvas coordinates with the origin at the BOTTOM left
// (one unit per canvas pixel, y growing upward), the convention of
// NormalizedLayerRect::toCoreImageRect: destination rectangles passed to the overlay
// renderer and the `extent` it returns are both in it. The bitmap itself is an
// ordinary top-down QImage (row 0 is the top edge of the extent). The single place
// where the two conventions meet is `topLeftRect`, which a painter-based compositor
// uses to draw the image.
struct StudioOverlayImage {
    QImage image;        // Format_ARGB32_Premultiplied, extent.width x extent.height pixels
    StudioRect extent;   // bottom-left canvas coordinates

    // The extent in top-left canvas coordinates (y growing downward) for a canvas
    // `canvasHeight` pixels high: where QPainter::drawImage puts the top-left pixel.
    StudioRect topLeftRect(double canvasHeight) const {
        return {extent.x, canvasHeight - extent.y - extent.height, extent.width, extent.height};
    }
};
