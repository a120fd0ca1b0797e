/*
 * Checks the static overlay pictures StudioOverlayRenderer draws: gradient backdrops, camera masks
 * and borders, and cards such as lower thirds, timers and the keystroke HUD. It also checks the
 * static helpers that format timer, telemetry and keystroke text. Pixels are read as premultiplied
 * bytes and compared, within a tolerance, with premultiplied expectations built from straight
 * colours. Comparing QImage cache keys shows when the renderer hands back the same image instead
 * of drawing anew.
 */
#include "OverlayTestSupport.h"
#include "StudioOverlayRenderer.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(OverlayBackdrop, RunsFromTheStartColourTopLeftToTheEndColourBottomRightAndIsPlaced) {
    StudioOverlayRenderer renderer;
    const auto at0 = renderer.gradientBackdrop(StudioBackdropTheme::deepViolet, {0, 0, 400, 200});
    ASSERT_FALSE(at0.image.isNull());
    EXPECT_EQ(at0.extent, (StudioRect{0, 0, 400, 200}));
    // For deepViolet the corners are (0.27, 0.16, 0.49) and (0.09, 0.06, 0.19), so the middle
    // expects (0.18, 0.11, 0.34), each byte within 3.
    EXPECT_TRUE(near(probe(at0.image, 0, 0), premultiplied(0.27, 0.16, 0.49, 1), 3)) << probe(at0.image, 0, 0);
    EXPECT_TRUE(near(probe(at0.image, 399, 199), premultiplied(0.09, 0.06, 0.19, 1), 3)) << probe(at0.image, 399, 199);
    // The middle is half-way between the two colours.
    EXPECT_TRUE(near(probe(at0.image, 200, 100), premultiplied(0.18, 0.11, 0.34, 1), 3)) << probe(at0.image, 200, 100);

    const auto moved = renderer.gradientBackdrop(StudioBackdropTheme::deepViolet, {100, 50, 400, 200});
    EXPECT_EQ(moved.extent, (StudioRect{100, 50, 400, 200}));
    // Moving the rectangle changes only the extent; the image is the very same QImage, so position
    // plays no part in what is drawn.
    EXPECT_EQ(moved.image.cacheKey(), at0.image.cacheKey());
}

struct ShapeCase {
    const char* what;
    CameraMaskShape shape;
    double radius;
    int width, height;
    std::vector<std::pair<QPoint, bool>> inside;   // probe -> opaque?
};

// The radius-80 rectangle is only 100 tall, so its corners leave round ends: (10, 10) is clear
// while the middles of the top and left edges are opaque. In the 100x100 circle, (8, 8) is about
// 59 px from the centre, beyond radius 50. The hexagon's left side lies between x = 10 (clear) and
// x = 22 (opaque).
TEST(OverlayMasks, ShapesCoverWhatTheyShould) {
    const std::vector<ShapeCase> cases = {
        {"rounded rect with a radius past half the short side is a capsule", CameraMaskShape::roundedRect, 80, 200, 100,
         {{{10, 10}, false}, {{100, 2}, true}, {{2, 50}, true}}},
        {"rounded rect with a small radius keeps square-ish corners", CameraMaskShape::roundedRect, 20, 200, 100,
         {{{10, 10}, true}, {{1, 1}, false}}},
        {"full frame with radius 0 is the whole rectangle", CameraMaskShape::fullFrame, 0, 60, 40,
         {{{0, 0}, true}, {{59, 39}, true}}},
        {"circle", CameraMaskShape::circle, 0, 100, 100, {{{50, 50}, true}, {{8, 8}, false}, {{50, 2}, true}}},
        {"hexagon: pointy top, vertical sides", CameraMaskShape::hexagon, 0, 200, 200,
         {{{100, 100}, true}, {{100, 12}, true}, {{10, 100}, false}, {{22, 100}, true}, {{20, 20}, false}}},
    };
    for (const auto& c : cases) {
        StudioOverlayRenderer renderer;
        const auto mask = renderer.shapeMask({double(c.width), double(c.height)}, c.shape, c.radius);
        ASSERT_TRUE(mask) << c.what;
        ASSERT_EQ(mask->size(), QSize(c.width, c.height)) << c.what;
        for (const auto& [pt, opaque] : c.inside) {
            const Probe p = probe(*mask, pt.x(), pt.y());
            if (opaque)
                EXPECT_TRUE(near(p, {255, 255, 255, 255}, 8)) << c.what << " at " << pt.x() << "," << pt.y() << " " << p;
            else
                EXPECT_EQ(p.a, 0) << c.what << " at " << pt.x() << "," << pt.y();
        }
    }
}

// Radii 0 and 90 give identical masks, yet corner pixel (3, 3) is clear, so the pill keeps its own
// rounding whatever radius is passed.
TEST(OverlayMasks, PortraitPillIgnoresTheRadius) {
    StudioOverlayRenderer renderer;
    const auto a = renderer.shapeMask({120, 240}, CameraMaskShape::portraitPill, 0);
    const auto b = renderer.shapeMask({120, 240}, CameraMaskShape::portraitPill, 90);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(sameImage(*a, *b));
    EXPECT_EQ(probe(*a, 3, 3).a, 0);
}

TEST(OverlayBorders, StrokeStaysInsideInTheColourAtNinetySixPercent) {
    StudioOverlayRenderer renderer;
    const auto border = renderer.borderOverlay({100, 100}, CameraMaskShape::fullFrame, 0, 4, 0xFF0000);
    ASSERT_TRUE(border);
    // d = 3: the 4-pixel stroke is centred on x = 3, covering 1...5.
    EXPECT_TRUE(near(probe(*border, 3, 50), premultiplied(1, 0, 0, 0.96))) << probe(*border, 3, 50);
    // Column 0 lies outside the stroke and the centre column stays clear, so the border is never
    // filled; at x = 96 the stroke's middle mirrors x = 3 as 100 - 1 - 3.
    EXPECT_EQ(probe(*border, 0, 50).a, 0);
    EXPECT_EQ(probe(*border, 50, 50).a, 0);
    EXPECT_TRUE(near(probe(*border, 96, 50), premultiplied(1, 0, 0, 0.96))) << probe(*border, 96, 50);
    // A border too wide for its size draws nothing rather than failing.
    const auto tooWide = renderer.borderOverlay({10, 10}, CameraMaskShape::circle, 0, 30, 0xFF0000);
    ASSERT_TRUE(tooWide);
    EXPECT_EQ(probe(*tooWide, 5, 5).a, 0);
}

TEST(OverlayCards, PlaceholderCardFillOutlineAndCircle) {
    StudioOverlayRenderer renderer;
    const auto card = renderer.placeholderCard("Display", "Screen", 0x00FF00, {0, 0, 400, 200}, false);
    ASSERT_TRUE(card);
    // The card fill is (0.08, 0.07, 0.14) at alpha 0.88. The probe at x = 2 checks that the green
    // accent dominates the outline.
    EXPECT_TRUE(near(probe(card->image, 30, 20), premultiplied(0.08, 0.07, 0.14, 0.88))) << probe(card->image, 30, 20);
    const Probe edge = probe(card->image, 2, 100);   // outline: accent at 0.72 over the fill
    EXPECT_GT(edge.g, 150);
    EXPECT_LT(edge.r, 40);

    const auto circle = renderer.placeholderCard("Cam", "", 0x00FF00, {0, 0, 400, 200}, true);
    ASSERT_TRUE(circle);
    EXPECT_EQ(probe(circle->image, 60, 100).a, 0);    // outside the centred 200 x 200 circle
    // (110, 10) lies inside the circle's bounding square but about 127 px from its centre (200,
    // 100), beyond radius 100.
    EXPECT_EQ(probe(circle->image, 110, 10).a, 0);
    EXPECT_GT(probe(circle->image, 200, 30).a, 200);
}

TEST(OverlayCards, CameraPlaceholderIsOneImagePerAccent) {
    StudioOverlayRenderer renderer;
    const auto a = renderer.cameraPlaceholderBackdrop(0xFF647C);
    const auto b = renderer.cameraPlaceholderBackdrop(0xFF647C);
    const auto other = renderer.cameraPlaceholderBackdrop(0x5CC4FF);
    ASSERT_TRUE(a && b && other);
    EXPECT_EQ(a->size(), QSize(640, 640));
    // Equal accents return the very same 640x640 QImage, while a different accent gives a
    // different picture.
    EXPECT_EQ(a->cacheKey(), b->cacheKey());
    EXPECT_FALSE(sameImage(*a, *other));
    EXPECT_TRUE(near(probe(*a, 0, 0), premultiplied(0.08, 0.06, 0.15, 1))) << probe(*a, 0, 0);
    // Inside the head ellipse: the accent tints the backdrop.
    const Probe head = probe(*a, 320, 230);
    EXPECT_GT(head.r, 80) << head;
    EXPECT_EQ(head.a, 255);
    a->save(QString::fromStdString((VeskTest::outputDirectory() / "camera-placeholder.png").string()));
}

TEST(OverlayCards, LowerThirdDrawsItsAccentBarAndName) {
    StudioOverlayRenderer renderer;
    const auto lt = renderer.lowerThird("Ada Lovelace", "Analytical Engine", 0x3EE6A8, {0, 0, 560, 100});
    ASSERT_TRUE(lt);
    // x = 15 must be exactly accent 0x3EE6A8 at full opacity, and (520, 90) must be the card's
    // fill at alpha 0.88. The name row y = 40 must then hold more than five near-white pixels
    // between x = 35 and 300.
    EXPECT_TRUE(near(probe(lt->image, 15, 50), premultiplied(0x3E / 255.0, 0xE6 / 255.0, 0xA8 / 255.0, 1)))
        << probe(lt->image, 15, 50);
    EXPECT_TRUE(near(probe(lt->image, 520, 90), premultiplied(0.07, 0.06, 0.13, 0.88))) << probe(lt->image, 520, 90);
    // The name is white text somewhere in its row.
    int white = 0;
    for (int x = 35; x < 300; ++x) {
        const Probe p = probe(lt->image, x, 40);
        if (p.r > 200 && p.g > 200 && p.b > 200) ++white;
    }
    EXPECT_GT(white, 5);
    lt->image.save(QString::fromStdString((VeskTest::outputDirectory() / "lower-third.png").string()));
}

TEST(OverlayCards, TextBannerHeadlineStaysPutWithoutASubtitle) {
    StudioOverlayRenderer renderer;
    const auto with = renderer.textBanner("Chapter 2", "Vectors", 0x5CC4FF, {0, 0, 600, 120});
    const auto without = renderer.textBanner("Chapter 2", "", 0x5CC4FF, {0, 0, 600, 120});
    ASSERT_TRUE(with && without);
    EXPECT_FALSE(sameImage(with->image, without->image));
    // The top 60 rows match with and without a subtitle, so the headline is not moved when the
    // subtitle is empty.
    EXPECT_TRUE(sameImage(with->image.copy(0, 0, 600, 60), without->image.copy(0, 0, 600, 60)));
}

TEST(OverlayCards, TimerUpperCasesItsLabelOnlyWhenDrawing) {
    StudioOverlayRenderer renderer;
    const auto lower = renderer.timerCard("break", 59, 0xFFB84D, {0, 0, 480, 220});
    const auto upper = renderer.timerCard("BREAK", 59, 0xFFB84D, {0, 0, 480, 220});
    const auto later = renderer.timerCard("break", 58, 0xFFB84D, {0, 0, 480, 220});
    ASSERT_TRUE(lower && upper && later);
    // Three calls leave three cache keys, yet "break" and "BREAK" draw the same picture. The label
    // is upper-cased only while drawing, so keys keep the text as given, and a different time
    // draws differently.
    EXPECT_EQ(renderer.cacheKeys().size(), 3u);
    EXPECT_TRUE(sameImage(lower->image, upper->image));
    EXPECT_FALSE(sameImage(lower->image, later->image));
    lower->image.save(QString::fromStdString((VeskTest::outputDirectory() / "timer.png").string()));
}

TEST(OverlayCards, KeystrokeHUDWithoutChordsIsAnEmptyCard) {
    StudioOverlayRenderer renderer;
    const auto empty = renderer.keystrokeHUD({}, 0xFF647C, {0, 0, 400, 80});
    ASSERT_TRUE(empty);
    // With no chords the centre shows only the bare card fill, (0.06, 0.07, 0.14) at alpha 0.88.
    EXPECT_TRUE(near(probe(empty->image, 200, 40), premultiplied(0.06, 0.07, 0.14, 0.88))) << probe(empty->image, 200, 40);
    const auto withKeys = renderer.keystrokeHUD({"Ctrl+S"}, 0xFF647C, {0, 0, 400, 80});
    ASSERT_TRUE(withKeys);
    EXPECT_FALSE(sameImage(empty->image, withKeys->image));
}

struct TimerCase {
    std::int64_t seconds;
    const char* text;
};

// Negative times show 00:00, and minutes are not wrapped into hours. 3725 s is 62 * 60 + 5, hence
// "62:05", and 6000 s reads "100:00".
TEST(OverlayTexts, TimerText) {
    for (const TimerCase& c : {TimerCase{-5, "00:00"}, TimerCase{0, "00:00"}, TimerCase{59, "00:59"},
                               TimerCase{3725, "62:05"}, TimerCase{6000, "100:00"}})
        EXPECT_EQ(StudioOverlayRenderer::timerText(c.seconds), c.text) << c.seconds;
}

struct HUDCase {
    double fps, ms, cpu, ram;
    std::optional<double> temp;
    std::int64_t dropped;
    double clip;
    const char* line1;
    const char* line2;
};

TEST(OverlayTexts, TelemetryLines) {
    const std::vector<HUDCase> cases = {
        {59.5, 16.66, 23.4, 61.5, std::nullopt, 3, 29.6, "\u25CF LIVE HUD  60 FPS  \u00B7  CPU 23%  \u00B7  RAM 62%",
         "CPU 16.7ms  \u00B7  DROP 3  \u00B7  CLIP 30s"},
        {30, 4, 0, 100, 61.6, 0, 0,
         "\u25CF LIVE HUD  30 FPS  \u00B7  CPU 0%  \u00B7  RAM 100% \u00B7 62\u00B0C",
         "CPU 4.0ms  \u00B7  DROP 0  \u00B7  CLIP 0s"},
    };
    for (const auto& c : cases) {
        const StudioHealthMetrics m(c.fps, c.ms, 1, c.dropped, c.cpu, c.ram, c.temp, 6000, c.clip, 10, false, false);
        const auto [l1, l2] = StudioOverlayRenderer::telemetryLines(m);
        EXPECT_EQ(l1, c.line1);
        EXPECT_EQ(l2, c.line2);
    }
}

TEST(OverlayTexts, KeystrokeTextKeepsTheLastFourOldestFirst) {
    // Six chords keep only the last four, oldest first, separated by three spaces; no chords give
    // an empty string.
    EXPECT_EQ(StudioOverlayRenderer::keystrokeText({"1", "2", "3", "4", "5", "6"}), "3   4   5   6");
    EXPECT_EQ(StudioOverlayRenderer::keystrokeText({"Ctrl+C", "Ctrl+V"}), "Ctrl+C   Ctrl+V");
    EXPECT_EQ(StudioOverlayRenderer::keystrokeText({}), "");
}

} // namespace
