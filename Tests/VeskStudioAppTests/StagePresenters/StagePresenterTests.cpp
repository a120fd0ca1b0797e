// The stage's and the inspector's arithmetic and texts, as tables: canvas fit, move with
// snapping, corner resize, the size label, the quick bar's place, hit testing, menu
// rows and the inspector's read-outs.
#include "ChapterMarkerEngine.h"
#include "StudioDisplayText.h"
#include "StudioStagePresenter.h"
#include "StudioStageText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace StudioStagePresenter;

namespace {

// A quiet NaN feeds the non-finite rows: canvasFit expects the 320 x 180 fallback for it, and the
// text helpers expect a "—" in place of a number.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Compares all four fields within 1e-9 rather than exactly, because table values such as 0.25 * 16
// / 9 carry rounding. The `what` string is attached to each failure so a broken row names itself.
void expectRect(const NormalizedLayerRect& r, double x, double y, double w, double h, const std::string& what) {
    EXPECT_NEAR(r.x, x, 1e-9) << what;
    EXPECT_NEAR(r.y, y, 1e-9) << what;
    EXPECT_NEAR(r.width, w, 1e-9) << what;
    EXPECT_NEAR(r.height, h, 1e-9) << what;
}

// Worked row: a 1012 x 600 area minus 6 points on each side leaves 1000 x 588. At 16:9 the full
// width gives 562.5 high, which fits, so the fit is width-limited.
TEST(StageCanvasFit, FitsTheAspectInsideSixPointsOfMarginOrFallsBackForTinyAreas) {
    struct Case {
        QSizeF area;
        CanvasResolutionPreset resolution;
        QSizeF expected;
    };
    // 488 points of height at this ratio give about 867.56 points of width, the expected width in
    // the height-limited rows.
    const double a = 16.0 / 9.0;
    // The vertical preset is written as 0.5625 wide per unit of height, so 488 high gives 274.5
    // wide. The fallback rows expect 320 x 180 even for the vertical preset, so that fallback
    // keeps the landscape shape.
    const Case cases[] = {
        {{1012, 600}, CanvasResolutionPreset::fullHD1080, {1000, 562.5}},
        {{1212, 500}, CanvasResolutionPreset::fullHD1080, {a * 488, 488}},
        {{1212, 500}, CanvasResolutionPreset::verticalShorts1080, {488 * 0.5625, 488}},
        {{412, 900}, CanvasResolutionPreset::hd720, {400, 225}},
        {{10, 600}, CanvasResolutionPreset::fullHD1080, {320, 180}},
        {{600, 10}, CanvasResolutionPreset::verticalShorts1080, {320, 180}},
        {{10.5, 10.5}, CanvasResolutionPreset::fullHD1080, {0, 0}},   // less than the margins: empty, never negative
        {{nan, 600}, CanvasResolutionPreset::fullHD1080, {320, 180}},
    };
    // The resolution passes through aspectRatio first, so canvasFit itself only ever sees a ratio.
    for (const Case& c : cases) {
        const QSizeF fit = canvasFit(c.area, aspectRatio(c.resolution));
        EXPECT_NEAR(fit.width(), c.expected.width(), 1e-9) << c.area.width() << "x" << c.area.height();
        EXPECT_NEAR(fit.height(), c.expected.height(), 1e-9) << c.area.width() << "x" << c.area.height();
    }
}

// Boxes are the normalized rect times the canvas size: 0.25 * 1000 = 250 and 0.5 * 562.5 = 281.25.
// In the second row, 10 x 5 points are raised to 16 x 16 while the origin stays at (100, 50).
// Handles are 13 points square and reach 5 points outside the corner and 8 points inside it. For
// example, the top-right handle starts at 300 - 8 = 292.
TEST(StageLayerBox, IsAtLeastSixteenPointsAndGrowsFromTheOrigin) {
    EXPECT_EQ(layerBox({0.25, 0.5, 0.5, 0.25}, {1000, 562.5}), QRectF(250, 281.25, 500, 140.625));
    EXPECT_EQ(layerBox({0.5, 0.5, 0.05, 0.05}, {200, 100}), QRectF(100, 50, 16, 16));
    const QRectF box(100, 100, 200, 100);
    EXPECT_EQ(handleRect(box, ResizeCorner::topLeft), QRectF(95, 95, 13, 13));
    EXPECT_EQ(handleRect(box, ResizeCorner::topRight), QRectF(292, 95, 13, 13));
    EXPECT_EQ(handleRect(box, ResizeCorner::bottomLeft), QRectF(95, 192, 13, 13));
    EXPECT_EQ(handleRect(box, ResizeCorner::bottomRight), QRectF(292, 192, 13, 13));
}

// Translations are divided by the canvas size (x / 1000, y / 500). In the first row, 0.1 + 0.291 =
// 0.391 puts the centre at 0.491. That is within 0.018 of 0.5, so x snaps to 0.4 and the vertical
// guide sits at 0.5.
TEST(StageMove, SnapsToCentreMarginsAndEdgesAndStaysOnTheCanvas) {
    struct Case {
        const char* what;
        NormalizedLayerRect start;
        QPointF translation;   // points on a 1000 x 500 canvas
        NormalizedLayerRect expected;
        // A nullopt guide means the row expects no guide line to be drawn on that axis.
        std::optional<double> guideX;
        std::optional<double> guideY;
    };
    const Case cases[] = {
        {"centre of a 0.2-wide layer within 0.018 of 0.5", {0.1, 0.1, 0.2, 0.2}, {291, 0}, {0.4, 0.1, 0.2, 0.2}, 0.5, std::nullopt},
        {"leading margin", {0.2, 0.2, 0.2, 0.2}, {-160, 0}, {0.03, 0.2, 0.2, 0.2}, 0.03, std::nullopt},
        {"trailing margin", {0.2, 0.2, 0.2, 0.2}, {565, 0}, {0.77, 0.2, 0.2, 0.2}, 0.97, std::nullopt},
        {"past the right edge: clamped, then on the edge", {0.5, 0.2, 0.3, 0.2}, {900, 0}, {0.7, 0.2, 0.3, 0.2}, 1.0, std::nullopt},
        {"past the top: clamped to 0", {0.2, 0.2, 0.2, 0.2}, {0, -400}, {0.2, 0, 0.2, 0.2}, std::nullopt, 0.0},
        {"vertical centre", {0.1, 0.1, 0.25, 0.3}, {0, 126}, {0.1, 0.35, 0.25, 0.3}, std::nullopt, 0.5},
        {"nothing near: no guide", {0.1, 0.1, 0.2, 0.2}, {100, 50}, {0.2, 0.2, 0.2, 0.2}, std::nullopt, std::nullopt},
        {"a tiny layer moves at its 0.06 floor", {0.3, 0.3, 0.01, 0.01}, {50, 0}, {0.35, 0.3, 0.06, 0.06}, std::nullopt, std::nullopt},
    };
    // Trailing row: 0.2 + 0.565 = 0.765 puts the right edge at 0.965, which snaps to the 0.97
    // margin, giving x 0.77. The past-the-right-edge row reaches 1.4, is clamped to 1 - 0.3 = 0.7,
    // and then reports the 1.0 edge as its guide.
    for (const Case& c : cases) {
        // One call returns both the snapped rect and the guides, so the guides always describe the
        // rect that was actually snapped.
        const auto r = movedRect(c.start, c.translation, {1000, 500});
        expectRect(r.snappedRect(), c.expected.x, c.expected.y, c.expected.width, c.expected.height, c.what);
        EXPECT_EQ(r.verticalGuideX(), c.guideX) << c.what;
        EXPECT_EQ(r.horizontalGuideY(), c.guideY) << c.what;
    }
    // A canvas under 1 point divides by 1.
    expectRect(movedRect({0.1, 0.1, 0.2, 0.2}, {0.1, 0.1}, {0, 0.5}).snappedRect(), 0.2, 0.2, 0.2, 0.2, "zero canvas");
}

// The unmoved corner stays fixed. Top-left plus (0.1, 0.1) moves the origin to 0.3 while the
// bottom-right stays at 0.6, leaving 0.3 x 0.3. Dragging past the opposite edge floors the size at
// 0.08, so x = 0.6 - 0.08 = 0.52.
TEST(StageResize, KeepsTheOppositeCornerAndSquareCameraFrames) {
    struct Case {
        const char* what;
        ResizeCorner corner;
        NormalizedLayerRect start;
        QPointF translation;   // points on a 1000 x 500 canvas
        bool square;
        CanvasResolutionPreset resolution;
        NormalizedLayerRect expected;
    };
    // The two presets cover both orientations: 1920 x 1080 and 1080 x 1920 in pixels, as the
    // square checks below rely on.
    const auto fhd = CanvasResolutionPreset::fullHD1080;
    const auto tall = CanvasResolutionPreset::verticalShorts1080;
    // On 16:9, the capped row gives 0.534375 * 1920 = 1026 pixels wide and 0.95 * 1080 = 1026
    // pixels high. On 9:16 from the top-left, the bottom edge stays at 0.725, the width becomes
    // 0.8, the height is 0.8 * 0.5625 = 0.45, and so y = 0.275.
    const Case cases[] = {
        {"top-left keeps bottom-right", ResizeCorner::topLeft, {0.2, 0.2, 0.4, 0.4}, {100, 50}, false, fhd, {0.3, 0.3, 0.3, 0.3}},
        {"top-right", ResizeCorner::topRight, {0.2, 0.2, 0.4, 0.4}, {100, 50}, false, fhd, {0.2, 0.3, 0.5, 0.3}},
        {"bottom-left", ResizeCorner::bottomLeft, {0.2, 0.2, 0.4, 0.4}, {100, 50}, false, fhd, {0.3, 0.2, 0.3, 0.5}},
        {"bottom-right", ResizeCorner::bottomRight, {0.2, 0.2, 0.4, 0.4}, {100, 50}, false, fhd, {0.2, 0.2, 0.5, 0.5}},
        {"past the opposite edge: 0.08", ResizeCorner::topLeft, {0.2, 0.2, 0.4, 0.4}, {900, 900}, false, fhd, {0.52, 0.52, 0.08, 0.08}},
        {"circle on 16:9 stops at 0.534375 x 0.95", ResizeCorner::bottomRight, {0.0, 0.0, 0.2, 0.2}, {800, 0}, true, fhd,
         {0, 0, 0.534375, 0.95}},
        {"circle on 16:9 stays square", ResizeCorner::bottomRight, {0.1, 0.1, 0.2, 0.2}, {50, 0}, true, fhd,
         {0.1, 0.1, 0.25, 0.25 * 16 / 9}},
        // The vertical canvas: the width stays on the canvas, so the frame stays square
        // (not width 1 with the height following an uncapped width).
        {"circle on 9:16 caps the width at 1", ResizeCorner::bottomRight, {0.0, 0.0, 0.5, 0.2}, {900, 0}, true, tall,
         {0, 0, 1, 0.5625}},
        {"circle on 9:16 from the top-left corner", ResizeCorner::topLeft, {0.5, 0.5, 0.4, 0.225}, {-400, 0}, true, tall,
         {0.1, 0.275, 0.8, 0.45}},
        {"circle on 9:16 at its smallest keeps 0.06 high", ResizeCorner::bottomRight, {0.2, 0.2, 0.3, 0.16875}, {-900, 0},
         true, tall, {0.2, 0.2, 0.06 / 0.5625, 0.06}},
    };
    // The canvas is 1000 x 500 points in every row, while squareness is judged in the preset's own
    // pixels.
    for (const Case& c : cases) {
        const auto r = resizedRect(c.start, c.corner, c.translation, {1000, 500}, c.square, c.resolution);
        expectRect(r, c.expected.x, c.expected.y, c.expected.width, c.expected.height, c.what);
        // Squareness is checked independently of the table: width times the pixel width must equal
        // height times the pixel height within 1e-6.
        if (c.square) {
            const StudioSize px = pixelSize(c.resolution);
            EXPECT_NEAR(r.width * px.width, r.height * px.height, 1e-6) << c.what << ": square in pixels";
        }
    }
}

// Sizes are the rect times the preset's pixels (0.5 * 1920 = 960), and the position is the origin
// as a percentage. For 720p, 12.5% rounds to 13% and 0.5% rounds to 1%. A non-finite field shows
// "—" while the finite fields still print.
TEST(StageLiveLabel, ReadsPixelsOfTheCanvasAndPercentOfTheOrigin) {
    EXPECT_EQ(liveLabel({0.25, 0.25, 0.5, 0.5}, CanvasResolutionPreset::fullHD1080), "960×540 · 25%, 25%");
    EXPECT_EQ(liveLabel({0.125, 0.005, 0.5, 0.5}, CanvasResolutionPreset::hd720), "640×360 · 13%, 1%")
        << "halves away from zero";
    EXPECT_EQ(liveLabel({0, 0, 1, 0.5625}, CanvasResolutionPreset::verticalShorts1080), "1080×1080 · 0%, 0%");
    EXPECT_EQ(liveLabel({nan, 0, inf, 0.5}, CanvasResolutionPreset::fullHD1080), "—×540 · —%, 0%");
}

// The rows are consistent with a bar 352 points wide and 34 high, centred on the camera. For
// example, the camera centre is 750, so x = 750 - 176 = 574, and y = 250 - 8 - 34 = 208. When the
// bar overruns the right edge it ends 8 inside: 992 - 352 = 640.
TEST(StageQuickBar, FloatsAboveOrBelowTheCameraInsideTheCanvas) {
    struct Case {
        const char* what;
        NormalizedLayerRect camera;
        QSizeF canvas;
        QPointF expected;
    };
    const Case cases[] = {
        {"lower down: 8 above", {0.6, 0.5, 0.3, 0.4}, {1000, 500}, {574, 208}},
        {"near the top: 8 below", {0.6, 0.05, 0.3, 0.3}, {1000, 500}, {574, 183}},
        {"filling the canvas: below, clamped to H - 42", {0, 0, 1, 1}, {1000, 500}, {324, 458}},
        {"near the right edge: 8 inside", {0.9, 0.5, 0.1, 0.2}, {1000, 500}, {640, 208}},
        {"near the left edge: at 8", {0, 0.5, 0.1, 0.2}, {1000, 500}, {8, 208}},
        {"a 300-point canvas: at 8, clipped", {0.4, 0.5, 0.2, 0.2}, {300, 200}, {8, 58}},
    };
    for (const Case& c : cases) EXPECT_EQ(quickBarOrigin(c.camera, c.canvas), c.expected) << c.what;
}

// Later boxes lie on top, so the scan favours the last box that contains the point. A selected
// box's handles count only where no later box covers them.
TEST(StageHitTest, TheTopLayerWinsAndHandlesLieUnderLaterBoxes) {
    const std::vector<HitBox> boxes{
        {QRectF(0, 0, 1000, 500), false},      // backdrop
        {QRectF(100, 100, 200, 100), true},    // selected, with handles
        {QRectF(280, 180, 200, 100), false},   // over the first's bottom-right handle
    };
    // (150, 150) lies in both the backdrop and box 1, and the later box 1 wins.
    EXPECT_EQ(hitTest(boxes, {150, 150}), (Hit{1, std::nullopt}));
    EXPECT_EQ(hitTest(boxes, {290, 190}), (Hit{2, std::nullopt})) << "the later box covers the handle";
    // (98, 98) is outside box 1 but inside its top-left handle, which spans 95 to 108.
    EXPECT_EQ(hitTest(boxes, {98, 98}), (Hit{1, ResizeCorner::topLeft})) << "a handle reaches 5 outside its box";
    EXPECT_EQ(hitTest(boxes, {700, 450}), (Hit{0, std::nullopt}));
    // An empty list and a point outside every box both give nullopt, not the backdrop.
    EXPECT_EQ(hitTest({}, {10, 10}), std::nullopt);
    EXPECT_EQ(hitTest(boxes, {1200, 10}), std::nullopt);
}

// An ampersand is doubled so Qt's menu does not read it as a mnemonic marker. Long titles are cut
// to 34 characters: "A very long title that goes on and" is exactly 34.
TEST(StageText, MenuRowsTitlesAndChips) {
    using namespace StudioStageText;
    EXPECT_EQ(windowMenuLabel({1, "Tom & Jerry", "Notes", 800, 600}), "Notes — Tom && Jerry");
    EXPECT_EQ(windowMenuLabel({1, "A very long title that goes on and on well past the limit", "XTerm", 800, 600}),
              "XTerm — A very long title that goes on and");
    // 34 characters as a person counts them: a flag or an accented letter is one.
    const std::string flags = "🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷🇹🇷";
    // Each flag is a pair of regional indicators, 8 bytes in UTF-8, so 34 flags keep 34 * 8 bytes.
    EXPECT_EQ(firstCharacters(flags, 34), flags.substr(0, 34 * 8));
    // The e and its combining mark count as one character, so two characters keep three code
    // points.
    EXPECT_EQ(firstCharacters("e\xCC\x81" "cole", 2), "e\xCC\x81" "c");
    EXPECT_EQ(firstCharacters("short", 34), "short");
    EXPECT_EQ(displayMenuLabel({7, 1920, 1080, "Display 1 (1920×1080)"}), "Display 1 (1920×1080)");

    EXPECT_EQ(screenChipTitle(VeskLanguage::en, false, "Display 2"), "Screen");
    // Turkish closed chips ignore the given name. Once the chip is on, the name appears with a
    // check mark.
    EXPECT_EQ(screenChipTitle(VeskLanguage::tr, false, "Ekran 2"), "Ekranı Aç");
    EXPECT_EQ(screenChipTitle(VeskLanguage::tr, true, "Ekran 2"), "Ekran 2 ✓");
    EXPECT_EQ(cameraChipTitle(VeskLanguage::tr, false), "VeskCam Aç");
    EXPECT_EQ(cameraChipTitle(VeskLanguage::tr, true), "VeskCam ✓");
    EXPECT_EQ(microphoneChipTitle(VeskLanguage::tr, true), "Mic ✓");
    EXPECT_EQ(drawChipTitle(VeskLanguage::tr, true), "Çizim AÇIK");
    EXPECT_EQ(orientationTitle(CanvasResolutionPreset::qhd1440), "16:9");
    EXPECT_EQ(toggledOrientation(CanvasResolutionPreset::qhd1440), CanvasResolutionPreset::verticalShorts1080);
    // The toggle returns vertical for any landscape preset, but vertical returns to 1080p rather
    // than to the preset it came from.
    EXPECT_EQ(toggledOrientation(CanvasResolutionPreset::verticalShorts1080), CanvasResolutionPreset::fullHD1080);
    // An empty scene name still keeps the separator.
    EXPECT_EQ(liveStageTitle(VeskLanguage::tr, ""), "CANLI SAHNE · ");
    EXPECT_EQ(transitionCaption(VeskLanguage::tr, SceneTransitionStyle::zoom), "Yakınlaş");
}

// Percentages round halves away from zero (78.5 becomes 79, 45.5 becomes 46). Pixels truncate
// (23.9 becomes 23). Exposure always carries a sign. Out-of-range values such as 1e300 and
// non-finite values show "—".
TEST(InspectorReadOuts, EverySliderAndRowReadsOutItsValue) {
    using namespace StudioStageText;
    struct Case {
        std::string shown;
        std::string expected;
    };
    const Case cases[] = {
        {percentText(0.785), "79%"},      {percentText(1.0), "100%"},     {percentText(0.005), "1%"},
        {percentText(1.4), "140%"},       {percentText(nan), "—"},        {percentText(1e300), "—"},
        {pixelText(23.9), "23px"},        {pixelText(0), "0px"},          {pixelText(13.999), "13px"},
        {pixelText(inf), "—"},            {exposureText(1.5), "+1.5 EV"}, {exposureText(-1.5), "-1.5 EV"},
        {exposureText(0), "+0.0 EV"},     {warmthText(0), "+0.00"},       {warmthText(-0.456), "-0.46"},
        {zoomText(2), "2.00x"},           {zoomText(1), "1.00x"},         {toleranceText(0.275), "0.28"},
        {percentText(0.455), "46%"},      {wordsPerMinuteText(135.9), "135"}, {wordsPerMinuteText(nan), "—"},
        {ChapterMarkerEngine::formatTimestamp(3725.9), "1:02:05"}, {ChapterMarkerEngine::formatTimestamp(59.99), "00:59"},
        {ChapterMarkerEngine::formatTimestamp(-4), "00:00"},
    };
    // 3725.9 seconds is 1 h 2 min 5 s with the fraction dropped. A negative time clamps to 00:00.
    for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected);
    EXPECT_EQ(StudioDisplayText::rounded(-2.5), -3) << "halves away from zero";
    EXPECT_EQ(StudioDisplayText::truncated(-2.9), -2) << "toward zero";
    // A value past the largest 64-bit signed integer yields no number instead of an overflowed
    // one.
    EXPECT_EQ(StudioDisplayText::rounded(9.3e18), std::nullopt);
}

} // namespace
