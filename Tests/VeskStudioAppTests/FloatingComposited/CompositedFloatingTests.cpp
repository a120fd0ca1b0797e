// The floating windows with a compositing manager (picom): the drawing canvas is
// see-through (the same gestures as without one, and what changes under it shows at
// once), the pill and the teleprompter let the screen show through their grounds.
#include "../Floating/FloatingDrawCases.h"
#include "StudioPublishedTestWriter.h"

VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1600, 1000)}, .windowManager = true, .compositor = true});

namespace FloatingDrawCases {

TEST_F(FloatingDrawTest, WithACompositorTheCanvasIsSeeThrough) {
    ASSERT_TRUE(VeskOverlayWindow::compositingManagerRunning());
    FloatingTest::SolidWindow app(QColor(200, 180, 20), "presentation");
    app.setGeometry(100, 100, 800, 500);
    app.show();
    ASSERT_TRUE(waitForPixel({500, 350}, QColor(200, 180, 20)));
    open(PresentationOverlayMode::freehandPen, 0x38E8FF);
    EXPECT_TRUE(drawing().canvasWindow()->isTranslucent());
    EXPECT_TRUE(canvas().backdrop().isNull()) << "no still is taken";
    dragAlong({{300, 350}, {700, 350}});
    EXPECT_TRUE(waitForPixel({500, 350}, hexColor(0x38E8FF), 10));
    // What changes under the canvas shows through it at once.
    app.setColor(QColor(20, 20, 200));
    EXPECT_TRUE(waitForPixel({500, 380}, QColor(20, 20, 200)));
    EXPECT_TRUE(near(rootPixel({500, 350}), hexColor(0x38E8FF), 10));
}

TEST_F(FloatingDrawTest, ThePillAndThePrompterShowTheScreenThroughTheirGrounds) {
    vm_->toggleFloatingControlPill();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return pill().panel() && pill().panel()->isVisible(); }, 10));
    EXPECT_TRUE(pill().panel()->isTranslucent());
    const QRect p = pill().panel()->frameGeometry();
    // Outside the capsule's rounded end: the ground; inside: the pill's ground at 0.92.
    EXPECT_TRUE(waitForPixel(p.topLeft() + QPoint(1, 1), groundColor(), 6));
    EXPECT_TRUE(waitForPixel(p.topLeft() + QPoint(560, 26), over(QColor(22, 13, 43), groundColor(), 0.92), 8))
        << FloatingTest::colorText(rootPixel(p.topLeft() + QPoint(560, 26)));

    testModify(vm_->veskCamTeleprompterSettings, [](TeleprompterSettings& s) { s.panelOpacity = 0.5; });
    vm_->showNotchPrompterOverlay();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return prompter().panel() && prompter().panel()->isVisible(); }, 10));
    const QRect t = prompter().panel()->frameGeometry();
    const QPoint inside = t.topLeft() + QPoint(t.width() - 30, t.height() - 12);
    EXPECT_TRUE(waitForPixel(inside, over(QColor(22, 12, 38), groundColor(), 0.5), 8))
        << FloatingTest::colorText(rootPixel(inside));
    EXPECT_TRUE(waitForPixel(t.topLeft() + QPoint(1, 1), groundColor(), 6));
    // The opacity is read live.
    testModify(vm_->veskCamTeleprompterSettings, [](TeleprompterSettings& s) { s.panelOpacity = 1; });
    EXPECT_TRUE(waitForPixel(inside, QColor(22, 12, 38), 8)) << FloatingTest::colorText(rootPixel(inside));
}

} // namespace FloatingDrawCases
