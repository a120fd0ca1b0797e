// The control pill over the real controller, clicked with xdotool while an xterm has
// the keyboard: its place and states as the X server reports them, every button
// reaching its flow (the record button records a real file), dragging, the screens
// changing under it, and screenshots in both languages.
#include "AudioMixerEngine.h"
#include "FloatingButtons.h"
#include "FloatingTestSupport.h"
#include "MediaProbe.h"
#include "StudioPublishedTestWriter.h"
#include "VeskGlassTokens.h"
#include "VeskPaths.h"
#include "VeskUUID.h"

#include <QFile>

namespace {

using FloatingTest::FloatingWindowTest;
using PillIcon = FloatingWindowsPresenter::PillIcon;

class FloatingPillTest : public FloatingWindowTest {
protected:
    FloatingControlPillContentView& showPill() {
        const auto toasts = vm_->toastSequence();
        vm_->toggleFloatingControlPill();
        EXPECT_TRUE(vm_->isFloatingPillVisible());
        EXPECT_EQ(vm_->toastSequence(), toasts + 1);
        EXPECT_TRUE(VeskTest::waitUntil([&] { return pill().panel() && pill().panel()->isVisible(); }, 10));
        settle();
        return *pill().content();
    }
    FloatingCircleButton* icon(PillIcon kind) { return pill().content()->iconButton(kind); }
};

TEST_F(FloatingPillTest, SitsAboveTheBottomOnEveryDesktopAndNeverTakesTheKeyboard) {
    const std::string focused = startFocusedXterm();
    ASSERT_FALSE(focused.empty());
    showPill();
    EXPECT_EQ(*vm_->toastMessage(), "Floating Mini HUD active (stays above every app).");

    // 688 × 52, centred on the free area, 18 px above its bottom.
    const auto screen = VeskScreenLayout::primary();
    ASSERT_TRUE(screen);
    const QRect expected(FloatingWindowsPresenter::pillOrigin(*screen), QSize(688, 52));
    EXPECT_EQ(expected.center().x(), screen->available.center().x());
    EXPECT_EQ(expected.bottom() + 1 + 18, screen->available.bottom() + 1);
    EXPECT_EQ(geometryOf(pill().panel()), expected);
    expectAboveAndSticky(pill().panel());

    // Clicks on the pill's buttons reach the controller; the xterm keeps the keyboard.
    testModify(vm_->audio, [](AudioMixerSettings& a) { a.micMuted = false; });
    click(icon(PillIcon::microphone));
    EXPECT_TRUE(vm_->audio().micMuted);
    EXPECT_EQ(icon(PillIcon::microphone)->symbol(), "mic.slash.fill");
    EXPECT_TRUE(icon(PillIcon::microphone)->isActive());
    click(icon(PillIcon::cursorZoom));
    EXPECT_TRUE(vm_->isCursorZoomEnabled());
    EXPECT_TRUE(icon(PillIcon::cursorZoom)->isActive());
    click(icon(PillIcon::chapter));
    EXPECT_EQ(*vm_->toastMessage(), "Chapter marked at 00:00");
    EXPECT_EQ(vm_->chapters().size(), 1u);
    // The background between the buttons takes a click too, and gives nothing away.
    clickAt(pill().panel()->mapToGlobal(QPoint(560, 26)));
    settle(300);
    EXPECT_EQ(server_->focusedWindow(), focused);
    EXPECT_FALSE(pill().panel()->isActiveWindow());

    // The mute went to the mixer and into the saved project.
    EXPECT_TRUE(vm_->audioMixer().settings().micMuted);
    vm_->flushProjectSaves();
    EXPECT_NE(VeskTest::readFile(StudioViewModelTesting::projectFile(options_)).find("\"micMuted\": true"),
              std::string::npos);
}

TEST_F(FloatingPillTest, SceneChipsSwitchTheProgramAndFollowIt) {
    std::vector<StudioScene> scenes;
    for (const char* n : {"Intro", "Slides", "Demo", "Q&A", "Outro", "Break"})
        scenes.emplace_back(VeskUUID::make(), n, "rectangle.stack.fill", StudioPersonaMode::educator,
                            std::vector<StudioSourceLayer>{});
    testSet(vm_->scenes, scenes);
    testSet(vm_->activeSceneID, scenes[0].id());
    testSet(vm_->transitionStyle, SceneTransitionStyle::cut);
    auto& content = showPill();
    ASSERT_EQ(content.sceneChips().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(content.sceneChips()[i]->label(), QString::number(i + 1));
        EXPECT_EQ(content.sceneChips()[i]->toolTip().toStdString(), scenes[i].name);
    }
    click(content.sceneChips()[2]);
    EXPECT_EQ(vm_->activeSceneID(), scenes[2].id());
    // The highlight follows the program scene, also when something else switches it.
    const QColor idle = content.sceneChips()[0]->fill();
    EXPECT_NE(content.sceneChips()[2]->fill(), idle);
    vm_->transitionProgramToScene(scenes[3].id());
    EXPECT_NE(content.sceneChips()[3]->fill(), idle);
    EXPECT_EQ(content.sceneChips()[2]->fill(), idle);
    // Fewer scenes, fewer chips; none without scenes.
    testSet(vm_->scenes, {scenes[0], scenes[1]});
    EXPECT_EQ(content.sceneChips().size(), 2u);
    testSet(vm_->scenes, {});
    EXPECT_TRUE(content.sceneChips().empty());
}

TEST_F(FloatingPillTest, RecordPauseAndStopRecordARealFile) {
    testSet(vm_->recordingCountdownSeconds, 0);
    testModify(vm_->audio, [](AudioMixerSettings& a) {
        a.micEnabled = false;
        a.systemAudioEnabled = false;
    });
    auto& content = showPill();
    EXPECT_EQ(content.recordButton()->label(), "REC");
    EXPECT_EQ(content.statusText(), "VeskStudio");
    EXPECT_FALSE(icon(PillIcon::pause)->isVisible());

    click(content.recordButton());
    ASSERT_TRUE(vm_->isRecording()) << (vm_->toastMessage() ? *vm_->toastMessage() : "");
    EXPECT_EQ(content.recordButton()->label(), "Stop");
    EXPECT_EQ(content.statusDotColor(), VeskGlassTokens::danger());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->recordedFrameCount() >= 15; }, 60));
    EXPECT_EQ(content.statusText().toStdString(), StudioVideoRecorder::formatDuration(vm_->recordingElapsedSeconds()));
    ASSERT_TRUE(icon(PillIcon::pause)->isVisible());

    click(icon(PillIcon::pause));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->isRecordingPaused(); }, 10));
    EXPECT_EQ(icon(PillIcon::pause)->symbol(), "play.fill");
    EXPECT_TRUE(icon(PillIcon::pause)->isActive());
    click(icon(PillIcon::pause));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !vm_->isRecordingPaused(); }, 10));

    click(icon(PillIcon::chapter));
    EXPECT_EQ(vm_->chapters().size(), 2u) << "the scene's marker at 0 and the stamped one";

    const std::int64_t before = vm_->recordedFrameCount();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->recordedFrameCount() >= before + 10; }, 60));
    click(content.recordButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !vm_->isRecording() && !vm_->isFinalizingRecording(); }, 60));
    ASSERT_TRUE(vm_->lastSavedRecordingURL()) << (vm_->toastMessage() ? *vm_->toastMessage() : "");
    const auto probed = MediaProbe::probe(*vm_->lastSavedRecordingURL(), false);
    EXPECT_EQ(MediaProbe::stream(probed, "video").value("codec_name", ""), "h264") << probed.dump();
    EXPECT_GT(MediaProbe::number(MediaProbe::stream(probed, "video"), "duration"), 0.3);
    EXPECT_EQ(content.recordButton()->label(), "REC");
    EXPECT_FALSE(icon(PillIcon::pause)->isVisible());
}

TEST_F(FloatingPillTest, DrawPrompterReplayStudioWindowAndCloseButtons) {
    auto& content = showPill();
    // Replay with nothing buffered declines with the buffer's own words.
    click(icon(PillIcon::replay));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !vm_->isSavingReplay(); }, 30));
    ASSERT_TRUE(vm_->toastMessage());
    EXPECT_TRUE(vm_->toastIsError());

    click(icon(PillIcon::prompter));
    EXPECT_TRUE(vm_->isNotchPrompterVisible());
    EXPECT_TRUE(icon(PillIcon::prompter)->isActive());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return prompter().panel() && prompter().panel()->isVisible(); }, 10));
    click(icon(PillIcon::prompter));
    EXPECT_FALSE(vm_->isNotchPrompterVisible());
    EXPECT_FALSE(prompter().panel()->isVisible());

    click(icon(PillIcon::screenDraw));
    EXPECT_TRUE(vm_->isFullScreenDrawVisible());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return drawing().isShown(); }, 10));
    vm_->toggleFullScreenDrawOverlay();
    EXPECT_FALSE(drawing().isShown());
    settle();
    EXPECT_FALSE(icon(PillIcon::screenDraw)->isActive());

    // The studio window comes back from the pill.
    FloatingTest::SolidWindow studio(QColor(20, 20, 20), "VeskStudio");
    studio.setObjectName("studio");
    studio.setGeometry(200, 200, 500, 300);
    click(icon(PillIcon::openStudio));
    EXPECT_TRUE(VeskTest::waitUntil([&] { return studio.isVisible(); }, 10));

    // Its own close button hides it without a toast.
    const auto toasts = vm_->toastSequence();
    click(icon(PillIcon::close));
    EXPECT_FALSE(vm_->isFloatingPillVisible());
    EXPECT_FALSE(pill().panel()->isVisible());
    EXPECT_EQ(vm_->toastSequence(), toasts);
    (void)content;
}

TEST_F(FloatingPillTest, DraggedAwayItStaysThereUntilItMeetsNoScreen) {
    showPill();
    const QRect start = geometryOf(pill().panel());
    // A drag on the pill's ground, not on a button.
    const QPoint grip = start.topLeft() + QPoint(560, 26);
    dragAlong({grip, grip + QPoint(-10, -10), grip + QPoint(-200, -300), grip + QPoint(-300, -400)});
    ASSERT_TRUE(VeskTest::waitUntil([&] { return geometryOf(pill().panel()).topLeft() == start.topLeft() + QPoint(-300, -400); }, 10))
        << geometryOf(pill().panel()).x() << "," << geometryOf(pill().panel()).y();
    EXPECT_TRUE(vm_->isFloatingPillVisible()) << "the drag clicked nothing";

    // Hidden and shown again: where the user left it.
    vm_->toggleFloatingControlPill();
    vm_->toggleFloatingControlPill();
    settle();
    EXPECT_EQ(geometryOf(pill().panel()).topLeft(), start.topLeft() + QPoint(-300, -400));

    // A screen change that leaves it on a screen leaves it alone.
    const auto screens = VeskScreenLayout::screens();
    pill().screensChanged(screens);
    settle();
    EXPECT_EQ(geometryOf(pill().panel()).topLeft(), start.topLeft() + QPoint(-300, -400));

    // The screen it was on went away (a second screen to the right, unplugged): back
    // above the bottom of the primary screen. Xvfb cannot unplug a screen, so the pill
    // is put where that screen was and told the new list.
    pill().panel()->move(screens.front().frame.right() + 200, 300);
    settle();
    pill().screensChanged(screens);
    settle();
    EXPECT_EQ(geometryOf(pill().panel()).topLeft(), FloatingWindowsPresenter::pillOrigin(screens.front()));
}

TEST_F(FloatingPillTest, TheQuitHidesEveryFloatingWindowAndLeavesTheFlags) {
    showPill();
    vm_->showNotchPrompterOverlay();
    pointTo({800, 500});
    vm_->toggleFullScreenDrawOverlay();
    ASSERT_TRUE(VeskTest::waitUntil(
        [&] { return prompter().panel() && prompter().panel()->isVisible() && drawing().isShown(); }, 10));
    EXPECT_TRUE(drawing().holdsEscapeGrab());
    EXPECT_TRUE(vm_->performGracefulShutdown());
    EXPECT_FALSE(pill().panel()->isVisible());
    EXPECT_FALSE(prompter().panel()->isVisible());
    EXPECT_FALSE(drawing().isShown());
    EXPECT_FALSE(drawing().paletteWindow()->isVisible());
    EXPECT_FALSE(drawing().holdsEscapeGrab()) << "Escape is given back";
    EXPECT_TRUE(vm_->isFloatingPillVisible());
    EXPECT_TRUE(vm_->isFullScreenDrawVisible());
}

TEST_F(FloatingPillTest, ScreenshotsInEnglishAndTurkish) {
    std::vector<StudioScene> scenes;
    for (const char* n : {"Intro", "Slides", "Demo"})
        scenes.emplace_back(VeskUUID::make(), n, "rectangle.stack.fill", StudioPersonaMode::educator,
                            std::vector<StudioSourceLayer>{});
    testSet(vm_->scenes, scenes);
    testSet(vm_->activeSceneID, scenes[1].id());
    showPill();
    for (const auto language : {VeskLanguage::en, VeskLanguage::tr}) {
        testSet(vm_->language, language);
        const std::string lang = language == VeskLanguage::en ? "en" : "tr";
        testSet(vm_->isRecording, false);
        screenshot(pill().panel(), "pill-" + lang + "-688x52", 10);
        // Recording, paused, muted, with the drawing and prompter on.
        testSet(vm_->isRecording, true);
        testSet(vm_->isRecordingPaused, true);
        testSet(vm_->recordingElapsedSeconds, 3725);
        testModify(vm_->audio, [](AudioMixerSettings& a) { a.micMuted = true; });
        testSet(vm_->isNotchPrompterVisible, false);
        testSet(vm_->isCursorZoomEnabled, true);
        screenshot(pill().panel(), "pill-recording-" + lang + "-688x52", 10);
        testSet(vm_->isRecording, false);
        testSet(vm_->isRecordingPaused, false);
        testSet(vm_->isCursorZoomEnabled, false);
        testModify(vm_->audio, [](AudioMixerSettings& a) { a.micMuted = false; });
    }
}

} // namespace
