#pragma once

// The floating windows over the real controller on the suite's private X server,
// driven as a person drives them: xdotool moves, clicks and keys; what shows is read
// back from the root window; the window manager's view from xwininfo and xprop.
// Shared by the suite without a compositing manager and the one with picom.

#include "FloatingControlPillController.h"
#include "FloatingNotchPrompterController.h"
#include "FullScreenAnnotationController.h"
#include "FullScreenDrawView.h"
#include "PrivateXServer.h"
#include "StudioFloatingWindows.h"
#include "StudioViewModel.h"
#include "StudioViewModelTesting.h"
#include "VeskChildProcess.h"
#include "VeskOverlayWindow.h"
#include "VeskScreenLayout.h"
#include "VeskTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace FloatingTest {

// An ordinary application window of one colour (what the overlays float above).
class SolidWindow : public QWidget {
public:
    SolidWindow(QColor color, const QString& title, bool below = false) : color_(color) {
        setWindowTitle(title);
        if (below) setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void setColor(QColor color) {
        color_ = color;
        update();
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

inline bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

inline std::string colorText(const QColor& c) { return c.name().toStdString(); }

class FloatingWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = VeskTest::PrivateXServer::suiteServer();
        VESK_REQUIRE_RIG_SERVICE(server_ && server_->isRunning(), "A private X server (Xvfb, openbox, xdotool)");
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        options_ = StudioViewModelTesting::options(&clock_);
        // A recording must never meet the disk guard of a small test volume.
        options_.diskSpace = [] { return DiskSpaceStatus(50'000'000'000); };
        vm_ = std::make_unique<StudioViewModel>(options_);
        windows_ = std::make_unique<StudioFloatingWindows>(*vm_);
        // A still ground under everything, so pixels read back are known.
        ground_ = std::make_unique<SolidWindow>(groundColor(), "ground", true);
        ground_->setGeometry(server_->rootRect());
        ground_->show();
        ASSERT_TRUE(waitForPixel({5, 5}, groundColor()));
    }
    void TearDown() override {
        xterm_.reset();
        windows_.reset();
        ground_.reset();
        if (vm_) vm_->flushProjectSaves();
        vm_.reset();
        // The next test starts with the pointer's button up and nothing pressed.
        if (server_) server_->releaseButton();
    }

    static QColor groundColor() { return QColor(40, 90, 60); }

    FloatingControlPillController& pill() { return windows_->pill(); }
    FloatingNotchPrompterController& prompter() { return windows_->prompter(); }
    FullScreenAnnotationController& drawing() { return windows_->drawing(); }

    // Lets queued events, repaints and timers run.
    static void settle(int milliseconds = 300) {
        VeskTest::waitUntil([] { return false; }, milliseconds / 1000.0);
    }

    void pointTo(QPoint at) {
        if (server_->pointer() != at) {
            ASSERT_TRUE(server_->movePointer(at.x(), at.y()));
        }
    }

    // A click at the middle of `widget`, on the X server, as a person makes it.
    void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible());
        clickAt(widget->mapToGlobal(widget->rect().center()));
    }
    void clickAt(QPoint at) {
        pointTo(at);
        ASSERT_TRUE(server_->click());
        settle(200);
    }

    // Press, move in steps, release: a drag a person makes.
    void dragAlong(const std::vector<QPoint>& path) {
        ASSERT_GE(path.size(), 1u);
        pointTo(path.front());
        ASSERT_TRUE(server_->pressButton());
        settle(60);
        for (std::size_t i = 1; i < path.size(); ++i) {
            ASSERT_TRUE(server_->movePointer(path[i].x(), path[i].y()));
            settle(30);
        }
        ASSERT_TRUE(server_->releaseButton());
        settle(150);
    }

    QColor rootPixel(QPoint p) const {
        const QImage root = server_->grabRoot();
        return root.isNull() ? QColor() : root.pixelColor(p);
    }
    // Waits until the root shows `color` at `p`.
    bool waitForPixel(QPoint p, const QColor& color, int tolerance = 6, double seconds = 15) {
        return VeskTest::waitUntil([&] { return near(rootPixel(p), color, tolerance); }, seconds);
    }
    bool waitForPixelNot(QPoint p, const QColor& color, int tolerance = 6, double seconds = 15) {
        return VeskTest::waitUntil([&] { return !near(rootPixel(p), color, tolerance); }, seconds);
    }

    std::string windowID(QWidget* w) const { return std::to_string(w->winId()); }
    QRect geometryOf(QWidget* w) const { return server_->windowGeometry(windowID(w)); }
    std::string windowState(QWidget* w) const {
        return server_->xprop({"-id", windowID(w), "_NET_WM_STATE", "_NET_WM_DESKTOP"}).output;
    }
    void expectAboveAndSticky(QWidget* w) {
        const std::string state = windowState(w);
        EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
        EXPECT_NE(state.find("_NET_WM_STATE_STICKY"), std::string::npos) << state;
        EXPECT_NE(state.find("4294967295"), std::string::npos) << state;   // every desktop
        const std::string info = server_->xwininfo({"-id", windowID(w), "-all"}).output;
        // Unmanaged, so no window manager hands it the keyboard.
        EXPECT_NE(info.find("Override Redirect State: yes"), std::string::npos) << info;
    }

    // An xterm that has the keyboard, as the application a presenter works in.
    std::string startFocusedXterm() {
        VeskChildProcess::Options o;
        o.argv = {"xterm", "-T", "focus-keeper", "-geometry", "60x10+40+40"};
        o.searchPath = true;
        o.environment = server_->environment();
        o.output = VeskChildProcess::Stream::null;
        o.error = VeskChildProcess::Stream::null;
        xterm_ = std::make_unique<VeskChildProcess>(o);
        std::vector<std::string> found;
        EXPECT_TRUE(VeskTest::waitUntil(
            [&] {
                found = server_->findWindows("^focus-keeper$");
                return !found.empty();
            },
            20));
        if (found.empty()) return {};
        server_->xdotool({"windowactivate", "--sync", found.front()});
        std::string focused;
        EXPECT_TRUE(VeskTest::waitUntil(
            [&] {
                focused = server_->focusedWindow();
                return !focused.empty() && focused != "0" && isInside(focused, found.front());
            },
            20))
            << "focus " << focused << " xterm " << found.front();
        return focused;
    }
    // Whether window `child` is `ancestor` or lies inside it.
    bool isInside(const std::string& child, const std::string& ancestor) const {
        if (child == ancestor) return true;
        const auto tree = server_->xwininfo({"-children", "-id", ancestor}).output;
        // Window ids in xwininfo are hexadecimal.
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", std::stoul(child));
        return tree.find(hex) != std::string::npos;
    }

    // The window as the screen shows it, cut from the root, for the review.
    void screenshot(QWidget* window, const std::string& name, int margin = 0) {
        settle(400);
        const auto dir = VeskTest::outputDirectory() / "floating";
        std::filesystem::create_directories(dir);
        const QImage root = server_->grabRoot();
        ASSERT_FALSE(root.isNull());
        const QRect area = window->frameGeometry().adjusted(-margin, -margin, margin, margin) & root.rect();
        const std::string file = name + (VeskOverlayWindow::compositingManagerRunning() ? "-picom" : "") + ".png";
        ASSERT_TRUE(root.copy(area).save(QString::fromStdString((dir / file).string())));
    }

    VeskTest::PrivateXServer* server_ = nullptr;
    StudioViewModelTesting::ManualClock clock_;
    StudioViewModelOptions options_;
    std::unique_ptr<StudioViewModel> vm_;
    std::unique_ptr<StudioFloatingWindows> windows_;
    std::unique_ptr<SolidWindow> ground_;
    std::unique_ptr<VeskChildProcess> xterm_;
};

} // namespace FloatingTest
