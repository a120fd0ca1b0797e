#pragma once

#include "NormalizedLayerRect.h"

#include <optional>

// The outcome of snapping a dragged rectangle: the rectangle after snapping and
// clamping, and the guide lines it snapped to on each axis (absent when none).
class StudioSnapGuideResult {
public:
    StudioSnapGuideResult(NormalizedLayerRect snappedRect, std::optional<double> verticalGuideX,
                          std::optional<double> horizontalGuideY)
        : snappedRect_(snappedRect), verticalGuideX_(verticalGuideX), horizontalGuideY_(horizontalGuideY) {}

    const NormalizedLayerRect& snappedRect() const { return snappedRect_; }
    std::optional<double> verticalGuideX() const { return verticalGuideX_; }
    std::optional<double> horizontalGuideY() const { return horizontalGuideY_; }

    friend bool operator==(const StudioSnapGuideResult&, const StudioSnapGuideResult&) = default;

private:
    NormalizedLayerRect snappedRect_;
    std::optional<double> verticalGuideX_;
    std::optional<double> horizontalGuideY_;
};

// Pulls a dragged layer onto the canvas centre, the safe margins (0.03 and 0.97)
// and the canvas edges. The edges use 70 % of the threshold, so a layer near an
// edge catches the safe margin first and the edge only when brought closer.
namespace StudioSnapGuideEngine {

inline constexpr double defaultThreshold = 0.018;
inline constexpr double safeMargin = 0.03;

// Pure: clamps to the canvas, snaps each axis independently (first matching test
// wins: centre, leading margin, trailing margin, leading edge, trailing edge), and
// clamps again.
StudioSnapGuideResult snapMovedRect(const NormalizedLayerRect& rect, double threshold = defaultThreshold);

} // namespace StudioSnapGuideEngine
