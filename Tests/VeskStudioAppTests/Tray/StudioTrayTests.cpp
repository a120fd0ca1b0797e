// The studio in the desktop's tray: trayer hosts the icon on a private X server; a
// click on the icon opens the popover next to it; the popover drives the controller.
#include "MenuBarStudioPopoverView.h"
#include "PrivateXServer.h"
#include "StudioApplicationStyle.h"
#include "StudioPublishedTestWriter.h"
#include "StudioShellWidgets.h"
#include "StudioTrayIcon.h"
#include "StudioViewModel.h"
#include "StudioViewModelTesting.h"
#include "VeskTestSupport.h"
#include "VeskUUID.h"

#include <QGuiApplication>
#include <QLabel>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1280, 800)}, .windowManager = true, .trayHost = true});

namespace {

class StudioTrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = VeskTest::PrivateXServer::suiteServer();
        VESK_REQUIRE_RIG_SERVICE(server_ && server_->isRunning(), "A private X server with trayer");
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(server_->trayHostRunning());
        StudioApplicationStyle::install();
        vm_ = std::make_unique<StudioViewModel>(StudioViewModelTesting::options(&clock_));
    }
    void TearDown() override {
        if (vm_) vm_->flushProjectSaves();
    }
    static void settle(int ms = 300) { VeskTest::waitUntil([] { return false; }, ms / 1000.0); }
    void pointTo(QPoint at) {
        if (server_->pointer() != at) {
            ASSERT_TRUE(server_->movePointer(at.x(), at.y()));
        }
    }
    void click(QWidget* w) {
        ASSERT_TRUE(w && w->isVisible());
        pointTo(w->mapToGlobal(w->rect().center()));
        ASSERT_TRUE(server_->click());
        settle(250);
    }
    void screenshot(QWidget* w, const std::string& name) {
        const auto dir = VeskTest::outputDirectory() / "shell";
        std::filesystem::create_directories(dir);
        settle(300);
        ASSERT_TRUE(w->grab().toImage().save(QString::fromStdString((dir / (name + ".png")).string())));
    }

    VeskTest::PrivateXServer* server_ = nullptr;
    StudioViewModelTesting::ManualClock clock_;
    std::unique_ptr<StudioViewModel> vm_;
};

TEST_F(StudioTrayTest, AClickOnTheTrayIconOpensThePopoverThatDrivesTheStudio) {
    int opened = 0;
    StudioTrayIcon tray(*vm_, [&opened] { ++opened; });
    ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
    // The tray embeds the icon: it gets a place on screen, at the top right.
    QRect icon;
    ASSERT_TRUE(VeskTest::waitUntil(
        [&] {
            icon = tray.trayIcon()->geometry();
            return icon.isValid() && !icon.isEmpty() && icon.x() > 0;
        },
        15));
    EXPECT_LT(icon.top(), 40);
    EXPECT_GT(icon.left(), 1280 / 2);

    pointTo(icon.center());
    ASSERT_TRUE(server_->click());
    auto* popover = tray.popover();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return popover->isVisible(); }, 10));
    // Hanging from the icon, inside the screen.
    EXPECT_GT(popover->y(), icon.top());
    EXPECT_LE(popover->geometry().right(), 1280);
    EXPECT_EQ(popover->width(), MenuBarStudioPopoverView::popoverWidth);
    ASSERT_EQ(popover->sceneButtons().size(), std::min<std::size_t>(vm_->scenes().size(), 5));
    EXPECT_FALSE(popover->timerLabel()->isVisible());
    screenshot(popover, "tray-popover-en");

    // A scene row puts that scene on air.
    const std::string second = vm_->scenes()[1].id();
    click(popover->sceneButtons()[1]);
    EXPECT_EQ(vm_->activeSceneID(), second);
    EXPECT_TRUE(popover->sceneButtons()[1]->look().trailingSymbol.has_value());
    EXPECT_FALSE(popover->sceneButtons()[0]->look().trailingSymbol.has_value());
    // Record starts the countdown; the button keeps reading Record until it records.
    ASSERT_TRUE(popover->isVisible());
    click(popover->recordButton());
    EXPECT_EQ(vm_->recordingCountdownRemaining(), 3);
    EXPECT_EQ(popover->recordButton()->text(), "Record");
    click(popover->recordButton());
    EXPECT_EQ(vm_->recordingCountdownRemaining(), 0);
    click(popover->prompterButton());
    EXPECT_TRUE(vm_->isNotchPrompterVisible());
    EXPECT_EQ(popover->prompterButton()->text(), "Prompter");
    click(popover->openStudioButton());
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(popover->isVisible());

    // A second click opens it again; Turkish texts, the recording timer.
    testSet(vm_->language, VeskLanguage::tr);
    testSet(vm_->isRecording, true);
    testSet(vm_->recordingElapsedSeconds, 65);
    pointTo(icon.center());
    ASSERT_TRUE(server_->click());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return popover->isVisible(); }, 10));
    EXPECT_EQ(popover->timerLabel()->text(), "REC 01:05");
    EXPECT_EQ(popover->recordButton()->text(), "Durdur");
    EXPECT_EQ(popover->openStudioButton()->text(), "Stüdyoyu Aç");
    EXPECT_EQ(popover->prompterButton()->text(), "Prompter");
    screenshot(popover, "tray-popover-tr");
    // Escape-like dismissal: a click elsewhere closes the popup.
    pointTo(QPoint(200, 600));
    ASSERT_TRUE(server_->click());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !popover->isVisible(); }, 10));
}

TEST_F(StudioTrayTest, TheIconShowsTheStatusSymbolAndDotInOnePicture) {
    StudioTrayIcon tray(*vm_, [] {});
    EXPECT_EQ(tray.shownStatus().symbol, "play.tv.fill");
    EXPECT_FALSE(tray.shownStatus().dot);
    testSet(vm_->isRecording, true);
    EXPECT_EQ(tray.shownStatus().dot, StudioShellPresenter::systemRed());
    testModify(vm_->streamSnapshot, [](RTMPStreamSnapshot& s) { s.isLive = true; });
    EXPECT_EQ(tray.shownStatus().symbol, "dot.radiowaves.left.and.right");
    testSet(vm_->isRecording, false);
    EXPECT_EQ(tray.shownStatus().dot, StudioShellPresenter::systemGreen());

    // The dot is drawn at the lower right of the symbol's square.
    const QImage image = StudioTrayIcon::statusImage({"play.tv.fill", StudioShellPresenter::systemRed()}, 32);
    const QColor dot = image.pixelColor(24, 24);
    EXPECT_GT(dot.red(), 200);
    EXPECT_LT(dot.green(), 100);
    const QImage plain = StudioTrayIcon::statusImage({"play.tv.fill", std::nullopt}, 32);
    EXPECT_NE(plain.pixelColor(24, 24), dot);
    // The symbol itself is drawn (white pixels somewhere).
    int white = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) white += plain.pixelColor(x, y).alpha() > 200;
    EXPECT_GT(white, 30);
}

} // namespace
