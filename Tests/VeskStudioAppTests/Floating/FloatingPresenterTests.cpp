// What the pill and the teleprompter show and where they go, and the drawing
// canvas's geometry, as tables over the pure functions.
#include "FloatingWindowsPresenter.h"
#include "FullScreenDrawGeometry.h"
#include "StudioShellText.h"
#include "VeskGlassTokens.h"
#include "VeskUUID.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace FloatingWindowsPresenter;
using PillIconKind = FloatingWindowsPresenter::PillIcon;

// Each call gets a fresh id, so the chip tests below can tell scenes apart by id even where names
// would clash.
StudioScene scene(const std::string& name) {
    return StudioScene(VeskUUID::make(), name, "rectangle.stack.fill", StudioPersonaMode::educator, {});
}

// When not recording, the app name shows whatever the seconds are. When recording, the time shows
// as mm:ss, or h:mm:ss from one hour on. Fractions are dropped, so 3599.9 s gives 59:59, and a
// negative time shows as 00:00.
TEST(FloatingPillPresenter, StatusTextAndDot) {
    EXPECT_EQ(pillStatusText(false, 0), "VeskStudio");
    EXPECT_EQ(pillStatusText(false, 125), "VeskStudio");   // also while live
    EXPECT_EQ(pillStatusText(true, 0), "00:00");
    EXPECT_EQ(pillStatusText(true, 59 * 60 + 59.9), "59:59");
    EXPECT_EQ(pillStatusText(true, 3600), "1:00:00");
    EXPECT_EQ(pillStatusText(true, -3), "00:00");

    // The first flag (recording) decides first and gives danger. The second flag alone gives
    // success. Neither flag gives the shell accent.
    EXPECT_EQ(pillStatusDotColor(true, true), VeskGlassTokens::danger());   // recording wins
    EXPECT_EQ(pillStatusDotColor(true, false), VeskGlassTokens::danger());
    EXPECT_EQ(pillStatusDotColor(false, true), VeskGlassTokens::success());
    EXPECT_EQ(pillStatusDotColor(false, false), StudioShellText::accent());
}

// Only the first four scenes by list position get chips, labelled 1 to 4. A chip is active only
// when its scene id equals the id passed in, so a program scene past the fourth leaves every chip
// idle.
TEST(FloatingPillPresenter, ChipsNumberTheFirstFourScenesByPosition) {
    std::vector<StudioScene> scenes;
    // No scenes means no chips.
    EXPECT_TRUE(pillChips(scenes, "").empty());
    for (const char* n : {"Intro", "Slides", "Demo", "Q&A", "Outro", "Break"}) scenes.push_back(scene(n));
    const auto two = pillChips({scenes[0], scenes[1]}, scenes[1].id());
    ASSERT_EQ(two.size(), 2u);
    EXPECT_FALSE(two[0].isActive);
    EXPECT_TRUE(two[1].isActive);
    const auto chips = pillChips(scenes, scenes[4].id());
    ASSERT_EQ(chips.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(chips[i].label, std::to_string(i + 1));
        EXPECT_EQ(chips[i].tooltip, scenes[i].name);
        EXPECT_EQ(chips[i].sceneID, scenes[i].id());
        EXPECT_FALSE(chips[i].isActive) << "the program scene is the fifth";
    }
}

// The record button's label, symbol and accessible name follow the recording flag and the
// language. Its fill is the danger colour while recording and a translucent fill (alpha about
// 0.75) when idle.
TEST(FloatingPillPresenter, RecordButtonAndIconButtons) {
    EXPECT_EQ(pillRecordButton(false, VeskLanguage::en).label, "REC");
    EXPECT_EQ(pillRecordButton(false, VeskLanguage::tr).label, "KAYIT");
    EXPECT_EQ(pillRecordButton(false, VeskLanguage::en).symbol, "record.circle.fill");
    EXPECT_EQ(pillRecordButton(true, VeskLanguage::en).label, "Stop");
    EXPECT_EQ(pillRecordButton(true, VeskLanguage::tr).label, "Durdur");
    EXPECT_EQ(pillRecordButton(true, VeskLanguage::en).symbol, "stop.fill");
    EXPECT_EQ(pillRecordButton(true, VeskLanguage::en).fill, VeskGlassTokens::danger());
    EXPECT_NEAR(pillRecordButton(false, VeskLanguage::en).fill.alphaF(), 0.75, 0.01);
    // Named by what it does, not by its short label.
    EXPECT_EQ(pillRecordButton(false, VeskLanguage::en).accessibleName, "Start Recording");
    EXPECT_EQ(pillRecordButton(true, VeskLanguage::tr).accessibleName, "Kaydı Durdur");

    // One row per icon: the state it is built from, then the expected symbol, highlight and
    // visibility.
    struct Case {
        PillState state;
        PillIconKind icon;
        std::string symbol;
        bool active, shown;
    };
    // Each state is a default PillState with only the named flags set.
    PillState idle;
    PillState paused;
    paused.isRecording = paused.isRecordingPaused = true;
    PillState recording;
    recording.isRecording = true;
    PillState muted;
    muted.isMicMuted = true;
    PillState everything;
    everything.isCursorZoomEnabled = everything.isFullScreenDrawVisible = everything.isNotchPrompterVisible = true;
    const Case cases[] = {
        {idle, PillIconKind::pause, "pause.fill", false, false},   // only while recording
        {recording, PillIconKind::pause, "pause.fill", false, true},
        {paused, PillIconKind::pause, "play.fill", true, true},
        {idle, PillIconKind::microphone, "mic.fill", false, true},
        {muted, PillIconKind::microphone, "mic.slash.fill", true, true},
        {idle, PillIconKind::replay, "bolt.circle.fill", false, true},
        {everything, PillIconKind::replay, "bolt.circle.fill", false, true},   // never highlighted
        {everything, PillIconKind::cursorZoom, "plus.magnifyingglass", true, true},
        {everything, PillIconKind::screenDraw, "pencil.tip.crop.circle", true, true},
        {everything, PillIconKind::prompter, "text.viewfinder", true, true},
        {everything, PillIconKind::openStudio, "macwindow", false, true},
        {everything, PillIconKind::close, "xmark", false, true},
    };
    // Buttons are found by kind, so the table does not depend on their order. The count of nine is
    // still checked because the index tests below rely on it.
    for (const auto& c : cases) {
        const auto buttons = pillIconButtons(c.state, VeskLanguage::en);
        ASSERT_EQ(buttons.size(), 9u);
        const auto it = std::find_if(buttons.begin(), buttons.end(), [&](const auto& b) { return b.icon == c.icon; });
        ASSERT_NE(it, buttons.end());
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(it->symbol, c.symbol);
        EXPECT_EQ(it->isActive, c.active);
        EXPECT_EQ(it->isShown, c.shown);
        EXPECT_FALSE(it->accessibleName.empty());
    }
    // Index 3 is the microphone: its tint is danger when muted and success otherwise.
    const auto muteTint = pillIconButtons(muted, VeskLanguage::en)[3].tint;
    EXPECT_EQ(muteTint, VeskGlassTokens::danger());
    EXPECT_EQ(pillIconButtons(idle, VeskLanguage::en)[3].tint, VeskGlassTokens::success());

    // Help texts in both languages, shortcuts in their Linux form; the pause, microphone,
    // prompter and close buttons have none.
    const auto en = pillIconButtons(idle, VeskLanguage::en);
    // The tooltip checks below give the order: 0 pause, 1 replay, 2 chapter, 3 microphone, 4 zoom,
    // 5 draw, 6 prompter, 7 studio window, 8 close.
    const auto tr = pillIconButtons(idle, VeskLanguage::tr);
    EXPECT_EQ(en[1].tooltip, "Save Instant Replay Clip (Ctrl+Alt+R)");
    EXPECT_EQ(tr[1].tooltip, "Anlık Klip Kaydet (Ctrl+Alt+R)");
    EXPECT_EQ(en[2].tooltip, "Stamp Chapter (Ctrl+Alt+B)");
    EXPECT_EQ(en[4].tooltip, "Smooth Cursor Zoom (Ctrl+Alt+Z)");
    EXPECT_EQ(tr[5].tooltip, "Tüm Uygulamalar Üzerinde Tam Ekran Çizim (Ctrl+Alt+D)");
    EXPECT_EQ(en[7].tooltip, "Open VeskStudio Window");
    EXPECT_EQ(tr[7].tooltip, "VeskStudio Penceresini Aç");
    for (const int i : {0, 3, 6, 8}) EXPECT_TRUE(en[i].tooltip.empty()) << i;
    EXPECT_EQ(en[8].accessibleName, "Close Floating Mini HUD");
}

// The pill is centred on the free area's x centre, minus half its 688 px width, and placed 18 px
// plus its 52 px height above the free area's bottom. For the wide screen that is (960 − 344, 1040
// − 70) = (616, 970).
TEST(FloatingPillPresenter, PlacementAndPlacingAgainAfterScreensChange) {
    const VeskScreen wide{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};   // a 40 px panel at the bottom
    EXPECT_EQ(pillOrigin(wide), QPoint(960 - 344, 1040 - 18 - 52));
    const VeskScreen right{{1920, 0, 1280, 1024}, {1920, 24, 1280, 1000}};
    EXPECT_EQ(pillOrigin(right), QPoint(1920 + 640 - 344, 24 + 1000 - 18 - 52));

    struct Case {
        QRect pill;
        std::vector<VeskScreen> screens;
        std::optional<QPoint> expected;
    };
    // A nullopt result means the pill stays where it is. That happens when its rectangle touches
    // any screen, or when the list is empty. Otherwise it returns to the first screen's pill
    // origin. In the shrink case that is (640 − 344, 720 − 70) = (296, 650).
    const Case cases[] = {
        // On the right screen, which is still there: stays.
        {{2400, 900, 688, 52}, {wide, right}, std::nullopt},
        // The right screen was unplugged: back to the primary screen.
        {{2400, 900, 688, 52}, {wide}, pillOrigin(wide)},
        // The screen shrank below the pill.
        {{300, 1100, 688, 52}, {VeskScreen{{0, 0, 1280, 720}, {0, 0, 1280, 720}}}, QPoint(640 - 344, 720 - 18 - 52)},
        // Partly on a screen is enough to stay.
        {{1900, 500, 688, 52}, {wide}, std::nullopt},
        // No screen at all: nowhere better to go.
        {{5000, 5000, 688, 52}, {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pillOriginAfterScreensChanged(c.pill, c.screens), c.expected);
}

TEST(FloatingPrompterPresenter, TitlePaceBadgeAndClampedSettings) {
    EXPECT_EQ(prompterTitle(std::nullopt), "VeskCam Prompter · Script");
    TeleprompterScript script{VeskUUID::make(), "Lesson 3", "Body", VeskDate()};
    EXPECT_EQ(prompterTitle(script), "VeskCam Prompter · Lesson 3");

    EXPECT_EQ(prompterPaceText(135), "135 WPM");
    EXPECT_EQ(prompterPaceText(135.9), "135 WPM");
    EXPECT_EQ(prompterPaceText(50), "50 WPM");
    EXPECT_EQ(prompterPaceText(-0.5), "0 WPM");
    EXPECT_EQ(prompterPaceText(std::numeric_limits<double>::quiet_NaN()), "— WPM");
    EXPECT_EQ(prompterPaceText(std::numeric_limits<double>::infinity()), "— WPM");
    EXPECT_EQ(prompterPaceText(1e300), "— WPM");

    // No claim that the window is hidden from captures.
    EXPECT_EQ(prompterBadge(VeskLanguage::en), "PRESENTER");
    EXPECT_EQ(prompterBadge(VeskLanguage::tr), "SUNUCU");

    struct Case {
        double width, height, font, opacity;
        double w, h, f, o;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row is input then expected output. Finite values are clamped to width 240–2000, height
    // 80–1200, font 14–56 and opacity 0–1. Any non-finite field falls back to its default (560,
    // 205, 24, 0.88) rather than to a bound.
    const Case cases[] = {
        {560, 205, 24, 0.88, 560, 205, 24, 0.88},
        {100, 20, 4, -1, 240, 80, 14, 0},
        {5000, 4000, 200, 3, 2000, 1200, 56, 1},
        // Not a number at all: the default, never a bound.
        {nan, inf, nan, nan, 560, 205, 24, 0.88},
        {-inf, nan, inf, -inf, 560, 205, 24, 0.88},
    };
    for (const auto& c : cases) {
        TeleprompterSettings s;
        s.panelWidth = c.width;
        s.panelHeight = c.height;
        s.fontSize = c.font;
        s.panelOpacity = c.opacity;
        const auto held = clampedPrompterSettings(s);
        EXPECT_EQ(held.panelWidth, c.w);
        EXPECT_EQ(held.panelHeight, c.h);
        EXPECT_EQ(held.fontSize, c.f);
        EXPECT_EQ(held.panelOpacity, c.o);
        // The panel size comes from the clamped settings, truncated to whole pixels, even though
        // the raw settings are passed in.
        EXPECT_EQ(prompterPanelSize(s), QSize(static_cast<int>(c.w), static_cast<int>(c.h)));
    }
    // The prompter is centred on the screen frame and sits 8 px below its top. The 30 px top panel
    // in the free area is ignored, so the origin is (800 − 280, 8).
    const VeskScreen screen{{0, 0, 1600, 1000}, {0, 30, 1600, 970}};
    EXPECT_EQ(prompterOrigin({560, 205}, screen), QPoint(800 - 280, 8));   // the full frame, not the free area
    const VeskScreen second{{1600, 0, 1280, 800}, {1600, 0, 1280, 800}};
    EXPECT_EQ(prompterOrigin({240, 80}, second), QPoint(1600 + 640 - 120, 8));
}

// ---- drawing geometry --------------------------------------------------------

using namespace FullScreenDrawGeometry;

// The laser's alpha falls linearly from 1 at age 0 to 0 at 1.55 s, so it is 0.5 at 0.775 s, and it
// stays 0 after that. Pen and stamp strokes keep alpha 1 at any age.
TEST(FullScreenDrawGeometryTest, LaserFadesFromItsNewestPointAndOtherToolsStay) {
    struct Case {
        PresentationOverlayMode mode;
        double age, alpha;
    };
    const Case cases[] = {
        {PresentationOverlayMode::fadingLaser, 0, 1},
        {PresentationOverlayMode::fadingLaser, 0.775, 0.5},
        {PresentationOverlayMode::fadingLaser, 1.55, 0},
        {PresentationOverlayMode::fadingLaser, 3, 0},
        {PresentationOverlayMode::freehandPen, 100, 1},
        {PresentationOverlayMode::numberedStamp, 100, 1},
    };
    for (const auto& c : cases) EXPECT_NEAR(strokeAlpha(c.mode, c.age), c.alpha, 1e-9);
    // Hidden at alpha 0.02, that is from 1.519 s, removed at 1.55 s.
    EXPECT_GT(strokeAlpha(PresentationOverlayMode::fadingLaser, 1.51), laserHiddenAlpha);
    // Linearly, 1.51 s gives about 0.026 and 1.52 s about 0.019, so the hidden threshold falls
    // between these two ages.
    EXPECT_LE(strokeAlpha(PresentationOverlayMode::fadingLaser, 1.52), laserHiddenAlpha);
    Stroke laser;
    laser.mode = PresentationOverlayMode::fadingLaser;
    laser.points = {{0, 0}};
    laser.createdAt = Clock::now();
    // Its newest point (or the release) came two seconds after the press: the age counts
    // from there.
    laser.touchedAt = laser.createdAt + std::chrono::seconds(2);
    // Expiry is measured from touchedAt, not createdAt. A laser last touched at t is still there
    // at t + 1549 ms and expired from t + 1550 ms.
    EXPECT_FALSE(isExpired(laser, laser.touchedAt + std::chrono::milliseconds(1549)));
    EXPECT_TRUE(isExpired(laser, laser.touchedAt + std::chrono::milliseconds(1550)));
    Stroke pen = laser;
    pen.mode = PresentationOverlayMode::freehandPen;
    // Only lasers expire: the same stroke as a pen survives an hour.
    EXPECT_FALSE(isExpired(pen, pen.createdAt + std::chrono::hours(1)));
    EXPECT_EQ(lineWidth(PresentationOverlayMode::fadingLaser), 7);
    EXPECT_EQ(lineWidth(PresentationOverlayMode::arrowTool), 4.5);
}

// The box is normalised to its minimum corner. Each side is at least 8 px: short widths grow
// rightward from the left edge, and short heights grow upward from the bottom edge.
TEST(FullScreenDrawGeometryTest, BoxArrowAndStampShapes) {
    // A click without movement: 8 × 8 with its bottom-left corner at the click.
    EXPECT_EQ(boxRect({100, 100}, {100, 100}), QRectF(100, 92, 8, 8));
    // Dragged towards the bottom left: from the minimum corner.
    EXPECT_EQ(boxRect({300, 100}, {200, 180}), QRectF(200, 100, 100, 80));
    // Narrower than 8: 8 wide from the left edge; lower than 8: 8 high up from the bottom.
    EXPECT_EQ(boxRect({50, 50}, {53, 150}), QRectF(50, 50, 8, 100));
    EXPECT_EQ(boxRect({50, 50}, {150, 52}), QRectF(50, 44, 100, 8));

    // A single point: the head points right (+x), barbs 20 px back at ±30°.
    const auto head = arrowHead({10, 10}, {10, 10});
    // The result is three points: the tip, then the two barb ends.
    EXPECT_EQ(head[0], QPointF(10, 10));
    EXPECT_NEAR(head[1].x(), 10 - 20 * std::cos(M_PI / 6), 1e-9);
    EXPECT_NEAR(head[1].y(), 10 + 20 * std::sin(M_PI / 6), 1e-9);
    EXPECT_NEAR(head[2].x(), 10 - 20 * std::cos(M_PI / 6), 1e-9);
    EXPECT_NEAR(head[2].y(), 10 - 20 * std::sin(M_PI / 6), 1e-9);
    // Pointing down: the barbs lie above the tip.
    const auto down = arrowHead({0, 0}, {0, 100});
    EXPECT_LT(down[1].y(), 100);
    EXPECT_LT(down[2].y(), 100);
    // For a downward arrow the barbs mirror each other about the vertical line through the tip.
    EXPECT_NEAR(down[1].x(), -down[2].x(), 1e-9);

    // A stamp is a 36 px square centred on its point (50 − 18 = 32). The spotlight is a 270 px
    // circle centred on the pointer (300 − 135 = 165).
    EXPECT_EQ(stampRect({50, 60}), QRectF(32, 42, 36, 36));
    EXPECT_EQ(spotlightCircle({300, 300}), QRectF(165, 165, 270, 270));
}

TEST(FullScreenDrawGeometryTest, BoundsCoverWhatIsDrawn) {
    Stroke dot;
    dot.mode = PresentationOverlayMode::freehandPen;
    dot.points = {{100, 100}};
    EXPECT_TRUE(strokeBounds(dot).contains(QRectF(96, 96, 8, 8)));
    Stroke line = dot;
    line.mode = PresentationOverlayMode::fadingLaser;
    line.points = {{100, 100}, {200, 150}, {50, 300}};
    const QRectF b = strokeBounds(line);
    // The points span x 50–200 and y 100–300. Half the laser's 7 px width (3.5) is added on every
    // side. The width check caps the bounds at that plus an antialias margin on each side.
    EXPECT_TRUE(b.contains(QRectF(50 - 3.5, 100 - 3.5, 150 + 7, 200 + 7)));
    EXPECT_LE(b.width(), 150 + 7 + 2 * antialiasMargin + 0.01);
    Stroke arrow = dot;
    arrow.mode = PresentationOverlayMode::arrowTool;
    arrow.points = {{100, 100}, {100, 100}};
    // A zero-length arrow points right, and one barb ends 20·sin 30° = 10 px below the tip, at y
    // 110, so the bounds must reach it.
    EXPECT_TRUE(strokeBounds(arrow).contains(QPointF(100 - 20 * std::cos(M_PI / 6), 110)));
    Stroke stamp = dot;
    stamp.mode = PresentationOverlayMode::numberedStamp;
    EXPECT_TRUE(strokeBounds(stamp).contains(QRectF(82, 82, 36, 36)));
    // The optional second argument widens the stamp's bounds to at least that width, so a wide
    // number label is not clipped.
    EXPECT_GE(strokeBounds(stamp, 60).width(), 60);   // a wide number stays inside
    // A pen segment's bounds extend half the 4.5 px pen width (2.25) past each end and each side.
    EXPECT_TRUE(segmentBounds({0, 0}, {10, 0}, PresentationOverlayMode::freehandPen).contains(QRectF(-2.25, -2.25, 14.5, 4.5)));
}

} // namespace
