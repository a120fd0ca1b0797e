#pragma once

#include <QImage>
#include <QRect>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

// A private X server for one test process, so tests that move the pointer, type or
// take focus need no lock shared with other tests. One screen runs on Xvfb; several
// screens run as an Xephyr with Xinerama nested in a hidden Xvfb (Xvfb places every
// Xinerama screen at 0,0 and has no working RandR monitors). Optionally openbox
// (window manager) and picom (compositing manager). Nothing is exported to this
// process's environment unless asked; everything stops with the object.
//
// A QApplication binds to one display when it is created. Suites whose widgets must
// live on the private server declare it with VESK_TEST_PRIVATE_X_SERVER(...): the
// test main then starts it before the QApplication and runs Qt on xcb there.
namespace VeskTest {

struct PrivateXServerOptions {
    // One entry per screen, laid out left to right with their tops aligned.
    std::vector<QSize> screens{QSize(1280, 800)};
    bool windowManager = true;   // openbox
    bool compositor = false;     // picom (xrender backend)
    bool trayHost = false;       // trayer: an XEmbed system tray at the top right
};

struct ToolResult {
    bool ok = false;        // started, finished in time, exit code 0
    int exitCode = -1;
    std::string output;     // standard output
    std::string errors;     // standard error
};

class PrivateXServer {
public:
    explicit PrivateXServer(PrivateXServerOptions options = {});
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // The server declared by the suite and started by the test main, or null.
    static PrivateXServer* suiteServer();
    // True when Xvfb (and Xephyr for several screens) and the tools are installed.
    static bool toolsAvailable(const PrivateXServerOptions& options = {});

    bool isRunning() const { return !display_.empty(); }
    const std::string& error() const { return error_; }
    // ":N"
    const std::string& display() const { return display_; }
    const PrivateXServerOptions& options() const { return options_; }
    // Screen rectangles in root coordinates.
    std::vector<QRect> screenRects() const;
    QRect rootRect() const;

    // Sets DISPLAY in this process (and unsets WAYLAND_DISPLAY) until the server stops.
    void exportDisplay();

    // Runs a program with DISPLAY pointing here; waits at most `timeoutSeconds`.
    ToolResult run(const std::string& program, const std::vector<std::string>& arguments,
                   double timeoutSeconds = 20) const;
    ToolResult xdotool(const std::vector<std::string>& arguments) const { return run("xdotool", arguments); }
    ToolResult xprop(const std::vector<std::string>& arguments) const { return run("xprop", arguments); }
    ToolResult xwininfo(const std::vector<std::string>& arguments) const { return run("xwininfo", arguments); }

    // True while a system tray (the _NET_SYSTEM_TRAY_S0 selection) has an owner.
    bool trayHostRunning() const;
    // Starts trayer now (a tray host that comes after the application), or ends the
    // one started so; true once the tray is there.
    bool startTrayHost();
    void stopTrayHost();

    // Pointer moves and clicks (xdotool, synchronous).
    bool movePointer(int x, int y) const;
    bool click(int button = 1) const;
    bool pressButton(int button = 1) const;
    bool releaseButton(int button = 1) const;
    bool key(const std::string& keys) const;
    QPoint pointer() const;

    // Window ids (decimal) of visible windows whose name matches `pattern`.
    std::vector<std::string> findWindows(const std::string& pattern) const;
    // Geometry of a window in root coordinates, from xwininfo (frame excluded).
    QRect windowGeometry(const std::string& windowId) const;
    // The window that has the input focus ("xdotool getwindowfocus"), decimal.
    std::string focusedWindow() const;

    // The whole root window as an image (ImageMagick's import), or a null image.
    QImage grabRoot() const;
    bool screenshot(const std::filesystem::path& png) const;

    // Environment a child process needs to show on this server.
    std::map<std::string, std::string> environment() const;

private:
    bool start();
    void stop();
    pid_t spawnDaemon(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      int displayFd, const std::filesystem::path& log);
    std::string waitForDisplayNumber(int readFd, pid_t pid, double timeoutSeconds);
    bool waitForTool(const std::string& program, const std::vector<std::string>& args, double timeoutSeconds) const;

    PrivateXServerOptions options_;
    std::string display_;
    std::string hostDisplay_;
    std::string error_;
    std::vector<pid_t> children_;   // started first to last; stopped in reverse
    pid_t trayPid_ = -1;
    std::filesystem::path logDirectory_;
    bool exported_ = false;
    std::string oldDisplay_;
    bool hadOldDisplay_ = false;
};

// Registers the options the test main starts the suite's server with.
struct PrivateXServerDeclaration {
    explicit PrivateXServerDeclaration(PrivateXServerOptions options);
};
// The declared options, if a suite declared a server (used by the test main).
const PrivateXServerOptions* declaredPrivateXServer();
// Called by the test main before the QApplication is made.
void startDeclaredPrivateXServer();
void stopDeclaredPrivateXServer();

} // namespace VeskTest

#define VESK_PRIVATE_X_CONCAT2(a, b) a##b
#define VESK_PRIVATE_X_CONCAT(a, b) VESK_PRIVATE_X_CONCAT2(a, b)
// Put once in one source file of a suite: its tests run with Qt on a private X server.
#define VESK_TEST_PRIVATE_X_SERVER(...)                                                              \
    static const ::VeskTest::PrivateXServerDeclaration VESK_PRIVATE_X_CONCAT(veskPrivateX_, __LINE__){ \
        ::VeskTest::PrivateXServerOptions __VA_ARGS__}
