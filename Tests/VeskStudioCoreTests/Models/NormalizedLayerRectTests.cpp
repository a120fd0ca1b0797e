/*
 * Checks NormalizedLayerRect, a rectangle given in fractions of the canvas. Its constructor floors
 * only the size. clampedToCanvas fits any rectangle fully onto the unit canvas, even one holding
 * NaN or infinity. toTopLeftRect scales to pixels without clamping. The JSON codec writes only
 * finite numbers with sorted keys and reads back exactly what it finds; each table case is traced
 * so a failure names its input.
 */
#include "NormalizedLayerRect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

void expectRect(const NormalizedLayerRect& r, double x, double y, double w, double h) {
    EXPECT_DOUBLE_EQ(r.x, x);
    EXPECT_DOUBLE_EQ(r.y, y);
    EXPECT_DOUBLE_EQ(r.width, w);
    EXPECT_DOUBLE_EQ(r.height, h);
}

// The constructor floor is 0.05 and touches only width and height; a NaN size also becomes 0.05,
// while out-of-range origins such as -3 and 9 pass through unchanged.
TEST(NormalizedLayerRect, ConstructorRaisesOnlyTheSizeToItsMinimum) {
    NormalizedLayerRect r(0.5, 0.5, 0.01, 2);
    expectRect(r, 0.5, 0.5, 0.05, 2);
    NormalizedLayerRect negative(-3, 9, -1, 0.05);
    expectRect(negative, -3, 9, 0.05, 0.05);
    NormalizedLayerRect nan(0, 0, std::nan(""), 0.5);
    EXPECT_DOUBLE_EQ(nan.width, 0.05);

    r.width = 0.01;   // assignment is unbounded
    EXPECT_DOUBLE_EQ(r.width, 0.01);
}

struct ClampCase {
    double in[4];
    double out[4];
};

TEST(NormalizedLayerRect, ClampedToCanvas) {
    // From the expected rows, clamping raises each side to at least 0.06 and caps it at 1, then
    // moves the origin so the rectangle ends by 1: x 0.97 with width 0.1 becomes 1 - 0.1 = 0.9,
    // and a height of 1 forces y to 0.
    const ClampCase cases[] = {
        {{0.9, -0.2, 0.3, 1.5}, {0.7, 0, 0.3, 1}},
        {{-0.5, 0.5, 2, 0.2}, {0, 0.5, 1, 0.2}},
        {{0.2, 0.2, 0.05, 0.05}, {0.2, 0.2, 0.06, 0.06}},
        {{0.2, 0.2, 0.06, 1}, {0.2, 0, 0.06, 1}},
        {{0.5, 0.5, 1, 0.3}, {0, 0.5, 1, 0.3}},
        {{0.97, 0.99, 0.1, 0.1}, {0.9, 0.9, 0.1, 0.1}},
        {{0.1, 0.1, 0.4, 0.4}, {0.1, 0.1, 0.4, 0.4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in[0] << "," << c.in[1] << "," << c.in[2] << "," << c.in[3]);
        NormalizedLayerRect r(c.in[0], c.in[1], c.in[2], c.in[3]);
        auto clamped = r.clampedToCanvas();
        expectRect(clamped, c.out[0], c.out[1], c.out[2], c.out[3]);
    }
}

TEST(NormalizedLayerRect, ClampingKeepsBrokenNumbersOnTheCanvas) {
    NormalizedLayerRect r(0, 0, 0.5, 0.5);
    r.x = std::nan("");
    r.y = std::numeric_limits<double>::infinity();
    r.width = std::nan("");
    r.height = -std::numeric_limits<double>::infinity();
    auto c = r.clampedToCanvas();
    // NaN x becomes 0, both broken sizes fall to the 0.06 minimum, and infinite y is pulled back
    // to 1 - 0.06 = 0.94.
    expectRect(c, 0, 0.94, 0.06, 0.06);
}

TEST(NormalizedLayerRect, PixelConversions) {
    const StudioSize canvas{1920, 1080};
    auto tl = NormalizedLayerRect::lowerThirdBar.toTopLeftRect(canvas);
    // lowerThirdBar is (0.04, 0.82, 0.44, 0.12), so on 1920×1080 it gives 0.04×1920 = 76.8 and
    // 0.82×1080 = 885.6, with a size of 844.8 by 129.6.
    EXPECT_NEAR(tl.x, 76.8, 1e-9);
    EXPECT_NEAR(tl.y, 885.6, 1e-9);
    EXPECT_NEAR(tl.width, 844.8, 1e-9);
    EXPECT_NEAR(tl.height, 129.6, 1e-9);

    // A rectangle past the canvas converts past it too: nothing clamps here.
    NormalizedLayerRect past(0.9, 0.9, 0.3, 0.3);
    auto p = past.toTopLeftRect({100, 100});
    EXPECT_NEAR(p.x + p.width, 120, 1e-9);
    EXPECT_NEAR(p.y + p.height, 120, 1e-9);
}

TEST(NormalizedLayerRect, Presets) {
    struct Row {
        const NormalizedLayerRect* preset;
        double x, y, w, h;
    };
    const Row rows[] = {
        {&NormalizedLayerRect::fullCanvas, 0, 0, 1, 1},
        {&NormalizedLayerRect::paddedStage, 0.03, 0.04, 0.94, 0.92},
        {&NormalizedLayerRect::bottomRightBubble, 0.75, 0.6, 0.22, 0.35},
        {&NormalizedLayerRect::bottomLeftBubble, 0.03, 0.6, 0.22, 0.35},
        {&NormalizedLayerRect::topRightFacecam, 0.74, 0.04, 0.23, 0.27},
        {&NormalizedLayerRect::bottomRightFacecam, 0.74, 0.68, 0.23, 0.28},
        {&NormalizedLayerRect::lowerThirdBar, 0.04, 0.82, 0.44, 0.12},
        {&NormalizedLayerRect::topLeftHUD, 0.025, 0.03, 0.28, 0.11},
        {&NormalizedLayerRect::topBanner, 0.04, 0.035, 0.56, 0.095},
        {&NormalizedLayerRect::centerTimer, 0.27, 0.34, 0.46, 0.3},
        {&NormalizedLayerRect::keystrokeBar, 0.04, 0.86, 0.32, 0.09},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(*r.preset, NormalizedLayerRect(r.x, r.y, r.w, r.h));
    }
    // Preset equality is exact: a height of 0.999 is not the full canvas.
    EXPECT_NE(NormalizedLayerRect::fullCanvas, NormalizedLayerRect(0, 0, 1, 0.999));
}

TEST(NormalizedLayerRect, JSONStoresValuesAsReadAndRequiresEveryKey) {
    // fromJSON bypasses the constructor's size floor, so a zero width and height survive decoding.
    auto zero = NormalizedLayerRect::fromJSON(VeskJSON::parse(R"({"x":0,"y":0,"width":0,"height":0})"));
    expectRect(zero, 0, 0, 0, 0);

    auto r = NormalizedLayerRect(0.04, 0.82, 0.44, 0.12);
    EXPECT_EQ(NormalizedLayerRect::fromJSON(VeskJSON::parse(VeskJSON::dump(r.toJSON()))), r);
    // The encoded form lists its keys in sorted order, not in declaration order.
    EXPECT_EQ(VeskJSON::dump(r.toJSON()), R"({"height":0.12,"width":0.44,"x":0.04,"y":0.82})");

    const char* bad[] = {
        R"({"x":0,"y":0,"width":0.5})",
        R"({"x":0,"y":0,"width":0.5,"height":"0.5"})",
        R"({"x":0,"y":null,"width":0.5,"height":0.5})",
        R"([0,0,1,1])",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(NormalizedLayerRect::fromJSON(VeskJSON::parse(text)), VeskJSONError);
    }
}

TEST(NormalizedLayerRect, RefusesToWriteNonFiniteNumbers) {
    NormalizedLayerRect r(0, 0, 1, 1);
    r.x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(r.toJSON(), VeskJSONError);
}

} // namespace
