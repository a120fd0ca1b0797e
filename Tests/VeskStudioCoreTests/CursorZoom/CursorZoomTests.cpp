/*
 * Exercises LiveCursorZoomEngine through its public calls: clamping and toggling the factor,
 * easing zoom and centre from frame to frame in step and apply, the crop rectangle and pixel crop
 * made from a centre and a zoom, and turning a desktop pointer position into a fraction of the
 * captured display. Most tests drive a fresh engine with fixed frame gaps and compare against
 * hand-computed blends, so a change to the easing rates or limits shows up as a numeric mismatch.
 * The last test starts a private X server, warps its pointer and reads it back through
 * currentNormalizedCursor.
 */
#include "LiveCursorZoomEngine.h"
#include "PrivateXServer.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>

namespace {

// A fresh engine is off with factor 1.9. toggle(f) flips the enabled flag, stores f clamped into
// [1.3, 3.0] and returns the new flag, while toggle() with no argument keeps the stored factor.
// setZoomEnabled sets flag and factor together without flipping anything.
TEST(CursorZoomFactor, ToggleAndClamp) {
    LiveCursorZoomEngine engine;
    EXPECT_FALSE(engine.isZoomEnabled());
    EXPECT_DOUBLE_EQ(engine.configuredZoomFactor(), 1.9);
    EXPECT_TRUE(engine.toggle(5));
    EXPECT_DOUBLE_EQ(engine.configuredZoomFactor(), 3.0);
    EXPECT_FALSE(engine.toggle(1.0));
    EXPECT_DOUBLE_EQ(engine.configuredZoomFactor(), 1.3);
    EXPECT_TRUE(engine.toggle());
    EXPECT_DOUBLE_EQ(engine.configuredZoomFactor(), 1.3);
    engine.setZoomEnabled(false, 2.2);
    EXPECT_FALSE(engine.isZoomEnabled());
    EXPECT_DOUBLE_EQ(engine.configuredZoomFactor(), 2.2);

    // clampFactor pins values into [1.3, 3.0], leaves in-range values such as 1.31 untouched, and
    // maps NaN to the lower bound 1.3.
    for (auto [given, used] : {std::pair{1.0, 1.3}, std::pair{1.3, 1.3}, std::pair{1.31, 1.31}, std::pair{3.0, 3.0},
                               std::pair{3.01, 3.0}, std::pair{double(NAN), 1.3}})
        EXPECT_DOUBLE_EQ(LiveCursorZoomEngine::clampFactor(given), used) << given;
}

// One frame gap, and the share of the remaining distance that zoom and centre are expected to
// cover in one step of that gap.
struct BlendCase {
    double dt;
    double zoomBlend, centreBlend;
};

// The expected blends equal 1 − exp(−10.5·dt) for zoom and 1 − exp(−9·dt) for the centre: at dt =
// 1/60 that is 1 − exp(−0.175) ≈ 0.1605 and 1 − exp(−0.15) ≈ 0.1393. A 2 s gap expects the same
// blend as 0.1 s, and a zero gap the same as 0.001 s, so the gap is held within those bounds.
TEST(CursorZoomEasing, MovesByTheBlendOfTheFrameGap) {
    for (const BlendCase& c : {BlendCase{1.0 / 60, 0.1605, 0.1393}, BlendCase{1.0 / 30, 0.2953, 0.2592},
                               BlendCase{0.1, 0.6501, 0.5934}, BlendCase{2.0, 0.6501, 0.5934},
                               BlendCase{0, 1 - std::exp(-0.0105), 1 - std::exp(-0.009)}}) {
        LiveCursorZoomEngine engine;
        engine.setZoomEnabled(true, 2.0);
        // Zoom starts at 1 aiming for 2 and the centre at 0.5 aiming for the pointer at 1.0, so
        // they move by their blends times distances of 1 and 0.5.
        const auto s = engine.step(StudioPoint{1.0, 1.0}, c.dt);
        EXPECT_NEAR(s.zoom, 1 + c.zoomBlend, 1e-4) << c.dt;
        EXPECT_NEAR(s.centerX, 0.5 + 0.5 * c.centreBlend, 1e-4) << c.dt;
        EXPECT_NEAR(s.centerY, 0.5 + 0.5 * c.centreBlend, 1e-4) << c.dt;
    }
}

// The first apply has no earlier timestamp and eases as a 1/30 s step; the second sees a 2 s gap,
// which is held to 0.1 s. One more identical step on both engines must then give bit-equal state.
TEST(CursorZoomEasing, FirstApplyStepsOneThirtiethThenUsesTheRealGap) {
    // apply at t = 1000 and t = 1002 must ease exactly like steps of 1/30 s and 0.1 s.
    LiveCursorZoomEngine applied, stepped;
    applied.setZoomEnabled(true, 2.0);
    stepped.setZoomEnabled(true, 2.0);
    QImage frame(64, 64, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::white);
    const StudioPoint pointer{0.8, 0.3};
    applied.apply(frame, pointer, 1000.0);
    applied.apply(frame, pointer, 1002.0);
    stepped.step(pointer, 1.0 / 30);
    stepped.step(pointer, 0.1);
    const auto a = applied.step(pointer, 0.001), b = stepped.step(pointer, 0.001);
    EXPECT_DOUBLE_EQ(a.zoom, b.zoom);
    EXPECT_DOUBLE_EQ(a.centerX, b.centerX);
    EXPECT_DOUBLE_EQ(a.centerY, b.centerY);
    // Without this, two engines that never moved would also pass the equality checks.
    EXPECT_NE(a.zoom, 1.0);
}

TEST(CursorZoomEasing, DeadZoneKeepsSmallMovesStill) {
    LiveCursorZoomEngine engine;
    engine.setZoomEnabled(true);
    // A pointer about 0.014 from the centre leaves it where it is; the one below at (0.6, 0.5)
    // lies 0.1 away, and the centre moves by the 1/60 s blend of that 0.1. setZoomEnabled(true)
    // without a factor uses the default 1.9, which zoom reaches within the 200 steps.
    auto s = engine.step(StudioPoint{0.51, 0.51}, 1.0 / 60);   // 0.014 from the centre
    EXPECT_DOUBLE_EQ(s.centerX, 0.5);
    EXPECT_DOUBLE_EQ(s.centerY, 0.5);
    s = engine.step(StudioPoint{0.6, 0.5}, 1.0 / 60);
    EXPECT_NEAR(s.centerX, 0.5 + 0.1 * 0.1393, 1e-4);
    EXPECT_DOUBLE_EQ(s.centerY, 0.5);
    // A pointer off the captured display (none): the centre eases back to the middle
    // while zoom stays on.
    for (int i = 0; i < 200; ++i) s = engine.step(std::nullopt, 1.0 / 60);
    EXPECT_TRUE(engine.isZoomEnabled());
    EXPECT_NEAR(s.centerX, 0.5, 1e-6);
    EXPECT_NEAR(s.zoom, 1.9, 1e-12);
}

// After switch-off the zoom must fall strictly every frame and stay at least 0.003 above 1 until
// it lands on exactly 1.0, instead of creeping toward 1 forever. The loop ends at the first exact
// 1.0 or after 200 frames.
TEST(CursorZoomEasing, SwitchedOffSnapsToExactlyOne) {
    LiveCursorZoomEngine engine;
    engine.setZoomEnabled(true, 2);
    for (int i = 0; i < 100; ++i) engine.step(StudioPoint{0.9, 0.9}, 1.0 / 60);
    engine.setZoomEnabled(false);
    LiveCursorZoomEngine::ZoomState s;
    double previous = 2;
    for (int i = 0; i < 200 && s.zoom != 1.0; ++i) {
        s = engine.step(StudioPoint{0.9, 0.9}, 1.0 / 60);
        if (s.zoom != 1.0) {
            EXPECT_GE(s.zoom - 1, 0.003);
            EXPECT_LT(s.zoom, previous);
            previous = s.zoom;
        }
    }
    EXPECT_EQ(s.zoom, 1.0);
}

// A picture size, a centre given as fractions of it, a zoom, and the expected crop in pixels, or
// none when no crop is made.
struct CropCase {
    const char* what;
    StudioSize picture;
    double cx, cy, zoom;
    std::optional<StudioRect> crop;
};

// The crop is the picture size divided by the zoom, centred on the fraction and pushed back inside
// the picture. Right edge: 1920/2 = 960 wide, centred at 0.9·1920 = 1728 it would start at 1248,
// so it moves to 1920 − 960 = 960. Zoom 7 counts as 3, giving 900/3 = 300. A zoom of 1.005 or a
// 3-pixel-wide picture gives no crop.
TEST(CursorZoomCrop, StaysInsideThePicture) {
    const std::vector<CropCase> cases = {
        {"right edge", {1920, 1080}, 0.9, 0.5, 2, StudioRect{960, 270, 960, 540}},
        {"middle", {1920, 1080}, 0.5, 0.5, 2, StudioRect{480, 270, 960, 540}},
        {"top-left corner", {1000, 500}, 0, 0, 2.5, StudioRect{0, 0, 400, 200}},
        {"bottom-right corner", {1000, 500}, 1, 1, 2.5, StudioRect{600, 300, 400, 200}},
        {"zoom above 3 counts as 3", {900, 900}, 0.5, 0.5, 7, StudioRect{300, 300, 300, 300}},
        {"zoom 1.005 does nothing", {1920, 1080}, 0.5, 0.5, 1.005, std::nullopt},
        {"3 pixels wide does nothing", {3, 1080}, 0.5, 0.5, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto crop = LiveCursorZoomEngine::cropRect(c.picture, c.cx, c.cy, c.zoom);
        ASSERT_EQ(crop.has_value(), c.crop.has_value()) << c.what;
        if (crop) {
            EXPECT_EQ(*crop, *c.crop) << c.what;
        }
    }
}

// Zoom 2 on a 200×100 frame gives a 100×50 window. A centre at a quadrant's middle puts that
// window exactly over one quadrant, so every sampled output pixel, corners included, has that
// quadrant's colour, and cy = 0.25 picking the top row shows that y fractions run downward.
TEST(CursorZoomCrop, CentreFractionsCountFromTheTop) {
    // Quadrants: top-left red, top-right green, bottom-left blue, bottom-right white.
    QImage frame(200, 100, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            frame.setPixel(x, y, y < 50 ? (x < 100 ? qRgb(255, 0, 0) : qRgb(0, 255, 0))
                                        : (x < 100 ? qRgb(0, 0, 255) : qRgb(255, 255, 255)));
    struct Case {
        double cx, cy;
        QRgb colour;
    };
    for (const Case& c : {Case{0.25, 0.25, qRgb(255, 0, 0)}, Case{0.75, 0.25, qRgb(0, 255, 0)},
                          Case{0.25, 0.75, qRgb(0, 0, 255)}, Case{0.75, 0.75, qRgb(255, 255, 255)}}) {
        const QImage out = LiveCursorZoomEngine::cropAndZoom(frame, c.cx, c.cy, 2);
        ASSERT_EQ(out.size(), frame.size());
        for (QPoint p : {QPoint(2, 2), QPoint(100, 50), QPoint(197, 97)})
            EXPECT_EQ(out.pixel(p), c.colour) << c.cx << "," << c.cy << " at " << p.x() << "," << p.y();
    }
    // When no crop is possible the input image itself comes back: an equal cacheKey means the same
    // shared image data, not a redrawn copy.
    const QImage narrow(3, 50, QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(LiveCursorZoomEngine::cropAndZoom(narrow, 0.5, 0.5, 2).cacheKey(), narrow.cacheKey());
}

struct PointerCase {
    const char* what;
    StudioPoint pointer;
    StudioRect display;
    std::optional<StudioPoint> fraction;
};

// The fraction is the pointer's offset from the display origin divided by the display size, so
// (2560, 512) on the 1280×1024 display at x 1920 gives (640/1280, 512/1024) = (0.5, 0.5). A point
// 30 px to the left and 20 px below lies within 5 % of the 1280 and 1024 sides and is clamped to
// (0, 1). A point far outside, or the 1-pixel-wide display, gives none.
TEST(CursorZoomPointer, NormalizedOnTheCapturedDisplay) {
    const StudioRect second{1920, 0, 1280, 1024};
    const std::vector<PointerCase> cases = {
        {"middle of the captured second display", {2560, 512}, second, StudioPoint{0.5, 0.5}},
        {"its top-left corner is (0, 0)", {1920, 0}, second, StudioPoint{0, 0}},
        {"its bottom-right corner is (1, 1)", {1920 + 1280, 1024}, second, StudioPoint{1, 1}},
        {"on the main display: not on the captured one", {100, 100}, second, std::nullopt},
        {"just outside within 5 % clamps", {1920 - 30, 1024 + 20}, second, StudioPoint{0, 1}},
        {"degenerate bounds", {0, 0}, {0, 0, 1, 100}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = LiveCursorZoomEngine::normalizedCursor(c.pointer, c.display);
        ASSERT_EQ(got.has_value(), c.fraction.has_value()) << c.what;
        if (got) {
            EXPECT_NEAR(got->x, c.fraction->x, 1e-12) << c.what;
            EXPECT_NEAR(got->y, c.fraction->y, 1e-12) << c.what;
        }
    }
}

TEST(CursorZoomPointer, ReadsTheLivePointerFromTheXServer) {
    // The pointer is global to a display: on a server of the test's own no other test
    // moves it between the warp and the reading.
    VESK_REQUIRE_RIG_SERVICE(VeskTest::PrivateXServer::toolsAvailable(), "Xvfb");
    // A single 1280×800 screen with no window manager. exportDisplay makes it the default display,
    // which xcb_connect(nullptr, ...) reaches and which the engine's own reading is expected to
    // reach as well.
    VeskTest::PrivateXServer server({.screens = {QSize(1280, 800)}, .windowManager = false});
    ASSERT_TRUE(server.isRunning()) << server.error();
    server.exportDisplay();
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const StudioRect bounds{0, 0, double(screen->width_in_pixels), double(screen->height_in_pixels)};
    // A quarter of each side, so the expected fractions are 0.25.
    const int px = screen->width_in_pixels / 4, py = screen->height_in_pixels / 4;
    xcb_warp_pointer(c, XCB_NONE, screen->root, 0, 0, 0, 0, static_cast<std::int16_t>(px), static_cast<std::int16_t>(py));
    // The warp is only queued. A GetInputFocus round trip waits for the server's reply, so by then
    // the server has processed the warp. xcb allocates the reply and the caller frees it.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const auto got = LiveCursorZoomEngine::currentNormalizedCursor(bounds);
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->x, 0.25, 0.01);
    EXPECT_NEAR(got->y, 0.25, 0.01);
    // A display that does not hold the pointer gives none.
    EXPECT_FALSE(LiveCursorZoomEngine::currentNormalizedCursor(
        StudioRect{bounds.width * 0.6, 0, bounds.width * 0.4, bounds.height}));
    xcb_disconnect(c);
}

} // namespace
