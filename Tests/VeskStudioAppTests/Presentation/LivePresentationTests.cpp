// Drawing on the stage, the countdown overlay, the keystroke HUD and alerts, on the
// real controller (the pads' sound is checked in the Soundboard suite).
#include "StudioViewModelSceneStudio.h"

#include "PrivateXServer.h"
#include "StudioPublishedTestWriter.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

using namespace StudioViewModelTesting;
using Studio = SceneStudio;

namespace {
// Copies the annotation's point list into a vector so whole strokes can be compared with
// EXPECT_EQ.
std::vector<StudioPoint> pointsOf(const StudioCanvasAnnotation& a) { return a.points.toVector(); }
} // namespace

TEST(StageDrawing, EachToolBuildsItsAnnotation) {
    using M = PresentationOverlayMode;
    struct Case {
        M tool;
        std::size_t annotations;          // after press, five drags, release
        std::vector<StudioPoint> points;  // of the last annotation
        double lineWidth;
        bool spotlightAfter;
    };
    // One press at (0.1, 0.1) followed by these five drags; the cases list what each tool keeps of
    // them.
    const std::vector<StudioPoint> drags = {{0.2, 0.2}, {0.3, 0.25}, {0.4, 0.3}, {0.5, 0.35}, {0.6, 0.4}};
    // The laser and the pen keep every point, six in all; the arrow and the box keep only the
    // first and the last; a stamp keeps only the press point. The laser draws with width 7, the
    // others with 5. The spotlight adds no annotation.
    const std::vector<Case> cases = {
        {M::fadingLaser, 1, {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.25}, {0.4, 0.3}, {0.5, 0.35}, {0.6, 0.4}}, 7, false},
        {M::freehandPen, 1, {{0.1, 0.1}, {0.2, 0.2}, {0.3, 0.25}, {0.4, 0.3}, {0.5, 0.35}, {0.6, 0.4}}, 5, false},
        {M::arrowTool, 1, {{0.1, 0.1}, {0.6, 0.4}}, 5, false},
        {M::highlightBox, 1, {{0.1, 0.1}, {0.6, 0.4}}, 5, false},
        {M::numberedStamp, 1, {{0.1, 0.1}}, 5, false},
        {M::cursorSpotlight, 0, {}, 0, false},
    };
    for (const Case& c : cases) {
        // Names the tool by its raw JSON value in any failure message.
        SCOPED_TRACE(VeskJSON::rawValue(c.tool));
        Studio s;
        testSet(s.vm.activeAnnotationMode, c.tool);
        testSet(s.vm.annotationColorHex, 0x38E8FF);
        s.vm.beginAnnotationStroke({0.1, 0.1});
        // The spotlight follows the press and then each drag, and the pipeline receives the same
        // point.
        if (c.tool == M::cursorSpotlight) {
            EXPECT_EQ(s.vm.spotlightPoint(), (StudioPoint{0.1, 0.1}));
        }
        for (const auto& p : drags) s.vm.appendAnnotationPoint(p);
        if (c.tool == M::cursorSpotlight) {
            EXPECT_EQ(s.vm.spotlightPoint(), (StudioPoint{0.6, 0.4}));
            EXPECT_EQ(s.vm.renderPipeline().currentState()->spotlightNormalizedPoint, (StudioPoint{0.6, 0.4}));
        }
        s.vm.endAnnotationStroke();
        // No tool leaves a spotlight point after the release.
        EXPECT_EQ(s.vm.spotlightPoint().has_value(), c.spotlightAfter);
        ASSERT_EQ(s.vm.annotations().size(), c.annotations);
        if (c.annotations == 0) continue;
        const StudioCanvasAnnotation& a = s.vm.annotations().back();
        EXPECT_EQ(pointsOf(a), c.points);
        EXPECT_EQ(a.lineWidth, c.lineWidth);
        EXPECT_EQ(a.colorHex, 0x38E8FFu);
        EXPECT_EQ(a.mode(), c.tool);
        // Only stamps carry a step number.
        EXPECT_EQ(a.stepNumber.has_value(), c.tool == M::numberedStamp);
        // The pipeline draws what the controller holds.
        EXPECT_EQ(s.vm.renderPipeline().currentState()->annotations, s.vm.annotations());
    }
}

// With the housekeeping tick running during the drag: a laser ages from its newest
// point, so a two-second gesture stays whole; one that fades while its press is held
// (the pointer kept still) ends that drag, and the rest of it extends no other
// annotation. The laser's age then counts from its release.
TEST(StageDrawing, ALaserAgesFromItsNewestPointAndItsDragExtendsNothingElse) {
    using M = PresentationOverlayMode;
    // For each tool that stays on screen, one annotation is drawn first; the laser that follows
    // must not change it.
    for (const M other : {M::freehandPen, M::arrowTool, M::highlightBox}) {
        SCOPED_TRACE(VeskJSON::rawValue(other));
        Studio s;
        testSet(s.vm.activeAnnotationMode, other);
        s.vm.beginAnnotationStroke({0.1, 0.1});
        s.vm.appendAnnotationPoint({0.2, 0.2});
        s.vm.endAnnotationStroke();
        const auto before = pointsOf(s.vm.annotations().back());

        testSet(s.vm.activeAnnotationMode, M::fadingLaser);
        s.vm.beginAnnotationStroke({0.5, 0.5});
        // 40 drags at 0.05 s intervals with a tick before each, 2 s in all; the laser keeps all 41
        // points because its age counts from its newest point, not from the press.
        for (int i = 1; i <= 40; ++i) {
            s.clock.advance(0.05);
            s.vm.housekeepingTick();
            s.vm.appendAnnotationPoint({0.5 + i * 0.01, 0.5});
        }
        s.clock.advance(0.1);   // 2.1 s after the press
        s.vm.housekeepingTick();
        ASSERT_EQ(s.vm.annotations().size(), 2u);
        EXPECT_EQ(s.vm.annotations().back().points.size(), 41u);

        // Held still until it fades, then moved on.
        s.clock.advance(StudioViewModel::laserLifetimeSeconds);
        s.vm.housekeepingTick();
        ASSERT_EQ(s.vm.annotations().size(), 1u);
        // Drags from that same press after the fade add no points anywhere: the earlier annotation
        // keeps its points and the release creates nothing.
        for (int i = 0; i < 3; ++i) {
            s.clock.advance(0.05);
            s.vm.housekeepingTick();
            s.vm.appendAnnotationPoint({0.9, 0.1 * i});
        }
        s.vm.endAnnotationStroke();
        ASSERT_EQ(s.vm.annotations().size(), 1u);
        EXPECT_EQ(s.vm.annotations().back().mode(), other);
        EXPECT_EQ(pointsOf(s.vm.annotations().back()), before);
        EXPECT_EQ(s.vm.renderPipeline().currentState()->annotations, s.vm.annotations());
    }

    // Released after a pause: the fade counts from the release.
    Studio s;
    testSet(s.vm.activeAnnotationMode, M::fadingLaser);
    s.vm.beginAnnotationStroke({0.5, 0.5});
    s.vm.appendAnnotationPoint({0.6, 0.5});
    s.clock.advance(1.0);
    s.vm.endAnnotationStroke();
    s.clock.advance(StudioViewModel::laserLifetimeSeconds - 0.01);
    s.vm.housekeepingTick();
    EXPECT_EQ(s.vm.annotations().size(), 1u);
    s.clock.advance(0.01);
    s.vm.housekeepingTick();
    EXPECT_TRUE(s.vm.annotations().empty());
}

TEST(StageDrawing, PointsAreClampedToTheCanvas) {
    Studio s;
    testSet(s.vm.activeAnnotationMode, PresentationOverlayMode::freehandPen);
    // Out-of-range values are clamped to [0, 1]: (−0.2, 1.4) becomes (0, 1), a NaN x becomes 0,
    // and ±HUGE_VAL become 1 and 0.
    s.vm.beginAnnotationStroke({-0.2, 1.4});
    s.vm.appendAnnotationPoint({std::nan(""), 2});
    s.vm.appendAnnotationPoint({HUGE_VAL, -HUGE_VAL});
    EXPECT_EQ(pointsOf(s.vm.annotations().back()),
              (std::vector<StudioPoint>{{0, 1}, {0, 1}, {1, 0}}));
    // With nothing drawn an append changes nothing.
    Studio empty;
    testSet(empty.vm.activeAnnotationMode, PresentationOverlayMode::freehandPen);
    // An append with no stroke in progress does nothing.
    empty.vm.appendAnnotationPoint({0.5, 0.5});
    EXPECT_TRUE(empty.vm.annotations().empty());
}

TEST(StageDrawing, StampsNumberUpUndoAndClear) {
    Studio s;
    // Stamps ignore drags, so each stamp keeps only its press point.
    const auto stamp = [&](double x) {
        testSet(s.vm.activeAnnotationMode, PresentationOverlayMode::numberedStamp);
        s.vm.beginAnnotationStroke({x, 0.5});
        s.vm.appendAnnotationPoint({x + 0.1, 0.5});   // ignored for stamps
        s.vm.endAnnotationStroke();
    };
    const auto pen = [&] {
        testSet(s.vm.activeAnnotationMode, PresentationOverlayMode::freehandPen);
        s.vm.beginAnnotationStroke({0.1, 0.1});
        s.vm.appendAnnotationPoint({0.2, 0.2});
        s.vm.endAnnotationStroke();
    };
    const auto numbers = [&] {
        std::vector<std::optional<std::int64_t>> out;
        for (const auto& a : s.vm.annotations()) out.push_back(a.stepNumber);
        return out;
    };
    stamp(0.1);
    stamp(0.2);
    stamp(0.3);
    EXPECT_EQ(numbers(), (std::vector<std::optional<std::int64_t>>{1, 2, 3}));
    EXPECT_EQ(s.vm.annotations().back().points.size(), 1u);
    // Undoing a stamp lowers the next number to 3, so the next stamp reuses 3 and the sequence
    // reads 1, 2, 3 again.
    s.vm.undoLastAnnotation();
    EXPECT_EQ(s.vm.nextStampNumber(), 3);
    stamp(0.4);
    EXPECT_EQ(numbers(), (std::vector<std::optional<std::int64_t>>{1, 2, 3}));
    // Undoing a pen stroke leaves the stamp count alone.
    pen();
    // Undoing a pen stroke leaves the next stamp number at 4.
    s.vm.undoLastAnnotation();
    EXPECT_EQ(s.vm.nextStampNumber(), 4);
    EXPECT_EQ(s.vm.annotations().size(), 3u);
    // Undo down to nothing never takes the number below 1.
    for (int i = 0; i < 6; ++i) s.vm.undoLastAnnotation();
    EXPECT_TRUE(s.vm.annotations().empty());
    EXPECT_EQ(s.vm.nextStampNumber(), 1);
    stamp(0.1);
    stamp(0.2);
    // A spotlight press is held when the clear happens; clearAnnotations also drops the spotlight
    // point and resets the stamp number.
    testSet(s.vm.activeAnnotationMode, PresentationOverlayMode::cursorSpotlight);
    s.vm.beginAnnotationStroke({0.5, 0.5});
    s.vm.clearAnnotations();
    EXPECT_TRUE(s.vm.annotations().empty());
    EXPECT_FALSE(s.vm.spotlightPoint());
    EXPECT_EQ(s.vm.nextStampNumber(), 1);
    EXPECT_TRUE(s.vm.renderPipeline().currentState()->annotations.empty());
}

TEST(StageDrawing, ALongStrokeSharesItsPointsWithWhatThePipelineHolds) {
    Studio s;
    testSet(s.vm.activeAnnotationMode, PresentationOverlayMode::freehandPen);
    s.vm.beginAnnotationStroke({0, 0});
    // Builds a 5000-point stroke: the press plus 4999 appends.
    for (int i = 1; i < 5000; ++i) s.vm.appendAnnotationPoint({i / 5000.0, 0.5});
    const StudioPointList before = s.vm.annotations().back().points;
    s.vm.appendAnnotationPoint({0.99, 0.99});
    const StudioPointList& after = s.vm.annotations().back().points;
    ASSERT_EQ(after.size(), 5001u);
    EXPECT_EQ(before.size(), 5000u);
    // Appending one point must reuse every chunk of the list copied before it, rather than copy
    // them, and the pipeline's copy must equal the new list.
    for (std::size_t c = 0; c < before.chunkCount(); ++c)
        EXPECT_TRUE(after.sharesChunkWith(before, c)) << "chunk " << c << " was copied for one point";
    EXPECT_EQ(s.vm.renderPipeline().currentState()->annotations.back().points, after);
}

TEST(CountdownOverlay, ToggleResumesResetClampsAndTicksDown) {
    Studio s;
    testSet(s.vm.countdownRemainingSeconds, 42);
    // A start with 42 s left keeps 42; the argument applies only when the remaining time is 0.
    s.vm.toggleCountdownTimer(300);
    EXPECT_TRUE(s.vm.isCountdownRunning());
    s.vm.toggleCountdownTimer(300);
    EXPECT_FALSE(s.vm.isCountdownRunning());
    EXPECT_EQ(s.vm.countdownRemainingSeconds(), 42);
    s.vm.toggleCountdownTimer(300);
    EXPECT_EQ(s.vm.countdownRemainingSeconds(), 42) << "resumes where it stopped";

    // A reset clamps values below 10 up to 10, keeps 10 and 600 unchanged, stops the timer and
    // updates the pipeline.
    for (const auto& [asked, got] : std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 10}, {10, 10}, {600, 600}}) {
        s.vm.resetCountdownTimer(asked);
        EXPECT_EQ(s.vm.countdownRemainingSeconds(), got);
        EXPECT_FALSE(s.vm.isCountdownRunning());
        EXPECT_EQ(s.vm.renderPipeline().currentState()->countdownRemainingSeconds, got);
    }

    // From 0 a start loads the default; the timer counts down once a second and stops
    // one tick after showing 0.
    testSet(s.vm.countdownRemainingSeconds, 0);
    testSet(s.vm.soundPads, {});   // the chime is the Soundboard suite's
    // From 0 the start loads 2 s; the countdown then runs in real time, which is why the waits
    // below allow up to 30 s.
    s.vm.toggleCountdownTimer(2);
    EXPECT_EQ(s.vm.countdownRemainingSeconds(), 2);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.countdownRemainingSeconds() == 0; }, 30));
    EXPECT_EQ(s.vm.renderPipeline().currentState()->countdownRemainingSeconds, 0);
    EXPECT_TRUE(s.vm.isCountdownRunning()) << "0 is shown for a second first";
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !s.vm.isCountdownRunning(); }, 30));
    EXPECT_EQ(s.vm.countdownRemainingSeconds(), 0);
}

TEST(KeystrokeHUD, TurnsTheMonitorOnAndOffAndSaysWhenItCannot) {
    {
        // No display to watch: the HUD stays off and says why.
        VeskTest::ScopedEnv noDisplay("DISPLAY", nullptr);
        Studio s;
        s.vm.toggleKeystrokeHUD();
        EXPECT_FALSE(s.vm.keystrokeHUDEnabled());
        EXPECT_TRUE(s.vm.toastIsError());
        EXPECT_NE(s.takeToast().find("XInput2"), std::string::npos);
    }
    // The monitor hears every key of its display and takes the keyboard for a moment at
    // each chord: on a server of the test's own it never takes another test's keys.
    VESK_REQUIRE_RIG_SERVICE(VeskTest::PrivateXServer::toolsAvailable(), "Xvfb");
    // A private Xvfb with no window manager; exportDisplay points DISPLAY at it for the rest of
    // the test.
    VeskTest::PrivateXServer server({.windowManager = false});
    ASSERT_TRUE(server.isRunning()) << server.error();
    server.exportDisplay();
    Studio s;
    s.vm.toggleKeystrokeHUD();
    EXPECT_TRUE(s.vm.keystrokeHUDEnabled());
    EXPECT_TRUE(s.vm.keystrokeMonitor().isRunning());
    // Keystrokes present when the HUD is switched off are cleared in both the controller and the
    // pipeline.
    testSet(s.vm.activeKeystrokes, {"Ctrl+S"});
    s.vm.toggleKeystrokeHUD();
    EXPECT_FALSE(s.vm.keystrokeHUDEnabled());
    EXPECT_FALSE(s.vm.keystrokeMonitor().isRunning());
    EXPECT_TRUE(s.vm.activeKeystrokes().empty());
    EXPECT_TRUE(s.vm.renderPipeline().currentState()->activeKeystrokes.empty());
}

TEST(Alerts, TheNewestFourStayAndSamplesReadInTheLanguage) {
    Studio s;
    // Six alerts raised 0.5 s apart, at 0.5 s through 3.0 s; only the newest four are kept.
    for (int i = 1; i <= 6; ++i) {
        s.clock.advance(0.5);
        s.vm.triggerAlert(AlertStyleKind::question, "Q" + std::to_string(i), "");
    }
    std::vector<std::string> heads;
    for (const auto& a : s.vm.activeAlerts()) heads.push_back(a.headline());
    EXPECT_EQ(heads, (std::vector<std::string>{"Q3", "Q4", "Q5", "Q6"}));
    EXPECT_EQ(s.vm.renderPipeline().currentState()->activeAlerts.size(), 4u);
    EXPECT_EQ(s.vm.activeAlerts().back().durationSeconds(), 4.2);
    // The housekeeping tick lets each go 4.2 s after it was raised.
    s.clock.advance(4.2 - 1.5 + 0.01);
    s.vm.housekeepingTick();
    EXPECT_EQ(s.vm.activeAlerts().size(), 3u);

    testSet(s.vm.activeAlerts, {});
    testSet(s.vm.soundPads, {});   // alerts still appear without pads, silently
    const struct {
        AlertStyleKind kind;
        VeskLanguage lang;
        const char* headline;
        const char* subtitle;
    } samples[] = {
        {AlertStyleKind::subscriber, VeskLanguage::en, "NEW SUBSCRIBER!", "Welcome to the Brennark Crew!"},
        {AlertStyleKind::subscriber, VeskLanguage::tr, "YENİ ABONE!", "Brennark topluluğuna hoş geldin!"},
        {AlertStyleKind::question, VeskLanguage::en, "STUDENT QUESTION", "Live Q&A Highlight Pinned"},
        {AlertStyleKind::question, VeskLanguage::tr, "ÖĞRENCİ SORUSU", "Canlı soru-cevap vurgusu ekranda"},
        {AlertStyleKind::milestone, VeskLanguage::en, "CHAPTER COMPLETED", "Main"},
        {AlertStyleKind::milestone, VeskLanguage::tr, "BÖLÜM TAMAMLANDI", "Main"},
    };
    for (const auto& sample : samples) {
        testSet(s.vm.language, sample.lang);
        // Sample alerts use fixed localized texts; the milestone subtitle reads "Main" with the
        // scenes this studio starts with.
        s.vm.triggerSampleAlert(sample.kind);
        EXPECT_EQ(s.vm.activeAlerts().back().headline(), sample.headline);
        EXPECT_EQ(s.vm.activeAlerts().back().subtitle(), sample.subtitle);
        EXPECT_EQ(s.vm.activeAlerts().back().kind(), sample.kind);
    }
    testSet(s.vm.scenes, {});
    // With the scene list empty, the milestone subtitle falls back to "VeskStudio".
    s.vm.triggerSampleAlert(AlertStyleKind::milestone);
    EXPECT_EQ(s.vm.activeAlerts().back().subtitle(), "VeskStudio");
}

TEST(Alerts, ThePadOfAnEffectIsTheFirstInTheList) {
    Studio s;
    const auto& defaults = SoundPadItem::defaultPads();
    // Returns the first pad in list order whose effect matches, so a pad placed before the
    // defaults wins; with no pads the result is empty.
    EXPECT_EQ(s.vm.firstSoundPad(BuiltInSoundEffect::ggFanfare)->effect, BuiltInSoundEffect::ggFanfare);
    SoundPadItem early(VeskUUID::make(), "Early", "Erken", "star", 0, BuiltInSoundEffect::levelUp);
    std::vector<SoundPadItem> pads = {early};
    pads.insert(pads.end(), defaults.begin(), defaults.end());
    testSet(s.vm.soundPads, pads);
    EXPECT_EQ(s.vm.firstSoundPad(BuiltInSoundEffect::levelUp)->id(), early.id());
    testSet(s.vm.soundPads, {});
    EXPECT_FALSE(s.vm.firstSoundPad(BuiltInSoundEffect::levelUp));
}
