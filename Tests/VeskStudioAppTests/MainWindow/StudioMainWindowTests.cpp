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
    EXPECT_EQ(w.size(), QSize(1440, 880));
    EXPECT_EQ(w.minimumSize(), QSize(1240, 760));
    w.resize(800, 600);
    EXPECT_EQ(w.size(), QSize(1240, 760));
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
