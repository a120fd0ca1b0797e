#pragma once

#include "CamGeometry.h"

#include <optional>

// Smoothed crop centre and automatic zoom that follow the presenter's face, one
// instance per camera pipeline, stepped once per frame. Coordinates are fractions of
// the frame from its top-left corner, the same orientation as the face rectangles.
struct FaceFramingSmoother {
    double centerX = 0.5;
    double centerY = 0.5;
    double zoom = 1.0;

    struct Step {
        double centerX;
        double centerY;
        double zoom;
    };

    // Moves the three values one step toward the face (or back to the resting
    // centre and zoom 1 at half the rate when there is none) and returns them.
    // `smoothing` is clamped to 0.02...0.5 (NaN counts as 0.02); a face rectangle with
    // a non-finite value counts as no face.
    Step update(const std::optional<CamRect>& normalizedFaceRect, double smoothing);

    // The crop of `extent` for a centre (fractions of the extent) and zoom (clamped to
    // 1...2.2): the extent's aspect ratio at 1/zoom of its size, centred where possible
    // and always inside the extent. Non-finite centre values count as 0.5, a
    // non-finite zoom as 1.
    static CamRect cropRect(const CamRect& extent, double centerX, double centerY, double zoom);

    bool operator==(const FaceFramingSmoother&) const = default;
};
