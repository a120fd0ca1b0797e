#pragma once

// A rectangle in screen points (origin at the minimum corner), the kit's plain
// stand-in for a platform rectangle in suite code.
struct VeskSuiteRect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const VeskSuiteRect&) const = default;
};
