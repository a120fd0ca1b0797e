#pragma once

#include "StudioFrameChanges.h"

#include <QImage>

#include <memory>

#include <utility>

// An image and where its top-left pixel lands on the canvas (top-left origin,
// y downward, whole pixels).
struct CompositorPlacedImage {
    CompositorPlacedImage() = default;
    CompositorPlacedImage(QImage image_, int x_, int y_) : image(std::move(image_)), x(x_), y(y_) {}

    QImage image;
    int x = 0;
    int y = 0;
    // Optional coverage (Format_Alpha8) the image is multiplied by as it is drawn;
    // its top-left pixel lies at (maskX, maskY) of the image.
    QImage mask;
    int maskX = 0;
    int maskY = 0;
    // Every pixel of `image` is known to be opaque (a screen capture's picture).
    bool opaque = false;
    // This picture's recent versions (cache keys) with the rows each changed, newest
    // last, when known: a canvas showing an earlier version needs only those rows.
    std::shared_ptr<const StudioFrameHistory> versions;
};
