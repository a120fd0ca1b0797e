/*
 * Starts a private X display for the test process and drives it through command-line X tools. For
 * one screen, start() launches a single Xvfb. For several screens it launches a host Xvfb and,
 * inside it, an Xephyr that shows them as Xinerama heads. It then optionally starts openbox, picom
 * and trayer, polling until each is ready. Every spawned pid goes into children_, which stop()
 * ends together and clears. All tool calls go through run(), which sets DISPLAY and cancels the
 * tool after a timeout. A suite declares its options once; startDeclaredPrivateXServer() builds
 * the shared instance and exports its display.
 */
#include "PrivateXServer.h"

#include "TestDaemon.h"
#include "VeskProcessRunner.h"
#include "VeskTestSupport.h"

#include <QStandardPaths>
#include <QString>

#include <xcb/xcb.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace VeskTest {

namespace {

// A function-local static exists before first use, so a declaration object's constructor in
// another source file can store into it whatever the order of static initialization.
std::optional<PrivateXServerOptions>& declared() {
    static std::optional<PrivateXServerOptions> options;
    return options;
}

std::unique_ptr<PrivateXServer>& suiteInstance() {
    static std::unique_ptr<PrivateXServer> server;
    return server;
}

// A name containing a slash is used as given; otherwise it is looked up on PATH, giving an empty
// string when it is not found.
std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    return QStandardPaths::findExecutable(QString::fromStdString(name)).toStdString();
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

// Screens sit side by side, so the root is the summed width by the largest height. For example,
// 1280x800 plus 1920x1080 gives 3200x1080.
int totalWidth(const std::vector<QSize>& screens) {
    int w = 0;
    for (const auto& s : screens) w += s.width();
    return w;
}
int maxHeight(const std::vector<QSize>& screens) {
    int h = 0;
    for (const auto& s : screens) h = std::max(h, s.height());
    return h;
}

std::string sizeText(const QSize& s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

// Whether the selection `name` (a compositing manager's, a tray's) has an owner on `display`.
bool selectionOwned(const std::string& display, const char* name) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return false;
    }
    // only_if_exists is 0, so the atom is created if absent. The replies are malloc'd, hence free;
    // a null owner reply counts as not owned.
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    bool owned = false;
    if (atom) {
        auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        owned = owner && owner->owner != XCB_NONE;
        free(owner);
        free(atom);
    }
    xcb_disconnect(c);
    return owned;
}

bool compositorRunning(const std::string& display) { return selectionOwned(display, "_NET_WM_CM_S0"); }

} // namespace

PrivateXServer::PrivateXServer(PrivateXServerOptions options) : options_(std::move(options)) {
    // No screens means one 1280x800 screen. On a failed start, stop() ends whatever did start and
    // clears the display name.
    if (options_.screens.empty()) options_.screens.push_back(QSize(1280, 800));
    if (!start()) stop();
}

PrivateXServer::~PrivateXServer() { stop(); }

PrivateXServer* PrivateXServer::suiteServer() { return suiteInstance().get(); }

bool PrivateXServer::toolsAvailable(const PrivateXServerOptions& options) {
    // These tools are always needed, including ImageMagick's import for screenshots; each option
    // adds its own. A missing tool fails before anything is spawned.
    std::vector<std::string> needed{"Xvfb", "xdotool", "xprop", "xwininfo", "import"};
    if (options.screens.size() > 1) needed.push_back("Xephyr");
    if (options.windowManager) needed.push_back("openbox");
    if (options.compositor) needed.push_back("picom");
    if (options.trayHost) needed.push_back("trayer");
    for (const auto& n : needed)
        if (findProgram(n).empty()) return false;
    return true;
}

// Returns -1 without spawning when the program is missing. Each started pid is recorded so that
// stop() ends it.
pid_t PrivateXServer::spawnDaemon(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                                  int displayFd, const fs::path& log) {
    if (findProgram(argv.at(0)).empty()) return -1;
    const pid_t pid = VeskTest::spawnDaemon(argv, env, displayFd, log);
    if (pid > 0) children_.push_back(pid);
    return pid;
}

// Reads the display number the server writes through -displayfd, so "1\n" becomes ":1". A server
// that has already exited is dropped from children_, and a failure gives an empty string.
std::string PrivateXServer::waitForDisplayNumber(int readFd, pid_t pid, double timeoutSeconds) {
    bool ended = false;
    const std::string number = trimmed(readDaemonLine(readFd, pid, timeoutSeconds, &ended));
    if (ended) std::erase(children_, pid);
    return number.empty() ? std::string() : ":" + number;
}

bool PrivateXServer::waitForTool(const std::string& program, const std::vector<std::string>& args,
                                 double timeoutSeconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each attempt is capped at 5 s by run(), and attempts are spaced 100 ms apart; the first
        // zero exit wins.
        if (run(program, args, 5).ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool PrivateXServer::start() {
    if (!toolsAvailable(options_)) {
        error_ = "Xvfb, Xephyr, openbox, picom, trayer, xdotool, x11-utils or imagemagick is missing";
        return false;
    }
    // The pid and a per-process serial make the log folder unique per instance. Unlike the cleanup
    // in stop(), these filesystem calls throw on failure.
    static std::atomic<int> serial{0};
    logDirectory_ = fs::temp_directory_path() /
                    ("vesk-privatex-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    fs::remove_all(logDirectory_);
    fs::create_directories(logDirectory_);

    // The pipe's write end goes to the child as the display fd. The parent closes its own copy so
    // the read sees end-of-file if the server dies. O_CLOEXEC keeps the pipe out of other
    // children.
    auto startServer = [&](std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                           const std::string& logName) -> std::string {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return {};
        const pid_t pid = spawnDaemon(argv, env, fds[1], logDirectory_ / logName);
        ::close(fds[1]);
        std::string display = pid > 0 ? waitForDisplayNumber(fds[0], pid, 30) : std::string();
        ::close(fds[0]);
        return display;
    };

    const bool nested = options_.screens.size() > 1;
    if (!nested) {
        // A depth of 24 with Composite and RANDR enabled. -noreset keeps the server's state when
        // its last client disconnects.
        display_ = startServer({"Xvfb", "-displayfd", "3", "-screen", "0", sizeText(options_.screens[0]) + "x24",
                                "-nolisten", "tcp", "-noreset", "+extension", "Composite", "+extension", "RANDR"},
                               {}, "xvfb.log");
    } else {
        // The host is 64 pixels larger each way than the screens laid side by side, so Xephyr's
        // window fits. Two 1280x800 screens give 2624x864.
        const QSize host(totalWidth(options_.screens) + 64, maxHeight(options_.screens) + 64);
        hostDisplay_ = startServer({"Xvfb", "-displayfd", "3", "-screen", "0", sizeText(host) + "x24", "-nolisten",
                                    "tcp", "-noreset"},
                                   {}, "xvfb-host.log");
        if (hostDisplay_.empty()) {
            error_ = "the host Xvfb did not start";
            return false;
        }
        // Without RandR, Qt and everything else see the Xinerama heads; Xephyr's RandR
        // would report only its first screen.
        std::vector<std::string> argv{"Xephyr", "-displayfd", "3", "-nolisten", "tcp", "-noreset",
                                      "+xinerama", "-extension", "RANDR"};
        for (const auto& s : options_.screens) {
            argv.push_back("-screen");
            argv.push_back(sizeText(s));
        }
        // Xephyr opens its window on the host through DISPLAY, and each -screen becomes one head.
        display_ = startServer(argv, {{"DISPLAY", hostDisplay_}}, "xephyr.log");
    }
    if (display_.empty()) {
        error_ = "the X server did not start (see " + logDirectory_.string() + ")";
        return false;
    }
    // xprop on the root succeeds only once the server accepts clients.
    if (!waitForTool("xprop", {"-root", "-len", "1"}, 20)) {
        error_ = "the X server did not answer";
        return false;
    }
    if (options_.windowManager) {
        spawnDaemon({"openbox", "--sm-disable"}, {{"DISPLAY", display_}}, -1, logDirectory_ / "openbox.log");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool ready = false;
        while (!ready && std::chrono::steady_clock::now() < deadline) {
            // openbox sets _NET_SUPPORTING_WM_CHECK on the root, and xprop prints "window id" only
            // when that property is set.
            ready = run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, 5).output.find("window id") != std::string::npos;
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ready) {
            error_ = "openbox did not start";
            return false;
        }
    }
    if (options_.compositor) {
        // An empty config keeps any user config out, and the xrender backend needs no GL.
        spawnDaemon({"picom", "--config", "/dev/null", "--backend", "xrender", "--no-fading-openclose"},
                    {{"DISPLAY", display_}}, -1, logDirectory_ / "picom.log");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!compositorRunning(display_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Checked again after the loop, because the deadline can end it before the selection is
        // owned.
        if (!compositorRunning(display_)) {
            error_ = "picom did not start";
            return false;
        }
    }
    if (options_.trayHost && !startTrayHost()) {
        error_ = "trayer did not start";
        return false;
    }
    return true;
}

// Needs a running server. It returns true at once if the tray selection already has an owner,
// whoever that owner is.
bool PrivateXServer::startTrayHost() {
    if (!isRunning()) return false;
    if (trayHostRunning()) return true;
    trayPid_ = spawnDaemon({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                            "--SetDockType", "true", "--SetPartialStrut", "true", "--transparent", "false"},
                           {{"DISPLAY", display_}}, -1, logDirectory_ / "trayer.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!trayHostRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return trayHostRunning();
}

// Stops only the tray started here and drops it from children_, so stop() does not end it a second
// time.
void PrivateXServer::stopTrayHost() {
    if (trayPid_ <= 0) return;
    stopDaemons({trayPid_});
    std::erase(children_, trayPid_);
    trayPid_ = -1;
}

bool PrivateXServer::trayHostRunning() const {
    return !display_.empty() && selectionOwned(display_, "_NET_SYSTEM_TRAY_S0");
}

void PrivateXServer::stop() {
    // Puts DISPLAY back as it was before exportDisplay: the old value, or unset.
    if (exported_) {
        if (hadOldDisplay_) ::setenv("DISPLAY", oldDisplay_.c_str(), 1);
        else ::unsetenv("DISPLAY");
        exported_ = false;
    }
    // stop() runs on a failed start and again from the destructor; the second call finds children_
    // empty and exported_ false. Logs are kept when VESK_KEEP_TEST_HOME is set.
    stopDaemons(children_);
    children_.clear();
    trayPid_ = -1;
    display_.clear();
    hostDisplay_.clear();
    if (!logDirectory_.empty() && !std::getenv("VESK_KEEP_TEST_HOME")) {
        std::error_code ec;
        fs::remove_all(logDirectory_, ec);
    }
}

// Computed from the options, not queried from the server. For example, 1280x800 and 1920x1080 give
// (0,0,1280,800) and (1280,0,1920,1080).
std::vector<QRect> PrivateXServer::screenRects() const {
    std::vector<QRect> out;
    int x = 0;
    for (const auto& s : options_.screens) {
        out.emplace_back(QPoint(x, 0), s);
        x += s.width();
    }
    return out;
}

QRect PrivateXServer::rootRect() const {
    return QRect(0, 0, totalWidth(options_.screens), maxHeight(options_.screens));
}

void PrivateXServer::exportDisplay() {
    // Does nothing when not running or already exported, so the saved DISPLAY is always the one
    // from before the first export.
    if (!isRunning() || exported_) return;
    if (const char* old = std::getenv("DISPLAY")) {
        hadOldDisplay_ = true;
        oldDisplay_ = old;
    }
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    exported_ = true;
}

std::map<std::string, std::string> PrivateXServer::environment() const {
    return {{"DISPLAY", display_}, {"QT_QPA_PLATFORM", "xcb"}};
}

ToolResult PrivateXServer::run(const std::string& program, const std::vector<std::string>& arguments,
                               double timeoutSeconds) const {
    ToolResult result;
    const std::string path = findProgram(program);
    // Returns a default ToolResult when the tool or the display is missing.
    if (path.empty() || display_.empty()) return result;
    auto cancellation = std::make_shared<VeskProcessCancellation>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The watchdog polls every 20 ms and cancels the process at the deadline. Both flags are
    // shared_ptrs because the thread and this call each hold them.
    std::thread watchdog([cancellation, finished, timeoutSeconds] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        while (!finished->load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!finished->load()) cancellation->cancel();
    });
    try {
        auto r = VeskProcessRunner::run(path, arguments, std::nullopt,
                                        std::map<std::string, std::string>{{"DISPLAY", display_}}, true, cancellation);
        result.exitCode = r.exitCode;
        result.output = std::move(r.standardOutput);
        result.errors = std::move(r.standardError);
        result.ok = r.exitCode == 0;
    } catch (const std::exception& e) {
        result.errors = e.what();
    }
    finished->store(true);
    watchdog.join();
    return result;
}

bool PrivateXServer::movePointer(int x, int y) const {
    // "--sync" waits for a motion event, which never comes when the pointer is there already.
    if (pointer() == QPoint(x, y)) return true;
    return xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}).ok;
}
bool PrivateXServer::click(int button) const { return xdotool({"click", std::to_string(button)}).ok; }
bool PrivateXServer::pressButton(int button) const { return xdotool({"mousedown", std::to_string(button)}).ok; }
bool PrivateXServer::releaseButton(int button) const { return xdotool({"mouseup", std::to_string(button)}).ok; }
bool PrivateXServer::key(const std::string& keys) const { return xdotool({"key", "--clearmodifiers", keys}).ok; }

// "--shell" prints lines such as "X=640" and "Y=400". A field that is missing stays 0.
QPoint PrivateXServer::pointer() const {
    const auto r = xdotool({"getmouselocation", "--shell"});
    int x = 0, y = 0;
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
        if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
    }
    return {x, y};
}

std::vector<std::string> PrivateXServer::findWindows(const std::string& pattern) const {
    std::vector<std::string> ids;
    // "--name" matches the pattern against window titles; xdotool prints one id per line.
    std::istringstream in(xdotool({"search", "--onlyvisible", "--name", pattern}).output);
    std::string line;
    while (std::getline(in, line))
        if (!trimmed(line).empty()) ids.push_back(trimmed(line));
    return ids;
}

// Takes the number after the colon on each xwininfo line of interest. Fields that are missing stay
// 0.
QRect PrivateXServer::windowGeometry(const std::string& windowId) const {
    const auto r = xwininfo({"-id", windowId});
    int x = 0, y = 0, w = 0, h = 0;
    std::istringstream in(r.output);
    std::string line;
    auto value = [](const std::string& l) { return std::atoi(l.substr(l.find(':') + 1).c_str()); };
    while (std::getline(in, line)) {
        if (line.find("Absolute upper-left X:") != std::string::npos) x = value(line);
        else if (line.find("Absolute upper-left Y:") != std::string::npos) y = value(line);
        else if (line.find("Width:") != std::string::npos) w = value(line);
        else if (line.find("Height:") != std::string::npos) h = value(line);
    }
    return {x, y, w, h};
}

std::string PrivateXServer::focusedWindow() const { return trimmed(xdotool({"getwindowfocus", "-f"}).output); }

// Writes a PNG into the log folder, loads it, then deletes it. A failed screenshot returns a null
// image.
QImage PrivateXServer::grabRoot() const {
    const fs::path file = logDirectory_ / ("root-" + std::to_string(::getpid()) + ".png");
    if (!screenshot(file)) return {};
    QImage image(QString::fromStdString(file.string()));
    std::error_code ec;
    fs::remove(file, ec);
    return image.convertToFormat(QImage::Format_RGB32);
}

bool PrivateXServer::screenshot(const fs::path& png) const {
    if (!png.parent_path().empty()) fs::create_directories(png.parent_path());
    // Success needs both a zero exit and the file actually being present.
    return run("import", {"-window", "root", png.string()}, 30).ok && fs::exists(png);
}

// MARK: - Suite declaration

PrivateXServerDeclaration::PrivateXServerDeclaration(PrivateXServerOptions options) {
    // A later declaration in the same process replaces an earlier one.
    declared() = std::move(options);
}

const PrivateXServerOptions* declaredPrivateXServer() { return declared() ? &*declared() : nullptr; }

void startDeclaredPrivateXServer() {
    if (!declared()) return;
    suiteInstance() = std::make_unique<PrivateXServer>(*declared());
    // DISPLAY and QT_QPA_PLATFORM are set only when the server runs, so a failed start leaves the
    // environment as it was.
    if (suiteInstance()->isRunning()) {
        suiteInstance()->exportDisplay();
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
}

// reset() runs the destructor, which restores DISPLAY and ends every daemon.
void stopDeclaredPrivateXServer() { suiteInstance().reset(); }

} // namespace VeskTest
