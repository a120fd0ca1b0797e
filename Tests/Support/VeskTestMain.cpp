// Test entry shared by every suite: a private HOME and XDG tree per process, process
// lookups that see only this process and its descendants, an offscreen Qt
// application (raw X11 tests still reach the rig's DISPLAY), and the kit's
// main-thread hop wired to the Qt event loop. A suite that declares a private X server
// (VESK_TEST_PRIVATE_X_SERVER) gets Qt on xcb there instead; one that declares a
// private session bus (VESK_TEST_PRIVATE_SESSION_BUS) talks on a bus of its own.
#include "PrivateSessionBus.h"
#include "PrivateXServer.h"
#include "VeskMainThread.h"
#include "VeskProcessTable.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    auto root = std::filesystem::temp_directory_path() /
                ("vesk-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "home");
    auto setDir = [&](const char* name, const std::filesystem::path& p) {
        std::filesystem::create_directories(p);
        ::setenv(name, p.c_str(), 1);
    };
    setDir("HOME", root / "home");
    setDir("XDG_CONFIG_HOME", root / "home" / ".config");
    setDir("XDG_DATA_HOME", root / "home" / ".local" / "share");
    setDir("XDG_CACHE_HOME", root / "home" / ".cache");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Test processes of other runs on this machine start stand-ins under the same
    // names (veskcam, veskram): the product's lookups see only this process's own.
    VeskProcessTable::setScope(VeskProcessTable::Scope::ownDescendants);

    ::testing::InitGoogleTest(&argc, argv);
    // Listing tests (ctest discovery) needs no server.
    if (!::testing::GTEST_FLAG(list_tests)) {
        VeskTest::startDeclaredPrivateXServer();
        VeskTest::startDeclaredPrivateSessionBus();
    }
    int rc = 0;
    {
        QApplication app(argc, argv);
        VeskMainThread::installQtHook();
        rc = RUN_ALL_TESTS();
    }
    // Qt's connection must close before its server goes.
    VeskTest::stopDeclaredPrivateXServer();
    VeskTest::stopDeclaredPrivateSessionBus();
    // Without throwing: a helper the tests started (a keyring daemon, say) may still be
    // removing its own files in there.
    std::error_code ignored;
    if (!std::getenv("VESK_KEEP_TEST_HOME")) std::filesystem::remove_all(root, ignored);
    return rc;
}
