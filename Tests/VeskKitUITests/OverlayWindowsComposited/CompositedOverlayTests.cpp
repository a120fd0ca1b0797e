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
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(240, 0, 0)); }
};

class HalfGlass : public VeskOverlayWindow {
public:
    using VeskOverlayWindow::VeskOverlayWindow;
    void paintEvent(QPaintEvent* e) override {
        VeskOverlayWindow::paintEvent(e);
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), QColor(0, 0, 240, 128));
    }
};

// Red under half-transparent blue blends to purple. The overlay's own pixels drawn
// as they are would be dark blue, picom's empty background grey: neither passes.
bool isBlend(const QColor& c) {
    return c.red() > 90 && c.red() < 160 && c.green() < 40 && c.blue() > 90 && c.blue() < 160;
}

int windowDepth(const VeskTest::PrivateXServer& server, const QWidget& window) {
    const std::string info = server.xwininfo({"-id", std::to_string(window.winId())}).output;
    const auto at = info.find("Depth:");
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
}

TEST(CompositedOverlayTest, ATranslucentOverlayShowsTheWindowUnderIt) {
    auto* server = VeskTest::PrivateXServer::suiteServer();
    VESK_REQUIRE_RIG_SERVICE(server && server->isRunning(), "A private X server with picom");
    ASSERT_TRUE(VeskOverlayWindow::compositingManagerRunning());
    Solid under;
    under.setGeometry(0, 0, 800, 600);
    under.show();
    // One shown at once, one whose native window was made before it was shown.
    HalfGlass glass({.raiseOrder = 26, .translucent = true});
    glass.setGeometry(200, 200, 200, 100);
    glass.show();
    HalfGlass early({.raiseOrder = 27, .takesFocus = true, .translucent = true});
    early.setGeometry(500, 300, 200, 100);
    early.winId();
    early.show();
    for (const auto* w : {&glass, &early}) {
        EXPECT_TRUE(w->isTranslucent());
        EXPECT_EQ(windowDepth(*server, *w), 32) << "a see-through window needs an ARGB visual";
    }
    for (const QPoint p : {QPoint(300, 250), QPoint(600, 350)}) {
        EXPECT_TRUE(VeskTest::waitUntil([&] { return isBlend(server->grabRoot().pixelColor(p)); }, 15))
            << p.x() << "," << p.y() << ": " << server->grabRoot().pixelColor(p).name().toStdString();
    }
    EXPECT_EQ(server->grabRoot().pixelColor(100, 100), QColor(240, 0, 0)) << "beside the overlays";
}

} // namespace
