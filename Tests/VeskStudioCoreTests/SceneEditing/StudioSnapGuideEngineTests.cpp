/*
 * Checks how StudioSnapGuideEngine::snapMovedRect moves a dragged layer rectangle onto the canvas
 * centre 0.5, the 0.03 safe margins or the canvas edges, and which guide it reports on each axis.
 * One table of origin and size cases drives both axes, which shows that each axis snaps on its
 * own. Further tests cover clamping onto the canvas, the published constants and a zero threshold.
 */
#include "StudioSnapGuideEngine.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// One row per axis case: the moving origin and size, the origin expected after snapping, and the
// guide position, or none when nothing snaps. For example, "near the centre" has 0.36 + 0.3/2 =
// 0.51, which is 0.01 from 0.5, so the origin moves to 0.35.
struct AxisCase {
    const char* why;
    double origin, size;
    double wantOrigin;
    std::optional<double> wantGuide;
};

// With the stage's threshold 0.018 (edge reach 0.0126).
const AxisCase axisCases[] = {
    {"centre exactly", 0.2, 0.6, 0.2, 0.5},
    {"near the centre", 0.36, 0.3, 0.35, 0.5},
    {"leading margin", 0.045, 0.3, 0.03, 0.03},
    {"margin wins over edge", 0.0125, 0.3, 0.03, 0.03},
    {"edge when margin too far", 0.01, 0.3, 0, 0.0},
    {"trailing margin", 0.66, 0.3, 0.67, 0.97},
    {"trailing edge", 0.69, 0.3, 0.7, 1.0},
    {"clamped first, then edge", -0.1, 0.3, 0, 0.0},
    {"nothing close", 0.4, 0.3, 0.4, std::nullopt},
    {"margin just inside the threshold", 0.0479, 0.3, 0.03, 0.03},
    {"just past the threshold", 0.0481, 0.2, 0.0481, std::nullopt},
    {"tiny size widened before testing", 0.47, 0.02, 0.47, 0.5},
};

TEST(StudioSnapGuideEngine, HorizontalAxis) {
    for (const auto& c : axisCases) {
        SCOPED_TRACE(c.why);
        // y 0.4 with height 0.3 stays clear of every vertical target, so only x can move. The
        // threshold passed here equals the default.
        auto r = StudioSnapGuideEngine::snapMovedRect(NormalizedLayerRect(c.origin, 0.4, c.size, 0.3), 0.018);
        EXPECT_NEAR(r.snappedRect().x, c.wantOrigin, 1e-12);
        EXPECT_EQ(r.verticalGuideX(), c.wantGuide);
        // Width is widened to at least 0.06 before testing. For "tiny size", 0.02 becomes 0.06,
        // which puts the centre at 0.47 + 0.03 = 0.5. Width 0.02 would give 0.48, which is 0.02
        // away and past the threshold.
        EXPECT_DOUBLE_EQ(r.snappedRect().width, std::max(c.size, 0.06));
        // y 0.4, h 0.3: centre 0.55 is 0.05 away, no vertical test holds.
        EXPECT_DOUBLE_EQ(r.snappedRect().y, 0.4);
        EXPECT_FALSE(r.horizontalGuideY().has_value());
    }
}

TEST(StudioSnapGuideEngine, VerticalAxisUsesTheSameTestsIndependently) {
    for (const auto& c : axisCases) {
        SCOPED_TRACE(c.why);
        // The roles are swapped: the table drives y, while x 0.045 with width 0.3 always lands on
        // the 0.03 margin, 0.015 away, under the default threshold.
        auto r = StudioSnapGuideEngine::snapMovedRect(NormalizedLayerRect(0.045, c.origin, 0.3, c.size));
        EXPECT_NEAR(r.snappedRect().y, c.wantOrigin, 1e-12);
        EXPECT_EQ(r.horizontalGuideY(), c.wantGuide);
        EXPECT_DOUBLE_EQ(r.snappedRect().x, 0.03);
        EXPECT_EQ(r.verticalGuideX(), 0.03);
    }
}

TEST(StudioSnapGuideEngine, ResultStaysOnTheCanvas) {
    // A full-width layer can only sit at x 0; it reports the centre guide.
    auto full = StudioSnapGuideEngine::snapMovedRect(NormalizedLayerRect(0.3, 0.9, 1.4, 0.5));
    EXPECT_EQ(full.snappedRect(), NormalizedLayerRect(0, 0.5, 1, 0.5));
    EXPECT_EQ(full.verticalGuideX(), 0.5);
    // Origins far off either side must still end with the rect inside [0, 1] on both axes, with
    // 1e-12 allowed for rounding at the far side.
    for (double x : {-2.0, -0.01, 0.0, 0.33, 0.5, 0.99, 3.0}) {
        auto r = StudioSnapGuideEngine::snapMovedRect(NormalizedLayerRect(x, x, 0.25, 0.4));
        EXPECT_GE(r.snappedRect().x, 0) << x;
        EXPECT_LE(r.snappedRect().x + r.snappedRect().width, 1 + 1e-12) << x;
        EXPECT_GE(r.snappedRect().y, 0) << x;
        EXPECT_LE(r.snappedRect().y + r.snappedRect().height, 1 + 1e-12) << x;
    }
    EXPECT_DOUBLE_EQ(StudioSnapGuideEngine::defaultThreshold, 0.018);
    EXPECT_DOUBLE_EQ(StudioSnapGuideEngine::safeMargin, 0.03);
}

// With threshold 0 only a distance of exactly zero snaps, so 0.031 stays where it is and no guide
// is reported.
TEST(StudioSnapGuideEngine, ZeroThresholdSnapsOnlyExactHits) {
    auto exact = StudioSnapGuideEngine::snapMovedRect(NormalizedLayerRect(0.03, 0.2, 0.3, 0.3), 0);
    EXPECT_EQ(exact.verticalGuideX(), 0.03);
    auto near = StudioSnapGuideEngine::snapMovedRect(NormalizedLayerRect(0.031, 0.2, 0.3, 0.3), 0);
    EXPECT_FALSE(near.verticalGuideX().has_value());
    EXPECT_DOUBLE_EQ(near.snappedRect().x, 0.031);
}

} // namespace
