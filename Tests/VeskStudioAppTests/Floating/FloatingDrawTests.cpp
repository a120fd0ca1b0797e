// The drawing overlay without a compositing manager: it cannot be see-through, so it
// shows a still of the screen taken as it opens and draws on that.
#include "FloatingDrawCases.h"

namespace FloatingDrawCases {

TEST_F(FloatingDrawTest, WithoutACompositorItDrawsOnAStillOfTheScreen) {
    ASSERT_FALSE(VeskOverlayWindow::compositingManagerRunning());
    FloatingTest::SolidWindow app(QColor(200, 180, 20), "presentation");
    app.setGeometry(100, 100, 800, 500);
    app.show();
    ASSERT_TRUE(waitForPixel({500, 350}, QColor(200, 180, 20)));
    open(PresentationOverlayMode::freehandPen, 0x38E8FF);
    EXPECT_FALSE(drawing().canvasWindow()->isTranslucent());
    EXPECT_FALSE(canvas().backdrop().isNull());
    // The still shows what was there; a later change under it is not seen.
    app.setColor(QColor(20, 20, 200));
    settle(300);
    EXPECT_TRUE(waitForPixel({500, 350}, QColor(200, 180, 20)));
    dragAlong({{300, 350}, {700, 350}});
    EXPECT_TRUE(waitForPixel({500, 350}, hexColor(0x38E8FF), 10));
    EXPECT_TRUE(near(rootPixel({500, 380}), QColor(200, 180, 20), 6));
    // Closed, the application shows as it is now.
    vm_->toggleFullScreenDrawOverlay();
    EXPECT_TRUE(waitForPixel({500, 380}, QColor(20, 20, 200)));
}

} // namespace FloatingDrawCases

namespace FloatingDrawCases {

// Without a compositing manager the pill and the prompter are cut to their shapes: the
// screen shows beside their rounded ends, not a box.
TEST_F(FloatingDrawTest, ThePillAndThePrompterAreCutToTheirShapes) {
    vm_->toggleFloatingControlPill();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return pill().panel() && pill().panel()->isVisible(); }, 10));
    EXPECT_FALSE(pill().panel()->isTranslucent());
    const QRect p = pill().panel()->frameGeometry();
    EXPECT_TRUE(waitForPixel(p.topLeft() + QPoint(1, 1), groundColor(), 6));
    EXPECT_TRUE(waitForPixel(p.topLeft() + QPoint(560, 26), QColor(22, 13, 43), 10))
        << FloatingTest::colorText(rootPixel(p.topLeft() + QPoint(560, 26)));
    vm_->showNotchPrompterOverlay();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return prompter().panel() && prompter().panel()->isVisible(); }, 10));
    const QRect t = prompter().panel()->frameGeometry();
    EXPECT_TRUE(waitForPixel(t.topLeft() + QPoint(1, 1), groundColor(), 6));
}

} // namespace FloatingDrawCases
