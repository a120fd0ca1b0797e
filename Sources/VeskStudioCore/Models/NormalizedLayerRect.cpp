#include "NormalizedLayerRect.h"

namespace {

// Written as "not at least" so a NaN size also gets the minimum.
double atLeastMinimumSize(double v) { return v >= 0.05 ? v : 0.05; }

} // namespace

NormalizedLayerRect::NormalizedLayerRect(double x_, double y_, double width_, double height_)
    : x(x_), y(y_), width(atLeastMinimumSize(width_)), height(atLeastMinimumSize(height_)) {}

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
