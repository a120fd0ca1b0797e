#pragma once

#include <nlohmann/json.hpp>

// A window frame in screen points, as the task utility publishes it.
class VeskScreenRect {
public:
    VeskScreenRect() = default;
    // A negative or NaN width or height becomes 0; the origin is kept.
    VeskScreenRect(double x, double y, double width, double height);

    double x() const { return x_; }
    double y() const { return y_; }
    double width() const { return width_; }
    double height() const { return height_; }

    bool operator==(const VeskScreenRect&) const = default;

    // The four numbers as written (no size rule); all four keys required.
    static VeskScreenRect fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const;

private:
    double x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};
