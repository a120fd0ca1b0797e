// The whole product as a person uses it: the real veskstudio program on an X server
// of its own (with the rig's sound server and session bus), driven only by pointer
// clicks on its own widgets, found by their names over AT-SPI. The results are read
// by the peers that must read them: ffprobe and ffmpeg for the recording, the file
// system for its chapter sidecars.
#include "AccessibleTree.h"
#include "HeadlessChromium.h"
#include "MediaProbe.h"
#include "PrivateXServer.h"
#include "VeskTestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <filesystem>
#include <functional>
#include <optional>

namespace fs = std::filesystem;

VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1920, 1080)}, .windowManager = true});

namespace {

// A window of one colour on the captured screen, so the recording can be checked
// for what the screen showed.
class ColourWindow : public QWidget {
public:
    explicit ColourWindow(QColor colour) : colour_(colour) {
        setWindowTitle("Lesson Material");
        setWindowFlag(Qt::FramelessWindowHint);
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }
    QColor colour_;
};

class StudioEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = VeskTest::PrivateXServer::suiteServer();
        VESK_REQUIRE_RIG_SERVICE(server_ && server_->isRunning(), "A private X server (Xvfb, openbox, xdotool)");
        VESK_REQUIRE_RIG_SERVICE(qEnvironmentVariableIsSet("PULSE_SERVER") || qEnvironmentVariableIsSet("PULSE_RUNTIME_PATH"),
                                 "The rig's sound server");
        VESK_REQUIRE_RIG_SERVICE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "The rig's session bus");
        binary_ = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "veskstudio";
        ASSERT_TRUE(fs::exists(binary_)) << binary_ << " is not built";

        home_ = VeskTest::makeTempDirectory("e2e-home");
        const auto runtime = VeskTest::makeTempDirectory("e2e-runtime");
        fs::permissions(runtime, fs::perms::owner_all);
        // The videos folder the desktop names (not ~/Videos): the recording must go there.
        videos_ = home_ / "Filmler";
        fs::create_directories(home_ / ".config");
        VeskTest::writeFile(home_ / ".config" / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Filmler\"\n");
        env_ = QProcessEnvironment::systemEnvironment();
        for (const auto& [key, value] : server_->environment())
            env_.insert(QString::fromStdString(key), QString::fromStdString(value));
        env_.insert("HOME", QString::fromStdString(home_.string()));
        env_.insert("XDG_CONFIG_HOME", QString::fromStdString((home_ / ".config").string()));
        env_.insert("XDG_DATA_HOME", QString::fromStdString((home_ / ".local/share").string()));
        env_.insert("XDG_CACHE_HOME", QString::fromStdString((home_ / ".cache").string()));
        env_.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        env_.insert("QT_QPA_PLATFORM", "xcb");
        env_.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        env_.remove("WAYLAND_DISPLAY");
    }

    void TearDown() override {
        if (studio_.state() != QProcess::NotRunning) {
            studio_.terminate();
            if (!studio_.waitForFinished(15000)) studio_.kill();
            studio_.waitForFinished(5000);
        }
    }

    static void settle(int ms) { VeskTest::waitUntil([] { return false; }, ms / 1000.0); }

    void launch() {
        studio_.setProcessEnvironment(env_);
        studio_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        studio_.start(QString::fromStdString(binary_.string()), {});
        ASSERT_TRUE(studio_.waitForStarted(10000));
        const auto found = server_->run("xdotool", {"search", "--sync", "--onlyvisible", "--pid",
                                                    std::to_string(studio_.processId()), "--name", "by Brennark"},
                                        60);
        ASSERT_TRUE(found.ok) << "the studio window did not appear";
        window_ = found.output.substr(0, found.output.find('\n'));
        // The studio on the right; the material it captures stays visible on the left.
        ASSERT_TRUE(server_->xdotool({"windowsize", "--sync", window_, "1440", "880"}).ok);
        ASSERT_TRUE(server_->xdotool({"windowmove", "--sync", window_, "480", "100"}).ok);
        ASSERT_TRUE(tree_.attach(studio_.processId(), 60)) << tree_.error().toStdString();
    }

    // Clicks the middle of the showing control named `name`.
    void click(const QString& name, double timeoutSeconds = 30) {
        const auto t0 = std::chrono::steady_clock::now();
        const auto node = tree_.waitFor(name, timeoutSeconds);
        std::cerr << "[e2e] found " << name.toStdString() << " in "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() << " s\n";
        ASSERT_TRUE(node) << "no control named \"" << name.toStdString() << "\" among: "
                          << tree_.names().join(" | ").toStdString();
        const QPoint at = node->extents.center();
        if (server_->pointer() != at) {
            ASSERT_TRUE(server_->movePointer(at.x(), at.y()));
        }
        ASSERT_TRUE(server_->click());
        settle(300);
    }

    bool shows(const QString& name, double timeoutSeconds = 20) { return tree_.waitFor(name, timeoutSeconds).has_value(); }

    std::vector<fs::path> recordings() const {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(videos_ / "VeskStudio", ec))
            if (e.path().extension() == ".mp4") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    VeskTest::PrivateXServer* server_ = nullptr;
    fs::path binary_, home_, videos_;
    QProcessEnvironment env_;
    QProcess studio_;
    std::string window_;
    VeskTest::AccessibleTree tree_;
};

TEST_F(StudioEndToEnd, OneClickReadyRecordFiveSecondsWithASceneSwitchAndTheCard) {
    ASSERT_TRUE(tree_.isConnected()) << tree_.error().toStdString();
    const QColor material(226, 48, 196);
    ColourWindow window(material);
    window.setGeometry(0, 0, 470, 1080);
    window.show();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return window.isVisible(); }, 10));
    settle(500);

    // The toast below shows for three seconds: heard as it appears, it is not missed
    // when a busy machine walks the tree more slowly than that.
    tree_.listenForNames();
    launch();
    // One click: screen and microphone start; there is no camera here, and the studio
    // says so.
    click("1-Click Ready (Screen + Cam + Mic)");
    EXPECT_TRUE(tree_.waitForShownOrAnnounced("No camera device found.", 60));
    // The workbench shows what runs: the desktop badge at 48 kHz (screen capture) and
    // the microphone's gate badge instead of OFF.
    click("Pro Workbench");
    EXPECT_TRUE(shows("48kHz", 30)) << tree_.names().join(" | ").toStdString();
    EXPECT_TRUE(tree_.waitFor([](const VeskTest::AccessibleNode& n) { return n.name == "OPEN" || n.name == "GATE"; }, 30))
        << tree_.names().join(" | ").toStdString();

    // Record: three seconds of countdown, then about five seconds with a scene switch
    // in the middle, then stop.
    const auto asked = std::chrono::steady_clock::now();
    click("Start Recording");
    ASSERT_TRUE(shows("Stop Rec", 30));
    const auto started = std::chrono::steady_clock::now();
    settle(2500);
    click("Instructor Full Cam");
    const auto untilFive = std::chrono::milliseconds(5000) -
                           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (untilFive.count() > 0) settle(static_cast<int>(untilFive.count()));
    click("Stop Rec");

    // The card names the saved recording and offers its chapters and playing it. All
    // three are read from one walk of the tree: on a busy machine a walk takes seconds,
    // and the card shows for nine.
    QStringList seen;
    std::optional<std::chrono::steady_clock::time_point> cardSeen;
    const auto hasCard = [&] {
        return std::any_of(seen.begin(), seen.end(), [](const QString& n) { return n.startsWith("Recording Saved ("); });
    };
    const bool cardComplete = VeskTest::waitUntil(
        [&] {
            seen = tree_.names();
            if (hasCard() && !cardSeen) cardSeen = std::chrono::steady_clock::now();
            return hasCard() && seen.contains("YT Chapters") && seen.contains("Play");
        },
        60);
    ASSERT_TRUE(cardSeen) << seen.join(" | ").toStdString();
    EXPECT_TRUE(cardComplete) << seen.join(" | ").toStdString();
    // The recording began after the countdown that followed the click, and was over
    // when the card came: a loaded machine may stretch the run, never the file past it.
    const double longest = std::chrono::duration<double>(*cardSeen - asked).count() - 3.0 + 0.5;

    // The file: in the desktop's videos folder, H.264 + AAC, about five seconds.
    const auto files = recordings();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.front().filename().string().rfind("VeskStudio-", 0), 0u);
    const auto probed = MediaProbe::probe(files.front(), false);
    ASSERT_FALSE(probed.contains("error")) << probed.dump();
    const auto video = MediaProbe::stream(probed, "video");
    const auto audio = MediaProbe::stream(probed, "audio");
    ASSERT_TRUE(video.is_object());
    ASSERT_TRUE(audio.is_object());
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    const double duration = MediaProbe::number(probed["format"], "duration");
    EXPECT_GT(duration, 4.0);
    EXPECT_LT(duration, longest);

    // Its chapters: the automatic one of the scene switch, in both sidecars.
    fs::path text = files.front(), json = files.front();
    text.replace_extension(".chapters.txt");
    json.replace_extension(".chapters.json");
    ASSERT_TRUE(fs::exists(text));
    ASSERT_TRUE(fs::exists(json));
    const std::string chapters = VeskTest::readFile(text);
    EXPECT_EQ(chapters.rfind("00:00 ", 0), 0u) << chapters;
    EXPECT_NE(chapters.find("Instructor Full Cam"), std::string::npos) << chapters;
    EXPECT_NE(VeskTest::readFile(json).find("Instructor Full Cam"), std::string::npos);

    // A frame of the first scene shows the material window from the screen: the
    // display layer fills the stage inset (3 % / 4 %) with the 16:9 screen.
    const auto png = VeskTest::makeTempDirectory("frames") / "one.png";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-ss", "1.0", "-i", QString::fromStdString(files.front().string()), "-frames:v",
                            "1", QString::fromStdString(png.string())});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    const QImage frame(QString::fromStdString(png.string()));
    ASSERT_FALSE(frame.isNull());
    ASSERT_EQ(frame.size(), QSize(1920, 1080));
    int matching = 0;
    const QPoint samples[] = {{200, 300}, {300, 540}, {250, 800}, {400, 400}};
    for (const QPoint p : samples) {
        const QColor c = frame.pixelColor(p);
        if (std::abs(c.red() - material.red()) < 28 && std::abs(c.green() - material.green()) < 28 &&
            std::abs(c.blue() - material.blue()) < 28)
            ++matching;
    }
    EXPECT_GE(matching, 3) << "the material window is not in the recording";

    // Quitting by signal ends cleanly.
    studio_.terminate();
    ASSERT_TRUE(studio_.waitForFinished(20000));
    EXPECT_EQ(studio_.exitCode(), 0);
}

TEST_F(StudioEndToEnd, ThePhoneDeckFromTheStreamSheetStartsAndStopsARecording) {
    ASSERT_TRUE(tree_.isConnected()) << tree_.error().toStdString();
    VESK_REQUIRE_RIG_SERVICE(HeadlessChromium::executable().has_value(), "Chromium");
    // A project that keeps the deck off the default port, which other tests may hold.
    VeskTest::writeFile(home_ / ".local/share/VeskStudio/veskstudio-project.json",
                        "{\"deckServerPort\": " + std::to_string(VeskTest::freeLoopbackPort()) + "}\n");
    launch();

    // The stream and deck sheet from the header; the deck server started by its button.
    click("Deck");
    click("Start VeskDeck Server");
    // The QR code carries the address with its pairing token as its name.
    const auto code = tree_.waitFor(
        [](const VeskTest::AccessibleNode& n) { return n.name.startsWith("http://") && n.name.contains("token="); }, 30);
    ASSERT_TRUE(code) << tree_.names().join(" | ").toStdString();
    const std::string address = code->name.toStdString();
    EXPECT_TRUE(shows("Stop VeskDeck Server", 10));

    // The phone opens that address; the page shows the studio's state once it has it.
    HeadlessChromium phone;
    ASSERT_TRUE(phone.ok()) << phone.error();
    ASSERT_TRUE(phone.navigate(address));
    ASSERT_TRUE(phone.waitFor("document.getElementById('sceneNow').textContent.includes('Replay')", 30))
        << phone.evaluate("document.getElementById('sceneNow').textContent").dump();
    EXPECT_EQ(phone.evaluate("document.getElementById('recBadge').textContent"), "HAZIR");

    // The phone's record button: after the countdown the studio records, and both say so.
    phone.evaluate("document.getElementById('btnRec').click()");
    ASSERT_TRUE(phone.waitFor("document.getElementById('recBadge').textContent.startsWith('REC')", 60))
        << phone.evaluate("document.getElementById('recBadge').textContent").dump();
    // The easy-focus deck behind the sheet counts the recording: its record control is
    // "Stop recording" and tells the time apart ("00:02").
    const auto stop = tree_.waitFor("Stop recording", 30);
    EXPECT_TRUE(stop.has_value()) << tree_.names().join(" | ").toStdString();
    if (stop) {
        EXPECT_TRUE(tree_.description(*stop).contains(':')) << tree_.description(*stop).toStdString();
    }
    settle(3000);

    // Pressed again, it stops: the phone reads ready and the studio saves the file.
    phone.evaluate("document.getElementById('btnRec').click()");
    ASSERT_TRUE(phone.waitFor("document.getElementById('recBadge').textContent == 'HAZIR'", 60))
        << phone.evaluate("document.getElementById('recBadge').textContent").dump();
    const auto card = tree_.waitFor(
        [](const VeskTest::AccessibleNode& n) { return n.name.startsWith("Recording Saved ("); }, 60);
    ASSERT_TRUE(card) << tree_.names().join(" | ").toStdString();
    const auto files = recordings();
    ASSERT_EQ(files.size(), 1u);
    const auto probed = MediaProbe::probe(files.front(), false);
    ASSERT_FALSE(probed.contains("error")) << probed.dump();
    EXPECT_EQ(MediaProbe::stream(probed, "video").value("codec_name", ""), "h264");
    EXPECT_GT(MediaProbe::number(probed["format"], "duration"), 1.5);
}

// A keyboard user's first key lands on the stage's main action, never on the
// window's Close: one Space readies the studio (no camera here, and it says so) and
// the studio keeps running with its window. Then a recording by Space alone keeps
// the focus on the record control.
TEST_F(StudioEndToEnd, TheFirstSpaceReadiesTheStudioAndSpaceRecordsWithTheFocusKept) {
    ASSERT_TRUE(tree_.isConnected()) << tree_.error().toStdString();
    tree_.listenForNames();
    launch();
    ASSERT_TRUE(server_->xdotool({"windowactivate", "--sync", window_}).ok);
    ASSERT_TRUE(shows("1-Click Ready (Screen + Cam + Mic)", 30)) << tree_.names().join(" | ").toStdString();
    ASSERT_TRUE(server_->key("space"));
    EXPECT_TRUE(tree_.waitForShownOrAnnounced("No camera device found.", 60)) << tree_.names().join(" | ").toStdString();
    settle(1000);
    EXPECT_EQ(studio_.state(), QProcess::Running) << "the studio closed on the first key";
    const auto window = server_->run("xdotool", {"search", "--onlyvisible", "--pid", std::to_string(studio_.processId()),
                                                 "--name", "by Brennark"});
    EXPECT_TRUE(window.ok) << "the studio window is gone";

    // A recording by keyboard: the record control, given the focus as a screen reader
    // gives it, starts and stops with Space, and the focus stays on it while the file
    // is saved and the card shows (it used to land on the header's version badge).
    const auto focusedName = [this] {
        const auto all = tree_.findAll([](const VeskTest::AccessibleNode& n) {
            return n.has(VeskTest::AccessibleState::focused);
        });
        return all.empty() ? QString() : all.front().name;
    };
    const auto record = tree_.waitFor("Record MP4", 30);
    ASSERT_TRUE(record.has_value()) << tree_.names().join(" | ").toStdString();
    ASSERT_TRUE(tree_.grabFocus(*record));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return focusedName() == "Record MP4"; }, 10)) << focusedName().toStdString();
    ASSERT_TRUE(server_->key("space"));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return focusedName() == "Stop recording"; }, 30)) << focusedName().toStdString();
    settle(2000);
    ASSERT_TRUE(server_->key("space"));
    const auto card = tree_.waitFor([](const VeskTest::AccessibleNode& n) { return n.name.startsWith("Recording Saved ("); }, 60);
    EXPECT_TRUE(card.has_value()) << tree_.names().join(" | ").toStdString();
    EXPECT_EQ(focusedName().toStdString(), "Record MP4") << "the focus left the record control";
}

// On a laptop's screen (1280×800, 1366×768) the studio used to open at 1440×880 at
// 0,0, with Settings, the record control and the status bar off the screen. It opens
// wholly inside the screen, and they show there.
TEST_F(StudioEndToEnd, OnALaptopScreenTheWindowAndItsMainControlsAreOnTheScreen) {
    ASSERT_TRUE(tree_.isConnected()) << tree_.error().toStdString();
    for (const QSize size : {QSize(1280, 800), QSize(1366, 768)}) {
        const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height());
        VeskTest::PrivateXServer laptop({.screens = {size}, .windowManager = true});
        ASSERT_TRUE(laptop.isRunning()) << laptop.error();
        QProcessEnvironment env = env_;
        for (const auto& [key, value] : laptop.environment())
            env.insert(QString::fromStdString(key), QString::fromStdString(value));
        // A first start on each screen: nothing kept from the last one.
        const auto home = VeskTest::makeTempDirectory("e2e-laptop-home");
        env.insert("HOME", QString::fromStdString(home.string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home / ".config").string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString((home / ".local/share").string()));
        env.insert("XDG_CACHE_HOME", QString::fromStdString((home / ".cache").string()));
        QProcess studio;
        studio.setProcessEnvironment(env);
        studio.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        studio.start(QString::fromStdString(binary_.string()), {});
        ASSERT_TRUE(studio.waitForStarted(10000));
        const auto found = laptop.run("xdotool", {"search", "--sync", "--onlyvisible", "--pid",
                                                  std::to_string(studio.processId()), "--name", "by Brennark"},
                                      60);
        ASSERT_TRUE(found.ok) << where << ": the studio window did not appear";
        const std::string window = found.output.substr(0, found.output.find('\n'));
        const QRect screen(QPoint(0, 0), size);
        EXPECT_TRUE(VeskTest::waitUntil([&] { return laptop.windowGeometry(window) == screen; }, 10))
            << where << ": the window lies at " << laptop.windowGeometry(window).x() << ","
            << laptop.windowGeometry(window).y() << " " << laptop.windowGeometry(window).width() << "x"
            << laptop.windowGeometry(window).height();

        VeskTest::AccessibleTree tree;
        ASSERT_TRUE(tree.attach(studio.processId(), 60)) << tree.error().toStdString();
        // Settings, the record control and the status bar's two ends.
        const std::vector<std::pair<std::string, std::function<bool(const VeskTest::AccessibleNode&)>>> wanted = {
            {"Settings", [](const VeskTest::AccessibleNode& n) { return n.name == "Settings"; }},
            {"Record MP4", [](const VeskTest::AccessibleNode& n) { return n.name == "Record MP4"; }},
            {"the frame rate", [](const VeskTest::AccessibleNode& n) { return n.name.contains(" FPS · CPU "); }},
            {"the free space", [](const VeskTest::AccessibleNode& n) { return n.name.startsWith("Free "); }},
        };
        for (const auto& [name, match] : wanted) {
            const auto node = tree.waitFor(match, 30);
            ASSERT_TRUE(node.has_value()) << where << ": no " << name << " among " << tree.names().join(" | ").toStdString();
            EXPECT_TRUE(screen.contains(node->extents))
                << where << ": " << name << " lies at " << node->extents.x() << "," << node->extents.y() << " "
                << node->extents.width() << "x" << node->extents.height();
        }
        const auto shots = VeskTest::outputDirectory() / "e2e";
        fs::create_directories(shots);
        EXPECT_TRUE(laptop.screenshot(shots / ("laptop-" + where + ".png")));

        // The workbench too: its record control and Settings on the screen.
        const auto workbench = tree.waitFor("Pro Workbench", 30);
        ASSERT_TRUE(workbench.has_value()) << where;
        ASSERT_TRUE(laptop.movePointer(workbench->extents.center().x(), workbench->extents.center().y()));
        ASSERT_TRUE(laptop.click());
        for (const QString name : {"Start Recording", "Settings"}) {
            const auto node = tree.waitFor(name, 30);
            ASSERT_TRUE(node.has_value()) << where << ": no " << name.toStdString() << " in the workbench";
            EXPECT_TRUE(screen.contains(node->extents)) << where << ": the workbench's " << name.toStdString() << " is off the screen";
        }
        EXPECT_TRUE(laptop.screenshot(shots / ("laptop-workbench-" + where + ".png")));

        studio.terminate();
        if (!studio.waitForFinished(15000)) studio.kill();
        studio.waitForFinished(5000);
    }
}

// On a laptop's screen the settings sheet scrolls. Where the person scrolled it, it
// stays when its window comes back to the front: it used to jump back to the check box
// clicked last. Focus that moves (Tab) still brings its control into view.
TEST_F(StudioEndToEnd, TheSettingsSheetStaysWhereItWasScrolledWhenItsWindowComesBack) {
    ASSERT_TRUE(tree_.isConnected()) << tree_.error().toStdString();
    VeskTest::PrivateXServer laptop({.screens = {QSize(1280, 800)}, .windowManager = true});
    ASSERT_TRUE(laptop.isRunning()) << laptop.error();
    // The studio ends before its X server does.
    const auto stop = qScopeGuard([this] { TearDown(); });
    for (const auto& [key, value] : laptop.environment())
        env_.insert(QString::fromStdString(key), QString::fromStdString(value));
    studio_.setProcessEnvironment(env_);
    studio_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    studio_.start(QString::fromStdString(binary_.string()), {});
    ASSERT_TRUE(studio_.waitForStarted(10000));
    ASSERT_TRUE(laptop.run("xdotool", {"search", "--sync", "--onlyvisible", "--pid", std::to_string(studio_.processId()),
                                       "--name", "by Brennark"}, 60).ok)
        << "the studio window did not appear";
    ASSERT_TRUE(tree_.attach(studio_.processId(), 60)) << tree_.error().toStdString();
    const auto clickAt = [&](QPoint at) {
        if (laptop.pointer() != at) {
            ASSERT_TRUE(laptop.movePointer(at.x(), at.y()));
        }
        ASSERT_TRUE(laptop.click());
        settle(300);
    };
    const auto settings = tree_.waitFor("Settings", 30);
    ASSERT_TRUE(settings.has_value()) << tree_.names().join(" | ").toStdString();
    clickAt(settings->extents.center());

    // The sheet's page: its scroll bar spans the part of the page on the screen.
    std::optional<VeskTest::AccessibleNode> bar;
    ASSERT_TRUE(VeskTest::waitUntil([&] {
        for (const auto& w : tree_.windows()) {
            if (w.name != "VeskStudio Settings") continue;
            for (const auto& n : tree_.subtree(w))
                if (n.roleName == "scroll bar" && n.extents.height() > n.extents.width() * 4) bar = n;
        }
        return bar.has_value();
    }, 30)) << "no settings sheet with a scrolling page";
    const int top = bar->extents.top(), bottom = bar->extents.bottom();
    const auto node = [&](const QString& name) { return tree_.waitFor(name, 10).value_or(VeskTest::AccessibleNode{}); };
    const auto pageAt = [&] { return tree_.value(*bar).value_or(VeskTest::AccessibleTree::Value{}).current; };

    // A check box on the screen, clicked.
    QString box;
    for (const QString name : {"Auto-export YouTube .chapters.txt & .json next to recordings",
                               "Show saved MP4 in the file manager after stopping recording",
                               "Auto-stamp a Chapter Marker whenever scene changes during recording", "Launch at Login"}) {
        const QRect r = node(name).extents;
        if (!r.isEmpty() && r.top() >= top && r.bottom() <= bottom) {
            box = name;
            break;
        }
    }
    ASSERT_FALSE(box.isEmpty()) << "no check box of the sheet is on the screen";
    clickAt(node(box).extents.center());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return node(box).has(VeskTest::AccessibleState::focused); }, 10));

    // The page scrolled down by the wheel (over its scroll bar, which takes nothing
    // else) until the check box lies well above the screen's part of it.
    for (int turn = 0; turn < 40 && node(box).extents.bottom() > top - 60; ++turn) {
        const double before = pageAt();
        if (laptop.pointer() != bar->extents.center()) {
            ASSERT_TRUE(laptop.movePointer(bar->extents.center().x(), bar->extents.center().y()));
        }
        ASSERT_TRUE(laptop.click(5));
        settle(150);
        if (pageAt() == before) break;
    }
    const QRect scrolled = node(box).extents;
    ASSERT_LT(scrolled.bottom(), top - 60) << "the page does not scroll far enough to hide the check box";
    const double page = pageAt();

    // Another window to the front, then the sheet again.
    QProcess other;
    QProcessEnvironment otherEnv = QProcessEnvironment::systemEnvironment();
    otherEnv.insert("DISPLAY", QString::fromStdString(laptop.display()));
    other.setProcessEnvironment(otherEnv);
    other.start("xterm", {"-geometry", "60x12+40+40", "-title", "Lesson Notes"});
    ASSERT_TRUE(other.waitForStarted(10000));
    const auto otherWindow = laptop.run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Lesson Notes$"}, 30);
    ASSERT_TRUE(otherWindow.ok) << "the other window did not appear";
    ASSERT_TRUE(laptop.xdotool({"windowactivate", "--sync", otherWindow.output.substr(0, otherWindow.output.find('\n'))}).ok);
    EXPECT_TRUE(VeskTest::waitUntil([&] { return !node(box).has(VeskTest::AccessibleState::focused); }, 10))
        << "the studio kept the focus";
    const auto sheetWindow = laptop.run("xdotool", {"search", "--onlyvisible", "--pid", std::to_string(studio_.processId()),
                                                    "--name", "^VeskStudio Settings$"});
    ASSERT_TRUE(sheetWindow.ok) << "no window of the sheet";
    ASSERT_TRUE(laptop.xdotool({"windowactivate", "--sync", sheetWindow.output.substr(0, sheetWindow.output.find('\n'))}).ok);
    EXPECT_TRUE(VeskTest::waitUntil([&] { return node(box).has(VeskTest::AccessibleState::focused); }, 10))
        << "the check box did not get the focus back";
    settle(500);
    EXPECT_EQ(pageAt(), page) << "the page moved";
    EXPECT_EQ(node(box).extents.top(), scrolled.top()) << "the check box moved from " << scrolled.top();
    const auto shots = VeskTest::outputDirectory() / "e2e";
    fs::create_directories(shots);
    EXPECT_TRUE(laptop.screenshot(shots / "settings-scrolled-after-window-returns-1280x800.png"));
    other.terminate();
    other.waitForFinished(5000);

    // Tab: the next control, below the check box that is off the screen, is brought in.
    ASSERT_TRUE(laptop.key("Tab"));
    std::optional<VeskTest::AccessibleNode> focused;
    EXPECT_TRUE(VeskTest::waitUntil([&] {
        const auto all = tree_.findAll([](const VeskTest::AccessibleNode& n) { return n.has(VeskTest::AccessibleState::focused); });
        focused = all.empty() ? std::nullopt : std::optional(all.front());
        return focused && focused->name != box && focused->extents.top() >= top && focused->extents.bottom() <= bottom;
    }, 10)) << "Tab left " << (focused ? focused->name.toStdString() : std::string("nothing")) << " off the screen";
    EXPECT_TRUE(laptop.screenshot(shots / "settings-after-tab-1280x800.png"));
}

} // namespace
