// The overlay-window layer on a private X server with openbox: the EWMH states, no
// focus taken by clicks, staying above a full-screen window, the raise order, and the
// opaque fallback without a compositing manager. Pixels are read back from the root
// window, as a person would see them.
#include "PrivateXServer.h"
#include "VeskOverlayWindow.h"
#include "VeskTestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1024, 700)}, .windowManager = true});

namespace {

using VeskTest::PrivateXServer;

class Solid : public QWidget {
public:
    explicit Solid(QColor color, const QString& title) : color_(color) { setWindowTitle(title); }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }
    QColor color_;
};

class OverlayWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = PrivateXServer::suiteServer();
        VESK_REQUIRE_RIG_SERVICE(server_ && server_->isRunning(), "A private X server (Xvfb, openbox, xdotool)");
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }
    std::string id(QWidget& w) const { return std::to_string(w.winId()); }
    QColor pixel(const QPoint& p) const {
        const QImage root = server_->grabRoot();
        return root.isNull() ? QColor() : root.pixelColor(p);
    }
    // Waits until the root shows `color` at `p` (within a small tolerance).
    bool waitForPixel(const QPoint& p, const QColor& color) {
        return VeskTest::waitUntil(
            [&] {
                const QColor c = pixel(p);
                return std::abs(c.red() - color.red()) <= 3 && std::abs(c.green() - color.green()) <= 3 &&
                       std::abs(c.blue() - color.blue()) <= 3;
            },
            15);
    }
    bool waitForFocus(QWidget& w) {
        return VeskTest::waitUntil([&] { return server_->focusedWindow() == id(w); }, 15);
    }
    PrivateXServer* server_ = nullptr;
};

TEST_F(OverlayWindowTest, SetsAboveStickyAndEveryDesktopAndNeverTakesTheKeyboard) {
    Solid app(Qt::darkBlue, "ordinary app");
    app.setGeometry(100, 100, 500, 400);
    app.show();
    app.activateWindow();
    ASSERT_TRUE(waitForFocus(app));

    VeskOverlayWindow pill({.raiseOrder = 25, .opaqueBackground = QColor(200, 40, 40)});
    pill.setWindowTitle("overlay pill");
    pill.setGeometry(300, 300, 200, 60);
    pill.show();
    ASSERT_TRUE(waitForPixel({400, 330}, QColor(200, 40, 40)));

    const auto state = server_->xprop({"-id", id(pill), "_NET_WM_STATE", "_NET_WM_DESKTOP"}).output;
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_STICKY"), std::string::npos) << state;
    EXPECT_NE(state.find("4294967295"), std::string::npos) << state;

    // Clicks on the overlay leave the keyboard with the application underneath.
    ASSERT_TRUE(server_->movePointer(400, 330));
    ASSERT_TRUE(server_->click());
    ASSERT_TRUE(server_->click());
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(server_->focusedWindow(), id(app));
    EXPECT_FALSE(pill.isActiveWindow());
}

TEST_F(OverlayWindowTest, StaysAboveAFocusedFullScreenWindowInRaiseOrder) {
    VeskOverlayWindow low({.raiseOrder = 25, .opaqueBackground = QColor(220, 60, 60)});
    VeskOverlayWindow high({.raiseOrder = 27, .opaqueBackground = QColor(60, 220, 60)});
    low.setGeometry(100, 100, 300, 200);
    high.setGeometry(250, 150, 300, 200);
    // Shown high first: the order must come from the raise order, not from showing.
    high.show();
    low.show();
    ASSERT_TRUE(waitForPixel({300, 200}, QColor(60, 220, 60))) << "the higher order overlaps the lower";
    EXPECT_TRUE(waitForPixel({150, 150}, QColor(220, 60, 60)));

    // A full-screen window that has the keyboard: window managers keep it above every
    // "above" window, the overlays still show over it.
    Solid full(QColor(30, 30, 200), "full screen app");
    full.showFullScreen();
    full.activateWindow();
    ASSERT_TRUE(waitForFocus(full));
    ASSERT_TRUE(waitForPixel({900, 600}, QColor(30, 30, 200))) << "the full-screen window is up";
    EXPECT_TRUE(waitForPixel({300, 200}, QColor(60, 220, 60)));
    EXPECT_TRUE(waitForPixel({150, 150}, QColor(220, 60, 60)));

    // Raising the lower one by hand is undone at the next stacking change.
    low.raise();
    full.activateWindow();
    full.raise();
    EXPECT_TRUE(waitForPixel({300, 200}, QColor(60, 220, 60)));
}

TEST_F(OverlayWindowTest, TranslucencyWithoutACompositorPaintsTheOpaqueBackground) {
    ASSERT_FALSE(VeskOverlayWindow::compositingManagerRunning());
    Solid under(QColor(250, 250, 0), "under");
    under.setGeometry(0, 0, 1024, 700);
    under.show();
    VeskOverlayWindow glass({.raiseOrder = 26, .translucent = true, .opaqueBackground = QColor(40, 30, 70)});
    glass.setGeometry(200, 200, 240, 120);
    glass.show();
    EXPECT_FALSE(glass.isTranslucent());
    EXPECT_TRUE(waitForPixel({320, 260}, QColor(40, 30, 70))) << "opaque ground, not a black box";
}

TEST_F(OverlayWindowTest, AFocusTakingPanelBecomesActiveAndKeepsItsDesktopState) {
    Solid app(Qt::darkGray, "ordinary app 2");
    app.setGeometry(50, 50, 400, 300);
    app.show();
    app.activateWindow();
    ASSERT_TRUE(waitForFocus(app));

    VeskOverlayWindow panel({.takesFocus = true, .opaqueBackground = QColor(10, 120, 160)});
    panel.setWindowTitle("focus panel");
    panel.setGeometry(500, 200, 300, 200);
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(waitForFocus(panel));
    // The window manager keeps these states now. Openbox has no sticky state: being
    // on every desktop (0xFFFFFFFF) is how it shows stickiness.
    const bool stickySupported =
        server_->xprop({"-root", "_NET_SUPPORTED"}).output.find("_NET_WM_STATE_STICKY") != std::string::npos;
    ASSERT_TRUE(VeskTest::waitUntil(
        [&] {
            const auto s = server_->xprop({"-id", id(panel), "_NET_WM_STATE", "_NET_WM_DESKTOP"}).output;
            return s.find("_NET_WM_STATE_ABOVE") != std::string::npos &&
                   (!stickySupported || s.find("_NET_WM_STATE_STICKY") != std::string::npos) &&
                   s.find("4294967295") != std::string::npos;
        },
        15))
        << server_->xprop({"-id", id(panel), "_NET_WM_STATE", "_NET_WM_DESKTOP"}).output;
    EXPECT_TRUE(waitForPixel({650, 300}, QColor(10, 120, 160)));
}

TEST(PrivateXServerTest, RunsToolsAndReportsScreens) {
    auto* server = PrivateXServer::suiteServer();
    VESK_REQUIRE_RIG_SERVICE(server && server->isRunning(), "A private X server");
    EXPECT_EQ(std::string(std::getenv("DISPLAY")), server->display());
    ASSERT_TRUE(server->movePointer(123, 45));
    EXPECT_EQ(server->pointer(), QPoint(123, 45));
    EXPECT_EQ(server->rootRect(), QRect(0, 0, 1024, 700));
    const QImage root = server->grabRoot();
    EXPECT_EQ(root.size(), QSize(1024, 700));

    // A second server beside it, with two screens side by side.
    PrivateXServer two({.screens = {QSize(800, 600), QSize(640, 480)}, .windowManager = false});
    ASSERT_TRUE(two.isRunning()) << two.error();
    EXPECT_NE(two.display(), server->display());
    const auto xinerama = two.run("xdpyinfo", {"-ext", "XINERAMA"}).output;
    EXPECT_NE(xinerama.find("head #0: 800x600 @ 0,0"), std::string::npos) << xinerama;
    EXPECT_NE(xinerama.find("head #1: 640x480 @ 800,0"), std::string::npos) << xinerama;
    ASSERT_TRUE(two.movePointer(1000, 100));
    EXPECT_EQ(two.pointer(), QPoint(1000, 100));
}

} // namespace
