#pragma once

#include <cmath>

// A point and a rectangle in double coordinates, origin at the top left of a frame
// (normalized 0...1 or in pixels, as each use says).
struct CamPoint {
    double x = 0;
    double y = 0;
    bool operator==(const CamPoint&) const = default;
};

struct CamRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    bool isFinite() const {
        return std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
    }
    bool operator==(const CamRect&) const = default;
};
