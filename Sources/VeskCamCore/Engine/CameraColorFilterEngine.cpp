/*
 * Builds a plan for each frame from the adjustments and then carries it out. plan() merges the
 * manual and face-following zoom into an optional crop, takes the mirror flag and turns
 * effectiveLook()'s preset-adjusted values into a colour pass. process() converts the frame to the
 * frame format, crops and scales it back to full size with mirroring in the same step, and runs
 * the colour pass last. When the zoomed copy cannot be made, the unzoomed frame is mirrored and
 * coloured instead.
 */
#include "CameraColorFilterEngine.h"

#include "FaceFramingSmoother.h"

#include <algorithm>
#include <cmath>

namespace CameraColorFilterEngine {

EffectiveLook effectiveLook(const CameraAdjustments& a) {
    EffectiveLook look{a.exposureEV, a.warmthShift, a.saturation, a.contrast};
    // Adds the preset's offset and then caps, so a value already above the cap comes down to it:
    // saturation 1.75 under deepSeaCinema gives min(1.83, 1.8) = 1.8.
    auto capped = [](double value, double offset, double cap) { return std::min(value + offset, cap); };
    switch (a.lookPreset) {
    case CameraLookPreset::natural:
        break;
    case CameraLookPreset::deepSeaCinema:
        look.warmth += -0.25;
        look.saturation = capped(look.saturation, 0.08, 1.8);
        look.contrast = capped(look.contrast, 0.12, 1.4);
        break;
    case CameraLookPreset::warmStudio:
        look.exposureEV += 0.12;
        look.warmth += 0.35;
        look.saturation = capped(look.saturation, 0.06, 1.8);
        break;
    case CameraLookPreset::crispDaylight:
        look.exposureEV += 0.18;
        look.warmth += -0.08;
        look.contrast = capped(look.contrast, 0.08, 1.4);
        break;
    case CameraLookPreset::noirMono:
        look.saturation = 0;
        look.contrast = capped(look.contrast, 0.18, 1.4);
        break;
    }
    return look;
}

Plan plan(const CameraAdjustments& a, CamPoint faceCenter, double autoZoom, int width, int height) {
    Plan p;
    double z = a.autoFaceFraming ? a.digitalZoom * autoZoom : a.digitalZoom;
    // NaN counts as no zoom; digital zoom 1.5 times an auto zoom of 1.48 gives 2.22, clamped to
    // 2.2.
    z = std::isnan(z) ? 1.0 : std::clamp(z, 1.0, 2.2);
    if (z > 1.01 && width > 0 && height > 0) {
        const CamPoint centre = a.autoFaceFraming ? faceCenter : CamPoint{0.5, 0.5};
        p.zoomCrop = FaceFramingSmoother::cropRect(CamRect{0, 0, double(width), double(height)}, centre.x, centre.y, z);
    }
    p.mirror = a.isMirrored;

    const EffectiveLook look = effectiveLook(a);
    auto& pass = p.colorPass;
    if (std::fabs(look.exposureEV) > 0.01) pass.exposureEV = look.exposureEV;
    // The colour controls always run, so saturation and contrast reach the pass even at their
    // neutral values.
    pass.colorControls = true;
    pass.saturation = look.saturation;
    pass.contrast = look.contrast;
    if (std::fabs(look.warmth) > 0.01) {
        pass.temperature = true;
        pass.neutral = {6500, 0};
        // Warmth moves the target 1800 per unit from 6500; warmStudio's 0.35 added to a warmth of
        // 0 gives 7130.
        pass.targetNeutral = {6500 + 1800 * look.warmth, 0};
    }
    if (a.vignetteIntensity > 0.02) {
        pass.vignetteIntensity = 1.4 * a.vignetteIntensity;
        pass.vignetteRadius = 1.8;
    }
    return p;
}

QImage process(const QImage& input, const CameraAdjustments& adjustments, CamPoint faceCenter, double autoZoom) {
    QImage image = VeskImageOps::toFrameFormat(input);
    // A null or empty frame comes back unplanned and unfiltered.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return image;
    const int w = image.width(), h = image.height();
    const Plan p = plan(adjustments, faceCenter, autoZoom, w, h);
    if (p.zoomCrop) {
        const CamRect& c = *p.zoomCrop;
        // Whole pixels: the crop keeps at least one pixel and stays inside the frame.
        const int x = std::clamp(int(std::lround(c.x)), 0, w - 1);
        const int y = std::clamp(int(std::lround(c.y)), 0, h - 1);
        const int cw = std::clamp(int(std::lround(c.width)), 1, w - x);
        const int ch = std::clamp(int(std::lround(c.height)), 1, h - y);
        // Mirroring rides along with the scaling pass.
        QImage zoomed = VeskImageOps::croppedScaledAndMirrored(image, {x, y, cw, ch}, w, h, p.mirror);
        // A null result falls through to the unzoomed path below, so the frame still comes back
        // mirrored and coloured.
        if (!zoomed.isNull()) {
            VeskImageOps::applyColorPass(zoomed, p.colorPass);
            return zoomed;
        }
    }
    // The input is shared with the caller: a mirrored copy costs one pass, not a copy and a flip.
    if (p.mirror) image = VeskImageOps::mirrored(image);
    VeskImageOps::applyColorPass(image, p.colorPass);
    return image;
}

} // namespace CameraColorFilterEngine
