#pragma once

#include "CamGeometry.h"
#include "CameraAdjustments.h"
#include "VeskImageOps.h"

#include <QImage>

#include <optional>

// Turns one camera frame into the styled camera picture: digital zoom that can
// follow the face, mirroring, and the colour look of the adjustments, in that order.
// Stateless; safe on any thread.
namespace CameraColorFilterEngine {

// The look values after the look preset's offsets and caps.
struct EffectiveLook {
    double exposureEV = 0;
    double warmth = 0;
    double saturation = 1;
    double contrast = 1;
    bool operator==(const EffectiveLook&) const = default;
};
EffectiveLook effectiveLook(const CameraAdjustments& adjustments);

// What process() does to a frame of the given size; steps without a visible effect
// (zoom up to 1.01, exposure or warmth within 0.01, vignette up to 0.02) are left out.
struct Plan {
    std::optional<CamRect> zoomCrop;   // in pixels of the input frame
    bool mirror = false;
    VeskImageOps::ColorPass colorPass;
};
Plan plan(const CameraAdjustments& adjustments, CamPoint faceCenter, double autoZoom, int width, int height);

// The styled frame, always the size of the input. `faceCenter` and `autoZoom` come
// from the pipeline's FaceFramingSmoother and count only with autoFaceFraming on.
QImage process(const QImage& image, const CameraAdjustments& adjustments, CamPoint faceCenter, double autoZoom);

} // namespace CameraColorFilterEngine
