/*
 * Covers the activation delegate: its launch log line, the single-instance claim, and what a
 * reopen does. The first claim of a key holds a socket in a folder only the user can reach, and a
 * second claim of the same key hands a reopen to the first. A reopen either raises an existing
 * window or posts a request for a new one. Tests that look at visibility first hide every
 * top-level widget, so windows left over from earlier tests do not count.
 */
#include "VeskAppActivationDelegate.h"
#include "VeskNotificationCenter.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QSignalSpy>
#include <QWidget>

#include <sys/stat.h>
#include <sys/utsname.h>

#include <memory>

namespace {

// The expected line ends with the kernel release that uname reports on the machine running the
// test.
TEST(ActivationDelegate, LaunchLineNamesLinuxAndTheKernel) {
    struct utsname u {};
    uname(&u);
    EXPECT_EQ(VeskAppActivationDelegate::launchMessage("VeskStudio", {"1.4.0", "140"}),
              std::string("VeskStudio v1.4.0 (140) launched (Linux ") + u.release + ")");
}

TEST(ActivationDelegate, ASecondInstanceHandsReopenToTheFirst) {
    // The key includes the process id, so two test processes running at once never claim the same
    // instance.
    const QString key = QStringLiteral("activation-test-%1").arg(::getpid());
    VeskAppActivationDelegate first, second;
    ASSERT_TRUE(first.claimSingleInstance(key));
    struct stat st {};
    ASSERT_EQ(::stat(QFileInfo(VeskAppActivationDelegate::socketPath(key)).absolutePath().toLocal8Bit().constData(), &st), 0);
    // The 077 mask keeps only the group and other permission bits, so any access beyond the
    // owner's fails.
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket's folder is the user's alone";

    QSignalSpy reopened(&first, &VeskAppActivationDelegate::reopenRequested);
    // The second claim returns false because the first still holds the key; the first then emits
    // reopenRequested exactly once.
    EXPECT_FALSE(second.claimSingleInstance(key));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return reopened.size() == 1; }));
}

TEST(ActivationDelegate, ReopenRaisesAVisibleWindowOrAsksForANewOne) {
    int posted = 0;
    VeskObservation observation(veskReopenStudioWindow, [&](const VeskNotification&) { ++posted; });
    VeskAppActivationDelegate delegate;
    for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
    EXPECT_FALSE(VeskAppActivationDelegate::hasVisibleWindows());
    // With no visible window, the reopen posts veskReopenStudioWindow; when told windows are
    // visible it posts nothing, so the count stays 1.
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    EXPECT_EQ(posted, 1);
}

TEST(ActivationDelegate, BringsTheFirstMainWindowNeverAPanel) {
    for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
    auto panel = std::make_unique<QWidget>(nullptr, Qt::Tool);
    panel->show();
    VeskAppActivationDelegate::bringStudioWindowToFront();   // only a panel: nothing happens
    EXPECT_TRUE(panel->isVisible());

    auto other = std::make_unique<QWidget>();
    auto studio = std::make_unique<QWidget>();
    studio->setObjectName("studio");
    studio->show();
    studio->showMinimized();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return studio->isMinimized(); }));
    EXPECT_TRUE(VeskAppActivationDelegate::hasVisibleWindows());   // the panel counts as visible
    VeskAppActivationDelegate delegate;
    // The panel makes hasVisibleWindows true, yet the reopen still restores the minimized studio
    // window and leaves the never-shown other widget hidden.
    delegate.applicationShouldHandleReopen(VeskAppActivationDelegate::hasVisibleWindows());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !studio->isMinimized() && studio->isVisible(); }));
    EXPECT_FALSE(other->isVisible());
}

} // namespace
