/*
 * Pins down the framing and colour-look arithmetic with fixed inputs. Framing covers the
 * smoother's stepping toward a face target and the crop rectangle it gives. Colour looks cover how
 * presets turn adjustments into an effective look, which steps a plan keeps, and what process does
 * to real pixels. Table rows carry exact expected numbers, so each can be traced by hand, and NaN
 * inputs pin down their fallbacks. The pixel tests draw a small frame with a red left band and a
 * green centre square, then check where colours land after mirroring, zoom and looks, and that the
 * input image is not written.
 */
#include "CameraColorFilterEngine.h"
#include "FaceFramingSmoother.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Quiet NaN, used to check that smoothing, face, zoom and centre inputs fall back to fixed values
// instead of spreading.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(FaceFramingSmoother, StepsTowardTheTargetAtTheGivenRate) {
    struct Case {
        const char* name;
        FaceFramingSmoother start;
        std::optional<CamRect> face;
        double smoothing;
        FaceFramingSmoother::Step expected;
    };
    // With no face the step uses half the rate: noFaceHalfRate moves 0.07 of the way, so x is 0.3
    // + 0.07 × 0.2 = 0.314 and zoom is 1.2 − 0.07 × 0.2 = 1.186. A face 0.25 high aims at 0.32 /
    // 0.25 = 1.28 and reaches 1 + 0.5 × 0.28 = 1.14. Smoothing is clamped to 0.02–0.5: 0.001 and
    // NaN give 0.5 + 0.02 × 0.28 = 0.5056, while 3.0 gives 0.64 as 0.5 does.
    const Case cases[] = {
        {"restingStaysPut", {}, std::nullopt, 0.14, {0.5, 0.5, 1.0}},
        {"noFaceHalfRate", {0.3, 0.5, 1.2}, std::nullopt, 0.14, {0.314, 0.5, 1.186}},
        {"smallFaceAims148", {}, CamRect{0.45, 0.45, 0.1, 0.1}, 0.5, {0.5, 0.5, 1.24}},
        {"height02Capped148", {}, CamRect{0.4, 0.4, 0.2, 0.2}, 0.5, {0.5, 0.5, 1.24}},
        {"height025Aims128", {}, CamRect{0.4, 0.4, 0.25, 0.25}, 0.5, {0.5125, 0.5125, 1.14}},
        {"height05Aims108", {}, CamRect{0.25, 0.25, 0.5, 0.5}, 0.5, {0.5, 0.5, 1.04}},
        {"faceFarRightClampsX", {}, CamRect{0.85, 0.45, 0.1, 0.1}, 0.5, {0.64, 0.5, 1.24}},
        {"faceHighClampsY", {}, CamRect{0.45, 0.05, 0.1, 0.1}, 0.5, {0.5, 0.375, 1.24}},
        {"smoothingBelowMinimum", {}, CamRect{0.85, 0.45, 0.1, 0.1}, 0.001, {0.5056, 0.5, 1.0096}},
        {"smoothingAboveMaximum", {}, CamRect{0.85, 0.45, 0.1, 0.1}, 3.0, {0.64, 0.5, 1.24}},
        {"nanSmoothingActsAsMinimum", {}, CamRect{0.85, 0.45, 0.1, 0.1}, nan, {0.5056, 0.5, 1.0096}},
        {"nanFaceCountsAsNone", {0.3, 0.5, 1.2}, CamRect{nan, 0.1, 0.1, 0.1}, 0.14, {0.314, 0.5, 1.186}},
    };
    for (const auto& c : cases) {
        FaceFramingSmoother s = c.start;
        // update both returns the new position and stores it, which the last two checks confirm.
        const auto step = s.update(c.face, c.smoothing);
        EXPECT_NEAR(step.centerX, c.expected.centerX, 1e-9) << c.name;
        EXPECT_NEAR(step.centerY, c.expected.centerY, 1e-9) << c.name;
        EXPECT_NEAR(step.zoom, c.expected.zoom, 1e-9) << c.name;
        EXPECT_EQ(s.centerX, step.centerX) << c.name;
        EXPECT_EQ(s.zoom, step.zoom) << c.name;
    }
}

TEST(FaceFramingSmoother, ConvergesOnAStillFace) {
    FaceFramingSmoother s;
    // 300 steps at 0.14 leave 0.86^300, far below 1e-6, of the gap. The smoother therefore sits on
    // the target: centre 0.725, 0.425 and zoom 0.32 / 0.25 = 1.28.
    for (int i = 0; i < 300; ++i) s.update(CamRect{0.6, 0.3, 0.25, 0.25}, 0.14);
    EXPECT_NEAR(s.centerX, 0.725, 1e-6);
    EXPECT_NEAR(s.centerY, 0.425, 1e-6);
    EXPECT_NEAR(s.zoom, 1.28, 1e-6);
}

TEST(FaceFramingSmoother, CropRectStaysInsideTheExtent) {
    struct Case {
        const char* name;
        CamRect extent;
        double cx, cy, zoom;
        CamRect expected;
    };
    const CamRect hd{0, 0, 1920, 1080};
    // Zoom 2 on 1920x1080 gives a 960x540 crop. Centred at 0.9 it would start at 1248, so it is
    // pulled back to 1920 − 960 = 960. Zoom is clamped to 1–2.2; NaN zoom acts as 1 and a NaN
    // centre as 0.5. The crop is placed relative to the extent's origin, so {100, 50, 200, 100} at
    // zoom 2 gives 150, 75.
    const Case cases[] = {
        {"pulledBackFromTheRight", hd, 0.9, 0.5, 2, {960, 270, 960, 540}},
        {"zoomBelowOneIsWhole", hd, 0.5, 0.5, 0.5, hd},
        {"zoomAboveMaximumIs22", hd, 0.5, 0.5, 3, {960 - 1920 / 4.4, 540 - 1080 / 4.4, 1920 / 2.2, 1080 / 2.2}},
        {"pulledFromTopLeft", hd, 0.0, 0.0, 2, {0, 0, 960, 540}},
        {"offsetExtent", {100, 50, 200, 100}, 0.5, 0.5, 2, {150, 75, 100, 50}},
        {"nanZoomIsOne", hd, 0.5, 0.5, nan, hd},
        {"nanCentreIsMiddle", hd, nan, nan, 2, {480, 270, 960, 540}},
    };
    for (const auto& c : cases) {
        const CamRect r = FaceFramingSmoother::cropRect(c.extent, c.cx, c.cy, c.zoom);
        EXPECT_NEAR(r.x, c.expected.x, 1e-9) << c.name;
        EXPECT_NEAR(r.y, c.expected.y, 1e-9) << c.name;
        EXPECT_NEAR(r.width, c.expected.width, 1e-9) << c.name;
        EXPECT_NEAR(r.height, c.expected.height, 1e-9) << c.name;
    }
}

TEST(LookPresets, OffsetsAndCaps) {
    struct Case {
        const char* name;
        CameraLookPreset preset;
        double exposure, warmth, saturation, contrast;
        CameraColorFilterEngine::EffectiveLook expected;
    };
    // Presets add fixed offsets and then cap. deepSea turns saturation 1.05 into 1.13 and contrast
    // 1.02 into 1.14, with caps of 1.8 and 1.4. warmStudio adds 0.12 EV and 0.35 warmth, and
    // crispDaylight caps contrast 1.5 at 1.4. natural applies no offsets or caps, and noirMono
    // forces saturation to 0.
    const Case cases[] = {
        {"naturalPassesThroughUnbounded", CameraLookPreset::natural, 0.3, -0.2, 2.5, 1.9, {0.3, -0.2, 2.5, 1.9}},
        {"deepSea", CameraLookPreset::deepSeaCinema, 0, 0, 1.05, 1.02, {0, -0.25, 1.13, 1.14}},
        {"deepSeaCapped", CameraLookPreset::deepSeaCinema, 0, 0, 1.9, 1.35, {0, -0.25, 1.8, 1.4}},
        {"warmStudio", CameraLookPreset::warmStudio, -0.12, 0.1, 1.0, 1.0, {0, 0.45, 1.06, 1.0}},
        {"crispDaylight", CameraLookPreset::crispDaylight, 0, 0, 1.0, 1.5, {0.18, -0.08, 1.0, 1.4}},
        {"noirMonochrome", CameraLookPreset::noirMono, 0, 0, 1.7, 1.02, {0, 0, 0, 1.2}},
    };
    for (const auto& c : cases) {
        CameraAdjustments a;
        a.lookPreset = c.preset;
        a.exposureEV = c.exposure;
        a.warmthShift = c.warmth;
        a.saturation = c.saturation;
        a.contrast = c.contrast;
        const auto look = CameraColorFilterEngine::effectiveLook(a);
        EXPECT_NEAR(look.exposureEV, c.expected.exposureEV, 1e-12) << c.name;
        EXPECT_NEAR(look.warmth, c.expected.warmth, 1e-12) << c.name;
        EXPECT_NEAR(look.saturation, c.expected.saturation, 1e-12) << c.name;
        EXPECT_NEAR(look.contrast, c.expected.contrast, 1e-12) << c.name;
    }
}

TEST(LookPlan, DefaultSettingsMirrorAndVignetteOnly) {
    // 1280x720 at automatic zoom 1.0 with the centre at 0.5, 0.5: no crop, no exposure or
    // temperature step, only colour controls, mirror and vignette.
    const auto p = CameraColorFilterEngine::plan(CameraAdjustments{}, {0.5, 0.5}, 1.0, 1280, 720);
    EXPECT_FALSE(p.zoomCrop);
    EXPECT_TRUE(p.mirror);
    EXPECT_EQ(p.colorPass.exposureEV, 0);
    EXPECT_TRUE(p.colorPass.colorControls);
    EXPECT_DOUBLE_EQ(p.colorPass.saturation, 1.05);
    EXPECT_DOUBLE_EQ(p.colorPass.contrast, 1.02);
    EXPECT_EQ(p.colorPass.brightness, 0);
    EXPECT_FALSE(p.colorPass.temperature);
    EXPECT_NEAR(p.colorPass.vignetteIntensity, 0.21, 1e-12);
    EXPECT_DOUBLE_EQ(p.colorPass.vignetteRadius, 1.8);
}

TEST(LookPlan, StepsWithoutVisibleEffectAreLeftOut) {
    struct Case {
        const char* name;
        CameraAdjustments a;
        double autoZoom;
        bool zoom, exposure, temperature, vignette;
    };
    auto adj = [](auto edit) {
        CameraAdjustments a;
        edit(a);
        return a;
    };
    // The crop uses the product of manual and automatic zoom and appears only above a cutoff
    // between 1.01 and 1.02. warmStudio's +0.12 EV cancels an exposure of −0.12, so there is no
    // exposure step. Warmth 0.01 and vignette 0.02 count as no visible effect, and a NaN zoom acts
    // as none.
    const Case cases[] = {
        {"zoom101Unzoomed", adj([](auto& a) { a.autoFaceFraming = false, a.digitalZoom = 1.01; }), 1, false, false, false, true},
        {"zoom102Zooms", adj([](auto& a) { a.autoFaceFraming = false, a.digitalZoom = 1.02; }), 1, true, false, false, true},
        {"autoProductAt101", adj([](auto& a) { a.digitalZoom = 1.0; }), 1.01, false, false, false, true},
        {"autoProductZooms", adj([](auto& a) { a.digitalZoom = 1.0; }), 1.2, true, false, false, true},
        {"warmStudioCancelsExposure", adj([](auto& a) { a.lookPreset = CameraLookPreset::warmStudio, a.exposureEV = -0.12; }), 1, false, false, true, true},
        {"smallWarmthSkipped", adj([](auto& a) { a.warmthShift = 0.01; }), 1, false, false, false, true},
        {"vignetteAt002Skipped", adj([](auto& a) { a.vignetteIntensity = 0.02; }), 1, false, false, false, false},
        {"nanZoomIsNone", adj([](auto& a) { a.digitalZoom = nan; }), 1, false, false, false, true},
    };
    for (const auto& c : cases) {
        const auto p = CameraColorFilterEngine::plan(c.a, {0.5, 0.5}, c.autoZoom, 1280, 720);
        EXPECT_EQ(p.zoomCrop.has_value(), c.zoom) << c.name;
        EXPECT_EQ(p.colorPass.exposureEV != 0, c.exposure) << c.name;
        EXPECT_EQ(p.colorPass.temperature, c.temperature) << c.name;
        EXPECT_EQ(p.colorPass.vignetteIntensity != 0, c.vignette) << c.name;
    }
}

TEST(LookPlan, ManualZoomIgnoresTheFaceWhenFramingIsOff) {
    CameraAdjustments a;
    a.autoFaceFraming = false;
    a.digitalZoom = 1.5;
    // With framing off, the face centre 0.9, 0.1 and automatic zoom 1.48 are ignored. Zoom 1.5 on
    // 1500x900 gives a centred 1000x600 crop at 250, 150.
    const auto p = CameraColorFilterEngine::plan(a, {0.9, 0.1}, 1.48, 1500, 900);
    ASSERT_TRUE(p.zoomCrop);
    EXPECT_NEAR(p.zoomCrop->x, 250, 1e-9);
    EXPECT_NEAR(p.zoomCrop->y, 150, 1e-9);
    EXPECT_NEAR(p.zoomCrop->width, 1000, 1e-9);

    a.autoFaceFraming = true;
    // With framing on, zoom becomes 1.5 × 1.2 = 1.8 and the width 1500 / 1.8 ≈ 833.3. A centre at
    // 0.9 would overrun the right edge, so x is pulled to 1500 − 833.3, and 0.1 down pulls y to 0.
    const auto followed = CameraColorFilterEngine::plan(a, {0.9, 0.1}, 1.2, 1500, 900);
    ASSERT_TRUE(followed.zoomCrop);
    EXPECT_NEAR(followed.zoomCrop->width, 1500 / 1.8, 1e-9);
    EXPECT_NEAR(followed.zoomCrop->x, 1500 - 1500 / 1.8, 1e-9);   // pulled back to the right edge
    EXPECT_NEAR(followed.zoomCrop->y, 0, 1e-9);
}

// The red band covers the left quarter, x 0 to 79 at width 320, and the green square is 40 px
// around the centre. Mirroring and zoom therefore move them to known places.
QImage testFrame(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(120, 90, 60));
    QPainter p(&img);
    p.fillRect(0, 0, w / 4, h, QColor(220, 40, 40));            // red band on the left
    p.fillRect(w / 2 - 20, h / 2 - 20, 40, 40, QColor(40, 200, 60));   // green square in the middle
    return img;
}

TEST(LookProcess, KeepsTheSizeAndFlipsMirroredFrames) {
    const QImage frame = testFrame(320, 180);
    CameraAdjustments a;
    a.vignetteIntensity = 0;
    // Each zoom up to 2.2 must keep the input size and format.
    for (double zoom : {1.0, 1.7, 2.2}) {
        a.digitalZoom = zoom;
        const QImage out = CameraColorFilterEngine::process(frame, a, {0.5, 0.5}, 1.0);
        ASSERT_EQ(out.size(), frame.size()) << zoom;
        ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    }
    a.digitalZoom = 1.0;
    const QImage mirrored = CameraColorFilterEngine::process(frame, a, {0.5, 0.5}, 1.0);
    // Default adjustments mirror, so the left quarter's red now shows at x 310 and no longer at x
    // 10.
    EXPECT_GT(qRed(mirrored.pixel(310, 90)), 180);   // the red band moved to the right
    EXPECT_LT(qRed(mirrored.pixel(10, 90)), 160);
    a.isMirrored = false;
    const QImage plain = CameraColorFilterEngine::process(frame, a, {0.5, 0.5}, 1.0);
    EXPECT_GT(qRed(plain.pixel(10, 90)), 180);
}

TEST(LookProcess, ZoomEnlargesTheCentre) {
    const QImage frame = testFrame(320, 180);
    CameraAdjustments a;
    a.isMirrored = false;
    a.autoFaceFraming = false;
    a.digitalZoom = 2.0;
    a.vignetteIntensity = 0;
    const QImage out = CameraColorFilterEngine::process(frame, a, {0.5, 0.5}, 1.0);
    // The 40 px green square now spans about 80 px: green 35 px from the centre.
    EXPECT_GT(qGreen(out.pixel(160 + 35, 90)), 150);
    EXPECT_LT(qGreen(frame.pixel(160 + 35, 90)), 150);
}

TEST(LookProcess, NoirGivesGreyPixels) {
    const QImage frame = testFrame(160, 90);
    CameraAdjustments a;
    a.lookPreset = CameraLookPreset::noirMono;
    a.saturation = 1.6;
    // The noir preset overrides saturation 1.6, so exact equality holds with no tolerance.
    const QImage out = CameraColorFilterEngine::process(frame, a, {0.5, 0.5}, 1.0);
    for (int y = 0; y < 90; y += 7)
        for (int x = 0; x < 160; x += 7) {
            const QRgb p = out.pixel(x, y);
            ASSERT_EQ(qRed(p), qGreen(p));
            ASSERT_EQ(qGreen(p), qBlue(p));
        }
}

TEST(LookProcess, LooksMoveColoursTheirWay) {
    QImage grey(64, 36, QImage::Format_ARGB32_Premultiplied);
    grey.fill(QColor(128, 128, 128));
    // Processes a flat 128 grey with only the preset changed and reads the centre pixel.
    auto centre = [&](CameraLookPreset preset) {
        CameraAdjustments a;
        a.lookPreset = preset;
        return CameraColorFilterEngine::process(grey, a, {0.5, 0.5}, 1.0).pixel(32, 18);
    };
    const QRgb warm = centre(CameraLookPreset::warmStudio);
    EXPECT_GT(qRed(warm), qBlue(warm) + 5);
    // warmStudio's +0.12 EV lifts green above the input 128.
    EXPECT_GT(qGreen(warm), 128);   // +0.12 EV
    const QRgb deep = centre(CameraLookPreset::deepSeaCinema);
    EXPECT_GT(qBlue(deep), qRed(deep) + 3);
    const QRgb natural = centre(CameraLookPreset::natural);
    // natural with default settings keeps the grey within 1 level and neutral.
    EXPECT_NEAR(qRed(natural), 128, 1);
    EXPECT_EQ(qRed(natural), qBlue(natural));
}

TEST(LookProcess, ZoomAndMirrorTogetherFlipTheZoomedPicture) {
    // 320 wide at zoom 2 crops the middle 160 columns, so the crop is symmetric.
    const QImage frame = testFrame(320, 180);
    CameraAdjustments a;
    a.autoFaceFraming = false;
    a.digitalZoom = 2.0;
    a.lookPreset = CameraLookPreset::warmStudio;
    a.isMirrored = false;
    // The middle 160 columns are symmetric, so mirroring the unmirrored result must agree with a
    // mirrored run to within rounding.
    QImage expected = CameraColorFilterEngine::process(frame, a, {0.5, 0.5}, 1.0);
    VeskImageOps::mirrorHorizontally(expected);
    a.isMirrored = true;
    const QImage out = CameraColorFilterEngine::process(frame, a, {0.5, 0.5}, 1.0);
    ASSERT_EQ(out.size(), frame.size());
    int worst = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x) {
            const QRgb p = out.pixel(x, y), q = expected.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    // The vignette is symmetric; only float rounding at mirrored positions may differ.
    EXPECT_LE(worst, 1);
    // The caller's frame is never written, with or without zoom.
    a.digitalZoom = 1.0;
    // After mirroring without zoom, the check below confirms the input frame still equals a
    // freshly drawn one.
    const QImage unzoomed = CameraColorFilterEngine::process(frame, a, {0.5, 0.5}, 1.0);
    EXPECT_GT(qRed(unzoomed.pixel(310, 90)), 180);   // the red band moved to the right
    EXPECT_EQ(frame, testFrame(320, 180));
}

TEST(LookProcess, NullFramePassesThrough) {
    // A null image comes back null.
    EXPECT_TRUE(CameraColorFilterEngine::process(QImage(), CameraAdjustments{}, {0.5, 0.5}, 1.0).isNull());
}

} // namespace
