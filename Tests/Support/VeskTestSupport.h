#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include <gtest/gtest.h>
#include <string>

// Helpers every test suite shares. The test main points HOME and the XDG folders
// at a fresh temporary folder before any test runs, so no test touches the user's
// real configuration.
namespace VeskTest {

// The temporary home made for this test process.
std::filesystem::path homeDirectory();

// A fresh empty folder below the temporary home.
std::filesystem::path makeTempDirectory(const std::string& prefix = "t");

// ../shared beside the checkout (fixtures), from VESK_SHARED_DIR.
std::filesystem::path sharedDirectory();

// The source checkout, from VESK_TEST_SOURCE_DIR.
std::filesystem::path sourceDirectory();

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// Runs the Qt event loop until `done` returns true or `timeoutSeconds` pass.
bool waitUntil(const std::function<bool()>& done, double timeoutSeconds = 5.0);

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t freeLoopbackPort();

// A port held by a listening socket on every interface, as another program would
// hold it, until the holder goes.
class HeldPort {
public:
    HeldPort();
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    bool ok() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace VeskTest

namespace VeskTest {
// True when scripts/test.sh started the rig (VESK_RIG=1).
bool rigIsRunning();
} // namespace VeskTest

// For tests that need a rig service (X display, session bus, PulseAudio, RTMP):
// skips when the rig is not running (a plain developer ctest), but fails when the rig
// runs and the service is still unreachable, so CI can never pass by skipping.
#define VESK_REQUIRE_RIG_SERVICE(available, what)                                          \
    do {                                                                                  \
        if (!(available)) {                                                               \
            if (VeskTest::rigIsRunning()) FAIL() << (what) << " is not reachable in the test rig"; \
            GTEST_SKIP() << (what) << " is not available (run scripts/test.sh for the rig)"; \
        }                                                                                 \
    } while (0)

namespace VeskTest {
// Where tests leave artefacts for review (screenshots, galleries): $VESK_TEST_OUTPUT_DIR
// (the build's test-output folder under ctest), created on demand.
std::filesystem::path outputDirectory();
} // namespace VeskTest

namespace VeskTest {
// Sets (or, with nullptr, removes) an environment variable for one scope and puts
// the old value back after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value);
    ScopedEnv(std::string name, const std::string& value) : ScopedEnv(std::move(name), value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};
} // namespace VeskTest

namespace VeskTest {
// The processes (pid and arguments) whose argument list holds `text`: a secret must
// never be among them, since every local user can read /proc/<pid>/cmdline.
std::string processesNaming(const std::string& text);
// Whether the Secret Service takes and gives back an item.
bool keyringAvailable();
} // namespace VeskTest
