/*
 * Runs this test executable as a helper child whenever VESK_SUITE_ROLE is set. A static
 * initializer reads the role before main, does one job against the suite buses in the directory
 * named by DIR, and ends through _Exit with a code the parent test reads. SuiteChild::spawn
 * re-executes the current binary from /proc/self/exe with VESK_SUITE_* settings in its
 * environment, wait returns the child's exit code, and stop kills and reaps it. Parent and child
 * coordinate through files such as .published, STOP and the command file rather than through
 * pipes.
 */
#include "SuiteChildProcess.h"

#include "VeskDate.h"
#include "VeskSuiteCommandBus.h"
#include "VeskSuiteFreshness.h"
#include "VeskSuiteNotifications.h"
#include "VeskSuiteTelemetryBus.h"
#include "VeskUUID.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Used to copy the parent's environment into spawned children.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Reads VESK_SUITE_<name>, e.g. "DIR" reads VESK_SUITE_DIR; an unset variable gives an empty
// string rather than null.
std::string setting(const char* name) {
    const char* v = std::getenv((std::string("VESK_SUITE_") + name).c_str());
    return v ? v : "";
}

// AGE_SECONDS=30 stamps records 30 seconds in the past, so a test can publish an already old
// status; unset means now, and non-numeric text makes std::stoll throw.
VeskDate shiftedNow() {
    const std::string offset = setting("AGE_SECONDS");
    return std::chrono::system_clock::now() -
           std::chrono::seconds(offset.empty() ? 0 : std::stoll(offset));
}

// std::_Exit skips atexit handlers and static destructors, so the child ends with exactly this
// code.
[[noreturn]] void finish(int code) { std::_Exit(code); }

// Publishes a system-monitor status under this process's id, then stays alive
// until stopped (or exits at once when asked).
void publishPulse() {
    VeskSuiteTelemetryBus bus(fs::path(setting("DIR")));
    VeskPulseLiveStatus s;
    s.timestamp = shiftedNow();
    s.senderPID = static_cast<std::int32_t>(::getpid());
    s.cpuTotalPercent = 37.5;
    s.gpuTotalPercent = 12;
    s.memoryUsedPercent = 61;
    s.swapUsedBytes = 1024;
    s.cpuTempCelsius = 58.25;
    s.healthScore = 91;
    s.thermalState = "nominal";
    bus.publishPulseStatus(s);
    // Written only after publishing, so a parent that sees .published knows the status is already
    // on the bus.
    std::ofstream(setting("DIR") + "/.published").put('1');
    if (setting("EXIT") == "1") finish(0);
    // 600 sleeps of 100 ms keep the publisher alive about a minute unless stop() kills it first.
    for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    finish(0);
}

// Probes liveness as an unprivileged user: bit 0 = parent alive, bit 1 = dead pid
// alive, bit 2 = a record from the parent is fresh.
void probeAsNobody() {
    // Exits with 100, outside the 0 to 7 probe results, if either id cannot be changed; the group
    // is set first because after dropping the user id the process may no longer change its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) finish(100);
    const auto parent = static_cast<std::int32_t>(std::stol(setting("PARENT")));
    const auto dead = static_cast<std::int32_t>(std::stol(setting("DEAD")));
    int code = 0;
    if (VeskSuiteFreshness::isPIDAlive(parent)) code |= 1;
    if (VeskSuiteFreshness::isPIDAlive(dead)) code |= 2;
    VeskKillLiveStatus k;
    k.timestamp = std::chrono::system_clock::now();
    k.senderPID = parent;
    // Example: parent alive, dead pid gone and record fresh gives 1 | 4 = 5.
    if (k.isFresh(std::chrono::system_clock::now(), 18)) code |= 4;
    finish(code);
}

// Sends commands 0..COUNT-1 to the memory utility, each only after the previous
// one was taken.
void sendSequence() {
    VeskSuiteCommandBus bus(fs::path(setting("DIR")));
    const int count = std::stoi(setting("COUNT"));
    for (int i = 0; i < count; ++i) {
        // The next command waits until the consumer has removed the previous command file; after
        // 2,000,000 spins it exits 3, so a stuck consumer fails the test instead of hanging it.
        for (int spin = 0; fs::exists(bus.commandFile(VeskSuiteApp::veskRAM)); ++spin) {
            if (spin > 2'000'000) finish(3);
            std::this_thread::yield();
        }
        VeskSuiteCommandEnvelope e(VeskUUID::make(), std::chrono::system_clock::now(), VeskSuiteApp::veskPulse,
                                   VeskSuiteApp::veskRAM, VeskSuiteCommandKind::ramSmartOffload, std::nullopt,
                                   std::nullopt, std::to_string(i));
        if (!bus.enqueue(e)) finish(2);
    }
    finish(0);
}

// Consumes the memory utility's commands until STOP exists and no command is left;
// writes each payload on its own line to OUT.
void consumeLoop() {
    VeskSuiteCommandBus bus(fs::path(setting("DIR")));
    std::ofstream out(setting("OUT"));
    const fs::path stop = setting("STOP");
    for (;;) {
        // After taking a command it loops at once to drain any further one before looking at STOP;
        // a command without a payload is written as "?".
        if (auto e = bus.consumePendingCommand(VeskSuiteApp::veskRAM, std::chrono::system_clock::now(), 25)) {
            out << e->payload.value_or("?") << '\n';
            continue;
        }
        // Requiring the command file to be gone too means a command enqueued just before STOP
        // appeared is still consumed.
        if (fs::exists(stop) && !fs::exists(bus.commandFile(VeskSuiteApp::veskRAM))) break;
        std::this_thread::yield();
    }
    out.flush();
    finish(0);
}

// Posts suite notifications on the session bus, then makes sure they left.
void postNotifications() {
    // QCoreApplication needs argc and argv to stay valid while it exists, hence static storage.
    static int argc = 1;
    static char name[] = "suite-child";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    VeskSuiteTelemetryBus bus(fs::path(setting("DIR")));
    const std::string what = setting("POST");
    if (what == "telemetry") {
        VeskRAMLiveStatus s;
        s.timestamp = std::chrono::system_clock::now();
        s.senderPID = static_cast<std::int32_t>(::getpid());
        bus.publishRAMStatus(s, true);
    } else if (what == "hover") {
        // Two valid targets, an empty one and an unknown name, in a fixed order a listener can
        // check.
        bus.postFocusDockHoverTarget(std::string("mini"));
        bus.postFocusDockHoverTarget(std::nullopt);
        bus.postFocusDockHoverTarget(std::string("bogus"));
        bus.postFocusDockHoverTarget(std::string("studio"));
    } else if (what == "command") {
        VeskSuiteCommandBus commands(fs::path(setting("DIR")));
        VeskSuiteCommandEnvelope e(VeskUUID::make(), std::chrono::system_clock::now(), VeskSuiteApp::veskPulse,
                                   VeskSuiteApp::veskRAM, VeskSuiteCommandKind::ramThawAll, std::nullopt,
                                   std::nullopt, std::string("woken"));
        if (!commands.enqueue(e)) finish(2);
        // The command is enqueued before the notification, so a listener woken by it already finds
        // the command file.
        VeskSuiteNotifications::post(VeskSuiteCommandBus::notificationName(VeskSuiteApp::veskRAM));
    }
    // A round trip to the bus daemon: the signals queued before it have left.
    QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    finish(0);
}

// Returns false only when no role is set; every role function ends the process itself, and an
// unknown role exits with 99.
bool runRoleIfAsked() {
    const std::string role = setting("ROLE");
    if (role.empty()) return false;
    if (role == "publish-pulse") publishPulse();
    if (role == "probe-as-nobody") probeAsNobody();
    if (role == "send-sequence") sendSequence();
    if (role == "consume-loop") consumeLoop();
    if (role == "post") postNotifications();
    finish(99);
}

// Runs during static initialization, so a child with a role finishes before main and never reaches
// the test runner.
[[maybe_unused]] const bool kRoleRan = runRoleIfAsked();

} // namespace

namespace SuiteChild {

// Inherited VESK_SUITE_ variables are dropped first, so only ROLE and these settings reach the
// child; e.g. {"DIR", "/tmp/x"} becomes VESK_SUITE_DIR=/tmp/x. Returns -1 if posix_spawn fails.
pid_t spawn(const std::string& role, const std::map<std::string, std::string>& settings) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VESK_SUITE_", 0) != 0) env.emplace_back(*e);
    env.push_back("VESK_SUITE_ROLE=" + role);
    for (const auto& [k, v] : settings) env.push_back("VESK_SUITE_" + k + "=" + v);
    // Turns off leak reports in children built with AddressSanitizer.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    // envp points into the strings held by env, which must stay alive until posix_spawn returns.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

// Retries when a signal interrupts waitpid; gives 0 to 255 for a normal exit and -1 for a failed
// wait or a child ended by a signal.
int wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    wait(pid);
}

// Spawns true through a PATH search and reaps it, so the returned pid belonged to a real process
// that has already exited; 999999 comes back if the spawn fails.
pid_t deadPID() {
    pid_t pid = -1;
    char name[] = "true";
    char* argv[] = {name, nullptr};
    if (::posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ) != 0) return 999999;
    wait(pid);
    return pid;
}

} // namespace SuiteChild
