#include "StudioMainWindow.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

TEST(StudioMainWindow, IsAFramelessStudioWindowAtItsDefaultAndMinimumSizes) {
    StudioMainWindow w;
    EXPECT_EQ(w.objectName(), "studio");
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(w.size(), QSize(1440, 880));
    EXPECT_EQ(w.minimumSize(), QSize(1240, 760));
    w.resize(800, 600);
    EXPECT_EQ(w.size(), QSize(1240, 760));
}

TEST(StudioMainWindow, PaintsTheDeepVioletGround) {
    StudioMainWindow w;
    QImage shot = w.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    QColor tl = shot.pixelColor(1, 1);
    QColor br = shot.pixelColor(shot.width() - 2, shot.height() - 2);
    EXPECT_NEAR(tl.red(), 70, 3);
    EXPECT_NEAR(tl.green(), 42, 3);
    EXPECT_NEAR(tl.blue(), 125, 3);
    EXPECT_NEAR(br.red(), 29, 3);
    EXPECT_NEAR(br.blue(), 59, 3);
}

} // namespace
