#pragma once

#include "StudioGeometry.h"
#include "VeskJSON.h"

// A layer's position and size as fractions of the canvas, origin at the top left,
// y growing downward, so a layout survives any output resolution.
struct NormalizedLayerRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // The only bound: width and height are raised to at least 0.05. Assigning a
    // field or decoding stores the value unchanged.
    NormalizedLayerRect(double x, double y, double width, double height);

    // A copy that lies wholly on the canvas, each side within 0.06...1.
    NormalizedLayerRect clampedToCanvas() const;

    // Pixels with the origin at the bottom left (image-processing convention).
    StudioRect toCoreImageRect(StudioSize canvasSize) const;
    // Pixels with the origin at the top left.
    StudioRect toTopLeftRect(StudioSize canvasSize) const;

    static const NormalizedLayerRect fullCanvas;
    static const NormalizedLayerRect paddedStage;
    static const NormalizedLayerRect bottomRightBubble;
    static const NormalizedLayerRect bottomLeftBubble;
    static const NormalizedLayerRect topRightFacecam;
    static const NormalizedLayerRect bottomRightFacecam;
    static const NormalizedLayerRect lowerThirdBar;
    static const NormalizedLayerRect topLeftHUD;
    static const NormalizedLayerRect topBanner;
    static const NormalizedLayerRect centerTimer;
    static const NormalizedLayerRect keystrokeBar;

    // Strict: all four keys are required; values are stored as read.
    static NormalizedLayerRect fromJSON(const VeskJSONValue& json);
    VeskJSONValue toJSON() const;

    friend bool operator==(const NormalizedLayerRect&, const NormalizedLayerRect&) = default;

private:
    struct Unbounded {};
    NormalizedLayerRect(Unbounded, double x, double y, double width, double height);
};
