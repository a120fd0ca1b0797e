// The stage's panes and chrome: one live pane or the studio-mode row, titles and
// badges, the TRANSITION column, the countdown and the call to action, the toolbar's
// chips and groups, and the camera quick bar.
#include "StageTestWindow.h"

#include "StudioCanvasView.h"
#include "StudioFrameSurface.h"
#include "StudioPublishedTestWriter.h"

#include <QFontMetrics>
#include <QLabel>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

// Every test in this file runs against a private X server with one 1400 x 900 screen and a window
// manager.
VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1400, 900)}, .windowManager = true});

using namespace StageTesting;
using StudioSceneTesting::Studio;

namespace {

using StageLayout = StageTest;

TEST_F(StageLayout, OneLivePaneOrTheStudioRowWithTitlesBadgesAndTransition) {
    Studio s("Lecture");
    const std::string second = s.addScene("Q&A");
    // A 1300 by 640 window is used here, which the later studio row check relies on to fit
    // preview, TRANSITION and program side by side.
    StageWindow w(s.vm, {1300, 640});
    ASSERT_TRUE(w.waitMapped(*x_));
    // By default the stage shows a single live pane and no studio row.
    EXPECT_FALSE(w.stage->showsStudioRow());
    EXPECT_EQ(w.pane().title(), "LIVE STAGE · Lecture");
    // The badge compares by rgb, which ignores alpha, so only the colour itself has to match the
    // accent.
    EXPECT_EQ(w.pane().badgeColor().rgb(), accent().rgb());
    EXPECT_EQ(w.canvas().frameView()->surface(), s.vm.programSurface());
    // testSet drives the controller property, and the badge follows it with no extra step.
    testSet(s.vm.isRecording, true);
    EXPECT_EQ(w.pane().badgeColor().rgb(), VeskGlassTokens::danger().rgb()) << "on air while recording";
    testSet(s.vm.isRecording, false);
    EXPECT_EQ(w.pane().badgeColor().rgb(), accent().rgb());

    // Studio mode in the workbench: preview | TRANSITION | program.
    s.vm.setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
    testSet(s.vm.studioModeEnabled, true);
    testSet(s.vm.previewSceneID, second);
    // The pane row is rebuilt after these property changes, so the test settles before reading it.
    settle();
    ASSERT_TRUE(w.stage->showsStudioRow());
    EXPECT_EQ(w.pane().title(), "PREVIEW · Q&A") << "names from outside are shown as they are";
    EXPECT_EQ(w.stage->programPane()->title(), "PROGRAM · Lecture");
    // The preview pane uses the deep cobalt accent and the program pane uses the danger colour, so
    // the two can be told apart at a glance.
    EXPECT_EQ(w.pane().badgeColor().rgb(), VeskPalette::accentColor(VeskProductPalette::deepCobalt).rgb());
    EXPECT_EQ(w.stage->programPane()->badgeColor().rgb(), VeskGlassTokens::danger().rgb());
    EXPECT_EQ(w.canvas().frameView()->surface(), s.vm.previewSurface());
    // The TRANSITION column has a fixed width, checked through the button's parent widget.
    EXPECT_EQ(w.stage->transitionButton()->parentWidget()->width(), 82);
    EXPECT_EQ(w.stage->transitionCaption()->text(), "Crossfade");
    testSet(s.vm.transitionStyle, SceneTransitionStyle::cut);
    EXPECT_EQ(w.stage->transitionCaption()->text(), "Cut");
    // Switching the language retranslates the caption, the pane title and the button at once,
    // without a settle.
    testSet(s.vm.language, VeskLanguage::tr);
    EXPECT_EQ(w.stage->transitionCaption()->text(), "Kesme (Cut)");
    EXPECT_EQ(w.pane().title(), "ÖNİZLEME · Q&A");
    EXPECT_EQ(w.stage->transitionButton()->text(), "GEÇİŞ");
    w.shoot("stage", "stage-studio-row-tr");
    // The language goes back to English so the English titles checked below are correct.
    testSet(s.vm.language, VeskLanguage::en);

    // root with a widget maps the point from that widget's coordinates onto the screen, here the
    // button's centre.
    ASSERT_TRUE(w.click(*x_, w.root(*x_, w.stage->transitionButton(), w.stage->transitionButton()->rect().center())));
    EXPECT_EQ(s.vm.activeSceneID(), second) << "TRANSITION puts the preview on air";
    EXPECT_EQ(w.stage->programPane()->title(), "PROGRAM · Q&A");
    ASSERT_TRUE(w.click(*x_, w.root(*x_, w.stage->transitionButton(), w.stage->transitionButton()->rect().center())));
    // After the first press the preview and program both show the second scene, so a second press
    // has nothing left to change.
    EXPECT_EQ(s.vm.activeSceneID(), second) << "pressing again changes nothing";

    testSet(s.vm.studioModeEnabled, false);
    settle();
    EXPECT_FALSE(w.stage->showsStudioRow());
    EXPECT_EQ(w.pane().title(), "LIVE STAGE · Q&A");

    // Setting the scenes to an empty list leaves no active scene to name in the title.
    testSet(s.vm.scenes, {});
    settle();
    EXPECT_EQ(w.pane().title(), "LIVE STAGE · ") << "no scenes: nothing after the dot";
}

// With studio mode on, every edit goes to the preview scene; the easy-focus layout's one
// pane therefore shows that scene, so the layer dragged is the layer seen.
TEST_F(StageLayout, TheEasyFocusPaneInStudioModeShowsAndEditsTheSameScene) {
    Studio s("On Air");
    const std::string onAirLayer = s.add(StudioSourceKind::lowerThird, {0.1, 0.1, 0.3, 0.2}, "Program title");
    const std::string previewScene = s.addScene("Next Up");
    // The trailing 1 places the banner in the second scene, the one that becomes the preview.
    const std::string previewLayer =
        s.add(StudioSceneTesting::makeLayer(StudioSourceKind::textBanner, {0.5, 0.5, 0.3, 0.2}, "Preview banner"), 1);
    // The preview scene is set before studio mode is turned on, which matches the way a saved
    // project is loaded.
    testSet(s.vm.previewSceneID, previewScene);
    testSet(s.vm.studioModeEnabled, true);   // as a saved project may start: easy focus with studio mode
    // easyFocus is the layout the controller has by default, which the assertion confirms before
    // the window is built.
    ASSERT_EQ(s.vm.interfaceLayout(), StudioInterfaceLayout::easyFocus);
    StageWindow w(s.vm, {900, 600});
    ASSERT_TRUE(w.waitMapped(*x_));
    EXPECT_FALSE(w.stage->showsStudioRow());
    EXPECT_EQ(w.pane().title(), "PREVIEW · Next Up");
    EXPECT_EQ(w.canvas().frameView()->surface(), s.vm.previewSurface());
    EXPECT_FALSE(w.overlay().layerBox(onAirLayer).has_value()) << "the program's layers are not offered";
    ASSERT_TRUE(w.overlay().layerBox(previewLayer).has_value());

    // This drag goes up and to the left by (60, 40) pixels, so the banner's x falls below its
    // starting value of 0.5.
    const QPoint centre = w.root(*x_, w.overlay().layerBox(previewLayer)->center());
    ASSERT_TRUE(w.drag(*x_, centre, centre + QPoint(-60, -40)));
    EXPECT_LT(s.layer(previewLayer).rect.x, 0.5) << "the shown layer moved";
    // The on-air layer keeps its exact rect, so the edit reached only the preview scene.
    EXPECT_EQ(s.layer(onAirLayer).rect, NormalizedLayerRect(0.1, 0.1, 0.3, 0.2));
}

TEST_F(StageLayout, CountdownCoversEveryPaneAndTheCallToActionWaitsForIt) {
    Studio s;
    s.vm.setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
    testSet(s.vm.studioModeEnabled, true);
    StageWindow w(s.vm, {1300, 640});
    ASSERT_TRUE(w.waitMapped(*x_));
    // w.canvas() is the editable pane, which is the preview here, while the program canvas is
    // reached through programPane.
    StageCanvas& preview = w.canvas();
    StageCanvas& program = *w.stage->programPane()->canvas();
    EXPECT_TRUE(preview.callToAction()->isVisible());
    EXPECT_EQ(program.callToAction(), nullptr) << "the display-only pane has no call to action";
    EXPECT_FALSE(preview.countdownOverlay()->isVisible());

    // A remaining count above zero means a countdown is running, and it shows on both panes.
    testSet(s.vm.recordingCountdownRemaining, 3);
    settle();
    EXPECT_TRUE(preview.countdownOverlay()->isVisible());
    EXPECT_TRUE(program.countdownOverlay()->isVisible());
    EXPECT_FALSE(preview.callToAction()->isVisible()) << "hidden while the countdown runs";
    // The overlay's label has to contain the remaining count, here 3.
    EXPECT_NE(preview.countdownOverlay()->findChild<QLabel*>()->text().indexOf("3"), -1);
    w.shoot("stage", "stage-countdown");
    auto* cancel = preview.countdownOverlay()->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel Countdown");
    // Pressing the overlay's button resets the countdown to zero and posts the cancelled toast.
    ASSERT_TRUE(w.click(*x_, w.root(*x_, cancel, cancel->rect().center())));
    EXPECT_EQ(s.vm.recordingCountdownRemaining(), 0);
    EXPECT_EQ(s.vm.toastMessage().value_or(""), "Countdown cancelled.");
    EXPECT_FALSE(preview.countdownOverlay()->isVisible());
    EXPECT_TRUE(preview.callToAction()->isVisible()) << "back once the countdown is gone";

    // The call to action hides only when the camera is live, not when just the microphone is on.
    testSet(s.vm.isMicrophoneActive, true);
    settle();
    EXPECT_TRUE(preview.callToAction()->isVisible()) << "the microphone alone keeps it";
    testSet(s.vm.isVeskCamLive, true);
    settle();
    EXPECT_FALSE(preview.callToAction()->isVisible()) << "a running camera hides it";
}

TEST_F(StageLayout, TheCallToActionKeepsItsWholeLabelInANarrowPane) {
    Studio s;
    s.vm.setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
    testSet(s.vm.studioModeEnabled, true);
    // Turkish is used because its labels are the ones this test checks for being cut off in a
    // narrow pane.
    testSet(s.vm.language, VeskLanguage::tr);
    // At 760 pixels wide the pane is narrower than in the other tests, which is where a label
    // would be cut if it did not fit.
    for (const int width : {1300, 760}) {
        // Each width builds a new window over the same controller, so the settings made above
        // carry over to it.
        StageWindow w(s.vm, {width, 600});
        ASSERT_TRUE(w.waitMapped(*x_));
        settle();
        const VeskPrimaryButtonStyle* cta = w.canvas().callToAction();
        ASSERT_TRUE(cta->isVisible());
        EXPECT_TRUE(w.canvas().rect().contains(cta->geometry())) << width;
        // The label is drawn beside the symbol inside the 14 x 7 padding: every word of it fits there.
        const QFontMetrics fm(cta->font());
        // The room for the label is the width minus 14 pixels of padding on each side, minus a
        // symbol as wide as the font height, minus a 5 pixel gap: a 200 pixel button with a 16
        // pixel font leaves 200 - 28 - 16 - 5 = 151.
        const int room = cta->width() - 28 - fm.height() - 5;
        // Measuring inside a 1000 pixel tall box with word wrap gives the size the wrapped label
        // needs at that width, whatever its height.
        const QRect label = fm.boundingRect(QRect(0, 0, room, 1000), Qt::TextWordWrap, cta->text());
        EXPECT_LE(label.width(), room) << width;
        // The height available is the button height minus 7 pixels at the top and 7 at the bottom.
        EXPECT_LE(label.height(), cta->height() - 14) << width << ": the label is cut";
        w.shoot("stage", "stage-call-to-action-tr-" + std::to_string(width));
    }
}

TEST_F(StageLayout, ToolbarChipsFollowTheControllerAndItsGroupsComeAndGo) {
    Studio s;
    const std::string id = s.add(StudioSourceKind::lowerThird, {0.1, 0.1, 0.3, 0.2}, "Layer");
    // Starting from QHD shows that the orientation chip brings the canvas back to full HD, not to
    // where it started.
    testModify(s.vm.output, [](auto& o) { o.resolution = CanvasResolutionPreset::qhd1440; });
    StageWindow w(s.vm, {1300, 640});
    ASSERT_TRUE(w.waitMapped(*x_));
    StageToolbar& bar = *w.stage->toolbar();
    // isVisibleTo measures visibility relative to the toolbar, so the result holds whatever the
    // visibility of the window around it.
    EXPECT_FALSE(bar.undoGroup()->isVisibleTo(&bar)) << "no history yet";
    EXPECT_FALSE(bar.toolsGroup()->isVisibleTo(&bar));
    EXPECT_EQ(bar.orientationChip()->accessibleName(), "16:9");

    // From QHD the chip goes to the vertical canvas and back to full HD.
    const auto clickChip = [&](QWidget* chip) { return w.click(*x_, w.root(*x_, chip, chip->rect().center())); };
    ASSERT_TRUE(clickChip(bar.orientationChip()));
    EXPECT_EQ(s.vm.output().resolution, CanvasResolutionPreset::verticalShorts1080);
    EXPECT_EQ(bar.orientationChip()->accessibleName(), "9:16");
    EXPECT_TRUE(bar.orientationChip()->isActive());
    const QSize tall = w.canvas().size();
    EXPECT_LT(tall.width(), tall.height()) << "the canvas follows the orientation at once";
    ASSERT_TRUE(clickChip(bar.orientationChip()));
    EXPECT_EQ(s.vm.output().resolution, CanvasResolutionPreset::fullHD1080);

    // The drawing tools stay while strokes remain, even with drawing off.
    ASSERT_TRUE(clickChip(bar.drawChip()));
    EXPECT_TRUE(s.vm.annotationDrawingEnabled());
    EXPECT_EQ(bar.drawChip()->accessibleName(), "Drawing ON");
    EXPECT_TRUE(bar.toolsGroup()->isVisibleTo(&bar));
    // A started stroke counts as one that remains, which keeps the tools group up after drawing is
    // turned off.
    s.vm.beginAnnotationStroke({0.5, 0.5});
    ASSERT_TRUE(clickChip(bar.drawChip()));
    EXPECT_FALSE(s.vm.annotationDrawingEnabled());
    EXPECT_TRUE(bar.toolsGroup()->isVisibleTo(&bar));
    // Clearing the annotations removes the last stroke, and with drawing already off the tools
    // group hides.
    s.vm.clearAnnotations();
    EXPECT_FALSE(bar.toolsGroup()->isVisibleTo(&bar));

    // Undo and redo appear with the first step and grey out on their own.
    s.vm.fitLayerToCanvas(id);
    EXPECT_TRUE(bar.undoGroup()->isVisibleTo(&bar));
    EXPECT_TRUE(bar.undoButton()->isEnabled());
    EXPECT_FALSE(bar.redoButton()->isEnabled());
    // Clicking undo puts the rect back where it was, greys out undo since the history is empty
    // again, and enables redo.
    ASSERT_TRUE(clickChip(bar.undoButton()));
    EXPECT_EQ(s.layer(id).rect, NormalizedLayerRect(0.1, 0.1, 0.3, 0.2));
    EXPECT_FALSE(bar.undoButton()->isEnabled());
    EXPECT_TRUE(bar.redoButton()->isEnabled());
    EXPECT_EQ(bar.redoButton()->accessibleName(), "Redo Canvas Edit (Ctrl+Shift+Z)");

    // A camera that is not there says so.
    ASSERT_TRUE(clickChip(bar.cameraChip()));
    EXPECT_TRUE(VeskTest::waitUntil([&] { return s.vm.toastMessage().value_or("") == "No camera device found."; }, 10));
    EXPECT_FALSE(bar.cameraChip()->isActive());
    // Setting the controller's live flag directly marks the chip active and adds the tick to its
    // name.
    testSet(s.vm.isVeskCamLive, true);
    // Named with its help, apart from the header's camera button.
    EXPECT_EQ(bar.cameraChip()->accessibleName(), "VeskCam ✓ — Camera Feed On / Off");
    EXPECT_TRUE(bar.cameraChip()->isActive());
    testSet(s.vm.language, VeskLanguage::tr);
    EXPECT_EQ(bar.screenChip()->accessibleName(), "Ekranı Aç");
    EXPECT_EQ(bar.microphoneChip()->accessibleName(), "Mikrofon");
    EXPECT_EQ(bar.cameraChip()->accessibleName(), "VeskCam ✓ — Kamera Görüntüsü Aç / Kapat");
    // The check covers every button in the toolbar, so one added later without an accessible name
    // fails the test.
    for (auto* chip : bar.findChildren<QAbstractButton*>())
        EXPECT_FALSE(chip->accessibleName().isEmpty()) << "every control has a name";
}

TEST_F(StageLayout, TheCameraQuickBarFloatsOverTheSelectedCameraAndHidesDuringADrag) {
    Studio s;
    // The camera rect from (0.55, 0.5), 0.3 wide and 0.4 tall, keeps its quick bar clear of the
    // text layer at the top left.
    const std::string camera = s.add(StudioSourceKind::veskCam, {0.55, 0.5, 0.3, 0.4}, "Camera");
    const std::string text = s.add(StudioSourceKind::lowerThird, {0.05, 0.05, 0.3, 0.2}, "Text");
    StageWindow w(s.vm, {1100, 680});
    ASSERT_TRUE(w.waitMapped(*x_));
    StageCameraQuickBar& bar = *w.canvas().quickBar();
    // The bar stays hidden until a camera layer is selected.
    EXPECT_FALSE(bar.isVisible());
    s.select(camera);
    settle();
    ASSERT_TRUE(bar.isVisible());
    // quickBarOrigin works out the bar's position from the layer rect and the canvas size, and the
    // bar has to sit there exactly after rounding to whole pixels.
    const QPointF expected = StudioStagePresenter::quickBarOrigin(s.layer(camera).rect, w.canvas().size());
    EXPECT_EQ(bar.pos(), expected.toPoint());

    // Its buttons act on the camera.
    const auto press = [&](const QString& name) {
        for (auto* b : bar.findChildren<QAbstractButton*>())
            if (b->accessibleName() == name) return w.click(*x_, w.root(*x_, b, b->rect().center()));
        ADD_FAILURE() << "no button " << name.toStdString();
        return false;
    };
    ASSERT_TRUE(press("Hexagon Pro"));
    EXPECT_EQ(s.layer(camera).cameraMaskShape, CameraMaskShape::hexagon);
    // The hexagon makes the layer square in pixels on a 1920 x 1080 canvas, for example 0.225 wide
    // and 0.4 tall is 432 by 432 pixels.
    EXPECT_NEAR(s.layer(camera).rect.width * 1920, s.layer(camera).rect.height * 1080, 1);
    const auto mode = s.vm.veskCamAdjustments().portraitBackgroundMode;
    ASSERT_TRUE(press("Cycle AI Portrait Blur"));
    EXPECT_NE(s.vm.veskCamAdjustments().portraitBackgroundMode, mode);
    // An rfind at position 0 that returns 0 means the toast starts with the given prefix.
    EXPECT_EQ(s.vm.toastMessage().value_or("").rfind("AI Portrait: ", 0), 0u);
    const bool mirrored = s.vm.veskCamAdjustments().isMirrored;
    ASSERT_TRUE(press("Mirror Webcam"));
    EXPECT_NE(s.vm.veskCamAdjustments().isMirrored, mirrored);
    w.shoot("stage", "stage-quick-bar");

    // Hidden for the length of any drag, also of another layer.
    const QPoint from = w.root(*x_, w.overlay().layerBox(text)->center());
    // The drag is on the text layer with the button held, so the checks run while it is still
    // going on.
    ASSERT_TRUE(w.drag(*x_, from, from + QPoint(30, 20), 4, false));
    EXPECT_FALSE(bar.isVisible());
    ASSERT_TRUE(x_->releaseButton(1));
    settle(60);
    // The drag selected the text layer, so the camera is selected again before checking that the
    // bar has come back.
    s.select(camera);
    settle();
    EXPECT_TRUE(bar.isVisible()) << "back when the drag ends";
    s.select(text);
    settle();
    EXPECT_FALSE(bar.isVisible()) << "gone for a layer of another kind";
}

} // namespace

namespace {
// Qt's pool threads ("Thread (pooled)") of this process with their context switches.
std::map<std::string, long long> pooledThreadSwitches() {
    std::map<std::string, long long> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Threads with any other name are skipped, so the map holds only Qt's pool threads.
        if (name != "Thread (pooled)") continue;
        std::ifstream status(task.path() / "status");
        long long switches = 0;
        // Voluntary and involuntary switches are added together, so any wake of the thread raises
        // the total.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                switches += std::stoll(line.substr(line.find(':') + 1));
        // Keys are thread ids, so comparing two maps catches both a new pool thread as a new key
        // and a woken one as a higher count.
        found[task.path().filename().string()] = switches;
    }
    return found;
}
} // namespace

// The canvas is masked to its rounded corners, and under such a clip Qt hands any blend
// of 96 rows or more to its thread pool and waits for it. A picture repainted at the
// frame rate, and the border over it, are copied on the main thread instead.
TEST_F(StageLayout, PicturesRepaintedOnTheRoundedCanvasWakeNoPaintThreads) {
    Studio s("Lecture");
    StageWindow w(s.vm, {1100, 680});
    ASSERT_TRUE(w.waitMapped(*x_));
    auto* view = w.canvas().frameView();
    // More than 200 rows of view keeps a full-view blend well above the 96 rows at which the clip
    // hands work to the pool.
    ASSERT_GT(view->height(), 200);
    const auto surface = s.vm.programSurface();
    const auto submit = [&](int i) {
        // Each frame gets its own hue, (i * 37) % 360, so consecutive frames differ and every
        // submit forces a repaint.
        QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        frame.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
        // The frame is submitted from a separate thread, joined before the settle, so that it
        // reaches the surface from outside the main thread.
        std::thread([&] { surface->submit(frame, {1920, 1080}); }).join();
        settle(20);
    };
    // Ready: the call to action (with its drop shadow) has gone, as after 1-Click Ready.
    testSet(s.vm.isScreenCaptureActive, true);
    settle();
    // Three frames are painted before the count starts, so one-time drawing such as the border's
    // image is not counted.
    for (int i = 0; i < 3; ++i) submit(i);   // the border's image is drawn once here
    // The thread snapshot is taken after the warm-up so that only the 20 frames that follow are
    // measured.
    const auto before = pooledThreadSwitches();
    const auto paints = view->paintCount();
    for (int i = 3; i < 23; ++i) submit(i);
    // At least half of the 20 frames have to be painted for the thread check to mean anything.
    EXPECT_GE(view->paintCount(), paints + 10) << "the pictures were painted";
    EXPECT_EQ(pooledThreadSwitches(), before) << "no pool thread was started or woken";
    const QImage shot = w.window.grab().toImage();
    const QPoint centre = view->mapTo(&w.window, view->rect().center());
    // The last frame submitted is number 22, whose hue is (22 * 37) % 360 = 94.
    const QColor shown = shot.pixelColor(centre), last = QColor::fromHsv((22 * 37) % 360, 160, 200);
    // The summed difference over red, green and blue must stay within 6, which allows for small
    // rounding.
    EXPECT_LE(std::abs(shown.red() - last.red()) + std::abs(shown.green() - last.green()) +
                  std::abs(shown.blue() - last.blue()),
              6)
        << "the last picture is shown";
}
