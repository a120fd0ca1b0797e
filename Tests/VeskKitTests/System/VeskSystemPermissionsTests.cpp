/*
 * Tests for the permission and login-autostart helpers. Permission kinds are checked against their
 * raw names, and the display, sound and camera probes are run against real private servers or
 * scratch folders. Autostart entries are written, then read back the way a desktop launcher would
 * read them, and finally removed. BackgroundServer keeps an Xvfb process alive for the length of
 * one test. waitFor polls until a server's socket appears, and launchedArgv turns a written entry
 * back into the argument list it would start.
 */
#include "VeskLaunchAtLogin.h"
#include "VeskPaths.h"
#include "VeskProcessRunner.h"
#include "VeskSystemPermissions.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

using VeskTest::ScopedEnv;

// A server process run for one test on a thread of its own, stopped by cancelling.
class BackgroundServer {
public:
    // The token is made in the initializer list, so it exists before the thread's lambda reads
    // token_.
    BackgroundServer(fs::path exe, std::vector<std::string> args)
        : token_(std::make_shared<VeskProcessCancellation>()) {
        thread_ = std::thread([this, exe, args] {
            // Any exception is swallowed because one escaping a std::thread would call
            // std::terminate and end the whole test binary.
            try {
                VeskProcessRunner::run(exe, args, std::nullopt, std::nullopt, false, token_);
            } catch (...) {
            }
            // This is set whether run returned or threw, so exited() reports only that the runner
            // is finished.
            exited_ = true;
        });
    }
    // The order matters here: cancelling first lets run return, and join would otherwise wait for
    // a server that never exits by itself.
    ~BackgroundServer() {
        token_->cancel();
        thread_.join();
    }
    bool exited() const { return exited_; }

private:
    std::shared_ptr<VeskProcessCancellation> token_;
    std::atomic<bool> exited_{false};
    std::thread thread_;
};

// This polls every 50 ms until the deadline, then checks once more after it. A condition that
// turns true right at the end still counts; with 60 seconds that is up to about 1200 polls.
bool waitFor(const std::function<bool()>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// The program a desktop entry starts, read the way launchers read it: GLib's key
// file unescaping, then quoting rules, then "%%" as a literal percent sign.
std::vector<std::string> launchedArgv(const fs::path& entry) {
    // This returns an empty vector if the file does not load, has no Exec key in [Desktop Entry],
    // or the value fails shell-style parsing.
    GKeyFile* kf = g_key_file_new();
    std::vector<std::string> out;
    if (g_key_file_load_from_file(kf, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
        gchar** argv = nullptr;
        if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
            for (gchar** a = argv; *a; ++a) {
                std::string arg(*a);
                // Each "%%" loses one percent sign, and the search resumes just past the kept one.
                // For example, "100%%" becomes "100%", and "%%%%" becomes "%%" rather than "%".
                for (std::size_t i = arg.find("%%"); i != std::string::npos; i = arg.find("%%", i + 1))
                    arg.erase(i, 1);
                out.push_back(arg);
            }
            g_strfreev(argv);
        }
        g_free(exec);
    }
    g_key_file_free(kf);
    return out;
}

} // namespace

// Raw names are case-sensitive ("SystemAudio" is refused), and each accepted name must map back
// through id(). Each kind needs English and Turkish help texts that are both non-empty and
// different from each other.
TEST(VeskSystemPermissionKind, RawValuesAndHelpTexts) {
    struct Case { std::string raw; std::optional<VeskSystemPermissionKind> kind; };
    const Case cases[] = {
        {"accessibility", VeskSystemPermissionKind::accessibility},
        {"screenRecording", VeskSystemPermissionKind::screenRecording},
        {"systemAudio", VeskSystemPermissionKind::systemAudio},
        {"camera", std::nullopt},
        {"SystemAudio", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        auto kind = VeskSystemPermission::fromRawValue(c.raw);
        EXPECT_EQ(kind, c.kind);
        if (!kind) continue;
        EXPECT_EQ(VeskSystemPermission::id(*kind), c.raw);
        auto help = VeskSystemPermission::settingsHelpText(*kind);
        EXPECT_FALSE(help.en.empty());
        EXPECT_FALSE(help.tr.empty());
        EXPECT_NE(help.en, help.tr);
    }
    EXPECT_EQ(VeskSystemPermission::allCases(),
              (std::vector<VeskSystemPermissionKind>{VeskSystemPermissionKind::accessibility,
                                                     VeskSystemPermissionKind::screenRecording,
                                                     VeskSystemPermissionKind::systemAudio}));
}

// Accessibility only needs a reachable server. Screen recording also needs the Composite
// extension, so the second server starts with Composite disabled.
TEST(VeskPermissionCenter, DisplayProbesFollowTheServersExtensions) {
    // Two private servers: one complete, one without Composite.
    const int full = 180 + ::getpid() % 400, noComposite = full + 1;
    BackgroundServer a("/usr/bin/Xvfb", {":" + std::to_string(full), "-nolisten", "tcp"});
    BackgroundServer b("/usr/bin/Xvfb", {":" + std::to_string(noComposite), "-nolisten", "tcp", "-extension", "Composite"});
    auto socket = [](int n) { return fs::path("/tmp/.X11-unix") / ("X" + std::to_string(n)); };
    VESK_REQUIRE_RIG_SERVICE(waitFor([&] { return fs::exists(socket(full)) && fs::exists(socket(noComposite)); }, 60),
                             "Xvfb");
    // A short pause after the sockets appear gives both servers time before the probes connect.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    struct Case { std::optional<std::string> display; bool accessibility; bool screen; };
    const Case cases[] = {
        {":" + std::to_string(full), true, true},
        {":" + std::to_string(noComposite), true, false},
        {std::nullopt, false, false},
        {":" + std::to_string(full + 2), false, false},   // nobody there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display.value_or("(unset)"));
        // The value "(unset)" matches a null value passed here, which stands for a DISPLAY with no
        // value.
        ScopedEnv display("DISPLAY", c.display ? c.display->c_str() : nullptr);
        EXPECT_EQ(VeskPermissionCenter::isAccessibilityGranted(true), c.accessibility);
        EXPECT_EQ(VeskPermissionCenter::isScreenRecordingGranted(), c.screen);
    }
}

TEST(VeskPermissionCenter, AudioProbeNeedsAnAnsweringServer) {
    // The rig's sound server answers; a second private daemon started here raced its
    // own start-up (its socket could appear before it answered, or it died after).
    const bool rigServer = std::getenv("PULSE_SERVER") != nullptr;
    auto dir = VeskTest::makeTempDirectory("pulse");
    {
        // This points at a path inside a fresh temporary folder where nothing listens. The inner
        // scope ends before the rig's own server is checked.
        ScopedEnv server("PULSE_SERVER", ("unix:" + (dir / "nobody-listens").string()).c_str());
        EXPECT_FALSE(VeskPermissionCenter::isAudioCaptureAvailable());
    }
    VESK_REQUIRE_RIG_SERVICE(rigServer, "PulseAudio (PULSE_SERVER)");
    EXPECT_TRUE(VeskPermissionCenter::isAudioCaptureAvailable());
}

// Neither a regular file named video0 nor a folder named video1 counts as a capture device, and a
// folder that does not exist gives false instead of failing.
TEST(VeskPermissionCenter, CameraProbeWantsACaptureDevice) {
    auto dir = VeskTest::makeTempDirectory("dev");
    EXPECT_FALSE(VeskPermissionCenter::isCameraAvailable(dir));
    VeskTest::writeFile(dir / "video0", "not a device");
    fs::create_directories(dir / "video1");
    EXPECT_FALSE(VeskPermissionCenter::isCameraAvailable(dir));
    EXPECT_FALSE(VeskPermissionCenter::isCameraAvailable(dir / "missing"));
}

TEST(VeskLaunchAtLogin, EntryStartsExactlyThisProgram) {
    // The second path holds a space, double quotes, $, backticks, % and a backslash. The entry's
    // escaping and quoting must let all of them through so the launcher gets back exactly one
    // argument equal to the path.
    const fs::path programs[] = {
        "/opt/vesk/bin/veskstudio",
        "/home/a b/My \"Apps\"/vesk$tudio `x` 100%/run\\me",
    };
    for (const auto& exe : programs) {
        SCOPED_TRACE(exe.string());
        ASSERT_TRUE(VeskLaunchAtLogin::setEnabled(true, "veskstudio-test", "VeskStudio", exe));
        auto entry = VeskLaunchAtLogin::entryFile("veskstudio-test");
        EXPECT_EQ(entry, VeskPaths::configDirectory() / "autostart" / "veskstudio-test.desktop");
        EXPECT_EQ(launchedArgv(entry), std::vector<std::string>{exe.string()});
        EXPECT_TRUE(VeskLaunchAtLogin::isEnabled("veskstudio-test", exe));
        // The entry is bound to the program it starts, so asking about any other executable
        // reports not enabled.
        EXPECT_FALSE(VeskLaunchAtLogin::isEnabled("veskstudio-test", "/usr/bin/other"));
    }
    ASSERT_TRUE(VeskLaunchAtLogin::setEnabled(false, "veskstudio-test", "VeskStudio", programs[0]));
    EXPECT_FALSE(fs::exists(VeskLaunchAtLogin::entryFile("veskstudio-test")));
    EXPECT_FALSE(VeskLaunchAtLogin::isEnabled("veskstudio-test", programs[0]));
    // Disabling an entry that is already absent still reports success.
    EXPECT_TRUE(VeskLaunchAtLogin::setEnabled(false, "veskstudio-test", "VeskStudio", programs[0]));

    // The default identity is this executable.
    ASSERT_TRUE(VeskLaunchAtLogin::setEnabled(true));
    EXPECT_TRUE(VeskLaunchAtLogin::isEnabled());
    ASSERT_TRUE(VeskLaunchAtLogin::setEnabled(false));
    EXPECT_FALSE(VeskLaunchAtLogin::isEnabled());
}

TEST(VeskLaunchAtLogin, HiddenOrDisabledEntriesAndRefusals) {
    const fs::path exe = "/opt/vesk/bin/veskstudio";
    auto entry = VeskLaunchAtLogin::entryFile("veskstudio-flags");
    // execValue's result is dereferenced directly, so it must hold a value for a plain absolute
    // path.
    const std::string exec = "Exec=" + *VeskLaunchAtLogin::execValue(exe) + "\n";
    struct Case { std::string body; bool enabled; };
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\n" + exec, true},
        {"[Desktop Entry]\n" + exec + "Hidden=true\n", false},
        {"[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=false\n", false},
        {"[Other Group]\n" + exec, false},
        {"garbage\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        VeskTest::writeFile(entry, c.body);
        EXPECT_EQ(VeskLaunchAtLogin::isEnabled("veskstudio-flags", exe), c.enabled);
    }
    // These are refused: a name that climbs out of the autostart folder, a relative program, and a
    // program path containing a newline.
    EXPECT_FALSE(VeskLaunchAtLogin::setEnabled(true, "../escape", "x", exe));
    EXPECT_FALSE(VeskLaunchAtLogin::setEnabled(true, "veskstudio-flags", "x", "relative/veskstudio"));
    EXPECT_FALSE(VeskLaunchAtLogin::setEnabled(true, "veskstudio-flags", "x", "/opt/line\nbreak"));

    // An autostart folder that cannot be made: refused, and still not enabled.
    auto config = VeskTest::makeTempDirectory("cfg");
    // A regular file named autostart stands where the folder must be created.
    VeskTest::writeFile(config / "autostart", "a file, not a folder");
    ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
    EXPECT_FALSE(VeskLaunchAtLogin::setEnabled(true, "veskstudio-flags", "x", exe));
    EXPECT_FALSE(VeskLaunchAtLogin::isEnabled("veskstudio-flags", exe));
}
