#include "NormalizedLayerRect.h"

#include <algorithm>

NormalizedLayerRect::NormalizedLayerRect(double x_, double y_, double width_, double height_)
    : x(x_), y(y_), width(std::max(width_, 0.05)), height(std::max(height_, 0.05)) {
    // std::max keeps a NaN first argument; a NaN size must not slip through the minimum.
    if (!(width >= 0.05)) width = 0.05;
    if (!(height >= 0.05)) height = 0.05;
}

NormalizedLayerRect::NormalizedLayerRect(Unbounded, double x_, double y_, double width_, double height_)
    : x(x_), y(y_), width(width_), height(height_) {}

const NormalizedLayerRect NormalizedLayerRect::fullCanvas{Unbounded{}, 0, 0, 1, 1};
const NormalizedLayerRect NormalizedLayerRect::paddedStage{Unbounded{}, 0.03, 0.04, 0.94, 0.92};
const NormalizedLayerRect NormalizedLayerRect::bottomRightBubble{Unbounded{}, 0.75, 0.6, 0.22, 0.35};
const NormalizedLayerRect NormalizedLayerRect::bottomLeftBubble{Unbounded{}, 0.03, 0.6, 0.22, 0.35};
const NormalizedLayerRect NormalizedLayerRect::topRightFacecam{Unbounded{}, 0.74, 0.04, 0.23, 0.27};
const NormalizedLayerRect NormalizedLayerRect::bottomRightFacecam{Unbounded{}, 0.74, 0.68, 0.23, 0.28};
const NormalizedLayerRect NormalizedLayerRect::lowerThirdBar{Unbounded{}, 0.04, 0.82, 0.44, 0.12};
const NormalizedLayerRect NormalizedLayerRect::topLeftHUD{Unbounded{}, 0.025, 0.03, 0.28, 0.11};
const NormalizedLayerRect NormalizedLayerRect::topBanner{Unbounded{}, 0.04, 0.035, 0.56, 0.095};
const NormalizedLayerRect NormalizedLayerRect::centerTimer{Unbounded{}, 0.27, 0.34, 0.46, 0.3};
const NormalizedLayerRect NormalizedLayerRect::keystrokeBar{Unbounded{}, 0.04, 0.86, 0.32, 0.09};

NormalizedLayerRect NormalizedLayerRect::clampedToCanvas() const {
    // Written as "not above the minimum" so a NaN also lands on a usable value.
    double w = width;
    if (!(w > 0.06)) w = 0.06;
    if (w > 1) w = 1;
    double h = height;
    if (!(h > 0.06)) h = 0.06;
    if (h > 1) h = 1;
    double nx = x;
    if (!(nx > 0)) nx = 0;
    if (1 - w < nx) nx = 1 - w;
    double ny = y;
    if (!(ny > 0)) ny = 0;
    if (1 - h < ny) ny = 1 - h;
    return NormalizedLayerRect(nx, ny, w, h);
}

StudioRect NormalizedLayerRect::toCoreImageRect(StudioSize canvas) const {
    return {canvas.width * x, canvas.height - canvas.height * (y + height), canvas.width * width,
            canvas.height * height};
}

StudioRect NormalizedLayerRect::toTopLeftRect(StudioSize canvas) const {
    return {canvas.width * x, canvas.height * y, canvas.width * width, canvas.height * height};
}

NormalizedLayerRect NormalizedLayerRect::fromJSON(const VeskJSONValue& json) {
    using namespace VeskJSON;
    return NormalizedLayerRect(Unbounded{}, require<double>(json, "x"), require<double>(json, "y"),
                               require<double>(json, "width"), require<double>(json, "height"));
}

VeskJSONValue NormalizedLayerRect::toJSON() const {
    using VeskJSON::number;
    return {{"x", number(x, "x")}, {"y", number(y, "y")}, {"width", number(width, "width")},
            {"height", number(height, "height")}};
}
