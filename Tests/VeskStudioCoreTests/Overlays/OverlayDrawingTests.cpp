/*
 * Exercises StudioOverlayRenderer's time-dependent overlays: the alert banner's fade and
 * placement, the bitmap drawn for presentation annotations and the spotlight, and the cache that
 * reuses annotation overlays between frames. Small helpers build clock instants relative to a base
 * time and build annotations with default width, step, colour and creation time, so each case
 * states only what it varies. Static drawing calls are checked pixel by pixel with the probe
 * helpers. Renderer instances also expose cacheKeys() and hitRate(), which the cache tests read to
 * tell a reused picture from a redrawn one.
 */
#include "OverlayTestSupport.h"
#include "StudioOverlayRenderer.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::nanoseconds;

// Converts fractional seconds into the clock's own duration, so an instant can sit before or after
// t0; at(t0, -0.5) is half a second before it.
Clock::time_point at(Clock::time_point t0, double seconds) {
    return t0 + duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Defaults are width 6, no stamp number, red 0xFF0000 and a creation time of Clock::now(). C++
// evaluates that default afresh at each call, so tests whose result depends on age pass an
// explicit time.
StudioCanvasAnnotation stroke(const std::string& id, PresentationOverlayMode mode, std::vector<StudioPoint> points,
                              double width = 6, std::optional<std::int64_t> step = std::nullopt,
                              Clock::time_point created = Clock::now(), std::uint32_t colour = 0xFF0000) {
    return StudioCanvasAnnotation(id, mode, std::move(points), colour, width, step, created);
}

struct AlphaCase {
    double age, duration, alpha;
};

TEST(AlertBanner, FadesInAndOut) {
    for (const AlphaCase& c : {AlphaCase{0.11, 4.2, 0.5}, AlphaCase{0.22, 4.2, 1}, AlphaCase{2, 4.2, 1},
                               AlphaCase{3.85, 4.2, 1}, AlphaCase{4.025, 4.2, 0.5}, AlphaCase{4.2, 4.2, 0},
                               AlphaCase{-0.1, 4.2, 0}, AlphaCase{5, 4.2, 0}, AlphaCase{1, NAN, 0}})
        EXPECT_NEAR(StudioOverlayRenderer::alertAlpha(c.age, c.duration), c.alpha, 1e-9) << c.age << " of " << c.duration;
}

struct PlacementCase {
    StudioSize canvas;
    StudioRect extent;
};

// On 1920x1080 the 720-wide banner starts at x = (1920 - 720) / 2 = 600 and y = 0.045 * 1080 =
// 48.6. On 1280x720 the 589-wide banner starts at (1280 - 589) / 2 = 345.5 and 0.045 * 720 = 32.4.
TEST(AlertBanner, SizeAndPlacementOnTheCanvas) {
    const auto t0 = Clock::now();
    // Centred, its top edge 4.5 % of the canvas height below the top.
    for (const PlacementCase& c : {PlacementCase{{1920, 1080}, {600, 48.6, 720, 112}},
                                   PlacementCase{{1280, 720}, {345.5, 32.4, 589, 79}}}) {
        StudioOverlayRenderer renderer;
        const BroadcastAlertEvent alert("A1", AlertStyleKind::subscriber, "New subscriber", "Ada", t0, 4.2);
        const auto banner = renderer.alertBanner(alert, c.canvas, at(t0, 1));
        ASSERT_TRUE(banner);
        EXPECT_NEAR(banner->alpha, 1, 1e-12);
        EXPECT_NEAR(banner->image.extent.x, c.extent.x, 1e-9);
        EXPECT_NEAR(banner->image.extent.y, c.extent.y, 1e-9);
        EXPECT_EQ(banner->image.image.width(), c.extent.width);
        EXPECT_EQ(banner->image.image.height(), c.extent.height);
    }
}

// Outside an alert's lifetime no banner is returned and the cache is not touched: after two such
// calls hitRate() still reads 1.0, so neither call counted as a miss.
TEST(AlertBanner, InvisibleAlertsMakeNoLookupAndNoImage) {
    const auto t0 = Clock::now();
    StudioOverlayRenderer renderer;
    const BroadcastAlertEvent alert("A2", AlertStyleKind::question, "Q", "", t0, 4.2);
    EXPECT_FALSE(renderer.alertBanner(alert, {1280, 720}, at(t0, -0.5)));
    EXPECT_FALSE(renderer.alertBanner(alert, {1280, 720}, at(t0, 4.3)));
    EXPECT_DOUBLE_EQ(renderer.hitRate(), 1.0);
    const auto half = renderer.alertBanner(alert, {1280, 720}, at(t0, 0.11));
    ASSERT_TRUE(half);
    EXPECT_NEAR(half->alpha, 0.5, 1e-9);
    // Card outline in the kind's accent (question: 0x5CC4FF) at 0.95.
    const Probe edge = probe(half->image.image, half->image.image.width() / 2, 3);
    // The fade is not baked into the bitmap. Premultiplied at 0.95, the question accent's blue is
    // about 242, while at half alpha it would be about 121, below the 200 required here.
    EXPECT_GT(edge.b, 200) << edge;
    EXPECT_GT(edge.g, 150) << edge;
}

TEST(Drawings, PenDotArrowHeadBoxAndStampShapes) {
    const auto now = Clock::now();
    const int W = 1280, H = 720;
    auto draw = [&](const StudioCanvasAnnotation& a) {
        auto image = StudioOverlayRenderer::drawAnnotationsBitmap({a}, std::nullopt, W, H, now);
        EXPECT_TRUE(image);
        return image ? *image : QImage();
    };
    // A pen stroke of one point is a dot of radius lw.
    const QImage dot = draw(stroke("p", PresentationOverlayMode::freehandPen, {{0.5, 0.5}}, 10));
    // Point (0.5, 0.5) maps to pixel (640, 360). With width 10, x = 648 lies within the radius and
    // 652 beyond it.
    EXPECT_TRUE(near(probe(dot, 640, 360), {255, 0, 0, 255})) << probe(dot, 640, 360);
    EXPECT_TRUE(near(probe(dot, 648, 360), {255, 0, 0, 255})) << probe(dot, 648, 360);
    EXPECT_EQ(probe(dot, 652, 360).a, 0);

    // An arrow of one point draws only its head, pointing toward growing x.
    const QImage arrow = draw(stroke("a", PresentationOverlayMode::arrowTool, {{0.5, 0.5}}));
    // The head is opaque 10 px left of the point but empty 6 px to its right and 20 px above it,
    // so it lies behind its tip along the x axis.
    EXPECT_GT(probe(arrow, 630, 360).a, 200);
    EXPECT_EQ(probe(arrow, 646, 360).a, 0);
    EXPECT_EQ(probe(arrow, 630, 340).a, 0);

    // A highlight box of one point is 8 x 8 with its top-left corner there.
    const QImage box = draw(stroke("b", PresentationOverlayMode::highlightBox, {{0.5, 0.5}}, 1));
    // The box's centre (644, 364) holds a fill of alpha 0.16 * 255, about 41. x = 636 lies left of
    // the box and x = 652 lies right of its edge at 648.
    EXPECT_NEAR(probe(box, 644, 364).a, std::lround(0.16 * 255), 3);
    EXPECT_EQ(probe(box, 636, 364).a, 0);
    EXPECT_EQ(probe(box, 652, 364).a, 0);

    // A stamp without a number shows 1.
    const QImage stampNone = draw(stroke("s", PresentationOverlayMode::numberedStamp, {{0.5, 0.5}}));
    const QImage stampOne = draw(stroke("s", PresentationOverlayMode::numberedStamp, {{0.5, 0.5}}, 6, 1));
    const QImage stampTwo = draw(stroke("s", PresentationOverlayMode::numberedStamp, {{0.5, 0.5}}, 6, 2));
    // No step and step 1 give identical pictures while step 2 gives a different one, so the number
    // is drawn and a missing step is drawn as 1.
    EXPECT_TRUE(sameImage(stampNone, stampOne));
    EXPECT_FALSE(sameImage(stampOne, stampTwo));
    EXPECT_GT(probe(stampOne, 640 + 12, 360 + 12).a, 200);   // inside the disc of radius 20
    EXPECT_EQ(probe(stampOne, 640 + 22, 360 + 22).a, 0);

    // Nothing for a stroke without points or for the spotlight tool.
    const QImage nothing = draw(stroke("n", PresentationOverlayMode::freehandPen, {}));
    const QImage spotTool = draw(stroke("c", PresentationOverlayMode::cursorSpotlight, {{0.5, 0.5}}));
    QImage clear(W, H, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    EXPECT_TRUE(sameImage(nothing, clear));
    EXPECT_TRUE(sameImage(spotTool, clear));
}

struct LaserCase {
    double age;
    int alpha;
};

TEST(Drawings, FadingLaserLosesOpacityWithAge) {
    const auto now = Clock::now();
    for (const LaserCase& c : {LaserCase{0, 255}, LaserCase{0.825, 128}, LaserCase{1.6, 8}, LaserCase{1.62, 0}}) {
        // The creation time is moved back by the age, so against the fixed now the renderer sees
        // exactly c.age.
        const auto laser = stroke("l", PresentationOverlayMode::fadingLaser, {{0.5, 0.5}}, 8, std::nullopt,
                                  at(now, -c.age));
        const auto image = StudioOverlayRenderer::drawAnnotationsBitmap({laser}, std::nullopt, 1280, 720, now);
        ASSERT_TRUE(image);
        EXPECT_NEAR(probe(*image, 640, 360).a, c.alpha, 2) << c.age;
    }
}

struct ScaleCase {
    int width, height;
    int insideOffset, outsideOffset;
};

// At 2560 wide the factor is 2 and the radius 20, so offset 17 is inside and 23 outside. At 640
// wide the factor 0.5 is raised to 1, leaving the same radius 10 as at 1280.
TEST(Drawings, WidthsScaleWithCanvasesWiderThan1280Only) {
    const auto now = Clock::now();
    // lineWidth 10: a dot of radius 10 * max(W / 1280, 1).
    for (const ScaleCase& c : {ScaleCase{2560, 1440, 17, 23}, ScaleCase{1280, 720, 8, 12}, ScaleCase{640, 360, 8, 12}}) {
        const auto pen = stroke("p", PresentationOverlayMode::freehandPen, {{0.5, 0.5}}, 10);
        const auto image = StudioOverlayRenderer::drawAnnotationsBitmap({pen}, std::nullopt, c.width, c.height, now);
        ASSERT_TRUE(image);
        EXPECT_EQ(probe(*image, c.width / 2 + c.insideOffset, c.height / 2).a, 255) << c.width;
        EXPECT_EQ(probe(*image, c.width / 2 + c.outsideOffset, c.height / 2).a, 0) << c.width;
    }
}

// (0.25, 0.5) maps to (320, 360). Far from the circle the overlay is black at alpha 148, and the
// circle's centre is fully clear. At the radius, a pixel with red above 150 shows the drawn rim.
TEST(Drawings, SpotlightDarkensEverythingButItsCircle) {
    const auto image = StudioOverlayRenderer::drawAnnotationsBitmap({}, StudioPoint{0.25, 0.5}, 1280, 720, Clock::now());
    ASSERT_TRUE(image);
    EXPECT_TRUE(near(probe(*image, 1200, 100), {0, 0, 0, 148})) << probe(*image, 1200, 100);
    EXPECT_EQ(probe(*image, 320, 360).a, 0);   // centre of the circle (radius 108)
    const Probe ring = probe(*image, 320 + 108, 360);
    EXPECT_GT(ring.r, 150) << ring;
    image->save(QString::fromStdString((VeskTest::outputDirectory() / "spotlight.png").string()));
}

TEST(DrawingCache, UnchangedStrokesHitAndEveryVisibleChangeRedraws) {
    const auto t0 = Clock::now();
    StudioOverlayRenderer renderer;
    std::vector<StudioCanvasAnnotation> strokes = {
        stroke("pen", PresentationOverlayMode::freehandPen, {{0.1, 0.1}, {0.2, 0.2}}, 6, std::nullopt, t0),
        stroke("arrow", PresentationOverlayMode::arrowTool, {{0.3, 0.5}, {0.6, 0.5}}, 6, std::nullopt, t0),
    };
    const auto first = renderer.annotationsOverlay(strokes, std::nullopt, {1280, 720}, at(t0, 0.1));
    const auto again = renderer.annotationsOverlay(strokes, std::nullopt, {1280, 720}, at(t0, 0.2));
    ASSERT_TRUE(first && again);
    EXPECT_EQ(first->cacheKey(), again->cacheKey());
    ASSERT_EQ(renderer.cacheKeys().size(), 1u);
    // rfind from position 0 returns 0 only when the key begins with this prefix: the overlay kind,
    // the canvas size, then the pen's id and its 2 points.
    EXPECT_EQ(renderer.cacheKeys().front().rfind("anno|1280x720|pen:2:", 0), 0u);

    strokes[0].points.push_back({0.3, 0.25});   // one more pen point
    const auto longer = renderer.annotationsOverlay(strokes, std::nullopt, {1280, 720}, t0);
    ASSERT_TRUE(longer);
    EXPECT_NE(longer->cacheKey(), first->cacheKey());

    // The arrow's end point moves in place (the point count stays 2): the picture
    // must follow it, not keep the cached arrow.
    strokes[1].points.back() = {0.6, 0.8};
    const auto dragged = renderer.annotationsOverlay(strokes, std::nullopt, {1280, 720}, t0);
    ASSERT_TRUE(dragged);
    // (0.45, 0.65) is the midpoint of the new segment from (0.3, 0.5) to (0.6, 0.8) and must be
    // drawn. (0.45, 0.5) lies on the old segment and must now be clear.
    EXPECT_GT(probe(*dragged, static_cast<int>(0.45 * 1280), static_cast<int>(0.65 * 720)).a, 200);
    EXPECT_EQ(probe(*dragged, static_cast<int>(0.45 * 1280), 360).a, 0);

    // Recolouring in place redraws too.
    strokes[1].colorHex = 0x00FF00;
    const auto recoloured = renderer.annotationsOverlay(strokes, std::nullopt, {1280, 720}, t0);
    ASSERT_TRUE(recoloured);
    const Probe p = probe(*recoloured, static_cast<int>(0.45 * 1280), static_cast<int>(0.65 * 720));
    EXPECT_GT(p.g, 200) << p;
    EXPECT_LT(p.r, 40) << p;
}

// Laser strokes fade with age and the spotlight follows its point, so each call draws again: the
// later laser is fainter, no cache key is stored and hitRate() stays 1.0.
TEST(DrawingCache, LaserAndSpotlightAreDrawnFreshEveryTime) {
    const auto t0 = Clock::now();
    StudioOverlayRenderer renderer;
    const std::vector<StudioCanvasAnnotation> laser = {
        stroke("l", PresentationOverlayMode::fadingLaser, {{0.5, 0.5}}, 8, std::nullopt, t0)};
    const auto early = renderer.annotationsOverlay(laser, std::nullopt, {1280, 720}, at(t0, 0.1));
    const auto late = renderer.annotationsOverlay(laser, std::nullopt, {1280, 720}, at(t0, 1.0));
    ASSERT_TRUE(early && late);
    EXPECT_GT(probe(*early, 640, 360).a, probe(*late, 640, 360).a);
    EXPECT_TRUE(renderer.annotationsOverlay({}, StudioPoint{0.5, 0.5}, {1280, 720}, t0));
    EXPECT_TRUE(renderer.cacheKeys().empty());
    EXPECT_DOUBLE_EQ(renderer.hitRate(), 1.0);
}

} // namespace
