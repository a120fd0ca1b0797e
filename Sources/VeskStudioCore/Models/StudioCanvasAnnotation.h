#pragma once

#include "PresentationOverlayMode.h"
#include "StudioGeometry.h"
#include "StudioPointList.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One live drawing on the program picture. Transient: it has no JSON form. Points
// are canvas fractions with the origin at the top left; the controller clamps them
// before it builds or extends an annotation, so nothing is bounded here. The fading
// laser ages from touchedAt (its newest point, or the release; createdAt until then),
// so both are monotonic instants. Points are a
// StudioPointList: a stroke grows point by point without being copied whole.
class StudioCanvasAnnotation {
public:
    using Clock = std::chrono::steady_clock;

    StudioCanvasAnnotation(std::string id, PresentationOverlayMode mode, StudioPointList points,
                           std::uint32_t colorHex, double lineWidth, std::optional<std::int64_t> stepNumber,
                           Clock::time_point createdAt)
        : points(std::move(points)), colorHex(colorHex), lineWidth(lineWidth), stepNumber(stepNumber),
          id_(std::move(id)), mode_(mode), createdAt_(createdAt), touchedAt_(createdAt) {}

    const std::string& id() const { return id_; }
    PresentationOverlayMode mode() const { return mode_; }
    Clock::time_point createdAt() const { return createdAt_; }
    Clock::time_point touchedAt() const { return touchedAt_; }
    // A point was added or the stroke released at `t` (never moves back).
    void touch(Clock::time_point t) { touchedAt_ = std::max(touchedAt_, t); }

    StudioPointList points;
    std::uint32_t colorHex;                  // 0xRRGGBB
    double lineWidth;                        // overlay renderer's canvas units
    std::optional<std::int64_t> stepNumber;  // numbered stamps only

    friend bool operator==(const StudioCanvasAnnotation&, const StudioCanvasAnnotation&) = default;

private:
    std::string id_;
    PresentationOverlayMode mode_;
    Clock::time_point createdAt_;
    Clock::time_point touchedAt_;
};
