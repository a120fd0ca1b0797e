#pragma once

// The studio window on the suite's private X server, over the real controller, and
// the ways a person reaches it: pointer clicks and keys through xdotool.
#include "MainStudioShellView.h"
#include "PrivateXServer.h"
#include "StudioApplicationStyle.h"
#include "StudioMainWindow.h"
#include "StudioPublishedTestWriter.h"
#include "StudioSheetPresenter.h"
#include "StudioShellSlots.h"
#include "StudioViewModel.h"
#include "StudioViewModelTesting.h"
#include "VeskTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ShellTest {

// A control as a failure message names it: its class and accessible name.
inline std::string describe(const QWidget* w) {
    return w ? std::string(w->metaObject()->className()) + " \"" + w->accessibleName().toStdString() + "\""
             : std::string("nothing");
}

inline std::string describe(const std::vector<QWidget*>& order) {
    std::string out;
    for (const QWidget* w : order) out += " | " + describe(w);
    return out;
}

// The controls Tab reaches from the focused one, once round, in order.
inline std::vector<QWidget*> tabRound(const std::function<void(const std::string&)>& key, int most = 300) {
    std::vector<QWidget*> seen{QApplication::focusWidget()};
    for (int i = 0; i < most; ++i) {
        key("Tab");
        QWidget* now = QApplication::focusWidget();
        if (now == seen.front()) break;
        seen.push_back(now);
    }
    return seen;
}

inline std::ptrdiff_t indexIn(const std::vector<QWidget*>& order, const QWidget* w) {
    const auto at = std::find(order.begin(), order.end(), w);
    return at == order.end() ? -1 : at - order.begin();
}

class StudioWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = VeskTest::PrivateXServer::suiteServer();
        VESK_REQUIRE_RIG_SERVICE(server_ && server_->isRunning(), "A private X server (Xvfb, openbox, xdotool)");
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        StudioApplicationStyle::install();
        options_ = StudioViewModelTesting::options(&clock_);
        vm_ = std::make_unique<StudioViewModel>(options_);
    }
    void TearDown() override {
        window_.reset();
        if (vm_) vm_->flushProjectSaves();
        vm_.reset();
    }

    // Shows the studio window at the top left of the screen at `size`, active.
    StudioMainWindow& showWindow(QSize size = {1440, 880}) {
        window_ = std::make_unique<StudioMainWindow>(*vm_);
        window_->setGeometry(QRect(QPoint(0, 0), size));
        window_->show();
        window_->raise();
        window_->activateWindow();
        EXPECT_TRUE(VeskTest::waitUntil([&] { return window_->isVisible() && window_->isActiveWindow(); }, 15));
        settle();
        return *window_;
    }

    void resizeWindow(QSize size) {
        window_->resize(size);
        EXPECT_TRUE(VeskTest::waitUntil([&] { return window_->size() == size; }, 10));
        settle();
    }

    // Lets layouts, queued repaints and short animations finish.
    static void settle(int milliseconds = 350) {
        VeskTest::waitUntil([] { return false; }, milliseconds / 1000.0);
    }

    // Moves the pointer there (a synchronous move to where it already is would wait
    // for motion that never comes).
    void pointTo(QPoint at) {
        if (server_->pointer() != at) {
            ASSERT_TRUE(server_->movePointer(at.x(), at.y()));
        }
    }

    // A click at the middle of `widget`, on the X server, as a person makes it.
    void click(QWidget* widget, int button = 1) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible());
        pointTo(widget->mapToGlobal(widget->rect().center()));
        ASSERT_TRUE(server_->click(button));
        settle(200);
    }

    // A key combination (xdotool's names, e.g. "ctrl+shift+e") to the focused window.
    void key(const std::string& keys) {
        ASSERT_TRUE(server_->key(keys)) << keys;
        settle(200);
    }

    // Clicks the visible item of an open menu whose text is `text`.
    void clickMenuItem(QMenu* menu, const QString& text) {
        ASSERT_TRUE(VeskTest::waitUntil([&] { return menu->isVisible(); }, 10)) << text.toStdString();
        for (QAction* action : menu->actions()) {
            if (action->text() != text) continue;
            const QRect r = menu->actionGeometry(action);
            pointTo(menu->mapToGlobal(r.center()));
            settle(100);
            ASSERT_TRUE(server_->click());
            settle(250);
            return;
        }
        FAIL() << "no menu item " << text.toStdString();
    }

    // The window as rendered, for the review gallery.
    void screenshot(const std::string& name) {
        settle(400);
        const auto dir = VeskTest::outputDirectory() / "shell";
        std::filesystem::create_directories(dir);
        const QImage shot = window_->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(QString::fromStdString((dir / (name + ".png")).string())));
    }

    // Opens a sheet by its controller flag, as the studio does, and waits until it is
    // the active window; null when it does not come.
    QDialog* openSheet(StudioPublished<bool>& flag, StudioShellSlots::Sheet sheet) {
        testSet(flag, true);
        QPointer<QDialog> dialog;
        EXPECT_TRUE(VeskTest::waitUntil([&] {
            dialog = window_->shell()->sheets()->openSheet(sheet);
            return dialog && dialog->isActiveWindow();
        }, 10));
        settle(500);
        return dialog;
    }

    template <typename T>
    T* workspaceAs() const {
        return qobject_cast<T*>(window_->shell()->workspace());
    }

    VeskTest::PrivateXServer* server_ = nullptr;
    StudioViewModelTesting::ManualClock clock_;
    StudioViewModelOptions options_;
    std::unique_ptr<StudioViewModel> vm_;
    std::unique_ptr<StudioMainWindow> window_;
};

} // namespace ShellTest
