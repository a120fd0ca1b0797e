// The overlay layer with a compositing manager (picom): a translucent overlay lets
// the window under it show through.
#include "PrivateXServer.h"
#include "VeskOverlayWindow.h"
#include "VeskTestSupport.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(800, 600)}, .windowManager = true, .compositor = true});

namespace {

class Solid : public QWidget {
public:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(250, 250, 0)); }
};

class HalfGlass : public VeskOverlayWindow {
public:
    using VeskOverlayWindow::VeskOverlayWindow;
    void paintEvent(QPaintEvent* e) override {
        VeskOverlayWindow::paintEvent(e);
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), QColor(0, 0, 250, 128));
    }
};

TEST(CompositedOverlayTest, ATranslucentOverlayShowsTheWindowUnderIt) {
    auto* server = VeskTest::PrivateXServer::suiteServer();
    VESK_REQUIRE_RIG_SERVICE(server && server->isRunning(), "A private X server with picom");
    ASSERT_TRUE(VeskOverlayWindow::compositingManagerRunning());
    Solid under;
    under.setGeometry(0, 0, 800, 600);
    under.show();
    HalfGlass glass({.raiseOrder = 26, .translucent = true});
    glass.setGeometry(200, 200, 200, 100);
    glass.show();
    EXPECT_TRUE(glass.isTranslucent());
    // Yellow under half-transparent blue: both show in the result.
    EXPECT_TRUE(VeskTest::waitUntil(
        [&] {
            const QColor c = server->grabRoot().pixelColor(300, 250);
            return c.red() > 90 && c.red() < 160 && c.blue() > 90 && c.blue() < 200;
        },
        15))
        << server->grabRoot().pixelColor(300, 250).name().toStdString();
}

} // namespace
