#include "StudioMainWindow.h"
#include "StudioViewModel.h"
#include "StudioViewModelTesting.h"
#include "VeskGroundBackground.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

TEST(StudioMainWindow, IsAFramelessStudioWindowAtItsDefaultAndMinimumSizes) {
    StudioViewModel vm(StudioViewModelTesting::options());
    StudioMainWindow w(vm);
    EXPECT_EQ(w.objectName(), "studio");
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    w.fitToScreen(QRect(0, 0, 1920, 1080));
    EXPECT_EQ(w.size(), QSize(1440, 880));
    EXPECT_EQ(w.minimumSize(), QSize(1240, 760));
    w.resize(800, 600);
    EXPECT_EQ(w.size(), QSize(1240, 760));
}

// The window opens wholly inside the free area of its screen: the default size held
// to it, centred in it; a screen smaller than the minimum takes the minimum down.
TEST(StudioMainWindow, OpensWhollyInsideTheFreeAreaOfItsScreen) {
    StudioViewModel vm(StudioViewModelTesting::options());
    struct Case {
        QRect available;
        QRect expected;
        QSize minimum;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {240, 100, 1440, 880}, {1240, 760}},
        {{0, 0, 1280, 800}, {0, 0, 1280, 800}, {1240, 760}},
        {{0, 0, 1366, 768}, {0, 0, 1366, 768}, {1240, 760}},
        // A panel at the top, the screen right of another.
        {{1920, 32, 1366, 736}, {1920, 32, 1366, 736}, {1240, 736}},
        {{0, 0, 1024, 600}, {0, 0, 1024, 600}, {1024, 600}},
    };
    for (const Case& c : cases) {
        StudioMainWindow w(vm);
        w.fitToScreen(c.available);
        const std::string where = std::to_string(c.available.width()) + "x" + std::to_string(c.available.height());
        EXPECT_EQ(w.geometry(), c.expected) << where;
        EXPECT_TRUE(c.available.contains(w.geometry())) << where;
        EXPECT_EQ(w.minimumSize(), c.minimum) << where;
    }
}

TEST(StudioMainWindow, PaintsTheDeepVioletGround) {
    StudioViewModel vm(StudioViewModelTesting::options());
    StudioMainWindow w(vm);
    QImage shot = w.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QImage ground = VeskGroundBackground::render(w.size(), VeskProductPalette::deepViolet, 1.0);
    // Above the header's content, the window shows the ground itself.
    for (const QPoint p : {QPoint(1, 1), QPoint(w.width() / 2, 2)}) {
        const QColor got = shot.pixelColor(p), want = ground.pixelColor(p);
        EXPECT_NEAR(got.red(), want.red(), 2);
        EXPECT_NEAR(got.green(), want.green(), 2);
        EXPECT_NEAR(got.blue(), want.blue(), 2);
    }
}

} // namespace
