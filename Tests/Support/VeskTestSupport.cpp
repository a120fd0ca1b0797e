/*
 * Shared helpers for the test suites: temporary and output folders, file reading and writing,
 * loopback ports, an event-pumping wait, environment overrides undone at scope exit, and probes
 * for processes and the keyring. waitUntil keeps the Qt event loop running while it waits, so
 * queued work in the code under test still runs. The directory helpers create each folder they
 * return.
 */
#include "VeskTestSupport.h"

#include "VeskKeychainStore.h"
#include "VeskProcessTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace VeskTest {

namespace {
// Numbers each temporary folder in this process, so repeated prefixes get distinct names; it is
// atomic so that concurrent callers never take the same number.
std::atomic<int> counter{0};
}

std::filesystem::path homeDirectory() {
    const char* home = std::getenv("HOME");
    // Without HOME, the system temp folder is used instead.
    return home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
}

std::filesystem::path makeTempDirectory(const std::string& prefix) {
    // For example, a third call with prefix "project" gives HOME/tmp/project-2, because counter++
    // yields 0, 1, 2; anything already there is removed first.
    auto dir = homeDirectory() / "tmp" / (prefix + "-" + std::to_string(counter++));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

std::filesystem::path sharedDirectory() {
    if (const char* s = std::getenv("VESK_SHARED_DIR")) return s;
    // Without the variable, this is the shared folder one level above the source directory.
    return sourceDirectory() / ".." / "shared";
}

std::filesystem::path sourceDirectory() {
    if (const char* s = std::getenv("VESK_TEST_SOURCE_DIR")) return s;
    return std::filesystem::current_path();
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Throws rather than returning an empty string, so a missing file cannot pass as empty
    // content.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    // Parent folders are created first, so a test can write into a fresh path.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Binds port 0 so the kernel picks a free port, then reads it back; the socket is closed before
// returning, so the port is only known to have been free at that moment.
std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Keeps a socket listening on a kernel-chosen port for the object's lifetime, so the port stays
// taken; if any step fails, port_ keeps its initial value.
HeldPort::HeldPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof any;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 && ::listen(fd_, 4) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&any), &length) == 0)
        port_ = ntohs(any.sin_port);
}

HeldPort::~HeldPort() {
    if (fd_ >= 0) ::close(fd_);
}

// done is checked before each wait, so a condition already true returns at once. Each round pumps
// events for up to 10 ms and then sleeps 2 ms, and the timeout is checked only between rounds.
bool waitUntil(const std::function<bool()>& done, double timeoutSeconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutSeconds * 1000.0) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

} // namespace VeskTest

namespace VeskTest {
bool rigIsRunning() {
    // Only the exact value "1" counts as the rig running.
    const char* v = std::getenv("VESK_RIG");
    return v && std::string(v) == "1";
}
} // namespace VeskTest

namespace VeskTest {
std::filesystem::path outputDirectory() {
    const char* v = std::getenv("VESK_TEST_OUTPUT_DIR");
    // An empty variable is treated as unset.
    std::filesystem::path dir = v && *v ? std::filesystem::path(v) : std::filesystem::current_path() / "test-output";
    std::filesystem::create_directories(dir);
    return dir;
}
} // namespace VeskTest

namespace VeskTest {
ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    // Saves any prior value; a null value unsets the variable instead of setting it.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) ::setenv(name_.c_str(), value, 1);
    else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    // Restores the saved value, or unsets the variable if it was unset before.
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}
} // namespace VeskTest

namespace VeskTest {

std::string processesNaming(const std::string& text) {
    std::string found;
    // Every process on the machine, not only this test's own.
    const auto scope = VeskProcessTable::scope();
    // Switches the scope to every process for this one query, then restores the caller's scope
    // right after.
    VeskProcessTable::setScope(VeskProcessTable::Scope::everyProcess);
    const auto all = VeskProcessTable::matching([](const VeskProcessEntry&) { return true; });
    VeskProcessTable::setScope(scope);
    for (const pid_t pid : all) {
        // cmdline holds the arguments separated by NUL bytes. The match runs on the raw bytes; the
        // NULs then become spaces in the report line "pid: arguments". A process that has gone by
        // now gives empty text and no match.
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::string arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (arguments.find(text) == std::string::npos) continue;
        std::replace(arguments.begin(), arguments.end(), '\0', ' ');
        found += std::to_string(pid) + ": " + arguments + "\n";
    }
    return found;
}

bool keyringAvailable() {
    try {
        // Saves a probe entry and removes it again; an exception from either call means no keyring
        // is usable.
        VeskKeychainStore::save("probe", "com.brennark.veskstudio.test-probe", "probe");
        VeskKeychainStore::remove("com.brennark.veskstudio.test-probe", "probe");
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace VeskTest
