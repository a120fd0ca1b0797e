// The VeskCam, Teach and Gamer tabs with the real pointer over the real controller.
#include "InspectorTestWindow.h"

#include "InspectorControls.h"
#include "StudioPublishedTestWriter.h"
#include "VeskGlassButtonStyle.h"
#include "VeskUUID.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTextDocument>

#include <gtest/gtest.h>

VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1280, 1000)}, .windowManager = true});

using namespace InspectorTesting;
using StudioSceneTesting::Studio;
using StudioViewTesting::settle;

namespace {

class ToolTabs : public InspectorTest {
protected:
    // Reads the lit state that the glass style keeps for a button. A null button gives false, so a
    // button that was not found fails the expectation instead of being dereferenced.
    static bool active(QAbstractButton* b) { return b && static_cast<VeskGlassButtonStyle*>(b)->isActive(); }
};

TEST_F(ToolTabs, VeskCamTabReadsOutTheLookAndWritesItWithoutUndoSteps) {
    Studio s;
    testSet(s.vm.autoSyncVeskCam, false);
    s.vm.updateVeskCamAdjustments([](CameraAdjustments& a) {
        a.exposureEV = 1.5;
        a.warmthShift = 0;
        a.digitalZoom = 2;
        a.isMirrored = false;
    });
    testSet(s.vm.selectedInspectorTab, StudioInspectorTab::veskCam);
    InspectorWindow w(s.vm, 900);
    ASSERT_TRUE(w.waitMapped(*x_));
    // The rows were built after the adjustments were set, so they must show them at once. Exposure
    // 1.5 is shown signed with one decimal, warmth 0 signed with two decimals ("+0.00"), and zoom
    // 2 with two decimals and an "x".
    EXPECT_EQ(w.find<InspectorSliderRow>("exposureRow")->valueLabel()->text(), "+1.5 EV");
    EXPECT_EQ(w.find<InspectorSliderRow>("warmthRow")->valueLabel()->text(), "+0.00");
    EXPECT_EQ(w.find<InspectorSliderRow>("zoomRow")->valueLabel()->text(), "2.00x");
    EXPECT_FALSE(w.find<QComboBox>("cameraPicker")->isVisible()) << "no cameras, no picker";
    // This change comes after the window is up and no settle follows, so the exposure label must
    // update from the change itself.
    s.vm.updateVeskCamAdjustments([](CameraAdjustments& a) { a.exposureEV = -1.5; });
    EXPECT_EQ(w.find<InspectorSliderRow>("exposureRow")->valueLabel()->text(), "-1.5 EV");

    // Takes the undo count before any click. The comparison at the end of the block shows that
    // mirroring, portrait blur and look changes add no steps.
    const auto steps = s.vm.undoHistory().undoCount();
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Mirror Webcam")));
    EXPECT_TRUE(s.vm.veskCamAdjustments().isMirrored);
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Strong")));
    EXPECT_EQ(s.vm.veskCamAdjustments().portraitBackgroundMode, PortraitBackgroundMode::strongBlur);
    EXPECT_TRUE(active(w.named<QAbstractButton>("Strong")));
    EXPECT_FALSE(active(w.named<QAbstractButton>("Off")));
    auto* look = w.find<QComboBox>("lookPicker");
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices. The
    // test emits it by hand so the panel's handler runs. Index 4 is the entry the test expects to
    // be noirMono.
    look->setCurrentIndex(4);
    emit look->activated(4);
    EXPECT_EQ(s.vm.veskCamAdjustments().lookPreset, CameraLookPreset::noirMono);
    EXPECT_EQ(s.vm.undoHistory().undoCount(), steps) << "camera-look edits make no undo steps";

    // The pace nudges fall back to the studio's own prompter when the companion's
    // remote does not answer, and stop at its limits.
    testModify(s.vm.veskCamBridgeStatus, [](VeskCamBridgeStatus& b) { b.remotePort = VeskTest::freeLoopbackPort(); });
    auto* wpm = w.find<QLabel>("wordsPerMinute");
    EXPECT_EQ(wpm->text(), "135");
    auto* slower = w.named<QAbstractButton>("Slower");
    // One Faster from 50 gives 60, so a nudge is 10 words per minute. From 135, nine Slower nudges
    // would reach 45, so landing exactly on 50 after ten shows the floor holds. The wait allows
    // for the remote to fail before the fallback applies.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(w.click(*x_, slower));
    EXPECT_TRUE(VeskTest::waitUntil([&] { return wpm->text() == "50"; }, 20)) << wpm->text().toStdString();
    auto* faster = w.named<QAbstractButton>("Faster");
    ASSERT_TRUE(w.click(*x_, faster));
    EXPECT_TRUE(VeskTest::waitUntil([&] { return wpm->text() == "60"; }, 20));

    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Top-Screen HUD")));
    EXPECT_TRUE(s.vm.isNotchPrompterVisible());
    // "Close HUD" is looked up only after the HUD opened. The null check stops the click from
    // running on a button that never appeared.
    ASSERT_NE(w.named<QAbstractButton>("Close HUD"), nullptr);
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Close HUD")));
    EXPECT_FALSE(s.vm.isNotchPrompterVisible());
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Full VeskCam Bridge Console")));
    EXPECT_TRUE(s.vm.showVeskCamSheet());
}

// Choosing another camera while the feed runs moves the feed to it; when that camera
// does not start, the studio says so and stops showing a live camera.
TEST_F(ToolTabs, ACameraThatFailsToStartClearsTheLiveFlagAndSaysSo) {
    Studio s;
    // Two cameras make the picker visible. No selection lets the test check which one the picker
    // shows by default.
    testSet(s.vm.availableCameras, {{"usb-first", "First Camera"}, {"usb-gone", "Unplugged Camera"}});
    testSet(s.vm.selectedCameraID, std::nullopt);
    testSet(s.vm.selectedInspectorTab, StudioInspectorTab::veskCam);
    InspectorWindow w(s.vm, 900);
    ASSERT_TRUE(w.waitMapped(*x_));
    auto* picker = w.find<QComboBox>("cameraPicker");
    ASSERT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->currentText(), "First Camera") << "with no choice the first is shown";

    // Feed off: only the choice changes.
    picker->setCurrentIndex(0);
    emit picker->activated(0);
    EXPECT_EQ(s.vm.selectedCameraID(), "usb-first");
    EXPECT_FALSE(s.vm.isVeskCamLive());

    // Marks the feed live without opening a device, so choosing the second camera has to try to
    // start it.
    testSet(s.vm.isVeskCamLive, true);   // as if the first camera were running
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    EXPECT_EQ(s.vm.selectedCameraID(), "usb-gone");
    // The start of the new camera fails later, so the test waits for the live flag to drop before
    // reading the error toast.
    EXPECT_TRUE(VeskTest::waitUntil([&] { return !s.vm.isVeskCamLive(); }, 20));
    EXPECT_EQ(s.vm.toastMessage().value_or(""), "No camera device found.");
    EXPECT_TRUE(s.vm.toastIsError());
}

TEST_F(ToolTabs, TeachTabDrawsKeysQuestionsAndChapters) {
    Studio s;
    s.silencePads();
    testSet(s.vm.selectedInspectorTab, StudioInspectorTab::educator);
    InspectorWindow w(s.vm, 900);
    ASSERT_TRUE(w.waitMapped(*x_));
    // With drawing off, no tool button is lit, not even the laser, although one tool may still be
    // the active mode.
    EXPECT_FALSE(active(w.named<QAbstractButton>("Fading Laser"))) << "no tool is marked while drawing is off";
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Arrow Pointer")));
    EXPECT_EQ(s.vm.activeAnnotationMode(), PresentationOverlayMode::arrowTool);
    EXPECT_TRUE(s.vm.annotationDrawingEnabled()) << "a tool switches drawing on";
    EXPECT_TRUE(active(w.named<QAbstractButton>("Arrow Pointer")));
    // The drawing switch is found by its object name, not its text, and is clicked with the real
    // pointer.
    ASSERT_TRUE(w.click(*x_, w.find<QWidget>("drawingToggle")));
    EXPECT_FALSE(s.vm.annotationDrawingEnabled());
    EXPECT_EQ(s.vm.activeAnnotationMode(), PresentationOverlayMode::arrowTool) << "turning drawing off keeps the tool";
    EXPECT_FALSE(active(w.named<QAbstractButton>("Arrow Pointer")));

    auto* ink = w.find<InspectorSwatchRow>("inkColors");
    // Picks the second swatch. Both the view model and the row's own selection must then hold that
    // colour.
    ASSERT_TRUE(w.click(*x_, ink->swatches()[1]));
    EXPECT_EQ(s.vm.annotationColorHex(), 0x38E8FFu);
    EXPECT_EQ(ink->selected(), 0x38E8FFu);

    // Each begin counts as one annotation here. Two begins give two, one Undo leaves one, and
    // Clear leaves none.
    s.vm.beginAnnotationStroke({0.2, 0.2});
    s.vm.beginAnnotationStroke({0.4, 0.4});
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Undo")));
    EXPECT_EQ(s.vm.annotations().size(), 1u);
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Clear")));
    EXPECT_TRUE(s.vm.annotations().empty());

    const auto keys = w.find<InspectorToggle>("keystrokeToggle");
    EXPECT_EQ(keys->text(), "Shortcut Keycap HUD (shortcuts only)") << "the title says only shortcuts show";
    ASSERT_TRUE(w.click(*x_, keys));
    EXPECT_TRUE(s.vm.keystrokeHUDEnabled());
    EXPECT_TRUE(keys->isChecked());
    ASSERT_TRUE(w.click(*x_, keys));
    EXPECT_FALSE(s.vm.keystrokeHUDEnabled());
    {
        // The monitor cannot reach a display: the HUD stays off, and so does its toggle.
        VeskTest::ScopedEnv noDisplay("DISPLAY", ":4093");
        ASSERT_TRUE(w.click(*x_, keys));
    }
    EXPECT_FALSE(s.vm.keystrokeHUDEnabled());
    // The toggle must follow the view model back to off after the failure, not keep the checked
    // state the click gave it.
    EXPECT_FALSE(keys->isChecked()) << "the toggle stayed on beside the error";
    EXPECT_TRUE(s.vm.toastIsError());

    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Show Q&A Banner on Screen")));
    ASSERT_FALSE(s.vm.activeAlerts().empty());
    EXPECT_EQ(s.vm.activeAlerts().back().headline(), "STUDENT QUESTION");

    // Chapters: rows read their time, and a delete brings the hint back.
    auto* list = w.find<QWidget>("chapterList");
    // With no chapters, the list's first label is the hint. It must name the shortcut as typed,
    // Ctrl+Alt+B.
    EXPECT_NE(list->findChild<QLabel*>()->text().indexOf("Ctrl+Alt+B"), -1) << "the hint names the chapter shortcut as it is pressed";
    // 3725.9 seconds is 3600 + 120 + 5.9. The row shows "1:02:05", with hours, and the fraction
    // dropped.
    testSet(s.vm.chapters, {ChapterMarker("C1", 3725.9, "Wrap-up & Q&A", "Main", false)});
    settle();
    QStringList texts;
    for (QLabel* l : list->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("1:02:05")) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains("Wrap-up & Q&A"));
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Delete Chapter")));
    EXPECT_TRUE(s.vm.chapters().empty());
    // With every chapter deleted, the copied list still holds a single Intro line at 00:00.
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Copy YouTube chapters")));
    EXPECT_EQ(QApplication::clipboard()->text(), "00:00 Intro");
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Add Chapter")));
    // Adding a chapter here marks it at 00:00, and the toast says so.
    EXPECT_EQ(s.vm.toastMessage().value_or(""), "Chapter marked at 00:00");
    EXPECT_EQ(s.vm.chapters().size(), 1u);
}

// The text a tooltip shows on screen, from the tooltip window itself.
QString shownToolTip() {
    // Scans the top-level widgets for Qt's QTipLabel, which shows tooltips. A rich-text tip is
    // turned into plain text through a QTextDocument, so callers compare the characters on screen.
    // An empty string means no tip is visible, and the wait below relies on that.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->inherits("QTipLabel") || !w->isVisible()) continue;
        const QString text = static_cast<QLabel*>(w)->text();
        if (!Qt::mightBeRichText(text)) return text;
        QTextDocument shown;
        shown.setHtml(text);
        return shown.toPlainText();
    }
    return {};
}

// Names people give and titles from files show as typed: an "&" in a pad's name makes
// no Alt shortcut, and a chapter title that looks like markup shows as its characters.
TEST_F(ToolTabs, OutsideTextIsNeitherAShortcutNorMarkup) {
    Studio s;
    s.silencePads();
    testSet(s.vm.selectedInspectorTab, StudioInspectorTab::gamer);
    // Adds two pads whose names hold an "&" before A and before B. Their sound files do not exist,
    // so only their buttons matter here.
    testModify(s.vm.soundPads, [](auto& pads) {
        for (const char* title : {"Q&A", "Drum &Bass"})
            pads.push_back(SoundPadItem(VeskUUID::make(), title, title, "waveform.circle.fill", 0x38E8FF,
                                        BuiltInSoundEffect::customFile, std::string("/nonexistent.wav")));
    });
    InspectorWindow w(s.vm, 900);
    ASSERT_TRUE(w.waitMapped(*x_));
    int presses = 0;
    for (const char* title : {"Q&A", "Drum &Bass"}) {
        auto* pad = w.named<QAbstractButton>(title);
        ASSERT_NE(pad, nullptr) << title;
        EXPECT_EQ(pad->text(), title) << "shown as typed";
        // Counts every click on either pad. An Alt mnemonic firing a pad would raise the count
        // above zero.
        QObject::connect(pad, &QAbstractButton::clicked, pad, [&presses] { ++presses; });
    }
    // The Alt keys reach the panel only when its window is active, so the test waits for that
    // first.
    w.window.activateWindow();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return w.window.isActiveWindow(); }, 15));
    // Alt+A and Alt+B are the keys Qt would bind if "Q&A" and "Drum &Bass" were read as mnemonics.
    ASSERT_TRUE(x_->key("alt+a"));
    ASSERT_TRUE(x_->key("alt+b"));
    settle(400);
    EXPECT_EQ(presses, 0) << "a pad's name made an Alt shortcut";

    testSet(s.vm.selectedInspectorTab, StudioInspectorTab::educator);
    // The title holds bold tags and an image tag that refers to a file. Shown as markup, these
    // would look different from the raw characters.
    const QString title = QStringLiteral("<b>Intro</b><img src=\"file:///nonexistent.png\"> & more");
    testSet(s.vm.chapters, {ChapterMarker("C1", 5, title.toStdString(), "Main", false)});
    settle(200);
    QLabel* label = nullptr;
    // The row whose text starts with "<b>" is the one that shows the tags as characters. It is the
    // label whose tooltip is checked.
    for (QLabel* l : w.find<QWidget>("chapterList")->findChildren<QLabel*>())
        if (l->text().startsWith("<b>")) label = l;
    ASSERT_NE(label, nullptr);
    const QPoint at = w.root(*x_, label, QRectF(label->rect()).center());
    // The pointer moves 3 pixels left first and then onto the centre. This gives a real move
    // inside the label, which starts the tooltip timer.
    ASSERT_TRUE(x_->movePointer(at.x() - 3, at.y()));
    settle(50);
    ASSERT_TRUE(x_->movePointer(at.x(), at.y()));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !shownToolTip().isEmpty(); }, 15)) << "no tooltip on hover";
    EXPECT_EQ(shownToolTip(), title) << "the title was read as markup";
}

TEST_F(ToolTabs, GamerTabSetsTheReplayBufferAndRaisesAlerts) {
    Studio s;
    s.silencePads();
    testSet(s.vm.selectedInspectorTab, StudioInspectorTab::gamer);
    testModify(s.vm.output, [](auto& o) { o.replayBufferSeconds = 45; });
    InspectorWindow w(s.vm, 900);
    ASSERT_TRUE(w.waitMapped(*x_));
    // 45 seconds matches none of the 15, 30 and 60 buttons, so none of them is lit.
    for (const char* length : {"15s", "30s", "60s"}) EXPECT_FALSE(active(w.named<QAbstractButton>(length))) << "45 s marks none";
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("15s")));
    EXPECT_EQ(s.vm.output().replayBufferSeconds, 15);
    EXPECT_TRUE(active(w.named<QAbstractButton>("15s")));
    auto* buffer = w.find<InspectorToggle>("replayBufferToggle");
    // The buffer starts on. The click below turns it off before Save Clip is pressed.
    EXPECT_TRUE(buffer->isChecked());
    ASSERT_TRUE(w.click(*x_, buffer));
    EXPECT_FALSE(s.vm.output().replayBufferEnabled);
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Save Clip (Ctrl+Alt+R)")));
    // Saving with the buffer off and nothing feeding it fails later. The test waits for an error
    // toast with a message.
    EXPECT_TRUE(VeskTest::waitUntil([&] { return s.vm.toastIsError() && s.vm.toastMessage().has_value(); }, 20))
        << "a buffer that holds nothing says so";
    EXPECT_EQ(s.vm.undoHistory().undoCount(), 0) << "output edits make no undo steps";

    // Counts the buttons inside the pads area. The six default pads are all it holds before one
    // more is added.
    EXPECT_EQ(w.find<QWidget>("soundPads")->findChildren<QAbstractButton*>().size(), 6u) << "the six default pads";
    testModify(s.vm.soundPads, [](auto& pads) {
        pads.push_back(SoundPadItem("5E1A0000-0000-4000-8000-0000000000AA", "Crowd", "Kalabalık", "waveform.circle.fill",
                                    0x38E8FF, BuiltInSoundEffect::customFile, std::string("/nonexistent.wav")));
    });
    settle();
    EXPECT_EQ(w.find<QWidget>("soundPads")->findChildren<QAbstractButton*>().size(), 7u) << "an added pad shows at once";

    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Milestone")));
    ASSERT_FALSE(s.vm.activeAlerts().empty());
    EXPECT_EQ(s.vm.activeAlerts().back().headline(), "CHAPTER COMPLETED");
    // The subtitle of the milestone alert is the name of the scene on air, "Main" in this studio.
    EXPECT_EQ(s.vm.activeAlerts().back().subtitle(), "Main") << "names the scene on air";
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Sub Alert")));
    EXPECT_EQ(s.vm.activeAlerts().back().headline(), "NEW SUBSCRIBER!");
}

} // namespace
