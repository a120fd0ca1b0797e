#pragma once
// The studio window with its accessibility tree read over AT-SPI from the session's
// accessibility bus, as a screen reader reads it.
#include "../Shell/StudioShellTestSupport.h"

#include "AccessibleTree.h"

#include <QAccessible>
#include <QCoreApplication>

#include <chrono>
#include <future>
#include <memory>

namespace ShellTest {

class AccessibleStudioWindowTest : public StudioWindowTest {
protected:
    // Runs `work` (blocking calls to our own tree) on a worker thread while this
    // thread's event loop answers them.
    template <typename F>
    auto offMain(F work) {
        auto done = std::async(std::launch::async, std::move(work));
        VeskTest::waitUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 600);
        return done.get();
    }

    void SetUp() override {
        StudioWindowTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        VESK_REQUIRE_RIG_SERVICE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "The rig's session bus");
        tree_ = std::make_unique<VeskTest::AccessibleTree>();
        VESK_REQUIRE_RIG_SERVICE(tree_->isConnected(), "The session's accessibility bus");
        // Qt makes its bridge on the first question and joins the bus when it answers.
        ASSERT_TRUE(VeskTest::waitUntil([] { return QAccessible::isActive(); }, 30)) << "accessibility stayed off";
        const qint64 pid = QCoreApplication::applicationPid();
        ASSERT_TRUE(offMain([&] { return tree_->attach(pid, 60); })) << "the studio did not join the accessibility bus";
    }
    void TearDown() override {
        tree_.reset();
        StudioWindowTest::TearDown();
    }

    std::unique_ptr<VeskTest::AccessibleTree> tree_;
};

} // namespace ShellTest
