// The studio window on a real X server (the rig's Xvfb + openbox), driven with
// xdotool the way a user drives it: the header drags, double-clicks, the window
// buttons, and a second launch that brings the first window back.
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

namespace {

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class StudioOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        const bool display = qEnvironmentVariableIsSet("DISPLAY") &&
                             !QStandardPaths::findExecutable("xdotool").isEmpty() && run("xdotool", {"getmouselocation"}).ok;
        VESK_REQUIRE_RIG_SERVICE(display, "An X display with xdotool");
        binary_ = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "veskstudio";
        ASSERT_TRUE(std::filesystem::exists(binary_)) << binary_ << " is not built";

        const auto home = VeskTest::makeTempDirectory("x11-home");
        const auto runtime = VeskTest::makeTempDirectory("x11-runtime");
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("HOME", QString::fromStdString(home.string()));
        env_.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
        env_.insert("XDG_DATA_HOME", QString::fromStdString((home / ".local/share").string()));
        env_.insert("XDG_CACHE_HOME", QString::fromStdString((home / ".cache").string()));
        env_.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        env_.insert("GSETTINGS_BACKEND", "keyfile");   // settings in this test's own home
        env_.insert("QT_QPA_PLATFORM", "xcb");
        dataHome_ = home / ".local/share";

        studio_.setProcessEnvironment(env_);
        studio_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        studio_.start(QString::fromStdString(binary_.string()), {});
        ASSERT_TRUE(studio_.waitForStarted(10000));
        // Until the window maps or the studio ends: a loaded machine (ASan, CI beside
        // other work) can take far longer than usual to get there.
        const bool found = waitFor([&] {
            window_ = run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(studio_.processId()), "--name",
                                      "by Brennark"})
                          .out.split('\n', Qt::SkipEmptyParts)
                          .value(0);
            return !window_.isEmpty() || studio_.state() == QProcess::NotRunning;
        });
        ASSERT_TRUE(found && !window_.isEmpty()) << "the studio window did not appear";
        ASSERT_FALSE(window_.isEmpty());
        QThread::msleep(500);
    }

    void TearDown() override {
        if (studio_.state() != QProcess::NotRunning) {
            studio_.terminate();
            if (!studio_.waitForFinished(5000)) studio_.kill();
            studio_.waitForFinished(2000);
        }
    }

    struct Result {
        bool ok;
        QString out;
    };
    Result run(const QString& program, const QStringList& args, int timeoutMs = 10000) {
        QProcess p;
        p.setProcessEnvironment(env_.isEmpty() ? QProcessEnvironment::systemEnvironment() : env_);
        p.start(program, args);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return {false, {}};
        }
        return {p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, QString::fromUtf8(p.readAllStandardOutput())};
    }
    void xdo(const QStringList& args) { ASSERT_TRUE(run("xdotool", args).ok) << args.join(' ').toStdString(); }

    Geometry geometry() {
        std::map<QString, int> v;
        for (const auto& line : run("xdotool", {"getwindowgeometry", "--shell", window_}).out.split('\n')) {
            const auto kv = line.split('=');
            if (kv.size() == 2) v[kv[0]] = kv[1].toInt();
        }
        return {v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]};
    }
    QString state() { return run("xprop", {"-id", window_, "_NET_WM_STATE"}).out; }
    // Polls `done` until it holds; the bound only keeps a broken run from hanging.
    static bool waitFor(const std::function<bool()>& done, int boundSeconds = 240) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            QThread::msleep(100);
        }
        return true;
    }
    bool waitForState(const std::function<bool(const QString&)>& test) {
        return waitFor([&] { return test(state()); }, 60);
    }
    // Absolute screen point at an offset inside the window.
    QStringList at(int dx, int dy) {
        const Geometry g = geometry();
        return {"mousemove", "--sync", QString::number(g.x + dx), QString::number(g.y + dy)};
    }
    // A point of the header that leaves presses to it: the product title.
    static constexpr int headerX = 320, headerY = 17;
    void doubleClickHeader() {
        xdo(at(headerX, headerY));
        xdo({"click", "--repeat", "2", "--delay", "60", "1"});
    }
    static bool maximized(const QString& s) { return s.contains("_NET_WM_STATE_MAXIMIZED_VERT") && s.contains("_NET_WM_STATE_MAXIMIZED_HORZ"); }
    static bool hidden(const QString& s) { return s.contains("_NET_WM_STATE_HIDDEN"); }

    std::filesystem::path binary_;
    std::filesystem::path dataHome_;
    QProcessEnvironment env_;
    QProcess studio_;
    QString window_;
};

TEST_F(StudioOnX11, DraggingTheHeaderMovesTheWindow) {
    xdo({"windowmove", "--sync", window_, "200", "100"});
    QThread::msleep(300);
    const Geometry before = geometry();
    xdo(at(headerX, headerY));
    xdo({"mousedown", "1"});
    for (int step = 1; step <= 10; ++step) {
        xdo({"mousemove_relative", "--", "10", "6"});
        QThread::msleep(30);
    }
    xdo({"mouseup", "1"});
    QThread::msleep(500);
    const Geometry after = geometry();
    // The window follows the pointer once it has travelled the drag distance, which
    // tells a drag from a click (the first step of 10, 6 is that distance here).
    EXPECT_NEAR(after.x - before.x, 90, 3);
    EXPECT_NEAR(after.y - before.y, 54, 3);
    EXPECT_EQ(after.width, before.width);
}

TEST_F(StudioOnX11, DoubleClickFollowsTheDesktopSetting) {
    doubleClickHeader();
    ASSERT_TRUE(waitForState(maximized)) << "a double click with the default setting zooms";
    doubleClickHeader();
    ASSERT_TRUE(waitForState([](const QString& s) { return !maximized(s); }));

    // GNOME's choice, through gsettings; without the schema the header keeps zooming.
    const bool schema = run("gsettings", {"set", "org.gnome.desktop.wm.preferences", "action-double-click-titlebar", "minimize"}).ok;
    if (!schema) GTEST_SKIP() << "no org.gnome.desktop.wm.preferences schema here";
    doubleClickHeader();
    EXPECT_TRUE(waitForState(hidden));
}

TEST_F(StudioOnX11, WindowButtonsZoomAndMinimiseAndASecondLaunchBringsTheWindowBack) {
    // Zoom: the third disc (x 56..70) in the 52-high header.
    xdo(at(63, 26));
    xdo({"click", "1"});
    ASSERT_TRUE(waitForState(maximized));
    xdo(at(63, 26));
    xdo({"click", "1"});
    ASSERT_TRUE(waitForState([](const QString& s) { return !maximized(s); }));

    xdo(at(41, 26));
    xdo({"click", "1"});
    ASSERT_TRUE(waitForState(hidden)) << "the minimise button";

    QProcess second;
    second.setProcessEnvironment(env_);
    second.start(QString::fromStdString(binary_.string()), {});
    ASSERT_TRUE(second.waitForFinished(240000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitForState([](const QString& s) { return !hidden(s); })) << "the first window came back";
    EXPECT_TRUE(waitFor([&] { return run("xdotool", {"getactivewindow"}).out.trimmed() == window_; }, 60));
    EXPECT_EQ(studio_.state(), QProcess::Running);

    // The running instance logged its launch once, naming Linux and the kernel.
    const auto log = VeskTest::readFile(dataHome_ / "Brennark" / "VeskStudio" / "logs" / "veskstudio.log");
    EXPECT_NE(log.find("VeskStudio v"), std::string::npos);
    EXPECT_NE(log.find(") launched (Linux "), std::string::npos);
    EXPECT_EQ(log.find("launched", log.find("launched") + 1), std::string::npos);
}

} // namespace
