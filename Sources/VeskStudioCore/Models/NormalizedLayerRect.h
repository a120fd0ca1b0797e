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

    // Pixels with the origin at the top left: the one conversion of a stored rectangle
    // (the compositor and the overlay renderer both work in these).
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
    constexpr NormalizedLayerRect(Unbounded, double x_, double y_, double width_, double height_)
        : x(x_), y(y_), width(width_), height(height_) {}
};

// Constant-initialized, so they are usable from any other static initializer.
inline constexpr NormalizedLayerRect NormalizedLayerRect::fullCanvas{Unbounded{}, 0, 0, 1, 1};
inline constexpr NormalizedLayerRect NormalizedLayerRect::paddedStage{Unbounded{}, 0.03, 0.04, 0.94, 0.92};
inline constexpr NormalizedLayerRect NormalizedLayerRect::bottomRightBubble{Unbounded{}, 0.75, 0.6, 0.22, 0.35};
inline constexpr NormalizedLayerRect NormalizedLayerRect::bottomLeftBubble{Unbounded{}, 0.03, 0.6, 0.22, 0.35};
inline constexpr NormalizedLayerRect NormalizedLayerRect::topRightFacecam{Unbounded{}, 0.74, 0.04, 0.23, 0.27};
inline constexpr NormalizedLayerRect NormalizedLayerRect::bottomRightFacecam{Unbounded{}, 0.74, 0.68, 0.23, 0.28};
inline constexpr NormalizedLayerRect NormalizedLayerRect::lowerThirdBar{Unbounded{}, 0.04, 0.82, 0.44, 0.12};
inline constexpr NormalizedLayerRect NormalizedLayerRect::topLeftHUD{Unbounded{}, 0.025, 0.03, 0.28, 0.11};
inline constexpr NormalizedLayerRect NormalizedLayerRect::topBanner{Unbounded{}, 0.04, 0.035, 0.56, 0.095};
inline constexpr NormalizedLayerRect NormalizedLayerRect::centerTimer{Unbounded{}, 0.27, 0.34, 0.46, 0.3};
inline constexpr NormalizedLayerRect NormalizedLayerRect::keystrokeBar{Unbounded{}, 0.04, 0.86, 0.32, 0.09};
