// Selecting, moving and resizing layers on the stage with the real pointer (xdotool on
// a private X server) over the real controller and render pipeline.
#include "ProjectWriteWatch.h"
#include "StageTestWindow.h"

#include "StudioFrameSurface.h"
#include "StudioRenderPipelineEngine.h"

#include <QImage>

#include <gtest/gtest.h>

// Every test in this file runs against a private X server with one 1400 x 900 screen and a window
// manager, so the pointer and key events that xdotool sends reach the stage window.
VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1400, 900)}, .windowManager = true});

using namespace StageTesting;
using StudioSceneTesting::Studio;
using StudioStagePresenter::ResizeCorner;

namespace {

using StageGestures = StageTest;

// A solid red picture: where it is drawn, the composed frame is red.
std::string redPicture() {
    // The picture is written to a file under a temporary directory because an image overlay layer
    // draws from its media file path, which the test sets to the returned string.
    const auto file = VeskTest::makeTempDirectory("pictures") / "red.png";
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 0));
    image.save(QString::fromStdString(file.string()));
    return file.string();
}

// Whether the newest program frame is red at a canvas point (fractions).
bool redAt(const StudioViewModel& vm, double fx, double fy) {
    // Reads only the newest frame the program surface holds, so callers poll it with waitUntil
    // until the render pipeline has caught up with a change.
    const auto frame = vm.programSurface()->latestFrame();
    // No frame composed yet counts as not red, which keeps a waitUntil loop polling instead of
    // failing.
    if (frame.image.isNull()) return false;
    // Fractions become pixel positions by scaling with the frame size, for example 0.2 of a 1920
    // wide frame is column 384, and the truncation picks the pixel at or left of that point.
    const QColor c = frame.image.pixelColor(static_cast<int>(fx * frame.image.width()),
                                            static_cast<int>(fy * frame.image.height()));
    // The colour bands accept near-red so that slight blending at the picture edge still counts as
    // red.
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

TEST_F(StageGestures, ADragMovesOnlyThePipelinesCopyUntilReleaseThenCommitsOneUndoStep) {
    Studio s;
    // The backdrop covers the whole canvas under the picture, so the checks away from the picture
    // look at the backdrop rather than at empty canvas.
    s.add(StudioSourceKind::gradientBackdrop, NormalizedLayerRect::fullCanvas, "Backdrop", true);
    // The rect runs from 0.1 to 0.3 on each axis, so its centre is at (0.2, 0.2), the point the
    // first redAt check looks at.
    auto picture = StudioSceneTesting::makeLayer(StudioSourceKind::imageOverlay, {0.1, 0.1, 0.2, 0.2}, "Red");
    picture.mediaFilePath = redPicture();
    const std::string id = s.add(picture);
    StageWindow w(s.vm);
    ASSERT_TRUE(w.waitMapped(*x_));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return redAt(s.vm, 0.2, 0.2); }, 15)) << "the picture is drawn at its place";
    ASSERT_FALSE(redAt(s.vm, 0.6, 0.6));

    // Pending saves are flushed before the watch starts, so writes from setting up the scene are
    // not counted as writes made by the drag.
    s.vm.flushProjectSaves();
    ProjectWriteWatch writes(s.projectFile());
    ASSERT_TRUE(writes.ok());
    // The undo count is taken before the drag so the test can show that the whole gesture adds
    // exactly one step.
    const auto undoBefore = s.vm.undoHistory().undoCount();

    // Drag the picture's centre by (0.4, 0.4) of the canvas, holding the button.
    const auto box = *w.overlay().layerBox(id);
    const QSizeF canvas = w.overlay().size();
    const QPoint from = w.root(*x_, box.center());
    // Moving the centre by 0.4 of the canvas shifts the rect from x 0.1 to 0.5, so the picture
    // then covers 0.5 to 0.7 and its centre lands on the (0.6, 0.6) point checked below.
    const QPoint to = from + QPoint(static_cast<int>(std::lround(0.4 * canvas.width())),
                                    static_cast<int>(std::lround(0.4 * canvas.height())));
    // The final false leaves button 1 held down, so the gesture is still running while the
    // following checks read the live state.
    ASSERT_TRUE(w.drag(*x_, from, to, 10, false));
    EXPECT_EQ(w.stage->interaction().activeLayerID(), id);
    ASSERT_TRUE(w.stage->interaction().liveRect().has_value());
    // The live rect carries the dragged position, 0.1 plus the 0.4 offset, while the scene stays
    // where it was.
    EXPECT_NEAR(w.stage->interaction().liveRect()->x, 0.5, 0.01);
    EXPECT_EQ(s.vm.selectedLayerID(), id) << "a drag on an unselected layer selects it";
    EXPECT_TRUE(VeskTest::waitUntil([&] { return redAt(s.vm, 0.6, 0.6); }, 15)) << "the composed frame follows the drag";
    EXPECT_FALSE(redAt(s.vm, 0.2, 0.2));
    // An exact comparison is used here because the scene rect must still hold the value it was
    // created with, not merely a nearby one.
    EXPECT_EQ(s.layer(id).rect.x, 0.1) << "the controller's scene is untouched while the button is down";
    EXPECT_EQ(s.vm.undoHistory().undoCount(), undoBefore);
    s.vm.flushProjectSaves();
    EXPECT_EQ(writes.take(), 0) << "nothing is saved during the drag";
    w.shoot("stage", "stage-dragging");

    // Releasing button 1 is what ends the gesture and triggers the commit checked below.
    ASSERT_TRUE(x_->releaseButton(1));
    // The commit happens when the gesture ends, so the checks wait for the running state to clear
    // first.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !w.stage->interaction().isGestureRunning(); }, 15));
    s.vm.flushProjectSaves();
    EXPECT_GE(writes.take(), 1) << "the release saves";
    EXPECT_EQ(s.vm.undoHistory().undoCount(), undoBefore + 1) << "one undo step for the whole drag";
    EXPECT_NEAR(s.layer(id).rect.x, 0.5, 0.01);
    EXPECT_NEAR(s.layer(id).rect.y, 0.5, 0.01);
    // After the release no snapping guide is left showing.
    EXPECT_FALSE(w.stage->interaction().verticalGuideX().has_value());
    EXPECT_TRUE(VeskTest::waitUntil([&] { return redAt(s.vm, 0.6, 0.6) && !redAt(s.vm, 0.2, 0.2); }, 15));

    // A single undo has to restore the rect from before the drag, because the drag made only one
    // step.
    s.vm.undoSceneEdit();
    EXPECT_EQ(s.layer(id).rect, NormalizedLayerRect(0.1, 0.1, 0.2, 0.2)) << "undo puts it back in one step";
}

TEST_F(StageGestures, AClickSelectsOnlyAndALockedLayerNeitherMovesNorGetsSelectedByADrag) {
    Studio s;
    // The free layer spans x 0.1 to 0.4 and y 0.1 to 0.3, which keeps it apart from the locked
    // layer's box starting at 0.5.
    const std::string free = s.add(StudioSourceKind::lowerThird, {0.1, 0.1, 0.3, 0.2}, "Free");
    // The trailing true creates this layer locked, which the later checks depend on.
    const std::string locked = s.add(StudioSourceKind::textBanner, {0.5, 0.5, 0.3, 0.2}, "Locked", true);
    StageWindow w(s.vm);
    ASSERT_TRUE(w.waitMapped(*x_));
    const auto undoBefore = s.vm.undoHistory().undoCount();

    // A click is a press and release at the same point, so it selects the layer without moving it.
    ASSERT_TRUE(w.click(*x_, w.root(*x_, w.overlay().layerBox(free)->center())));
    EXPECT_EQ(s.vm.selectedLayerID(), free);
    EXPECT_EQ(s.layer(free).rect, NormalizedLayerRect(0.1, 0.1, 0.3, 0.2));
    EXPECT_EQ(s.vm.undoHistory().undoCount(), undoBefore) << "a click is no edit";
    EXPECT_TRUE(w.overlay().handleCentre(free, ResizeCorner::topLeft).has_value()) << "the selected layer shows handles";

    // The same screen point serves both the drag and the click on the locked layer below.
    const QPoint lockedCentre = w.root(*x_, w.overlay().layerBox(locked)->center());
    // This drag uses the default arguments, so the button is released at the end of it.
    ASSERT_TRUE(w.drag(*x_, lockedCentre, lockedCentre + QPoint(-120, -90)));
    EXPECT_EQ(s.layer(locked).rect, NormalizedLayerRect(0.5, 0.5, 0.3, 0.2));
    // The selection stays on the free layer from the earlier click, which shows that the drag did
    // not select the locked layer.
    EXPECT_EQ(s.vm.selectedLayerID(), free) << "a drag on a locked layer does not select it";
    EXPECT_FALSE(w.stage->interaction().liveRect().has_value());
    EXPECT_EQ(s.vm.undoHistory().undoCount(), undoBefore);

    // A plain click at the same point, unlike the drag, does select the locked layer.
    ASSERT_TRUE(w.click(*x_, lockedCentre));
    EXPECT_EQ(s.vm.selectedLayerID(), locked) << "a click still selects a locked layer";
    EXPECT_FALSE(w.overlay().handleCentre(locked, ResizeCorner::bottomRight).has_value()) << "but shows no handles";
}

TEST_F(StageGestures, ACornerHandleResizesKeepingTheOppositeCornerAndTheTopLayerTakesOverlaps) {
    Studio s;
    // The bottom layer spans 0.1 to 0.5 on both axes, so its bottom-right handle sits at (0.5,
    // 0.5).
    const std::string bottom = s.add(StudioSourceKind::displayCapture, {0.1, 0.1, 0.4, 0.4}, "Bottom");
    // Added after the bottom layer, this one is on top, and its box from 0.3 to 0.7 covers the
    // bottom layer's bottom-right corner.
    const std::string top = s.add(StudioSourceKind::imageOverlay, {0.3, 0.3, 0.4, 0.4}, "Top");
    // The bottom layer is selected so that its handles exist and handleCentre can return them.
    s.select(bottom);
    StageWindow w(s.vm);
    ASSERT_TRUE(w.waitMapped(*x_));
    const QSizeF canvas = w.overlay().size();

    // The bottom-right handle of the lower layer lies under the upper layer's box: a
    // drag there moves the upper layer.
    const QPoint covered = w.root(*x_, *w.overlay().handleCentre(bottom, ResizeCorner::bottomRight));
    ASSERT_TRUE(w.drag(*x_, covered, covered + QPoint(40, 0)));
    EXPECT_EQ(s.layer(bottom).rect, NormalizedLayerRect(0.1, 0.1, 0.4, 0.4));
    // Dragging 40 pixels to the right moves the top layer's x past its starting value of 0.3.
    EXPECT_GT(s.layer(top).rect.x, 0.3);
    EXPECT_EQ(s.vm.selectedLayerID(), top);

    // The top-left handle of the lower layer is free: it resizes, the bottom-right
    // corner stays.
    s.select(bottom);
    // The first drag selected the top layer, so the overlay is repainted after selecting the
    // bottom one again, letting its handles show before they are looked up.
    w.overlay().update();
    settle();
    const QPoint handle = w.root(*x_, *w.overlay().handleCentre(bottom, ResizeCorner::topLeft));
    const auto undoBefore = s.vm.undoHistory().undoCount();
    // Moving the top-left handle by (0.05, 0.1) of the canvas takes the corner from (0.1, 0.1) to
    // (0.15, 0.2) while (0.5, 0.5) stays put, which leaves a width of 0.35 and a height of 0.3.
    ASSERT_TRUE(w.drag(*x_, handle, handle + QPoint(static_cast<int>(0.05 * canvas.width()), static_cast<int>(0.1 * canvas.height()))));
    const auto r = s.layer(bottom).rect;
    // The anchored corner gets a tighter tolerance than the size, since it must not move at all,
    // while the size depends on rounding the drag to whole pixels.
    EXPECT_NEAR(r.x + r.width, 0.5, 0.003);
    EXPECT_NEAR(r.y + r.height, 0.5, 0.003);
    EXPECT_NEAR(r.width, 0.35, 0.01);
    EXPECT_NEAR(r.height, 0.3, 0.01);
    EXPECT_EQ(s.vm.undoHistory().undoCount(), undoBefore + 1);
}

TEST_F(StageGestures, APlatformCancelReturnsToIdleWithoutCommitAndRestoresThePipeline) {
    Studio s;
    const std::string id = s.add(StudioSourceKind::lowerThird, {0.1, 0.1, 0.3, 0.2}, "Layer");
    StageWindow w(s.vm);
    ASSERT_TRUE(w.waitMapped(*x_));
    const QPoint centre = w.root(*x_, w.overlay().layerBox(id)->center());
    // The drag moves 200 by 100 pixels and leaves the button held, so Escape arrives while the
    // gesture is running.
    ASSERT_TRUE(w.drag(*x_, centre, centre + QPoint(200, 100), 6, false));
    ASSERT_TRUE(w.stage->interaction().isGestureRunning());
    // Without --clearmodifiers, which would let go of the held button first.
    ASSERT_TRUE(x_->xdotool({"key", "Escape"}).ok);
    // Escape alone has to end the gesture, so the wait comes before the button is released.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !w.stage->interaction().isGestureRunning(); }, 15));
    // The button is released only after the cancel, so the release finds no gesture left to
    // commit.
    ASSERT_TRUE(x_->releaseButton(1));
    settle();
    EXPECT_EQ(s.layer(id).rect, NormalizedLayerRect(0.1, 0.1, 0.3, 0.2));
    // Waiting for the pipeline to go idle makes sure currentState shows the restored rect and not
    // a frame still in flight.
    s.vm.renderPipeline().waitUntilIdle();
    const auto state = s.vm.renderPipeline().currentState();
    ASSERT_TRUE(state.has_value());
    // The only layer in the scene is the front one, and the pipeline's copy of it has to be back
    // at its original place.
    EXPECT_EQ(state->programScene.layers.front().rect, NormalizedLayerRect(0.1, 0.1, 0.3, 0.2));
}

} // namespace
