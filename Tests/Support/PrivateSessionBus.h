#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

// A D-Bus session bus for one test process and the children it starts. The rig's bus
// is shared by every test process of a run, so a signal one test posts (a suite
// wake-up, say) reaches listeners in the others; a suite whose tests count what they
// hear declares its own bus with VESK_TEST_PRIVATE_SESSION_BUS(). The test main then
// starts it and points DBUS_SESSION_BUS_ADDRESS at it before the QApplication (Qt
// connects on first use); it stops when the tests end. A well-known name a test claims
// or looks for (a stand-in file manager) is then its own. Services of the rig's bus are
// not on it; a suite that stores secrets asks for a keyring of its own.
namespace VeskTest {

struct PrivateSessionBusOptions {
    // An unlocked login keyring (gnome-keyring's Secret Service) on this bus, kept in
    // the process's private HOME.
    bool secretService = false;
};

class PrivateSessionBus {
public:
    explicit PrivateSessionBus(PrivateSessionBusOptions options = {});
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return running_; }
    // The bus address, as for DBUS_SESSION_BUS_ADDRESS (where nothing answers when it
    // did not start).
    const std::string& address() const { return address_; }
    const std::string& error() const { return error_; }

private:
    bool startSecretService();

    pid_t pid_ = -1;
    pid_t keyringPid_ = -1;
    bool running_ = false;
    std::string address_;
    std::string error_;
    std::filesystem::path directory_;
};

struct PrivateSessionBusDeclaration {
    explicit PrivateSessionBusDeclaration(PrivateSessionBusOptions options = {});
};
// Called by the test main before the QApplication is made, and after it is gone.
void startDeclaredPrivateSessionBus();
void stopDeclaredPrivateSessionBus();

} // namespace VeskTest

#define VESK_PRIVATE_BUS_CONCAT2(a, b) a##b
#define VESK_PRIVATE_BUS_CONCAT(a, b) VESK_PRIVATE_BUS_CONCAT2(a, b)
// Put once in one source file of a suite: its test processes talk on a bus of their own
// (ctest runs every test as a process of its own, so each test has its own bus), e.g.
// VESK_TEST_PRIVATE_SESSION_BUS() or VESK_TEST_PRIVATE_SESSION_BUS({.secretService = true}).
#define VESK_TEST_PRIVATE_SESSION_BUS(...)                                                \
    static const ::VeskTest::PrivateSessionBusDeclaration VESK_PRIVATE_BUS_CONCAT(veskPrivateBus_, __LINE__) { \
        __VA_ARGS__}
