#pragma once

// The studio's sheets and popovers on the suite's private X server, over the real
// controller, reached the way a person reaches them: xdotool clicks and keys on the
// controls found by their accessible names. Header-only; for the application's suites.
#include "PrivateXServer.h"
#include "StudioPublishedTestWriter.h"
#include "StudioSheetPresenter.h"
#include "StudioViewModel.h"
#include "StudioViewModelTesting.h"
#include "VeskTestSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace SheetTest {

class SheetFixture : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = VeskTest::PrivateXServer::suiteServer();
        VESK_REQUIRE_RIG_SERVICE(server_ && server_->isRunning(), "A private X server (Xvfb, openbox, xdotool)");
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        options_ = StudioViewModelTesting::options(&clock_);
        adjustOptions(options_);
        vm_ = std::make_unique<StudioViewModel>(options_);
    }
    void TearDown() override {
        presenter_.reset();
        window_.reset();
        if (vm_) vm_->flushProjectSaves();
        vm_.reset();
    }
    // A suite's chance to set seams before the controller is made.
    virtual void adjustOptions(StudioViewModelOptions&) {}

    // A plain window standing in for the studio window that sheets hang from.
    QWidget& studioWindow(QSize size = {1440, 880}) {
        if (!window_) {
            window_ = std::make_unique<QWidget>();
            window_->setWindowTitle(QStringLiteral("studio"));
            // A palette, not a style sheet: a sheet would inherit the sheet's rules.
            QPalette palette = window_->palette();
            palette.setColor(QPalette::Window, QColor(18, 12, 34));
            window_->setPalette(palette);
            window_->setAutoFillBackground(true);
            window_->setGeometry(QRect(QPoint(0, 0), size));
            window_->show();
            window_->raise();
            window_->activateWindow();
            EXPECT_TRUE(VeskTest::waitUntil([&] { return window_->isVisible(); }, 15));
            settle();
        }
        return *window_;
    }

    // Lets layouts, queued repaints and short animations finish.
    static void settle(int milliseconds = 300) {
        VeskTest::waitUntil([] { return false; }, milliseconds / 1000.0);
    }

    void pointTo(QPoint at) {
        if (server_->pointer() != at) {
            ASSERT_TRUE(server_->movePointer(at.x(), at.y()));
        }
    }

    // A click at the middle of `widget` (or at `at` inside it), on the X server.
    void click(QWidget* widget, std::optional<QPoint> at = std::nullopt) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(VeskTest::waitUntil([&] { return widget->isVisible(); }, 10)) << widget->accessibleName().toStdString();
        settle(100);
        // The pointer goes where Qt places the widget: that must be where the X server
        // has its window (a window just shown may still be being placed).
        EXPECT_TRUE(VeskTest::waitUntil([&] { return placedAsTheServerSays(widget->window()); }, 10))
            << widget->accessibleName().toStdString();
        pointTo(widget->mapToGlobal(at.value_or(widget->rect().center())));
        ASSERT_TRUE(server_->click());
        settle(200);
    }

    bool placedAsTheServerSays(QWidget* window) const {
        const auto info = server_->xwininfo({"-id", std::to_string(window->winId())});
        if (!info.ok) return false;
        const auto read = [&](const std::string& label) {
            const auto p = info.output.find(label);
            return p == std::string::npos ? -1 : std::atoi(info.output.c_str() + p + label.size());
        };
        return window->mapToGlobal(QPoint(0, 0)) == QPoint(read("Absolute upper-left X:"), read("Absolute upper-left Y:"));
    }

    void key(const std::string& keys) {
        ASSERT_TRUE(server_->key(keys)) << keys;
        settle(200);
    }

    // Types text into the focused widget (xdotool type).
    void type(const std::string& text) {
        ASSERT_TRUE(server_->run("xdotool", {"type", "--delay", "15", text}).ok) << text;
        settle(200);
    }

    // The visible widget of type T under `root` whose accessible name is `name`.
    template <typename T = QWidget>
    static T* find(QWidget* root, const QString& name) {
        if (!root) return nullptr;
        for (T* w : root->findChildren<T*>())
            if (w->accessibleName() == name && w->isVisibleTo(root)) return w;
        return nullptr;
    }
    template <typename T = QWidget>
    static T* find(QWidget* root, const std::string& name) {
        return find<T>(root, QString::fromStdString(name));
    }

    // A widget of the sheet, waited for (rows appear after a scan).
    template <typename T = QWidget>
    T* waitFor(QWidget* root, const std::string& name, double seconds = 10) {
        T* found = nullptr;
        VeskTest::waitUntil([&] { return (found = find<T>(root, name)) != nullptr; }, seconds);
        return found;
    }

    // The widget as rendered, for the review gallery: <output>/sheets/<name>.png.
    void screenshot(QWidget* widget, const std::string& name) {
        settle(400);
        const auto dir = VeskTest::outputDirectory() / "sheets";
        std::filesystem::create_directories(dir);
        const QImage shot = widget->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(QString::fromStdString((dir / (name + ".png")).string())));
    }

    // Resizes a top-level widget and waits for the window manager to agree.
    void resizeTo(QWidget* widget, QSize size) {
        widget->resize(size);
        EXPECT_TRUE(VeskTest::waitUntil([&] { return widget->size() == size; }, 10));
        settle();
    }

    // Presents a sheet the way the shell does (window-modal over the stand-in studio
    // window, while `flag` is set) and waits for it to show.
    template <typename Sheet>
    Sheet* present(StudioShellSlots::Sheet which, StudioPublished<bool>& flag) {
        presenter_ = std::make_unique<StudioSheetPresenter>(*vm_, &studioWindow());
        testSet(flag, true);
        auto* sheet = qobject_cast<Sheet*>(presenter_->openSheet(which));
        EXPECT_NE(sheet, nullptr);
        if (sheet) {
            EXPECT_TRUE(VeskTest::waitUntil([&] { return sheet->isVisible(); }, 10));
        }
        settle();
        return sheet;
    }

    // Clicks a control inside a scrolling column, scrolled into view first.
    void press(QScrollArea* area, QWidget* control) {
        ASSERT_NE(control, nullptr);
        area->ensureWidgetVisible(control, 8, 8);
        settle(150);
        click(control);
    }

    // Opens a pop-up picker and clicks its entry `text`.
    void choose(QScrollArea* area, QComboBox* combo, const QString& text) {
        press(area, combo);
        QAbstractItemView* list = combo->view();
        ASSERT_TRUE(VeskTest::waitUntil([&] { return list->isVisible(); }, 5));
        const int row = combo->findText(text);
        ASSERT_GE(row, 0) << text.toStdString();
        list->scrollTo(list->model()->index(row, 0));
        settle(100);
        click(list->viewport(), list->visualRect(list->model()->index(row, 0)).center());
        settle();
    }

    // The toast's text, cleared so the next one is seen.
    std::string takeToast() {
        std::string text = vm_->toastMessage().value_or("");
        testSet(vm_->toastMessage, std::nullopt);
        return text;
    }

    // Screenshots of a sheet at each size (<name>-<W>x<H>), and no button of it given
    // less width than its text needs.
    void gallery(QWidget* sheet, const std::string& name, const std::vector<QSize>& sizes) {
        for (const QSize size : sizes) {
            resizeTo(sheet, size);
            screenshot(sheet, name + "-" + std::to_string(size.width()) + "x" + std::to_string(size.height()));
            for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>())
                if (button->isVisible() && button->width() + 1 < button->sizeHint().width())
                    ADD_FAILURE() << name << ": cut " << button->metaObject()->className() << " \""
                                  << button->accessibleName().toStdString() << "\" " << button->width() << " < "
                                  << button->sizeHint().width();
        }
    }

    // Escape on the active sheet; the flag that showed it drops.
    void escapeCloses(QWidget* sheet, const StudioPublished<bool>& flag) {
        sheet->activateWindow();
        ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->isActiveWindow(); }, 10));
        key("Escape");
        EXPECT_TRUE(VeskTest::waitUntil([&] { return !flag(); }, 10));
    }

    VeskTest::PrivateXServer* server_ = nullptr;
    std::unique_ptr<StudioSheetPresenter> presenter_;
    StudioViewModelTesting::ManualClock clock_;
    StudioViewModelOptions options_;
    std::unique_ptr<StudioViewModel> vm_;
    std::unique_ptr<QWidget> window_;
};

} // namespace SheetTest
