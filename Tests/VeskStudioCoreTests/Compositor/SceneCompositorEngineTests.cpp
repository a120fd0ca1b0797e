/*
 * Tests SceneCompositorEngine by composing scenes built with the support helpers and sampling
 * single pixels of the returned canvas, which is 320 × 180 unless inputs() is given another size.
 * compose takes a scene and a set of frame inputs (display, camera, window frames, annotations,
 * alerts, countdown, clock) and returns an opaque image. A second group of tests covers
 * transition(), the image cache behind loadCachedImage, and the static easedProgress,
 * placementRadius and placementTarget rules. Several tests keep an engine across calls to check
 * state it carries between them: cached images, failure memory, and the pooled buffers that must
 * never overwrite an image already handed out.
 */
#include "CompositorTestSupport.h"
#include "SceneCompositorEngine.h"
#include "VeskImageOps.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

using namespace CompositorTest;
using namespace std::chrono_literals;

namespace {

// A layer rectangle from top-left pixels of the 320 × 180 test canvas.
NormalizedLayerRect px(double x, double y, double w, double h) {
    // Starting from the full-canvas rectangle and dividing by the canvas size gives normalized
    // values. For example, px(80, 10, 160, 160) becomes x 0.25, width 0.5, height 160/180. The
    // result is only meaningful with the default 320 × 180 inputs.
    NormalizedLayerRect r(0, 0, 1, 1);
    r.x = x / 320, r.y = y / 180, r.width = w / 320, r.height = h / 180;
    return r;
}

// Allows up to 1 per channel of difference from the backdrop colour.
bool isBackdrop(RGBA p) { return near(p, backdropR, backdropG, backdropB, 1); }

} // namespace

// Each case must draw nothing at all. The sample (12, 50) lies inside the x range of the 3.5 px
// layer and of the NaN-height layer, so those layers are proven to be skipped rather than drawn
// off the sampled points.
TEST(SceneCompositor, EmptyOrInvisibleScenesShowTheBackdropColour) {
    struct Case {
        const char* name;
        std::vector<StudioSourceLayer> layers;
    };
    const std::vector<Case> cases = {
        {"no layers", {}},
        {"hidden layer", {layer(StudioSourceKind::displayCapture, px(0, 0, 320, 180), [](auto& l) { l.isVisible = false; })}},
        {"layer under 4 px wide", {layer(StudioSourceKind::displayCapture, px(10, 10, 3.5, 100))}},
        {"layer with a NaN height", {layer(StudioSourceKind::displayCapture, px(10, 10, 100, std::nan("")))}},
        {"keystroke HUD without keys", {layer(StudioSourceKind::keystrokeHUD, px(10, 10, 200, 40))}},
    };
    SceneCompositorEngine compositor;
    auto in = inputs();
    // Any display layer that did get drawn would show red, so a backdrop colour at every sample
    // means nothing was drawn. The small frame also exercises scaling.
    in.displayFrame = solid(64, 36, Qt::red);
    for (const auto& c : cases) {
        const QImage image = compositor.compose(scene(c.layers), in);
        ASSERT_EQ(image.size(), QSize(320, 180)) << c.name;
        for (auto [x, y] : {std::pair{0, 0}, {160, 90}, {12, 50}, {319, 179}})
            EXPECT_TRUE(isBackdrop(at(image, x, y))) << c.name << " at " << x << "," << y << " "
                                                     << describe(at(image, x, y));
    }
}

TEST(SceneCompositor, DisplayLayerCornerRadiusMasksOnlyWhenSet) {
    SceneCompositorEngine compositor;
    auto in = inputs();
    in.displayFrame = solid(320, 180, Qt::red);
    // Radius 0 must leave the corner pixel red. The other two samples show that masking touches
    // only the corners: (16, 16) lies inside the rounded corner and (1, 90) sits on the left edge
    // at mid height.
    for (double radius : {0.0, 8.0}) {
        const QImage image = compositor.compose(
            scene({layer(StudioSourceKind::displayCapture, px(0, 0, 320, 180), [&](auto& l) { l.cornerRadius = radius; })}),
            in);
        // A corner radius of 8 is raised to 16: the corner pixel shows the backdrop.
        EXPECT_EQ(isBackdrop(at(image, 1, 1)), radius > 0) << radius << " " << describe(at(image, 1, 1));
        EXPECT_TRUE(near(at(image, 16, 16), 255, 0, 0)) << radius;
        EXPECT_TRUE(near(at(image, 1, 90), 255, 0, 0)) << radius;
    }
}

TEST(SceneCompositor, FitModesPlaceTheFrameInItsLayer) {
    struct Case {
        LayerFitMode fit;
        bool topBarIsBackdrop;
    };
    SceneCompositorEngine compositor;
    auto in = inputs();
    in.displayFrame = solid(160, 90, Qt::red);
    // aspectFit scales the 160 × 90 frame by 1 and centres it (10 + 70/2 = 45), leaving backdrop
    // bars above and below. aspectFill scales it to about 284 × 160 and crops it, covering the
    // whole layer.
    for (const Case& c : {Case{LayerFitMode::aspectFit, true}, Case{LayerFitMode::aspectFill, false}}) {
        // A 160 × 160 layer at (80, 10): a fitted 16:9 frame spans rows 45...134.
        const QImage image = compositor.compose(
            scene({layer(StudioSourceKind::displayCapture, px(80, 10, 160, 160), [&](auto& l) { l.fitMode = c.fit; })}),
            in);
        EXPECT_EQ(isBackdrop(at(image, 160, 20)), c.topBarIsBackdrop);
        EXPECT_EQ(isBackdrop(at(image, 160, 160)), c.topBarIsBackdrop);
        EXPECT_TRUE(near(at(image, 160, 90), 255, 0, 0));
        // x = 60 is left of the layer, which starts at x = 80.
        EXPECT_TRUE(isBackdrop(at(image, 60, 90))) << "outside the layer";
    }
}

TEST(SceneCompositor, CircleCameraIsACentredSquareThatFillsEvenWhenFitting) {
    SceneCompositorEngine compositor;
    auto in = inputs();
    in.veskCamFrame = solid(320, 180, Qt::blue);
    // A 200 × 100 layer at (60, 40) gives a 100 px square at x 110 to 210. A fitted 16:9 frame in
    // that square would leave bars above row 62, so blue at row 43 proves the circle fills.
    const QImage image = compositor.compose(scene({layer(StudioSourceKind::veskCam, px(60, 40, 200, 100), [](auto& l) {
                                                l.cameraMaskShape = CameraMaskShape::circle;
                                                l.fitMode = LayerFitMode::aspectFit;
                                            })}),
                                            in);
    // The circle: centre (160, 90), radius 50.
    EXPECT_TRUE(near(at(image, 160, 90), 0, 0, 255));
    EXPECT_TRUE(near(at(image, 160, 43), 0, 0, 255)) << "no fitted bars: " << describe(at(image, 160, 43));
    EXPECT_TRUE(near(at(image, 160, 137), 0, 0, 255));
    // (112, 42) is about 68 px from the centre, inside the square but beyond the radius of 50.
    EXPECT_TRUE(isBackdrop(at(image, 112, 42))) << "square corner outside the circle";
    EXPECT_TRUE(isBackdrop(at(image, 70, 90))) << "layer rectangle outside the square";
    EXPECT_TRUE(isBackdrop(at(image, 250, 90)));
}

// A camera layer narrower than it is tall (a facecam on a 9:16 canvas) shows the
// whole placeholder, its texts inside the shape, instead of a middle cut from the
// square that loses both ends of every line.
TEST(SceneCompositor, ATallCameraLayerWithoutAFrameShowsItsWholePlaceholder) {
    for (const auto shape : {CameraMaskShape::squircle, CameraMaskShape::roundedRect, CameraMaskShape::fullFrame}) {
        SCOPED_TRACE(static_cast<int>(shape));
        SceneCompositorEngine compositor;
        // A portrait canvas with no camera frame set, so the layer draws its placeholder.
        auto in = inputs(1080, 1920);
        NormalizedLayerRect rect(0, 0, 1, 1);
        rect.x = 0.74, rect.y = 0.6, rect.width = 0.23, rect.height = 0.28;   // 248 × 538 pixels
        const QImage image = compositor.compose(scene({layer(StudioSourceKind::veskCam, rect, [shape](auto& l) {
                                                    l.cameraMaskShape = shape;
                                                    l.cornerRadius = 22;
                                                    l.borderWidth = 0;
                                                    l.shadowEnabled = false;
                                                    l.fitMode = LayerFitMode::aspectFill;
                                                })}),
                                                in);
        // ceil picks the first whole pixel inside the layer. The width and height truncate, e.g.
        // 0.23 × 1080 = 248.4 becomes 248.
        const int left = static_cast<int>(std::ceil(0.74 * 1080)), width = static_cast<int>(0.23 * 1080);
        const int top = static_cast<int>(std::ceil(0.6 * 1920)), height = static_cast<int>(0.28 * 1920);
        // The texts are light; none reaches the outer eighth of the layer on either side.
        int bright = 0, edge = 0;
        // The 4 px inset skips the layer's own edge pixels so that only the interior is scanned.
        for (int y = top + 4; y < top + height - 4; ++y)
            for (int x = left + 4; x < left + width - 4; ++x) {
                const RGBA p = at(image, x, y);
                // A pixel counts as text only when all three channels are at least 150.
                if (p.r < 150 || p.g < 150 || p.b < 150) continue;
                ++bright;
                // width / 8 is 31 px on each side for a width of 248.
                if (x < left + width / 8 || x >= left + width - width / 8) ++edge;
            }
        // Saves the layer's crop to the test output directory for inspection. Nothing below
        // depends on the saved file.
        image.copy(left, top, width, height)
            .save(QString::fromStdString((VeskTest::outputDirectory() /
                                          ("camera-placeholder-tall-" + std::to_string(static_cast<int>(shape)) + ".png"))
                                             .string()));
        EXPECT_GT(bright, 20) << "no text in the placeholder";
        EXPECT_EQ(edge, 0) << "the placeholder's texts run into the sides of the layer";
    }
}

TEST(SceneCompositor, LayerOpacityIsClampedAndSkippedNearOne) {
    struct Case {
        double opacity;
        int red;
    };
    SceneCompositorEngine compositor;
    auto in = inputs();
    in.displayFrame = solid(320, 180, Qt::red);
    // 0.995 is treated as fully opaque. 0.5 blends red halfway toward the backdrop red. 0 and the
    // clamped -1 show the backdrop, and 2 clamps to 1.
    for (const Case& c : {Case{1, 255}, Case{0.995, 255}, Case{0.5, 133}, Case{0, backdropR}, Case{-1, backdropR},
                          Case{2, 255}}) {
        const QImage image = compositor.compose(
            scene({layer(StudioSourceKind::displayCapture, px(0, 0, 320, 180), [&](auto& l) { l.opacity = c.opacity; })}),
            in);
        EXPECT_NEAR(at(image, 160, 90).r, c.red, 2) << c.opacity;
        // Even a transparent layer leaves alpha at 255, because the backdrop underneath is opaque.
        EXPECT_EQ(at(image, 160, 90).a, 255) << "the canvas stays opaque";
    }
}

TEST(SceneCompositor, BorderAndShadowFollowTheirSwitchesAndTheChromaKey) {
    struct Case {
        const char* name;
        double borderWidth;
        bool shadow;
        bool chroma;
        bool expectBorder;
        bool expectShadow;
    };
    const std::vector<Case> cases = {
        {"plain", 0, false, false, false, false},
        {"border", 6, false, false, true, false},
        {"half-pixel border is none", 0.5, false, false, false, false},
        {"shadow", 0, true, false, false, true},
        {"keyed camera has neither", 6, true, true, false, false},
    };
    SceneCompositorEngine compositor;
    auto in = inputs();
    // A near-white camera frame keeps a red border and a darkened shadow distinguishable from the
    // layer's own pixels.
    in.veskCamFrame = solid(320, 180, QColor(250, 250, 250));
    for (const auto& c : cases) {
        const QImage image = compositor.compose(scene({layer(StudioSourceKind::veskCam, px(60, 30, 200, 100), [&](auto& l) {
                                                    l.borderWidth = c.borderWidth;
                                                    l.borderColorHex = 0xFF0000;
                                                    l.shadowEnabled = c.shadow;
                                                    // Only the first argument varies with the case and
                                                    // switches keying on. With keying on, neither border
                                                    // nor shadow may appear even though both are
                                                    // requested.
                                                    l.chromaKey = ChromaKeyConfig(c.chroma, 0, 1, 0, 0.3, 0.1, 0.4);
                                                })}),
                                                in);
        // The layer spans x 60 to 260 and y 30 to 130.
        const RGBA edge = at(image, 62, 80);   // 2 px inside the left edge
        const RGBA below = at(image, 160, 136); // 6 px below the bottom edge
        EXPECT_EQ(near(edge, 255, 10, 10, 6), c.expectBorder) << c.name << " edge " << describe(edge);
        // A shadow can only darken, so it is detected as a backdrop red lowered by more than 1.
        EXPECT_EQ(below.r < backdropR - 1, c.expectShadow) << c.name << " below " << describe(below);
        // The layer centre keeps the camera colour in every case, including the keyed one.
        EXPECT_TRUE(near(at(image, 160, 80), 250, 250, 250)) << c.name;
    }
}

TEST(SceneCompositor, WindowLayerShowsOnlyItsOwnWindow) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> windowID;
        bool windowPresent;
        bool expectWindow;
    };
    SceneCompositorEngine compositor;
    for (const Case& c : {Case{"window captured", 7u, true, true}, Case{"window gone", 7u, false, false},
                          Case{"no window chosen", std::nullopt, false, false}}) {
        auto in = inputs();
        in.displayFrame = solid(320, 180, Qt::red);
        // Key 7 matches the layer's windowID, so only the first case has a matching frame.
        if (c.windowPresent) in.windowFrames[7] = solid(200, 100, Qt::green);
        const QImage image = compositor.compose(
            scene({layer(StudioSourceKind::windowCapture, px(20, 20, 280, 140), [&](auto& l) { l.windowID = c.windowID; })}),
            in);
        const RGBA centre = at(image, 160, 90);
        EXPECT_EQ(near(centre, 0, 255, 0), c.expectWindow) << c.name << " " << describe(centre);
        // The red display frame is present in every case and must never stand in for a missing
        // window.
        EXPECT_FALSE(near(centre, 255, 0, 0, 40)) << c.name << ": the desktop must never show";
        if (!c.expectWindow) {
            // A missing or unchosen window draws a placeholder card instead of leaving the layer
            // empty.
            EXPECT_FALSE(isBackdrop(centre)) << c.name << ": the placeholder card shows";
        }
    }
}

TEST(SceneCompositor, ImageOverlayLoadsOnceAndRemembersFailuresBriefly) {
    const auto dir = VeskTest::makeTempDirectory("logo");
    const auto path = (dir / "logo.png").string();
    SceneCompositorEngine compositor;
    // Times are offset from the clock's epoch, so subtracting a few seconds stays valid.
    const auto t0 = Clock::time_point{} + 10h;

    EXPECT_FALSE(compositor.loadCachedImage(path, t0)) << "missing file";
    ASSERT_TRUE(solid(40, 20, Qt::magenta).save(QString::fromStdString(path)));
    // The file now exists, but a failure one second earlier is still remembered.
    EXPECT_FALSE(compositor.loadCachedImage(path, t0 + 1s)) << "a failure is not retried at once";
    // After 2.1 s the load is retried and succeeds, so the failure memory lasts more than 1 s and
    // at most 2.1 s.
    const auto loaded = compositor.loadCachedImage(path, t0 + 2100ms);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), QSize(40, 20));

    // compose reads the clock from its inputs, here 3 s after t0, so it uses the image cached
    // above.
    auto in = inputs(320, 180, t0 + 3s);
    const QImage image = compositor.compose(
        scene({layer(StudioSourceKind::imageOverlay, px(0, 0, 320, 180), [&](auto& l) { l.mediaFilePath = path; })}), in);
    EXPECT_TRUE(near(at(image, 160, 90), 255, 0, 255));

    // An unreadable path draws the placeholder card, not the backdrop and not the magenta logo.
    const QImage missing = compositor.compose(
        scene({layer(StudioSourceKind::imageOverlay, px(0, 0, 320, 180),
                     [&](auto& l) { l.mediaFilePath = (dir / "none.png").string(); })}),
        in);
    EXPECT_FALSE(isBackdrop(at(missing, 160, 90))) << "placeholder card";
    EXPECT_FALSE(near(at(missing, 160, 90), 255, 0, 255));
}

TEST(SceneCompositor, TheTwentySixthImageEmptiesTheCache) {
    const auto dir = VeskTest::makeTempDirectory("logos");
    SceneCompositorEngine compositor;
    const auto now = Clock::time_point{} + 10h;
    std::vector<std::string> paths;
    for (int i = 0; i < 26; ++i) {
        paths.push_back((dir / ("logo" + std::to_string(i) + ".png")).string());
        ASSERT_TRUE(solid(8, 8, Qt::yellow).save(QString::fromStdString(paths.back())));
    }
    // Fills the cache with 25 entries, all loaded at the same instant.
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(compositor.loadCachedImage(paths[i], now));
    std::filesystem::remove(paths[0]);
    // The cached image is returned without reading the file again.
    EXPECT_TRUE(compositor.loadCachedImage(paths[0], now)) << "still cached after the file went";
    ASSERT_TRUE(compositor.loadCachedImage(paths[25], now));
    // Loading the 26th path cleared every entry rather than evicting one. paths[0] then has to be
    // read from disk, and that file is gone.
    EXPECT_FALSE(compositor.loadCachedImage(paths[0], now)) << "the cache was emptied for the 26th";
    // The entry that triggered the clearing stays cached.
    EXPECT_TRUE(compositor.loadCachedImage(paths[25], now));
}

TEST(SceneCompositor, FadingLaserStrokesAreHandedOnOnlyWhileYoung) {
    struct Case {
        PresentationOverlayMode mode;
        double ageSeconds;
        bool drawn;
    };
    SceneCompositorEngine compositor;
    const auto now = Clock::time_point{} + 10h;
    auto in = inputs(320, 180, now);
    const auto base = scene({});
    // Baseline with no annotations. Any difference from it means a stroke was drawn.
    const QImage plain = compositor.compose(base, in);
    // Fading-laser strokes vanish once they are somewhere between 1.6 and 1.66 s old. A freehand
    // pen stroke is still drawn at 100 s.
    for (const Case& c : {Case{PresentationOverlayMode::fadingLaser, 0.5, true},
                          Case{PresentationOverlayMode::fadingLaser, 1.6, true},
                          Case{PresentationOverlayMode::fadingLaser, 1.66, false},
                          Case{PresentationOverlayMode::freehandPen, 100, true}}) {
        auto withStroke = in;
        // A horizontal stroke across the middle of the canvas, 12 wide, started ageSeconds before
        // now.
        withStroke.annotations = {StudioCanvasAnnotation(
            VeskUUID::make(), c.mode, {{0.1, 0.5}, {0.9, 0.5}}, 0xFF0000, 12, std::nullopt,
            now - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(c.ageSeconds)))};
        const QImage image = compositor.compose(base, withStroke);
        EXPECT_EQ(image != plain, c.drawn) << static_cast<int>(c.mode) << " age " << c.ageSeconds;
    }
}

TEST(SceneCompositor, OnlyTheNewestRunningAlertIsDrawn) {
    SceneCompositorEngine compositor;
    const auto now = Clock::time_point{} + 10h;
    // Each alert starts age seconds before now and runs for duration seconds. a and b are 1 s into
    // 4 s; expired ended 1 s ago.
    auto make = [&](AlertStyleKind kind, const char* text, double age, double duration) {
        return BroadcastAlertEvent(VeskUUID::make(), kind, text, "subtitle", now - std::chrono::milliseconds(long(age * 1000)),
                                   duration);
    };
    const auto a = make(AlertStyleKind::subscriber, "First", 1, 4);
    const auto b = make(AlertStyleKind::question, "Second", 1, 4);
    const auto expired = make(AlertStyleKind::milestone, "Old", 5, 4);
    auto with = [&](std::vector<BroadcastAlertEvent> alerts) {
        auto in = inputs(640, 360, now);
        in.activeAlerts = std::move(alerts);
        return compositor.compose(scene({}), in);
    };
    const QImage none = with({});
    const QImage both = with({a, b});
    EXPECT_NE(both, none);
    // a and b start at the same instant, so which one wins here depends on list order: with both
    // present, b, the later entry, is drawn.
    EXPECT_EQ(both, with({b}));
    EXPECT_NE(both, with({a}));
    // An expired alert listed after a running one does not take its place.
    EXPECT_EQ(with({a, expired}), with({a})) << "an expired alert does not hide a running one";
}

TEST(SceneCompositor, TextLayersFallBackToTheirDefaults) {
    SceneCompositorEngine compositor;
    auto in = inputs();
    auto compose = [&](StudioSourceKind kind, auto edit, const CompositorFrameInputs& frame) {
        return compositor.compose(scene({layer(kind, px(20, 40, 280, 100), edit)}), frame);
    };
    // Timer: empty label reads COUNTDOWN; no running countdown shows the layer's duration.
    EXPECT_EQ(compose(StudioSourceKind::timerWidget, [](auto& l) { l.timerDurationSeconds = 300; }, in),
              compose(StudioSourceKind::timerWidget, [](auto& l) { l.primaryText = "COUNTDOWN"; l.timerDurationSeconds = 300; }, in));
    auto counting = in;
    counting.countdownRemainingSeconds = 300;
    // A running countdown overrides the layer's own duration: 300 remaining with a 600 s layer
    // looks like an idle 300 s layer.
    EXPECT_EQ(compose(StudioSourceKind::timerWidget, [](auto& l) { l.timerDurationSeconds = 600; }, counting),
              compose(StudioSourceKind::timerWidget, [](auto& l) { l.timerDurationSeconds = 300; }, in));
    // With no countdown running, the layer's duration is what is shown.
    EXPECT_NE(compose(StudioSourceKind::timerWidget, [](auto& l) { l.timerDurationSeconds = 600; }, in),
              compose(StudioSourceKind::timerWidget, [](auto& l) { l.timerDurationSeconds = 300; }, in));
    // Lower third: empty texts take the camera's name and title.
    EXPECT_EQ(compose(StudioSourceKind::lowerThird, [](auto&) {}, in),
              compose(StudioSourceKind::lowerThird, [](auto& l) {
                  l.primaryText = "Ilka Varden";
                  l.secondaryText = "Brennark Suite";
              }, in));
    // A text of spaces is not empty.
    EXPECT_NE(compose(StudioSourceKind::lowerThird, [](auto& l) { l.primaryText = "  "; }, in),
              compose(StudioSourceKind::lowerThird, [](auto&) {}, in));
}

TEST(SceneCompositor, ReturnedCanvasIsNeverOverwrittenByTheNextCompose) {
    SceneCompositorEngine compositor;
    auto in = inputs();
    in.displayFrame = solid(320, 180, Qt::red);
    // first is kept while ten more composes run. If the engine reused first's buffer, first would
    // turn to backdrop.
    const QImage first = compositor.compose(scene({layer(StudioSourceKind::displayCapture, px(0, 0, 320, 180))}), in);
    std::vector<QImage> later;
    for (int i = 0; i < 10; ++i) later.push_back(compositor.compose(scene({}), in));
    EXPECT_TRUE(near(at(first, 160, 90), 255, 0, 0));
    EXPECT_TRUE(isBackdrop(at(later.back(), 160, 90)));
}

TEST(SceneCompositor, EasedProgressIsSmoothstepOfTheClampedProgress) {
    struct Case {
        double progress, eased;
    };
    // Smoothstep is 3p² − 2p³. For example, 0.25 gives 0.1875 − 0.03125 = 0.15625. Progress
    // outside 0 to 1 clamps first, and NaN gives 0.
    for (const Case& c : {Case{-1, 0}, Case{0, 0}, Case{0.25, 0.15625}, Case{0.5, 0.5}, Case{0.75, 0.84375},
                          Case{1, 1}, Case{2, 1}, Case{std::nan(""), 0}})
        EXPECT_DOUBLE_EQ(SceneCompositorEngine::easedProgress(c.progress), c.eased) << c.progress;
}

TEST(SceneCompositor, TransitionsBlendOutgoingAndIncomingByStyle) {
    struct Case {
        SceneTransitionStyle style;
        double progress;
        int x;
        int red, blue;
    };
    const std::vector<Case> cases = {
        {SceneTransitionStyle::cut, 0, 160, 0, 255},
        {SceneTransitionStyle::fade, -1, 160, 255, 0},
        {SceneTransitionStyle::fade, 0, 160, 255, 0},
        {SceneTransitionStyle::fade, 0.5, 160, 127, 128},
        {SceneTransitionStyle::fade, 2, 160, 0, 255},
        {SceneTransitionStyle::slideLeft, 0, 300, 255, 0},
        {SceneTransitionStyle::slideLeft, 0.5, 250, 0, 255},   // incoming from x = 160
        {SceneTransitionStyle::slideLeft, 0.5, 100, 255, 0},   // outgoing drifted 56 px left
        {SceneTransitionStyle::slideLeft, 1, 10, 0, 255},
        {SceneTransitionStyle::zoom, 0, 160, 255, 0},
        {SceneTransitionStyle::zoom, 0.5, 160, 127, 128},
        {SceneTransitionStyle::zoom, 1, 160, 0, 255},
    };
    SceneCompositorEngine compositor;
    const QImage from = solid(320, 180, Qt::red), to = solid(320, 180, Qt::blue);
    for (const auto& c : cases) {
        // transition takes two finished canvases and an output size, independent of any scene.
        const QImage out = compositor.transition(from, to, c.style, c.progress, {320, 180});
        ASSERT_EQ(out.size(), QSize(320, 180));
        const RGBA p = at(out, c.x, 90);
        EXPECT_NEAR(p.r, c.red, 2) << static_cast<int>(c.style) << " p=" << c.progress << " x=" << c.x;
        EXPECT_NEAR(p.b, c.blue, 2) << static_cast<int>(c.style) << " p=" << c.progress << " x=" << c.x;
    }
}

TEST(SceneCompositor, ZoomTransitionShrinksTheIncomingPictureFromItsCentre) {
    // The incoming picture is black with a white frame 10 px wide: at progress 0 it is
    // scaled by 1.14, so its border moves out of the canvas.
    SceneCompositorEngine compositor;
    QImage to = solid(320, 180, Qt::white);
    // Blackens everything but a 10 px white frame around the edge.
    for (int y = 10; y < 170; ++y)
        for (int x = 10; x < 310; ++x) reinterpret_cast<QRgb*>(to.scanLine(y))[x] = qRgb(0, 0, 0);
    const QImage from = solid(320, 180, Qt::black);
    // At 0.999 the scale is close to 1, so column 2 lies in the white frame.
    const QImage almost = compositor.transition(from, to, SceneTransitionStyle::zoom, 0.999, {320, 180});
    EXPECT_GT(at(almost, 2, 90).r, 200) << "at the end the frame is in place";
    // The outgoing picture is also black, so a bright pixel at column 2 could only come from the
    // frame. At 0.2 the enlarged picture pushes the frame off canvas and black interior covers
    // column 2.
    const QImage early = compositor.transition(from, to, SceneTransitionStyle::zoom, 0.2, {320, 180});
    EXPECT_LT(at(early, 2, 90).r, 10) << "scaled up, the frame lies outside";
}

TEST(SceneCompositor, PlacementTargetAndRadiusRules) {
    struct RadiusCase {
        CameraMaskShape shape;
        double cornerRadius, m, radius;
    };
    // fullFrame and hexagon give 0. roundedRect raises 8 to 16, keeps 24, and caps 40 at half of m
    // = 60. A circle takes half of m; squircle and portraitPill ignore cornerRadius.
    for (const RadiusCase& c : {RadiusCase{CameraMaskShape::fullFrame, 8, 100, 0},
                                RadiusCase{CameraMaskShape::roundedRect, 8, 100, 16},
                                RadiusCase{CameraMaskShape::roundedRect, 24, 100, 24},
                                RadiusCase{CameraMaskShape::roundedRect, 40, 60, 30},
                                RadiusCase{CameraMaskShape::circle, 0, 200, 100},
                                RadiusCase{CameraMaskShape::squircle, 0, 100, 24},
                                RadiusCase{CameraMaskShape::hexagon, 50, 100, 0},
                                RadiusCase{CameraMaskShape::portraitPill, 0, 100, 48}})
        EXPECT_DOUBLE_EQ(SceneCompositorEngine::placementRadius(c.shape, c.cornerRadius, c.m), c.radius)
            << static_cast<int>(c.shape);

    struct TargetCase {
        CameraMaskShape shape;
        StudioRect rect, target;
    };
    // Circle and hexagon get a square of the shorter side, centred on the rectangle: 400 × 200
    // gives a 200 square at x 100, and 100 × 300 gives a 100 square at y 20 + 100. Other shapes
    // keep the rectangle.
    for (const TargetCase& c : {TargetCase{CameraMaskShape::circle, {0, 0, 400, 200}, {100, 0, 200, 200}},
                                TargetCase{CameraMaskShape::hexagon, {10, 20, 100, 300}, {10, 120, 100, 100}},
                                TargetCase{CameraMaskShape::squircle, {0, 0, 400, 200}, {0, 0, 400, 200}},
                                TargetCase{CameraMaskShape::fullFrame, {5, 6, 7, 8}, {5, 6, 7, 8}}})
        EXPECT_EQ(SceneCompositorEngine::placementTarget(c.rect, c.shape), c.target) << static_cast<int>(c.shape);
}

TEST(SceneCompositor, MediaLayersShowEachNewFrameAndNeverWriteIntoAHeldFrame) {
    // Frames of the layer's own size are placed as they are; larger ones are scaled into
    // a buffer the compositor keeps and writes over on the next frame.
    SceneCompositorEngine compositor;
    // The layer covers the top-left quarter of the canvas.
    const StudioScene sc = scene({layer(StudioSourceKind::displayCapture, px(0, 0, 160, 90))});
    // Sizes alternate between exact and larger, including a 640 × 360 frame, so the engine's scale
    // buffer is reused across different source sizes and colours.
    const std::vector<std::pair<QSize, QColor>> frames = {
        {{160, 90}, Qt::red}, {{320, 180}, Qt::green}, {{320, 180}, Qt::blue},
        {{320, 180}, Qt::red}, {{160, 90}, Qt::green}, {{640, 360}, Qt::blue}, {{320, 180}, Qt::red},
    };
    std::vector<QImage> sources, composed;
    for (const auto& [size, color] : frames) {
        auto in = inputs();
        sources.push_back(solid(size.width(), size.height(), color));
        in.displayFrame = sources.back();
        composed.push_back(compositor.compose(sc, in));
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const QColor c = frames[i].second;
        EXPECT_TRUE(near(at(composed[i], 80, 45), c.red(), c.green(), c.blue())) << "frame " << i << ": " << describe(at(composed[i], 80, 45));
        // (240, 135) is outside the layer and must stay backdrop.
        EXPECT_TRUE(isBackdrop(at(composed[i], 240, 135))) << "frame " << i;
        // The engine must never draw into a frame it was given.
        EXPECT_TRUE(near(at(sources[i], 10, 10), c.red(), c.green(), c.blue())) << "source " << i << " untouched";
    }
}

TEST(SceneCompositor, HeldTransitionPicturesAreNeverOverwritten) {
    SceneCompositorEngine compositor;
    const QImage red = solid(320, 180, Qt::red), blue = solid(320, 180, Qt::blue);
    const QImage first = compositor.transition(red, blue, SceneTransitionStyle::fade, 0, {320, 180});
    std::vector<QImage> later;
    // Holding twelve more results forces the pool to allocate rather than reuse first's buffer.
    for (int i = 0; i < 12; ++i) later.push_back(compositor.transition(red, blue, SceneTransitionStyle::cut, 1, {320, 180}));
    EXPECT_TRUE(near(at(first, 160, 90), 255, 0, 0)) << describe(at(first, 160, 90));
    EXPECT_TRUE(near(at(later.back(), 160, 90), 0, 0, 255));
    // Releasing them returns those buffers to the pool.
    later.clear();
    // Released pictures go back to the pool and are drawn afresh.
    const QImage again = compositor.transition(red, blue, SceneTransitionStyle::fade, 2, {320, 180});
    EXPECT_TRUE(near(at(again, 160, 90), 0, 0, 255));
    EXPECT_TRUE(near(at(first, 160, 90), 255, 0, 0));
}

TEST(SceneCompositor, LargeFramesComposedByTheWorkersMatchOneThread) {
    // 1280 × 720 is large enough for the fills, blends and scales to be shared out in
    // row chunks; the picture must be exactly the one a single thread draws.
    const double w = 1280, h = 720;
    auto rect = [&](double x, double y, double rw, double rh) {
        NormalizedLayerRect r(0, 0, 1, 1);
        r.x = x / w, r.y = y / h, r.width = rw / w, r.height = rh / h;
        return r;
    };
    // The per-pixel pattern differs across rows and columns, so a chunk written to the wrong rows
    // would be caught.
    QImage display(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < display.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(display.scanLine(y));
        for (int x = 0; x < display.width(); ++x) row[x] = qRgb((x * 7) & 255, (y * 3) & 255, (x + y) & 255);
    }
    const StudioScene sc = scene({
        layer(StudioSourceKind::gradientBackdrop, rect(0, 0, w, h)),
        layer(StudioSourceKind::displayCapture, rect(40, 30, 1100, 620), [](auto& l) { l.opacity = 0.7; }),
        layer(StudioSourceKind::veskCam, rect(900, 400, 320, 300), [](auto& l) {
            l.cameraMaskShape = CameraMaskShape::circle;
            l.shadowEnabled = true;
            l.borderWidth = 6;
        }),
    });
    auto in = inputs(w, h);
    in.displayFrame = display;
    // The camera frame is a crop of the display, giving the circle layer varied content.
    in.veskCamFrame = display.copy(200, 100, 1280, 720);
    // Separate engines mean no cache or pooled buffer carries from one run to the other.
    SceneCompositorEngine shared, alone;
    const QImage together = shared.compose(sc, in);
    QImage single;
    {
        // Inside this scope the image operations run on one thread, giving the reference picture.
        VeskImageSingleThreadScope scope;
        single = alone.compose(sc, in);
    }
    ASSERT_EQ(together.size(), single.size());
    int differing = 0;
    for (int y = 0; y < together.height(); ++y)
        differing += std::memcmp(together.constScanLine(y), single.constScanLine(y), static_cast<std::size_t>(4 * together.width())) != 0;
    EXPECT_EQ(differing, 0) << "rows that differ";
}
