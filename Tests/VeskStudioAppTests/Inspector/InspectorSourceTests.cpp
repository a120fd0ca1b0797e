// The Source tab with the real pointer and keyboard over the real controller: what
// its rows read out, what a drag or typing does to the undo history, the quick
// layouts, colours and every kind's editor.
#include "InspectorTestWindow.h"

#include "InspectorControls.h"
#include "InspectorSourceBody.h"
#include "StudioPublishedTestWriter.h"
#include "StudioStageText.h"
#include "VeskGlassButtonStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <gtest/gtest.h>

// One 1280×1000 screen with a window manager; drags, clicks and typing are sent as X input through
// the private server.
VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1280, 1000)}, .windowManager = true});

using namespace InspectorTesting;
using StudioSceneTesting::Studio;
using StudioViewTesting::settle;

namespace {

class SourceTab : public InspectorTest {
protected:
    // The Source tab's body is found by its object name inside the panel.
    InspectorSourceBody* body(InspectorWindow& w) const { return w.find<InspectorSourceBody>("sourceInspector"); }
    // The knob's centre at a fraction of the slider's travel.
    QPoint knob(InspectorWindow& w, QSlider* slider, double fraction) const {
        // The knob's travel is taken as the slider's width less 7 pixels at each end, then mapped
        // to root coordinates for xdotool; for a 200-wide slider, fraction 0.5 gives x = 7 + 0.5 ×
        // 186 = 100.
        return w.root(*x_, slider, QPointF(7 + fraction * (slider->width() - 14), slider->height() / 2.0));
    }
};

TEST_F(SourceTab, SlidersReadOutTheStoredValuesAndAStoredValueOutOfRangeIsShownNotRewritten) {
    Studio s;
    auto layer = StudioSceneTesting::makeLayer(StudioSourceKind::veskCam, {0.1, 0.1, 0.3, 0.3}, "Camera");
    layer.opacity = 0.785;
    layer.cornerRadius = 23.9;
    layer.borderWidth = 0;
    layer.chromaKey.enabled = true;
    layer.chromaKey.tolerance = 0.275;
    layer.chromaKey.spillSuppression = 0.455;
    s.select(s.add(layer));
    InspectorWindow w(s.vm);
    ASSERT_TRUE(w.waitMapped(*x_));
    InspectorSourceBody& tab = *body(w);
    // The expected texts pin the formatting: 0.785 reads 79%, a radius of 23.9 reads 23px,
    // tolerance 0.275 reads 0.28 and spill 0.455 reads 46%.
    EXPECT_EQ(tab.opacityRow()->valueLabel()->text(), "79%");
    EXPECT_EQ(tab.cornerRadiusRow()->valueLabel()->text(), "23px");
    EXPECT_EQ(tab.borderRow()->valueLabel()->text(), "0px");
    EXPECT_EQ(w.find<InspectorSliderRow>("toleranceRow")->valueLabel()->text(), "0.28");
    EXPECT_EQ(w.find<InspectorSliderRow>("spillRow")->valueLabel()->text(), "46%");
    EXPECT_EQ(w.find<InspectorSectionTitle>("sourceHeader")->text(), "Camera");

    // A value outside the slider's range (from a hand-edited project, say).
    s.vm.persistProject();
    s.vm.flushProjectSaves();
    // The saved file and undo count are taken as a baseline before the out-of-range value is
    // written.
    const std::string saved = VeskTest::readFile(s.projectFile());
    const auto steps = s.vm.undoHistory().undoCount();
    // The value is written straight into the scenes, not through the inspector, so any rewrite or
    // save afterwards would come from the tab itself.
    testModify(s.vm.scenes, [](auto& scenes) { scenes[0].layers[0].opacity = 1.4; });
    settle();
    s.vm.flushProjectSaves();
    EXPECT_EQ(tab.opacityRow()->valueLabel()->text(), "140%");
    // The knob sits at the end of its range while the label still shows the stored 140%.
    EXPECT_EQ(tab.opacityRow()->slider()->value(), tab.opacityRow()->slider()->maximum());
    EXPECT_EQ(s.layer(layer.id()).opacity, 1.4) << "showing it rewrites nothing";
    EXPECT_EQ(s.vm.undoHistory().undoCount(), steps);
    EXPECT_EQ(VeskTest::readFile(s.projectFile()), saved) << "and saves nothing";
    // buildCount staying at one means the tab still holds the rows it built on opening, only with
    // new values.
    EXPECT_EQ(tab.buildCount(), 1) << "edits refresh the rows, they do not rebuild them";
}

TEST_F(SourceTab, ASliderDragIsOneUndoStepPerControlAndLayer) {
    Studio s;
    const std::string id = s.add(StudioSourceKind::lowerThird, {0.1, 0.7, 0.4, 0.1}, "Lower third");
    s.select(id);
    InspectorWindow w(s.vm);
    ASSERT_TRUE(w.waitMapped(*x_));
    InspectorSliderRow& opacity = *body(w)->opacityRow();
    const auto steps = s.vm.undoHistory().undoCount();
    // Ten motion steps from the full end to halfway; the halfway knob is expected to read about
    // 0.55, within 0.02.
    ASSERT_TRUE(w.drag(*x_, knob(w, opacity.slider(), 1.0), knob(w, opacity.slider(), 0.5), 10));
    EXPECT_NEAR(s.layer(id).opacity, 0.55, 0.02);
    EXPECT_EQ(s.vm.undoHistory().undoCount(), steps + 1) << "ten change events, one step";
    // The label must match percentText of the stored value, not a text of its own.
    EXPECT_EQ(opacity.valueLabel()->text().toStdString(), StudioStageText::percentText(s.layer(id).opacity));

    InspectorSliderRow& radius = *body(w)->cornerRadiusRow();
    // A drag from the start to halfway of the radius slider is expected to give about 40 pixels.
    ASSERT_TRUE(w.drag(*x_, knob(w, radius.slider(), 0), knob(w, radius.slider(), 0.5), 6));
    EXPECT_NEAR(s.layer(id).cornerRadius, 40, 2);
    EXPECT_EQ(s.vm.undoHistory().undoCount(), steps + 2) << "another control, another step";

    // The test clock moves on by 2 before the next drag of the same slider, which is then expected
    // to make a step of its own.
    s.clock.advance(2);
    ASSERT_TRUE(w.drag(*x_, knob(w, radius.slider(), 0.5), knob(w, radius.slider(), 0.25), 6));
    EXPECT_EQ(s.vm.undoHistory().undoCount(), steps + 3) << "a later drag of the same slider";
    // Undo is expected to return the radius to where the second drag began, about 40, not to some
    // point along the later drag.
    s.vm.undoSceneEdit();
    EXPECT_NEAR(s.layer(id).cornerRadius, 40, 2) << "undo takes back the whole drag";
    EXPECT_NEAR(radius.sliderValue(), 40, 2) << "and the knob follows without an edit";
    EXPECT_EQ(s.vm.undoHistory().undoCount(), steps + 2);
}

TEST_F(SourceTab, TypingIntoATitleIsOneUndoStepAndEveryKeyReachesTheLayer) {
    Studio s;
    const std::string id = s.add(StudioSourceKind::lowerThird, {0.1, 0.7, 0.4, 0.1}, "Lower third");
    s.select(id);
    InspectorWindow w(s.vm);
    ASSERT_TRUE(w.waitMapped(*x_));
    auto* title = w.find<QLineEdit>("primaryText");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->placeholderText(), "Primary Title");
    ASSERT_TRUE(w.click(*x_, title));
    const auto steps = s.vm.undoHistory().undoCount();
    // xdotool types the nine characters 20 ms apart, so each key arrives as a separate event.
    ASSERT_TRUE(x_->xdotool({"type", "--delay", "20", "Ilka & Co"}).ok);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.layer(id).primaryText == "Ilka & Co"; }, 10)) << s.layer(id).primaryText;
    // Every key reaches the layer, yet all nine make a single undo step.
    EXPECT_EQ(s.vm.undoHistory().undoCount(), steps + 1);
    EXPECT_EQ(title->text(), "Ilka & Co");
    s.vm.undoSceneEdit();
    // One undo clears the whole typed title, back to the empty text the layer started with.
    EXPECT_EQ(s.layer(id).primaryText, "");
    EXPECT_EQ(title->text(), "") << "the field shows the undone text";

    auto* subtitle = w.find<QLineEdit>("secondaryText");
    ASSERT_TRUE(w.click(*x_, subtitle));
    ASSERT_TRUE(x_->xdotool({"type", "--delay", "20", "Host"}).ok);
    // The second field is only checked to reach the layer, not counted in the undo history.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.layer(id).secondaryText == "Host"; }, 10));
}

TEST_F(SourceTab, QuickLayoutsAndColoursActOnTheSelectedLayer) {
    Studio s;
    const std::string text = s.add(StudioSourceKind::lowerThird, {0.1, 0.7, 0.4, 0.1}, "Lower third");
    // The trailing true adds this layer locked, which the Split Right check below relies on.
    const std::string locked = s.add(StudioSourceKind::displayCapture, {0.1, 0.1, 0.5, 0.5}, "Screen", true);
    s.select(text);
    InspectorWindow w(s.vm);
    ASSERT_TRUE(w.waitMapped(*x_));
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Split Right")));
    // Split Right gives a fixed rect of 0.725, 0.06, 0.25, 0.88 on a lower third.
    EXPECT_EQ(s.layer(text).rect, NormalizedLayerRect(0.725, 0.06, 0.25, 0.88)) << "whatever the kind";

    InspectorSwatchRow& colors = *body(w)->colorRow();
    ASSERT_TRUE(w.click(*x_, colors.swatches()[2]));   // 0x3EE6A8
    EXPECT_EQ(s.layer(text).accentHex, 0x3EE6A8u);
    // One swatch click sets both the accent and the border colour.
    EXPECT_EQ(s.layer(text).borderColorHex, 0x3EE6A8u);
    EXPECT_EQ(colors.selected(), 0x3EE6A8u);

    s.select(locked);
    settle();
    const auto steps = s.vm.undoHistory().undoCount();
    // On the locked layer the same button still records an undo step while the rect stays as it
    // was.
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Split Right")));
    EXPECT_EQ(s.layer(locked).rect, NormalizedLayerRect(0.1, 0.1, 0.5, 0.5)) << "a locked layer stays";
    EXPECT_EQ(s.vm.undoHistory().undoCount(), steps + 1) << "with a step that changes nothing";
    // A lower third marks its accent colour, a screen its border colour.
    testModify(s.vm.scenes, [](auto& scenes) {
        // Layer 1 is the locked screen; giving it two different colours shows which one the row
        // marks.
        scenes[0].layers[1].accentHex = 0xFF5D9E;
        scenes[0].layers[1].borderColorHex = 0x38E8FF;
    });
    EXPECT_EQ(body(w)->colorRow()->selected(), 0x38E8FFu);
    ASSERT_TRUE(w.click(*x_, body(w)->colorRow()->swatches()[0]));
    // The first swatch is expected to set 0xFF5D9E as the screen's border even though the layer is
    // locked.
    EXPECT_EQ(s.layer(locked).borderColorHex, 0xFF5D9Eu) << "colours still change on a locked layer";
}

TEST_F(SourceTab, KindEditorsForBackdropDisplayWindowCameraImageAndTimer) {
    Studio s;
    // The display IDs 901 and 902 let the click below be checked by the ID it stores.
    testSet(s.vm.availableDisplays, {{901, 1920, 1080, "Display 1 (1920×1080)"}, {902, 1280, 1024, "Display 2 (1280×1024)"}});
    testSet(s.vm.availableWindows, {{77, "Notes", "gedit", 900, 700}});
    const std::string backdrop = s.add(StudioSourceKind::gradientBackdrop, NormalizedLayerRect::fullCanvas, "Backdrop");
    const std::string display = s.add(StudioSourceKind::displayCapture, {0.1, 0.1, 0.5, 0.5}, "Screen");
    const std::string window = s.add(StudioSourceKind::windowCapture, {0.1, 0.1, 0.5, 0.5}, "Window");
    auto cam = StudioSceneTesting::makeLayer(StudioSourceKind::veskCam, {0.6, 0.6, 0.3, 0.3}, "Camera");
    cam.cornerRadius = 24;
    cam.chromaKey.enabled = false;
    const std::string camera = s.add(cam);
    const std::string image = s.add(StudioSourceKind::imageOverlay, {0.1, 0.1, 0.2, 0.2}, "Brand Logo");
    const std::string timer = s.add(StudioSourceKind::timerWidget, {0.3, 0.3, 0.3, 0.2}, "Timer");
    InspectorWindow w(s.vm, 900);
    ASSERT_TRUE(w.waitMapped(*x_));

    s.select(backdrop);
    settle();
    // The button labelled Obsidian Black is expected to store pitchBlack and to be drawn as active
    // afterwards.
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Obsidian Black")));
    EXPECT_EQ(s.layer(backdrop).backdropTheme, StudioBackdropTheme::pitchBlack);
    EXPECT_TRUE(static_cast<VeskGlassButtonStyle*>(w.named<QAbstractButton>("Obsidian Black"))->isActive());

    s.select(display);
    settle();
    // Display 2 is not active before the click, so its active state afterwards comes from the
    // click.
    EXPECT_FALSE(static_cast<VeskGlassButtonStyle*>(w.named<QAbstractButton>("Display 2 (1280×1024)"))->isActive());
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Display 2 (1280×1024)")));
    EXPECT_EQ(s.layer(display).displayID, 902u);
    EXPECT_TRUE(static_cast<VeskGlassButtonStyle*>(w.named<QAbstractButton>("Display 2 (1280×1024)"))->isActive());
    EXPECT_FALSE(static_cast<VeskGlassButtonStyle*>(w.named<QAbstractButton>("Display 1 (1920×1080)"))->isActive());

    s.select(window);
    settle();
    auto* picker = w.find<QComboBox>("windowPicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), "Select a window...");
    const auto steps = s.vm.undoHistory().undoCount();
    // Index 0 is the placeholder row; activating it adds no undo step.
    emit picker->activated(0);
    EXPECT_EQ(s.vm.undoHistory().undoCount(), steps) << "choosing the placeholder changes nothing";
    ASSERT_EQ(picker->count(), 2);
    // The picker lists a window as "app: title", while the layer stores "app — title" as its hint
    // and the app name as its layer name.
    EXPECT_EQ(picker->itemText(1), "gedit: Notes");
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    EXPECT_EQ(s.layer(window).windowID, 77u);
    EXPECT_EQ(s.layer(window).windowTitleHint, "gedit — Notes");
    EXPECT_EQ(s.layer(window).name, "gedit");
    settle();
    // After a settle the tab's header shows the layer's new name.
    EXPECT_EQ(w.find<InspectorSectionTitle>("sourceHeader")->text(), "gedit");

    s.select(camera);
    settle();
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Circle Bubble")));
    EXPECT_EQ(s.layer(camera).cameraMaskShape, CameraMaskShape::circle);
    // Picking the circle mask leaves the corner radius and rect as they were.
    EXPECT_EQ(s.layer(camera).cornerRadius, 24) << "only the mask changes here";
    EXPECT_EQ(s.layer(camera).rect, NormalizedLayerRect(0.6, 0.6, 0.3, 0.3));
    auto* chroma = w.named<QAbstractButton>("Chroma Key (Green Screen)");
    ASSERT_NE(chroma, nullptr);
    // The tolerance row stays hidden while chroma key is off and shows only after the toggle and a
    // settle.
    EXPECT_EQ(w.find<InspectorSliderRow>("toleranceRow")->isVisible(), false);
    ASSERT_TRUE(w.click(*x_, chroma));
    EXPECT_TRUE(s.layer(camera).chromaKey.enabled);
    settle();
    EXPECT_TRUE(w.find<InspectorSliderRow>("toleranceRow")->isVisible());
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Blue")));
    // Blue replaces the whole chroma config with the blueScreen preset, not only its colour.
    EXPECT_EQ(s.layer(camera).chromaKey, ChromaKeyConfig::blueScreen);

    // The image button asks for a file; a name with "Logo" in it takes the file's.
    s.select(image);
    settle();
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Choose PNG / JPG Image...")));
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(VeskTest::waitUntil([&] {
        // The dialog is looked up among the visible top-level widgets, since the button leaves no
        // handle to it.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
    }, 10));
    const auto picture = VeskTest::makeTempDirectory("pictures") / "sponsor.png";
    // An 8×8 image is saved at the path so the dialog has a real file to accept.
    QImage(8, 8, QImage::Format_ARGB32).save(QString::fromStdString(picture.string()));
    // Typed into the dialog as a person would, then confirmed with Return.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return dialog->isActiveWindow(); }, 10));
    // The settle after the dialog becomes active gives it time before the path is typed in.
    settle(200);
    ASSERT_TRUE(x_->xdotool({"type", "--delay", "10", picture.string()}).ok);
    ASSERT_TRUE(x_->xdotool({"key", "Return"}).ok);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.layer(image).mediaFilePath.has_value(); }, 10));
    EXPECT_EQ(s.layer(image).mediaFilePath, picture.string());
    // The layer name, which held "Logo", becomes the file's stem, "sponsor".
    EXPECT_EQ(s.layer(image).name, "sponsor");

    // The timer's presets set the controller's countdown; Start runs it from there.
    s.select(timer);
    settle();
    // The 10m preset sets the controller's countdown to 600 seconds without starting it.
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("10m")));
    EXPECT_EQ(s.vm.countdownRemainingSeconds(), 600);
    EXPECT_FALSE(s.vm.isCountdownRunning());
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Start")));
    EXPECT_TRUE(s.vm.isCountdownRunning());
    // After Start, the same button is found again by the label Pause.
    ASSERT_NE(w.named<QAbstractButton>("Pause"), nullptr) << "the button follows the countdown";
    ASSERT_TRUE(w.click(*x_, w.named<QAbstractButton>("Pause")));
    EXPECT_FALSE(s.vm.isCountdownRunning());
    // The layer's own duration, 300, is untouched by the preset.
    EXPECT_EQ(s.layer(timer).timerDurationSeconds, 300) << "the presets leave the layer's duration";
}

TEST_F(SourceTab, WithoutASelectionOnlyTheHintAndEveryControlIsNamed) {
    Studio s;
    const std::string id = s.add(StudioSourceKind::telemetryHUD, {0.1, 0.1, 0.3, 0.2}, "HUD");
    InspectorWindow w(s.vm);
    ASSERT_TRUE(w.waitMapped(*x_));
    auto labels = body(w)->findChildren<QLabel*>();
    // With nothing selected, the body holds a single label: the hint.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), "Select a source layer on the canvas or left dock to edit.");
    s.select(id);
    settle();
    bool caption = false;
    for (QLabel* l : body(w)->findChildren<QLabel*>())
        caption |= l->text() == "Renders live data directly into your composited recording & stream.";
    EXPECT_TRUE(caption);
    // Switching to another tab and back before the names are checked, so they are read on a Source
    // tab that has been left and shown again.
    testSet(s.vm.selectedInspectorTab, StudioInspectorTab::gamer);
    testSet(s.vm.selectedInspectorTab, StudioInspectorTab::source);
    settle();
    // Every button in the whole panel, not only the Source body, must have an accessible name; a
    // failure names the widget's class.
    for (auto* control : w.panel->findChildren<QAbstractButton*>())
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
    for (StudioInspectorTab tab : {StudioInspectorTab::source, StudioInspectorTab::veskCam, StudioInspectorTab::educator,
                      StudioInspectorTab::gamer}) {
        // Each tab button is clicked with the real pointer, and the selection it stores and its
        // own selected state are both checked.
        ASSERT_TRUE(w.click(*x_, w.panel->tabButton(tab)));
        EXPECT_EQ(s.vm.selectedInspectorTab(), tab);
        EXPECT_TRUE(w.panel->tabButton(tab)->isSelected());
    }
}

} // namespace
