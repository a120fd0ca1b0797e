#pragma once

#include "VeskSuiteRect.h"

#include <nlohmann/json.hpp>

// A window frame in screen points, as the task utility publishes it.
class VeskScreenRect {
public:
    VeskScreenRect() = default;
    // A negative or NaN width or height becomes 0; the origin is kept.
    VeskScreenRect(double x, double y, double width, double height);
    // From a window frame, by the same rule (a negative size is not re-based).
    explicit VeskScreenRect(const VeskSuiteRect& frame) : VeskScreenRect(frame.x, frame.y, frame.width, frame.height) {}

    double x() const { return x_; }
    double y() const { return y_; }
    double width() const { return width_; }
    double height() const { return height_; }
    // The four stored values as a window frame.
    VeskSuiteRect rect() const { return {x_, y_, width_, height_}; }

    bool operator==(const VeskScreenRect&) const = default;

    // The four numbers as written (no size rule); all four keys required.
    static VeskScreenRect fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const;

private:
    double x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};
