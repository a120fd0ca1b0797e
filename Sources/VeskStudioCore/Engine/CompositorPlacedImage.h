#pragma once

#include <QImage>

// An image and where its top-left pixel lands on the canvas (top-left origin,
// y downward, whole pixels).
struct CompositorPlacedImage {
    QImage image;
    int x = 0;
    int y = 0;
};
