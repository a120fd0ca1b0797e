// Drawing on the stage with the real pointer: what each tool makes of a click and of a
// drag, that a stroke begins only on the press, and the drawing pad's look.
#include "StageTestWindow.h"
#include "StudioPublishedTestWriter.h"

#include <gtest/gtest.h>

// Gives the suite its own X server with one 1400×900 screen and a window manager. The fixture's x_
// drives the real pointer on it.
VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1400, 900)}, .windowManager = true});

using namespace StageTesting;
using StudioSceneTesting::Studio;

namespace {

using StageDrawing = StageTest;

TEST_F(StageDrawing, EachToolTurnsAClickAndADragIntoItsAnnotations) {
    // A pointsAfterDrag of 0 means the point count is not checked. Arrow and box keep 2 points,
    // start and end, and the stamp keeps 1. The spotlight's afterClick of 0 means it makes no
    // annotations at all.
    struct Case {
        PresentationOverlayMode tool;
        std::size_t afterClick;        // annotations after one click
        std::size_t pointsAfterDrag;   // points of the last annotation after a drag
        double lineWidth;
        bool stamps;
    };
    const Case cases[] = {
        {PresentationOverlayMode::fadingLaser, 1, 0, 7, false},
        {PresentationOverlayMode::freehandPen, 1, 0, 5, false},
        {PresentationOverlayMode::arrowTool, 1, 2, 5, false},
        {PresentationOverlayMode::highlightBox, 1, 2, 5, false},
        {PresentationOverlayMode::numberedStamp, 1, 1, 5, true},
        {PresentationOverlayMode::cursorSpotlight, 0, 0, 0, false},
    };
    Studio s;
    // A layer under the drawing area. It is checked at the end to be neither selected nor moved.
    const std::string layer = s.add(StudioSourceKind::lowerThird, {0.1, 0.1, 0.5, 0.5}, "Under the pen");
    StageWindow w(s.vm);
    ASSERT_TRUE(w.waitMapped(*x_));
    testSet(s.vm.annotationDrawingEnabled, true);
    settle();
    ASSERT_TRUE(w.overlay().isDrawingPad());
    const QSizeF canvas = w.overlay().size();
    // Press and end points at 30%×30% and 60%×50% of the overlay, turned into root-window
    // coordinates for the pointer.
    const QPoint start = w.root(*x_, QPointF(canvas.width() * 0.3, canvas.height() * 0.3));
    const QPoint end = w.root(*x_, QPointF(canvas.width() * 0.6, canvas.height() * 0.5));
    for (const Case& c : cases) {
        SCOPED_TRACE(VeskJSON::rawValue(c.tool));
        // Cleared for each case, so the counts below start from zero.
        s.vm.clearAnnotations();
        testSet(s.vm.activeAnnotationMode, c.tool);
        ASSERT_TRUE(w.click(*x_, start));
        ASSERT_EQ(s.vm.annotations().size(), c.afterClick) << "a click";
        if (c.afterClick > 0) {
            EXPECT_EQ(s.vm.annotations().back().points.size(), 1u);
            EXPECT_EQ(s.vm.annotations().back().lineWidth, c.lineWidth);
            // The point is stored normalized to the canvas, so the press at 30% of the width reads
            // as x ≈ 0.3.
            EXPECT_NEAR(s.vm.annotations().back().points.front().x, 0.3, 0.01);
        }
        if (c.stamps) {
            // After the clear and one stamp, the next number is 2.
            EXPECT_EQ(s.vm.nextStampNumber(), 2);
        }
        EXPECT_FALSE(s.vm.spotlightPoint().has_value());

        // A drag that comes back to its press point before it ends: one stroke, not two.
        ASSERT_TRUE(w.drag(*x_, start, end, 6, false));
        if (c.tool == PresentationOverlayMode::cursorSpotlight) {
            ASSERT_TRUE(s.vm.spotlightPoint().has_value()) << "the spotlight follows the drag";
            EXPECT_NEAR(s.vm.spotlightPoint()->x, 0.6, 0.01);
        }
        // Six moves back along the line, for i = 5 down to 0, end where the press began before the
        // button goes up.
        for (int i = 5; i >= 0; --i) {
            const QPoint p = start + (end - start) * i / 6;
            ASSERT_TRUE(x_->movePointer(p.x(), p.y()));
            settle(15);
        }
        ASSERT_TRUE(x_->releaseButton(1));
        settle(40);
        // The click's annotations plus exactly one for the whole drag: 2 for the drawing tools, 0
        // for the spotlight.
        EXPECT_EQ(s.vm.annotations().size(), 2 * c.afterClick) << "the drag added exactly one";
        if (c.pointsAfterDrag > 0) {
            EXPECT_EQ(s.vm.annotations().back().points.size(), c.pointsAfterDrag);
        }
        if (c.tool == PresentationOverlayMode::freehandPen || c.tool == PresentationOverlayMode::fadingLaser) {
            // At least 12 points means the moves out and back all landed in the single stroke.
            EXPECT_GE(s.vm.annotations().back().points.size(), 12u) << "every move extends the one stroke";
        }
        EXPECT_FALSE(s.vm.spotlightPoint().has_value()) << "the spotlight goes when the drag ends";
    }
    EXPECT_EQ(s.vm.selectedLayerID(), std::nullopt) << "no layer reacts while drawing";
    EXPECT_EQ(s.layer(layer).rect, NormalizedLayerRect(0.1, 0.1, 0.5, 0.5));
}

// Drawing from 90% of the width and 30% of the width further to the right ends at 120%, past the
// canvas's right edge.
TEST_F(StageDrawing, ADragLeavingTheCanvasDrawsAlongItsEdge) {
    Studio s;
    StageWindow w(s.vm);
    ASSERT_TRUE(w.waitMapped(*x_));
    testSet(s.vm.annotationDrawingEnabled, true);
    testSet(s.vm.activeAnnotationMode, PresentationOverlayMode::freehandPen);
    settle();
    const QSizeF canvas = w.overlay().size();
    const QPoint start = w.root(*x_, QPointF(canvas.width() * 0.9, canvas.height() * 0.5));
    ASSERT_TRUE(w.drag(*x_, start, start + QPoint(static_cast<int>(canvas.width() * 0.3), 0), 6));
    ASSERT_EQ(s.vm.annotations().size(), 1u);
    // The last point is clamped to the edge at 1.0 instead of holding 1.2.
    EXPECT_EQ(s.vm.annotations().back().points.back().x, 1.0) << "clamped to the canvas";
}

// Studio mode adds a program pane beside the editable preview. Only the preview changes when
// drawing is on: its hint, its 2.5-wide coral border, and its hidden quick bar.
TEST_F(StageDrawing, DrawingSwapsTheHintBorderAndQuickBarAndLeavesTheProgramPaneAlone) {
    Studio s;
    const std::string camera = s.add(StudioSourceKind::veskCam, {0.6, 0.5, 0.3, 0.4}, "Camera");
    s.select(camera);
    s.vm.setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
    testSet(s.vm.studioModeEnabled, true);
    StageWindow w(s.vm, {1300, 640});
    ASSERT_TRUE(w.waitMapped(*x_));
    StageCanvas& preview = w.canvas();
    StageCanvas& program = *w.stage->programPane()->canvas();
    EXPECT_TRUE(preview.quickBar()->isVisible());
    EXPECT_EQ(preview.borderWidth(), 1);

    testSet(s.vm.annotationDrawingEnabled, true);
    settle();
    EXPECT_EQ(w.pane().hintLabel()->text(), "Draw directly on stage");
    // Without drawing the border was 1 wide. Drawing thickens it to 2.5 and turns it coral.
    EXPECT_EQ(preview.borderWidth(), 2.5);
    EXPECT_EQ(preview.borderColor().rgb(), coral().rgb());
    EXPECT_FALSE(preview.quickBar()->isVisible());
    EXPECT_EQ(program.borderWidth(), 1) << "the program pane of studio mode keeps its thin border";
    EXPECT_EQ(program.overlay(), nullptr) << "and takes no edits";
    EXPECT_EQ(w.stage->programPane()->hintLabel(), nullptr);
    EXPECT_TRUE(w.stage->toolbar()->toolsGroup()->isVisibleTo(w.stage->toolbar()));

    // The hint follows a language change while drawing is on. Turning drawing off brings back the
    // quick bar and the editing hint.
    testSet(s.vm.language, VeskLanguage::tr);
    settle();
    EXPECT_EQ(w.pane().hintLabel()->text(), "Doğrudan sahne üzerine çizin");
    testSet(s.vm.annotationDrawingEnabled, false);
    settle();
    EXPECT_TRUE(preview.quickBar()->isVisible());
    EXPECT_EQ(w.pane().hintLabel()->text(), "Akıcı sürükle · Köşelerden boyutlandır · Kameraya tıklayıp stil seç");
}

} // namespace
