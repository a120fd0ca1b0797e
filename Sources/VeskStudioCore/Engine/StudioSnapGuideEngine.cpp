/*
 * Snaps a moved rectangle one axis at a time, testing centre, safe margins and edges in order. It
 * returns the clamped result with the guide each axis caught.
 */
#include "StudioSnapGuideEngine.h"

#include <cmath>

namespace {

struct AxisSnap {
    double origin;
    std::optional<double> guide;
};

// One axis: `origin` is x or y, `size` the width or height of the clamped rectangle.
AxisSnap snapAxis(double origin, double size, double t) {
    using StudioSnapGuideEngine::safeMargin;
    // Example with the default 0.018: edges catch within 0.0126. With x 0.02 and width 0.2, the
    // margin test matches (|0.02−0.03| = 0.01), so x becomes 0.03, not 0.
    const double edgeReach = 0.7 * t;
    if (std::abs(origin + size / 2 - 0.5) <= t) return {0.5 - size / 2, 0.5};
    if (std::abs(origin - safeMargin) <= t) return {safeMargin, safeMargin};
    if (std::abs(origin + size - (1 - safeMargin)) <= t) return {(1 - safeMargin) - size, 1 - safeMargin};
    if (std::abs(origin) <= edgeReach) return {0, 0.0};
    if (std::abs(origin + size - 1) <= edgeReach) return {1 - size, 1.0};
    return {origin, std::nullopt};
}

} // namespace

namespace StudioSnapGuideEngine {

StudioSnapGuideResult snapMovedRect(const NormalizedLayerRect& rect, double threshold) {
    NormalizedLayerRect r = rect.clampedToCanvas();
    const AxisSnap horizontal = snapAxis(r.x, r.width, threshold);
    const AxisSnap vertical = snapAxis(r.y, r.height, threshold);
    // Each guide is reported as snapAxis chose it, even if the final clamp then shifts the
    // rectangle.
    r.x = horizontal.origin;
    r.y = vertical.origin;
    return StudioSnapGuideResult(r.clampedToCanvas(), horizontal.guide, vertical.guide);
}

} // namespace StudioSnapGuideEngine
