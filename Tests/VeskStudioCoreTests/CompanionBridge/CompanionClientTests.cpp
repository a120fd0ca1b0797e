#include "TeleprompterRemoteServer.h"
#include "VeskAppLogger.h"
#include "VeskCamBridgeService.h"
#include "VeskProcessRunner.h"
#include "VeskProcessTable.h"
#include "VeskTestSupport.h"
#include "../../VeskCamCoreTests/Teleprompter/RemoteTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace fs = std::filesystem;
using namespace RemoteTest;
using Command = TeleprompterRemoteCommand;

namespace {

// Fixed state with two scripts and S1 selected. Tests compare parsed answers against it with ==,
// so it must survive a JSON round trip unchanged.
TeleprompterRemoteState remoteState() {
    return TeleprompterRemoteState(true, true, 150, 30, 0.5, std::string("S1"), "Intro",
                                   {{"S1", "Intro", 120}, {"S2", "Outro", 40}});
}

// A loopback server that answers one connection with fixed bytes and keeps what it got.
class CannedRemote {
public:
    // The port is left at 0, so the kernel picks a free loopback port, which `getsockname` then
    // reads back into `port_`.
    explicit CannedRemote(std::string answer) : answer_(std::move(answer)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Serves exactly one connection and then the thread ends. The 300 ms receive timeout keeps
        // a client that sends less than promised from stalling the test.
        thread_ = std::thread([this] {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            char buf[8192];
            timeval tv{0, 300'000};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            for (ssize_t n; (n = ::recv(c, buf, sizeof buf, 0)) > 0;) {
                request_.append(buf, static_cast<size_t>(n));
                auto head = request_.find("\r\n\r\n");
                if (head == std::string::npos) continue;
                auto cl = request_.find("Content-Length: ");
                // Reads the number just after the 16-character "Content-Length: " prefix. With
                // "Content-Length: 18", reading stops once the 18 body bytes after the blank line
                // are in.
                size_t need = cl == std::string::npos ? 0 : std::stoul(request_.substr(cl + 16));
                if (request_.size() >= head + 4 + need) break;
            }
            ::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            ::close(c);
        });
    }
    // Shutting down the listening socket makes a still-blocked `accept` return, so the join cannot
    // hang when no client ever connected.
    ~CannedRemote() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    // Everything after the blank line that ends the headers. Valid only once a full request was
    // received.
    std::string body() const { return request_.substr(request_.find("\r\n\r\n") + 4); }
    const std::string& request() const { return request_; }

private:
    std::string answer_, request_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// Builds a complete response with a correct Content-Length and Connection: close. The reason
// phrase is arbitrary.
std::string http(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

class CompanionTest : public ::testing::Test {
protected:
    // Fresh directories per test keep store files and logs from leaking between tests.
    void SetUp() override {
        logDir = VeskTest::makeTempDirectory("companion-log");
        logger = std::make_unique<VeskAppLogger>("VeskStudioCompanionTest", logDir);
        storeDir = VeskTest::makeTempDirectory("store");
        bridge = std::make_unique<VeskCamBridgeService>(storeDir, *logger);
    }
    std::string logText() {
        std::string all;
        for (auto& e : fs::recursive_directory_iterator(logDir))
            if (e.is_regular_file()) all += VeskTest::readFile(e.path());
        return all;
    }
    fs::path logDir, storeDir;
    std::unique_ptr<VeskAppLogger> logger;
    std::unique_ptr<VeskCamBridgeService> bridge;
};

// Only the select command carries an argument. The amount given to wpmUp is not part of the body.
TEST_F(CompanionTest, CommandBodies) {
    EXPECT_EQ(nlohmann::json::parse(VeskCamBridgeService::commandRequestBody(Command::selectScript("S2"))),
              (nlohmann::json{{"command", "select_script"}, {"scriptId", "S2"}}));
    EXPECT_EQ(nlohmann::json::parse(VeskCamBridgeService::commandRequestBody(Command::wpmUp(25))),
              (nlohmann::json{{"command", "wpm_up"}}));
    EXPECT_EQ(nlohmann::json::parse(VeskCamBridgeService::commandRequestBody(Command::reset())),
              (nlohmann::json{{"command", "reset"}}));
}

// The state is accepted either under "state" in an acknowledgement or as the whole body. An
// acknowledgement without a state, a null state, a non-2xx status, a non-JSON body, a non-HTTP
// reply, a redirect and an oversized body all yield no state.
TEST_F(CompanionTest, AnswersOfTheRemote) {
    const std::string state = remoteState().toJSON().dump();
    struct Case {
        const char* name;
        std::string answer;
        bool expectState;
    };
    const std::vector<Case> cases = {
        {"acknowledgement with state", http(200, R"({"ok":true,"command":"play","state":)" + state + "}"), true},
        {"the state itself", http(200, state), true},
        {"acknowledgement without state", http(200, R"({"ok":true,"command":"play"})"), false},
        {"null state", http(200, R"({"ok":true,"state":null})"), false},
        {"error status with a state", http(400, state), false},
        {"not JSON", http(200, "<html>"), false},
        {"not HTTP", "garbage\r\n\r\n", false},
        {"a redirect is not followed", "HTTP/1.1 307 X\r\nLocation: /api/command\r\nContent-Length: 0\r\n\r\n", false},
        {"an answer over 1 MiB", http(200, R"({"ok":true,"state":)" + state + "," + std::string(1 << 20, ' ') + "}"), false},
    };
    // Each case also checks that the request itself is a JSON POST to /api/command carrying only
    // the command name, whatever the answer.
    for (const auto& c : cases) {
        CannedRemote remote(c.answer);
        auto got = bridge->sendVeskCamTeleprompterCommand(Command::play(), remote.port());
        EXPECT_EQ(got.has_value(), c.expectState) << c.name;
        if (got) {
            EXPECT_EQ(*got, remoteState()) << c.name;
        }
        EXPECT_NE(remote.request().find("POST /api/command HTTP/1.1"), std::string::npos) << c.name;
        EXPECT_NE(remote.request().find("Content-Type: application/json"), std::string::npos) << c.name;
        EXPECT_EQ(remote.body(), R"({"command":"play"})") << c.name;
    }
    CannedRemote slow("");   // accepts, never answers in time
    // Whatever the empty reply leads to, the fetch must give up with no state in well under four
    // seconds.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(bridge->fetchVeskCamRemoteState(slow.port()));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
}

// After a command, the state returned by the send must be the companion's current state, which
// shows the answer is parsed and not merely the state read before.
TEST_F(CompanionTest, DrivesARealTeleprompterRemote) {
    VeskAppLogger remoteLog("VeskCamStandIn", VeskTest::makeTempDirectory("standin-log"));
    TeleprompterRemoteServer server(remoteLog);
    FakeTeleprompter companion(remoteState());
    companion.attach(server);
    const auto port = freePort();
    server.start(port);
    ASSERT_TRUE(eventually([&] { return server.isRunning(); }));

    auto state = bridge->fetchVeskCamRemoteState(port);
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, remoteState());
    auto after = bridge->sendVeskCamTeleprompterCommand(Command::selectScript("S2"), port);
    ASSERT_TRUE(after);
    ASSERT_EQ(companion.commands().size(), 1u);
    EXPECT_EQ(companion.commands()[0], Command::selectScript("S2"));
    EXPECT_EQ(*after, companion.state());
    ASSERT_TRUE(bridge->sendVeskCamTeleprompterCommand(Command::wpmUp(99), port));
    EXPECT_EQ(companion.commands().back().kind(), Command::Kind::wpmUp);

    // The status takes its port from the store.
    CamPersistedPayload payload;
    // The status reads the remote port from the saved store file, not from an argument. It echoes
    // the sync time it was given.
    payload.teleprompter.remoteControlPort = port;
    ASSERT_TRUE(CamScriptStore(storeDir).save(payload));
    const VeskDate synced = std::chrono::system_clock::now();
    auto status = bridge->refreshBridgeStatus(synced);
    EXPECT_TRUE(status.isRemoteReachable);
    EXPECT_EQ(status.remotePort, port);
    EXPECT_EQ(status.remoteState, companion.state());
    EXPECT_TRUE(status.storeFileExists);
    EXPECT_EQ(status.lastSyncedAt, synced);
}

TEST_F(CompanionTest, StatusPortIsClampedAndDownRemotesAreUnreachable) {
    // With no store file, the status falls back to port 8791.
    auto missing = bridge->refreshBridgeStatus(std::nullopt);
    EXPECT_EQ(missing.remotePort, 8791);
    EXPECT_FALSE(missing.storeFileExists);
    // Stored ports are clamped to 1024..65535, so 80 becomes 1024 and 70000 becomes 65535. The
    // test expects neither port to answer.
    for (auto [stored, expected] : std::vector<std::pair<std::int64_t, std::uint16_t>>{{80, 1024}, {70000, 65535}}) {
        CamPersistedPayload payload;
        payload.teleprompter.remoteControlPort = stored;
        ASSERT_TRUE(CamScriptStore(storeDir).save(payload));
        auto status = bridge->refreshBridgeStatus(std::nullopt);
        EXPECT_EQ(status.remotePort, expected) << stored;
        EXPECT_TRUE(status.storeFileExists);
        EXPECT_FALSE(status.isRemoteReachable);
        EXPECT_FALSE(status.remoteState);
    }
}

// The companion is on this machine: a proxy named in the environment is never asked.
TEST_F(CompanionTest, AProxyInTheEnvironmentIsNotAsked) {
    CannedRemote remote(http(200, remoteState().toJSON().dump()));
    CannedRemote proxy(http(502, "{}"));
    VeskTest::ScopedEnv lower("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    VeskTest::ScopedEnv upper("HTTP_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port()));
    // no_proxy is cleared, so only the client's own choice keeps traffic away from the proxy. An
    // empty `proxy.request()` means the proxy received no bytes at all.
    VeskTest::ScopedEnv none("no_proxy", nullptr), noneUpper("NO_PROXY", nullptr);
    auto state = bridge->fetchVeskCamRemoteState(remote.port());
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, remoteState());
    EXPECT_EQ(proxy.request(), "");
}

// A stand-in companion: a copy of `sleep` named "veskcam", started from a desktop entry.
TEST_F(CompanionTest, FindsLaunchesAndSeesTheCompanion) {
    // Uses the same data directory a desktop-entry lookup would use: XDG_DATA_HOME, or
    // ~/.local/share when it is unset.
    const fs::path home = VeskTest::homeDirectory();
    const fs::path apps = fs::path(std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : (home / ".local/share").c_str()) /
                          "applications";
    fs::remove(apps / "com.brennark.veskcam.desktop");
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // With PATH unusable and the entry removed, the locator should find nothing. If it still does,
    // the copy is installed elsewhere and the not-installed check is skipped.
    setenv("PATH", "/nonexistent", 1);
    const bool locatorSees = VeskCamBridgeService::installedVeskCamURL().has_value();
    if (!locatorSees) {
        EXPECT_FALSE(bridge->launchOrFocusVeskCam());
        EXPECT_NE(logText().find("VeskCam is not installed"), std::string::npos);
    }

    setenv("PATH", savedPath.c_str(), 1);
    const fs::path bin = VeskTest::makeTempDirectory("standin-bin");
    fs::copy_file("/usr/bin/sleep", bin / "veskcam");
    fs::permissions(bin / "veskcam", fs::perms::owner_all);
    fs::create_directories(apps);
    // The quoted Exec path and the %U field code must both be handled. The extra action's
    // /bin/false would exit at once, so a launcher that used it would never see a running process.
    VeskTest::writeFile(apps / "com.brennark.veskcam.desktop",
                        "[Desktop Entry]\nType=Application\nName=VeskCam\nExec=\"" + (bin / "veskcam").string() +
                            "\" 30 %U\n[Desktop Action x]\nExec=/bin/false\n");
    EXPECT_EQ(VeskCamBridgeService::installedVeskCamURL(), apps / "com.brennark.veskcam.desktop");
    ASSERT_FALSE(VeskCamBridgeService::isVeskCamRunning()) << "a veskcam process is already running here";

    ASSERT_TRUE(bridge->launchOrFocusVeskCam());
    ASSERT_TRUE(eventually([] { return VeskCamBridgeService::isVeskCamRunning(); }));
    // Running now: a second call focuses rather than launching another copy.
    EXPECT_TRUE(bridge->launchOrFocusVeskCam());
    auto status = bridge->refreshBridgeStatus(std::nullopt);
    EXPECT_TRUE(status.isAppInstalled);
    EXPECT_TRUE(status.isAppRunning);
    // End exactly the stand-in we started: the process running our copy.
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec) == bin / "veskcam")
            ::kill(static_cast<pid_t>(std::stol(entry.path().filename().string())), SIGTERM);
    }
    EXPECT_TRUE(eventually([] { return !VeskCamBridgeService::isVeskCamRunning(); }));
    EXPECT_NE(logText().find("Launched companion VeskCam."), std::string::npos);
}

// Reads a window property of 32-bit values; empty when absent.
std::vector<uint32_t> property32(xcb_connection_t* c, xcb_window_t window, const char* name) {
    auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    std::vector<uint32_t> out;
    if (!a) return out;
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, window, a->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    free(a);
    if (!r) return out;
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(r));
    out.assign(values, values + xcb_get_property_value_length(r) / 4);
    free(r);
    return out;
}

TEST_F(CompanionTest, FocusesTheRunningCompanionsWindow) {
    const char* display = std::getenv("DISPLAY");
    VESK_REQUIRE_RIG_SERVICE(display && *display, "an X display");
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    // The stand-in: this test program, run through a link named "veskcam".
    const fs::path bin = VeskTest::makeTempDirectory("standin-x");
    // The link to this test program takes the name veskcam, so its process's comm name is veskcam.
    fs::create_symlink(fs::read_symlink("/proc/self/exe"), bin / "veskcam");
    const fs::path apps = VeskTest::homeDirectory() / "standin-apps";
    fs::create_directories(apps / "applications");
    VeskTest::writeFile(apps / "applications" / "com.brennark.veskcam.desktop",
                        "[Desktop Entry]\nType=Application\nName=VeskCam\nExec=" + (bin / "veskcam").string() + "\n");
    const std::string savedHome = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    setenv("XDG_DATA_HOME", apps.c_str(), 1);
    setenv("VESK_VESKCAM_STANDIN", "1", 1);
    ASSERT_FALSE(VeskCamBridgeService::isVeskCamRunning());
    const bool launched = bridge->launchOrFocusVeskCam();
    unsetenv("VESK_VESKCAM_STANDIN");
    setenv("XDG_DATA_HOME", savedHome.c_str(), 1);
    ASSERT_TRUE(launched);

    xcb_window_t standInWindow = 0;
    uint32_t standInPid = 0;
    // Finds the managed window whose _NET_WM_PID names a process called veskcam that is this
    // test's child. A window with no PID property reads /proc/0/comm, which gives an empty name,
    // so pid[0] is never touched.
    ASSERT_TRUE(eventually([&] {
        for (uint32_t w : property32(c, root, "_NET_CLIENT_LIST")) {
            auto pid = property32(c, w, "_NET_WM_PID");
            std::ifstream comm("/proc/" + std::to_string(pid.empty() ? 0 : pid[0]) + "/comm");
            std::string name;
            std::getline(comm, name);
            // Ours: the launcher starts it as this process's child.
            if (name == "veskcam" && VeskProcessEntry(static_cast<pid_t>(pid[0])).parentID() == ::getpid()) {
                standInWindow = w;
                standInPid = pid[0];
                return true;
            }
        }
        return false;
    }, 10));
    EXPECT_TRUE(VeskCamBridgeService::isVeskCamRunning());

    // Another window takes the focus; focusing the companion brings its window back.
    const xcb_window_t other = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, other, root, 50, 50, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, other);
    xcb_flush(c);
    ASSERT_TRUE(eventually([&] {
        auto list = property32(c, root, "_NET_CLIENT_LIST");
        return std::find(list.begin(), list.end(), other) != list.end();
    }));
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, other, XCB_CURRENT_TIME);
    xcb_flush(c);
    ASSERT_TRUE(eventually([&] { return property32(c, root, "_NET_ACTIVE_WINDOW") == std::vector<uint32_t>{other}; }));

    // On a loaded machine the rig's openbox now and then passes over an activation
    // request that comes soon after another window took the focus, and takes the
    // same request a little later; a person would click again, so the test asks
    // again. A wrong window, or none, would never become active.
    bool focused = false;
    // Up to six focus requests. Each call must still report success and must not launch a second
    // copy.
    for (int attempt = 0; attempt < 6 && !focused; ++attempt) {
        EXPECT_TRUE(bridge->launchOrFocusVeskCam());
        focused = eventually(
            [&] { return property32(c, root, "_NET_ACTIVE_WINDOW") == std::vector<uint32_t>{standInWindow}; }, 5);
    }
    EXPECT_TRUE(focused);
    EXPECT_NE(logText().find("Focused running VeskCam app."), std::string::npos);
    // Focusing never started a second companion.
    const std::string log = logText();
    // Searches for a launch message only after the first focus message, so a launch logged earlier
    // does not count.
    EXPECT_EQ(log.find("Launched companion VeskCam.", log.find("Focused running VeskCam app.")), std::string::npos);

    ::kill(static_cast<pid_t>(standInPid), SIGTERM);
    xcb_disconnect(c);
    EXPECT_TRUE(eventually([] { return !VeskCamBridgeService::isVeskCamRunning(); }));
}

} // namespace
