#include "PrivateSessionBus.h"

#include "TestDaemon.h"
#include "VeskProcessRunner.h"

#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace VeskTest {

namespace {

std::optional<PrivateSessionBusOptions>& declared() {
    static std::optional<PrivateSessionBusOptions> value;
    return value;
}

std::unique_ptr<PrivateSessionBus>& suiteBus() {
    static std::unique_ptr<PrivateSessionBus> bus;
    return bus;
}

} // namespace

PrivateSessionBus::PrivateSessionBus(PrivateSessionBusOptions options) {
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
    // It prints its address once it listens. What it starts on demand (the accessibility
    // bus, a keyring) keeps its sockets in a runtime folder of this bus, not the rig's.
    const fs::path runtime = directory_ / "runtime";
    fs::create_directories(runtime, ec);
    fs::permissions(runtime, fs::perms::owner_all, ec);
    pid_ = spawnDaemon({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--nosyslog",
                        "--address=" + socketAddress, "--print-address=3"},
                       {{"XDG_RUNTIME_DIR", runtime.string()}}, fds[1], directory_ / "dbus.log");
    ::close(fds[1]);
    bool ended = false;
    const std::string printed = pid_ > 0 ? readDaemonLine(fds[0], pid_, 30, &ended) : std::string();
    ::close(fds[0]);
    if (ended) pid_ = -1;
    running_ = !printed.empty();
    if (running_) address_ = printed;
    else error_ = "dbus-daemon did not start (see " + (directory_ / "dbus.log").string() + ")";
    if (running_ && options.secretService && !startSecretService()) {
        running_ = false;
        error_ = "gnome-keyring-daemon did not start on the bus (see " + (directory_ / "keyring.log").string() + ")";
    }
}

bool PrivateSessionBus::startSecretService() {
    // The login keyring is made and unlocked with the password read from its input.
    keyringPid_ = spawnDaemon({"sh", "-c",
                               "exec gnome-keyring-daemon --foreground --unlock --components=secrets <<EOF\n"
                               "vesk-test-keyring\nEOF\n"},
                              {{"DBUS_SESSION_BUS_ADDRESS", address_},
                               {"XDG_RUNTIME_DIR", (directory_ / "runtime").string()}},
                              -1, directory_ / "keyring.log");
    const QString dbusSend = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    if (keyringPid_ <= 0 || dbusSend.isEmpty()) return false;
    // Ready once it owns the service's name. Nobody may call the service before: the
    // bus would start another keyring for the call, one without the unlocked login.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto owned = VeskProcessRunner::run(
            dbusSend.toStdString(), {"--bus=" + address_, "--print-reply", "--dest=org.freedesktop.DBus",
                                     "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                     "string:org.freedesktop.secrets"});
        if (owned.stdoutString().find("boolean true") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

PrivateSessionBus::~PrivateSessionBus() {
    if (pid_ > 0 || keyringPid_ > 0) {
        std::vector<pid_t> running;
        if (pid_ > 0) running.push_back(pid_);
        if (keyringPid_ > 0) running.push_back(keyringPid_);
        stopDaemons(running);   // the keyring first
    }
    if (!std::getenv("VESK_KEEP_TEST_HOME")) {
        std::error_code ec;
        fs::remove_all(directory_, ec);
    }
}

PrivateSessionBusDeclaration::PrivateSessionBusDeclaration(PrivateSessionBusOptions options) { declared() = options; }

void startDeclaredPrivateSessionBus() {
    if (!declared()) return;
    suiteBus() = std::make_unique<PrivateSessionBus>(*declared());
    // Never the shared bus instead: without this one, the tests that need a bus fail
    // under the rig.
    if (!suiteBus()->isRunning()) std::fprintf(stderr, "private session bus: %s\n", suiteBus()->error().c_str());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", suiteBus()->address().c_str(), 1);
}

void stopDeclaredPrivateSessionBus() { suiteBus().reset(); }

} // namespace VeskTest
