#include "PrivateSessionBus.h"

#include "TestDaemon.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

namespace VeskTest {

namespace {

bool& declared() {
    static bool value = false;
    return value;
}

std::unique_ptr<PrivateSessionBus>& suiteBus() {
    static std::unique_ptr<PrivateSessionBus> bus;
    return bus;
}

} // namespace

PrivateSessionBus::PrivateSessionBus() {
    static std::atomic<int> serial{0};
    directory_ = fs::temp_directory_path() /
                 ("vesk-privatebus-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    const std::string socketAddress = "unix:path=" + (directory_ / "bus").string();
    address_ = socketAddress;   // until it answers, an address where nothing does
    std::error_code ec;
    fs::remove_all(directory_, ec);
    fs::create_directories(directory_, ec);
    int fds[2];
    if (ec || ::pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "no folder or pipe for the session bus";
        return;
    }
    // It prints its address once it listens.
    pid_ = spawnDaemon({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--nosyslog",
                        "--address=" + socketAddress, "--print-address=3"},
                       {}, fds[1], directory_ / "dbus.log");
    ::close(fds[1]);
    bool ended = false;
    const std::string printed = pid_ > 0 ? readDaemonLine(fds[0], pid_, 30, &ended) : std::string();
    ::close(fds[0]);
    if (ended) pid_ = -1;
    running_ = !printed.empty();
    if (running_) address_ = printed;
    else error_ = "dbus-daemon did not start (see " + (directory_ / "dbus.log").string() + ")";
}

PrivateSessionBus::~PrivateSessionBus() {
    if (pid_ > 0) stopDaemons({pid_});
    if (!std::getenv("VESK_KEEP_TEST_HOME")) {
        std::error_code ec;
        fs::remove_all(directory_, ec);
    }
}

PrivateSessionBusDeclaration::PrivateSessionBusDeclaration() { declared() = true; }

void startDeclaredPrivateSessionBus() {
    if (!declared()) return;
    suiteBus() = std::make_unique<PrivateSessionBus>();
    // Never the shared bus instead: without this one, the tests that need a bus fail
    // under the rig.
    if (!suiteBus()->isRunning()) std::fprintf(stderr, "private session bus: %s\n", suiteBus()->error().c_str());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", suiteBus()->address().c_str(), 1);
}

void stopDeclaredPrivateSessionBus() { suiteBus().reset(); }

} // namespace VeskTest
