// The suite widgets: presenter tables for what they show, and the widgets themselves
// on a private X server, clicked with xdotool, sending real commands to a stand-in
// sibling (this binary run again under the name "veskram"), which reads the command
// file and the D-Bus wake-up and writes down what it got.
#include "PrivateSessionBus.h"
#include "PrivateXServer.h"
#include "VeskByteFormatter.h"
#include "VeskGlassTokens.h"
#include "VeskOffloadProgressBanner.h"

#include <QPointer>
#include "VeskPaths.h"
#include "VeskSuiteCommandBus.h"
#include "VeskSuiteNotifications.h"
#include "VeskSuiteQuickActionsStrip.h"
#include "VeskTestSupport.h"
#include "VeskVirtualMemoryBadgeView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Declared so the constructor of StandInVeskRAM can copy every variable of this process's
// environment, DISPLAY included, into the spawned child's environment.
extern char** environ;
namespace fs = std::filesystem;

// 1400 px is wide enough for the widest host window built below: a 1300 px strip plus 32 px of
// margins, placed at x = 40, ends at 1372.
VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1400, 900)}, .windowManager = true});
// The stand-in sibling must hear this test's wake-up, not another test process's.
VESK_TEST_PRIVATE_SESSION_BUS();

namespace {

// MARK: - The stand-in sibling (runs before main when asked)

bool runStandInIfAsked() {
    // The child is told apart from a normal test run only by VESK_WIDGET_ROLE being exactly
    // "veskram"; when it is absent or different, this returns false and the test binary carries on
    // as usual.
    const char* role = std::getenv("VESK_WIDGET_ROLE");
    if (!role || std::string(role) != "veskram") return false;
    // These are static because QCoreApplication keeps references to argc and argv, which must stay
    // valid for as long as the application object lives.
    static int argc = 1;
    static char name[] = "veskram";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // The output path comes from the parent, which sets VESK_WIDGET_OUT to a file in its own
    // temporary directory.
    const std::string outPath = std::getenv("VESK_WIDGET_OUT");
    // Each call opens the file in append mode and closes it when the statement ends, so every line
    // is on disk before the next event and the parent can reread the file while the child still
    // runs.
    auto write = [outPath](const std::string& line) {
        std::ofstream(outPath, std::ios::app) << line << '\n';
    };
    // The raw wake-up signal, as any listener on the session bus sees it.
    auto wake = VeskSuiteNotifications::observe(VeskSuiteCommandBus::notificationName(VeskSuiteApp::veskRAM),
                                                [write](std::optional<std::string>) { write("wake"); });
    // The handler records each envelope as "command <kind> from <source> to <target>", for example
    // "command ramSmartOffload from VeskCam to VeskRAM", which is the exact line the screen tests
    // wait for; token lives until app.exec returns.
    auto token = VeskSuiteCommandBus::shared().startListening(
        VeskSuiteApp::veskRAM, [write](const VeskSuiteCommandEnvelope& e) {
            write("command " + std::string(e.kind.rawValue()) + " from " + e.sourceApp.rawValue() + " to " +
                  e.targetApp.rawValue());
        });
    // This line is written only after both the wake-up observer and the command listener are set
    // up, so a parent that has seen "ready" can send; "no-bus" makes the parent's wait for "ready"
    // time out instead.
    write(wake.isConnected() ? "ready" : "no-bus");
    // Every 200 ms the child checks whether its parent is gone: a parent process id of 1 means it
    // was reparented to init, so it quits rather than lingering after the test process.
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [] {
        if (::getppid() == 1) QCoreApplication::quit();
    });
    stop.start(200);
    // The child quits after 120 seconds in any case, even while its parent is still alive.
    QTimer::singleShot(120000, [] { QCoreApplication::quit(); });
    app.exec();
    // std::_Exit ends the process at once, without running static destructors or atexit handlers
    // and without returning into static initialisation, so the child never reaches gtest's main.
    std::_Exit(0);
}

// Initialising this global runs runStandInIfAsked during static initialisation, before main; in a
// normal run the returned false is never read.
[[maybe_unused]] const bool kStandInRan = runStandInIfAsked();

// Spawns this same test binary as a child process under the name veskram, with the role variable
// set, and reads back the lines that child appends to its output file.
class StandInVeskRAM {
public:
    StandInVeskRAM() {
        // Each instance gets its own directory, so the output file starts empty and lines from an
        // earlier instance cannot satisfy waitFor.
        const fs::path dir = VeskTest::makeTempDirectory("veskram");
        out_ = dir / "received.txt";
        const fs::path exe = dir / "veskram";
        // /proc/self/exe resolves to the running test binary; the symlink gives the child the
        // program name veskram without a second copy of the binary.
        fs::create_symlink(fs::read_symlink("/proc/self/exe"), exe);
        std::vector<std::string> env;
        // The child inherits everything in this process's environment, then gets the role marker
        // and the output path on top.
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back("VESK_WIDGET_ROLE=veskram");
        env.push_back("VESK_WIDGET_OUT=" + out_.string());
        // envp points into the strings held by env, so env must outlive the posix_spawn call,
        // which it does as a local; exec-style arrays must end with a null pointer.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = exe.string();
        // argv likewise ends with a null pointer; argv[0] is the symlink's path.
        char* argv[] = {path.data(), nullptr};
        // On a failed spawn pid_ is set back to -1, so the destructor does nothing and the wait
        // for "ready" is what reports the failure.
        if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    }
    // Sends SIGTERM and then reaps the child with waitpid; a child that already quit on its own
    // timer stays a zombie until this waitpid, so the pair also covers that case.
    ~StandInVeskRAM() {
        // pid_ is -1 when the spawn failed, and there is then nothing to signal or reap.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // Rereads the whole file on every call; before the child has written anything the file does
    // not exist, the stream fails and the result is empty.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(out_);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // Lines must match in full, so "command ramThawAll from VeskCam to VeskRAM" does not match a
    // longer or shorter line; the file is polled until the deadline.
    bool waitFor(const std::string& line, double seconds = 20) const {
        return VeskTest::waitUntil(
            [&] {
                for (const auto& l : lines())
                    if (l == line) return true;
                return false;
            },
            seconds);
    }

private:
    // -1 marks "no child", which the destructor checks before signalling.
    pid_t pid_ = -1;
    fs::path out_;
};

// A desktop entry that makes a sibling "installed" for the kit.
class Installed {
public:
    // The entry goes under applications in the application-support directory, named after the
    // app's bundle identifier, with the given Exec line; the Exec line may name a program that
    // cannot run, which the strip test uses for a failed send.
    Installed(VeskSuiteApp app, const std::string& exec)
        : entry_(VeskPaths::applicationSupportDirectory() / "applications" / (app.bundleIdentifier() + ".desktop")) {
        VeskTest::writeFile(entry_, "[Desktop Entry]\nType=Application\nName=" + app.rawValue() + "\nExec=" + exec + "\n");
        // Invalidating the cache makes the next installed check see the new entry instead of a
        // remembered answer.
        VeskSuiteAppStateCache::invalidate();
    }
    // Removes the entry with an error code, so a file that is already gone raises no exception,
    // and invalidates the cache again; constructing and destroying one at once therefore leaves
    // the app reading as not installed.
    ~Installed() {
        std::error_code ec;
        fs::remove(entry_, ec);
        VeskSuiteAppStateCache::invalidate();
    }

private:
    fs::path entry_;
};

// The tests treat this as the all-zero summary with "normal" pressure and derive every other case
// from it by setting a few fields.
VeskVirtualMemorySummary zero() {
    VeskVirtualMemorySummary s;
    s.pressureLevel = "normal";
    return s;
}

// Every record has 4 steps in total and the same phase titles; the Turkish detail line is filled
// in only when detail is non-empty, so an empty detail yields an empty line in both languages.
VeskRAMOffloadLiveProgress record(bool running, bool summary, int step, double fraction, std::string pressure = "normal",
                                  std::int64_t allocated = 0, std::int64_t target = 0, std::string detail = "") {
    VeskRAMOffloadLiveProgress p(std::chrono::system_clock::now(), running, summary, step, 4, 0.5, "Freezing idle apps",
                                 "Boştakiler donduruluyor", detail, detail.empty() ? "" : "Ayrıntı: " + detail,
                                 allocated, target, {}, pressure);
    // The file form keeps numbers as they come (a fraction of 1.5 included).
    auto j = p.toJSON();
    // The fraction is put in through the JSON form and read back, so values such as 1.5 or -0.2
    // reach the presenters in the form a reader of the progress file would get.
    j["fractionCompleted"] = fraction;
    return VeskRAMOffloadLiveProgress::fromJSON(j);
}

// Keeps the model's chip order, so comparing these vectors checks both which chips appear and in
// what order.
std::vector<std::string> ids(const VeskSuiteStripModel& m) {
    std::vector<std::string> out;
    for (const auto& c : m.chips) out.push_back(c.id);
    return out;
}

// MARK: - Presenter tables

TEST(SuiteStripPresenter, GroupsChipsCountsAndCompactForm) {
    // Three frozen apps are what add the "thaw" chip and its "(3)" count.
    VeskVirtualMemorySummary frozen = zero();
    frozen.frozenAppCount = 3;
    // Two problematic processes give "killFrozen" its "(2)" count and its emphasis.
    VeskKillLiveStatus problems;
    problems.problematicCount = 2;
    // The sets hold apps as int, so installed predicates test membership by value.
    const std::set<int> all{VeskSuiteApp::veskRAM, VeskSuiteApp::veskKill, VeskSuiteApp::veskPulse};
    struct Case {
        const char* what;
        VeskSuiteApp host;
        std::set<int> installed;
        std::optional<VeskVirtualMemorySummary> vm;
        std::optional<VeskKillLiveStatus> kill;
        bool compact;
        std::vector<std::string> chips;
    };
    // The full order is smartOffload, thaw, diskLab, killFrozen, targetWindow, quickKillHUD,
    // analytics24h, pulseHUD, thermals. Compact keeps six by dropping diskLab, analytics24h and
    // thermals, and a veskRAM host drops its own group of smartOffload, thaw and diskLab.
    const std::vector<Case> cases{
        {"studio, all installed", VeskSuiteApp::veskCam, all, zero(), std::nullopt, false,
         {"smartOffload", "diskLab", "killFrozen", "targetWindow", "quickKillHUD", "analytics24h", "pulseHUD", "thermals"}},
        {"frozen apps add thaw", VeskSuiteApp::veskCam, all, frozen, problems, false,
         {"smartOffload", "thaw", "diskLab", "killFrozen", "targetWindow", "quickKillHUD", "analytics24h", "pulseHUD",
          "thermals"}},
        {"compact: at most six", VeskSuiteApp::veskCam, all, frozen, problems, true,
         {"smartOffload", "thaw", "killFrozen", "targetWindow", "quickKillHUD", "pulseHUD"}},
        {"inside VeskRAM: no VeskRAM group", VeskSuiteApp::veskRAM, all, frozen, std::nullopt, true,
         {"killFrozen", "targetWindow", "quickKillHUD", "pulseHUD"}},
        {"inside VeskRAM with nothing else installed", VeskSuiteApp::veskRAM, {VeskSuiteApp::veskRAM}, frozen,
         std::nullopt, false, {}},
        {"only VeskPulse", VeskSuiteApp::veskCam, {VeskSuiteApp::veskPulse}, std::nullopt, std::nullopt, false,
         {"pulseHUD", "thermals"}},
    };
    // The installed predicate answers from each case's own set, so no desktop entries or cache are
    // involved.
    for (const auto& c : cases) {
        const auto m = veskPresentSuiteStrip(c.host, c.vm, c.kill, VeskLanguage::en, c.compact,
                                             [&](VeskSuiteApp a) { return c.installed.count(a) > 0; });
        EXPECT_EQ(ids(m), c.chips) << c.what;
        // A strip is visible exactly when it has at least one chip.
        EXPECT_EQ(m.isVisible, !c.chips.empty()) << c.what;
        // The caption is empty in compact form and whenever there are no chips, and present
        // otherwise.
        EXPECT_EQ(m.caption.empty(), c.compact || c.chips.empty()) << c.what;
    }
    auto installedAll = [&](VeskSuiteApp a) { return all.count(a) > 0; };
    // With frozen apps and problems in the full form the indices follow the full order: 1 is thaw,
    // 3 is killFrozen, 7 is pulseHUD.
    auto tr = veskPresentSuiteStrip(VeskSuiteApp::veskCam, frozen, problems, VeskLanguage::tr, false, installedAll);
    EXPECT_EQ(tr.caption, "Suite Hızlı İşlemler");
    EXPECT_EQ(tr.chips[1].title, "Donukları Uyandır (3)");
    EXPECT_EQ(tr.chips[3].title, "Donmuşları Öldür (2)");
    EXPECT_TRUE(tr.chips[3].emphasized);
    EXPECT_EQ(tr.chips[7].title, "Pulse HUD");
    // With no frozen apps there is no thaw chip, so killFrozen moves to index 2; with zero
    // problematic processes it is not emphasized but keeps the danger tint.
    auto quiet = veskPresentSuiteStrip(VeskSuiteApp::veskCam, zero(), VeskKillLiveStatus{}, VeskLanguage::en, false,
                                       installedAll);
    EXPECT_EQ(quiet.chips[2].title, "Kill Frozen");
    EXPECT_FALSE(quiet.chips[2].emphasized);
    EXPECT_EQ(quiet.chips[2].tint, VeskGlassTokens::danger());
    // The three chips that bring their sibling forward are the three compact leaves out.
    for (const auto& c : veskPresentSuiteStrip(VeskSuiteApp::veskCam, frozen, problems, VeskLanguage::en, false,
                                               installedAll).chips)
        EXPECT_EQ(c.action.bringToFront, c.id == "diskLab" || c.id == "analytics24h" || c.id == "thermals") << c.id;
}

// The second argument separates the two failures: false yields the not-installed text, true the
// could-not-send text.
TEST(SuiteStripPresenter, AFailedSendToAnInstalledSiblingSaysItFailed) {
    EXPECT_EQ(veskSuiteSendFailureText(VeskSuiteApp::veskKill, false, VeskLanguage::en), "VeskKill is not installed");
    EXPECT_EQ(veskSuiteSendFailureText(VeskSuiteApp::veskKill, false, VeskLanguage::tr), "VeskKill kurulu değil");
    EXPECT_EQ(veskSuiteSendFailureText(VeskSuiteApp::veskKill, true, VeskLanguage::en),
              "Could not send the command to VeskKill");
    EXPECT_EQ(veskSuiteSendFailureText(VeskSuiteApp::veskKill, true, VeskLanguage::tr), "Komut gönderilemedi: VeskKill");
}

// violet is the accent for any pressure other than exactly "critical" or "warning"; the "Critical"
// case shows that the match is case-sensitive.
TEST(OffloadBannerPresenter, StatesColoursPercentAndClampedFill) {
    const auto violet = QColor(169, 139, 255);
    struct Case {
        const char* what;
        VeskRAMOffloadLiveProgress p;
        bool compact, cancel, dismiss;
        std::string badge, percent;
        double fill;
        QColor accent;
        VeskOffloadBannerModel::Button button;
        std::array<VeskStepState, 4> steps;
    };
    using S = VeskStepState;
    using B = VeskOffloadBannerModel::Button;
    // Worked cases: 0.125 is 12.5%, which rounds up to "13%"; step 5 with 1.5 keeps "STEP 5/4" and
    // "150%" but fills the bar only to 1.0; a stopped non-summary run shows the steps before its
    // step as done and its own step as pending, not current.
    const std::vector<Case> cases{
        {"running step 2", record(true, false, 2, 0.5), false, true, true, "STEP 2/4", "50%", 0.5, violet, B::cancel,
         {S::done, S::current, S::pending, S::pending}},
        {"halves go up", record(true, false, 1, 0.125), false, false, true, "STEP 1/4", "13%", 0.125, violet, B::none,
         {S::current, S::pending, S::pending, S::pending}},
        {"1.5: full bar, the text keeps the value", record(true, false, 5, 1.5), false, false, false, "STEP 5/4",
         "150%", 1.0, violet, B::none, {S::done, S::done, S::done, S::done}},
        {"below zero: empty bar", record(true, false, 0, -0.2), false, false, false, "STEP 0/4", "-20%", 0.0, violet,
         B::none, {S::pending, S::pending, S::pending, S::pending}},
        {"completed summary", record(false, true, 4, 1.0), false, true, true, "DONE", "100%", 1.0,
         VeskGlassTokens::success(), B::dismiss, {S::done, S::done, S::done, S::done}},
        {"completed without dismiss", record(false, true, 4, 1.0), false, true, false, "DONE", "100%", 1.0,
         VeskGlassTokens::success(), B::none, {S::done, S::done, S::done, S::done}},
        {"critical", record(true, false, 3, 0.6, "critical"), false, true, false, "STEP 3/4", "60%", 0.6,
         VeskGlassTokens::danger(), B::cancel, {S::done, S::done, S::current, S::pending}},
        {"warning", record(true, false, 3, 0.6, "warning"), false, true, false, "STEP 3/4", "60%", 0.6,
         VeskGlassTokens::warning(), B::cancel, {S::done, S::done, S::current, S::pending}},
        {"Critical in another case", record(true, false, 3, 0.6, "Critical"), false, true, false, "STEP 3/4", "60%",
         0.6, violet, B::cancel, {S::done, S::done, S::current, S::pending}},
        {"stopped, not a summary", record(false, false, 3, 0.6), true, true, true, "STEP 3/4", "60%", 0.6, violet,
         B::dismiss, {S::done, S::done, S::pending, S::pending}},
    };
    for (const auto& c : cases) {
        // The arguments after the language are compact, whether cancel is allowed and whether
        // dismiss is allowed. Cancel appears only while running; dismiss appears only once stopped
        // or finished.
        const auto m = veskPresentOffloadBanner(c.p, VeskLanguage::en, c.compact, c.cancel, c.dismiss);
        EXPECT_EQ(m.badge, c.badge) << c.what;
        EXPECT_EQ(m.percentText, c.percent) << c.what;
        EXPECT_DOUBLE_EQ(m.fillFraction, c.fill) << c.what;
        EXPECT_EQ(m.accent, c.accent) << c.what;
        EXPECT_EQ(m.button, c.button) << c.what;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(m.steps[i].state, c.steps[i]) << c.what << " step " << i + 1;
        // The step grid is shown exactly when the banner is not compact.
        EXPECT_EQ(m.showsStepGrid, !c.compact) << c.what;
    }
    // Byte counts are formatted in decimal units: 1,500,000,000 of 4,000,000,000 gives "1.50 GB /
    // 4.00 GB".
    const auto tr = veskPresentOffloadBanner(record(true, false, 2, 0.5, "normal", 1'500'000'000, 4'000'000'000, "x"),
                                             VeskLanguage::tr, true, true, false);
    EXPECT_EQ(tr.badge, "ADIM 2/4");
    EXPECT_EQ(tr.byteText, "1.50 GB / 4.00 GB");
    EXPECT_EQ(tr.phaseTitle, "Boştakiler donduruluyor");
    EXPECT_EQ(tr.detail, "Ayrıntı: x");
    EXPECT_EQ(tr.detailMaxLines, 2);
    EXPECT_EQ(tr.steps[0].title, "1. Bellek Ölçümü");
    // A finished summary whose allocated and target bytes are both zero has no byte text at all.
    EXPECT_FALSE(veskPresentOffloadBanner(record(false, true, 4, 1), VeskLanguage::en, false, false, true).byteText);
    // The bar: 6 px at least once above 0, never past the track, nothing for NaN.
    EXPECT_DOUBLE_EQ(veskProgressFillWidth(0.001, 300, 6), 6);
    // Half of a 300 px track is 150 px, well above the 6 px floor, so the floor does not change
    // it.
    EXPECT_DOUBLE_EQ(veskProgressFillWidth(0.5, 300, 6), 150);
    EXPECT_DOUBLE_EQ(veskProgressFillWidth(1.5, 300, 6), 300);
    EXPECT_DOUBLE_EQ(veskProgressFillWidth(std::nan(""), 300, 6), 0);
    EXPECT_DOUBLE_EQ(veskProgressFillWidth(0, 300, 6), 0);
    // A percentage that cannot be computed, as for NaN or 1e300, gives no value rather than a
    // number.
    EXPECT_EQ(veskRoundedPercent(std::nan("")), std::nullopt);
    EXPECT_EQ(veskRoundedPercent(1e300), std::nullopt);
}

// The tint order runs from critical (danger), to an active disk pool (violet), to warning, to cyan
// when nothing else applies. The symbol changes only when a disk pool is active.
TEST(VirtualMemoryPillPresenter, TintSymbolAndTitle) {
    const QColor violet(169, 139, 255), cyan(56, 232, 255);
    auto pools = zero();
    // One active pool of 8,000,000,000 virtual bytes plus 1.2 GB of swap gives the title "VM: Pool
    // 8.00 GB + Swap 1.20 GB".
    pools.activeDiskPoolCount = 1;
    pools.diskPoolVirtualBytes = 8'000'000'000;
    pools.swapUsedBytes = 1'200'000'000;
    pools.swapTotalBytes = 2'000'000'000;
    pools.pressureLevel = "warning";
    auto critical = pools;
    critical.pressureLevel = "critical";
    auto swapOnly = zero();
    swapOnly.swapUsedBytes = 999'999;   // rounds into the next unit
    swapOnly.swapTotalBytes = 4'000'000'000;
    swapOnly.pressureLevel = "warning";
    auto configured = zero();
    // 2,147,483,648 bytes in decimal units is 2.147… GB, shown as "2.15 GB" after "0 B /" because
    // no swap is used.
    configured.swapTotalBytes = 2'147'483'648;
    struct Case {
        const char* what;
        VeskVirtualMemorySummary s;
        QColor tint;
        const char* symbol;
        const char* en;
        const char* tr;
    };
    const std::vector<Case> cases{
        {"nothing", zero(), cyan, "memorychip", "VM ON", "Sanal Bellek ON"},
        {"pools beat warning", pools, violet, "externaldrive.badge.timemachine", "VM: Pool 8.00 GB + Swap 1.20 GB",
         "Sanal Bellek: Pool 8.00 GB + Swap 1.20 GB"},
        {"critical beats pools", critical, VeskGlassTokens::danger(), "externaldrive.badge.timemachine",
         "VM: Pool 8.00 GB + Swap 1.20 GB", "Sanal Bellek: Pool 8.00 GB + Swap 1.20 GB"},
        {"swap only, warning", swapOnly, VeskGlassTokens::warning(), "memorychip", "VM: Swap 1.0 MB",
         "Sanal Bellek: Swap 1.0 MB"},
        {"swap configured, unused", configured, cyan, "memorychip", "VM: Swap 0 B / 2.15 GB",
         "Sanal Bellek: Swap 0 B / 2.15 GB"},
    };
    // The tint and symbol are checked only in English; the Turkish run checks only the title.
    for (const auto& c : cases) {
        const auto en = veskPresentVirtualMemoryPill(c.s, VeskLanguage::en);
        EXPECT_EQ(en.tint, c.tint) << c.what;
        EXPECT_EQ(en.symbol, c.symbol) << c.what;
        EXPECT_EQ(en.title, c.en) << c.what;
        EXPECT_EQ(veskPresentVirtualMemoryPill(c.s, VeskLanguage::tr).title, c.tr) << c.what;
    }
}

// The last argument says whether VeskRAM is installed: with it the card offers smartOffload and
// diskLab, without it no buttons at all.
TEST(VirtualMemoryCardPresenter, BadgesBarsAndPills) {
    const QColor accent(169, 139, 255);
    // All zero, VeskRAM installed and not running.
    auto m = veskPresentVirtualMemoryCard(zero(), VeskLanguage::en, accent, true);
    EXPECT_EQ(m.statusColor, VeskGlassTokens::success());
    EXPECT_EQ(m.stateBadge, "STANDBY");
    EXPECT_FALSE(m.showsLiveBadge);
    EXPECT_FALSE(m.capacityBadge);
    std::vector<std::string> buttons;
    for (const auto& b : m.buttons) buttons.push_back(b.id);
    EXPECT_EQ(buttons, (std::vector<std::string>{"smartOffload", "diskLab"}));
    EXPECT_EQ(m.physical.valueText, "0 B / 0 B (0%)");
    EXPECT_EQ(m.physical.fraction, 0);
    EXPECT_EQ(m.virtualArea.valueText, "0 B (Standby)");
    EXPECT_EQ(m.pills[0].label, "Swap");
    EXPECT_EQ(m.pills[0].value, "0 B / 0 B");
    EXPECT_FALSE(m.pills[0].detail);
    EXPECT_EQ(m.pills[1].value, "Off");
    EXPECT_EQ(m.pills[2].label, "Virtual Sparse Disk");
    EXPECT_EQ(m.pills[2].value, "Off");
    EXPECT_EQ(m.pills[3].value, "0 frozen");
    EXPECT_EQ(m.pills[3].tint, VeskGlassTokens::textMuted());
    // These Turkish labels come from the same all-zero summary, here with VeskRAM not installed.
    auto tr = veskPresentVirtualMemoryCard(zero(), VeskLanguage::tr, accent, false);
    EXPECT_EQ(tr.stateBadge, "HAZIR");
    EXPECT_EQ(tr.virtualArea.valueText, "0 B (Boşta)");
    EXPECT_EQ(tr.pills[2].label, "Sanal Seyrek Disk");
    EXPECT_EQ(tr.pills[3].value, "0 donuk");
    EXPECT_TRUE(tr.buttons.empty()) << "no VeskRAM, no buttons";

    // Swap alone: 1 GB of 2 GB in 2 encrypted files.
    auto swap = zero();
    swap.physicalTotalBytes = 16'000'000'000;
    swap.physicalUsedBytes = 12'000'000'000;
    swap.swapUsedBytes = 1'000'000'000;
    swap.swapTotalBytes = 2'000'000'000;
    swap.swapFileCount = 2;
    swap.swapEncrypted = true;
    // The effective capacity is physical total plus swap total: 16,000,000,000 + 2,000,000,000 =
    // 18,000,000,000. The physical bar reads 12/16 = 75% and the swap area 1/2 = 50%.
    m = veskPresentVirtualMemoryCard(swap, VeskLanguage::en, accent, true);
    EXPECT_EQ(m.statusColor, QColor(56, 232, 255));
    EXPECT_EQ(m.stateBadge, "ACTIVE");
    EXPECT_EQ(m.capacityBadge, "Effective: " + VeskByteFormatter::format(18'000'000'000));
    EXPECT_EQ(m.physical.valueText, "12.00 GB / 16.00 GB (75%)");
    EXPECT_EQ(m.virtualArea.valueText, "1.00 GB / 2.00 GB (50%)");
    // The swap pill label carries the file count in parentheses, and its detail adds "Encrypted"
    // after the percentage.
    EXPECT_EQ(m.pills[0].label, "Swap (2)");
    EXPECT_EQ(m.pills[0].detail, "50% • Encrypted");

    // A RAM disk: names, then the reclaimed bytes instead.
    auto ram = zero();
    ram.mountedRAMDiskCount = 2;
    ram.ramDiskTotalBytes = 2'000'000'000;
    ram.ramDiskNames = {"Scratch", "Cache"};
    m = veskPresentVirtualMemoryCard(ram, VeskLanguage::en, accent, true);
    EXPECT_EQ(m.pills[3].value, "2.00 GB");
    EXPECT_EQ(m.pills[3].detail, "Scratch, Cache");
    EXPECT_EQ(m.pills[3].tint, VeskGlassTokens::warning());
    // Once reclaimed bytes are non-zero they replace the disk names as the detail; 999,999 bytes
    // rounds up to "1.0 MB".
    ram.reclaimedFromFrozenBytes = 999'999;
    EXPECT_EQ(veskPresentVirtualMemoryCard(ram, VeskLanguage::en, accent, true).pills[3].detail, "↓ 1.0 MB");

    // Critical: danger for status, badge and virtual bar; the physical bar keeps the accent.
    auto critical = swap;
    critical.pressureLevel = "critical";
    critical.frozenAppCount = 3;
    critical.isVeskRAMRunning = true;
    // With three frozen apps and critical pressure the card shows three buttons, thaw at index 1
    // with its count; the live badge is shown because isVeskRAMRunning is set.
    m = veskPresentVirtualMemoryCard(critical, VeskLanguage::en, accent, true);
    EXPECT_EQ(m.statusColor, VeskGlassTokens::danger());
    EXPECT_EQ(m.virtualArea.tint, VeskGlassTokens::danger());
    EXPECT_EQ(m.physical.tint, accent);
    EXPECT_TRUE(m.showsLiveBadge);
    ASSERT_EQ(m.buttons.size(), 3u);
    EXPECT_EQ(m.buttons[1].title, "Thaw (3)");
    EXPECT_EQ(veskPresentVirtualMemoryCard(critical, VeskLanguage::tr, accent, true).buttons[1].title, "Uyandır (3)");
    auto warning = swap;
    warning.pressureLevel = "warning";
    // Warning pressure does not change the status colour, which stays the cyan of an active swap.
    EXPECT_EQ(veskPresentVirtualMemoryCard(warning, VeskLanguage::en, accent, true).statusColor, QColor(56, 232, 255));
}

// MARK: - Widgets on screen

class SuiteWidgetScreen : public ::testing::Test {
protected:
    // Tests in this fixture are skipped unless the suite's private X server is running.
    void SetUp() override {
        server_ = VeskTest::PrivateXServer::suiteServer();
        VESK_REQUIRE_RIG_SERVICE(server_ && server_->isRunning(), "A private X server");
    }
    // A dark host window holding `w` at `width`.
    QWidget* host(QWidget* w, int width, const std::string& title) {
        // The host window is owned by windows_ and deletes w with it, as w becomes a child through
        // the layout.
        auto* window = new QWidget;
        window->setWindowTitle(QString::fromStdString(title));
        window->setAutoFillBackground(true);
        QPalette pal = window->palette();
        pal.setColor(QPalette::Window, QColor(24, 19, 38));
        window->setPalette(pal);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(w);
        // The first height guess uses height-for-width when the widget supports it, otherwise its
        // size hint; the 32 px added on each axis are the two 16 px margins.
        const int h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
        window->setGeometry(40, 40, width + 32, h + 32);
        window->show();
        windows_.emplace_back(window);
        EXPECT_TRUE(VeskTest::waitUntil([&] { return window->isVisible() && w->isVisible(); }, 15));
        QCoreApplication::processEvents();
        // Once laid out at its width, the widget's height for that width is known.
        const int settled = w->hasHeightForWidth() ? w->heightForWidth(w->width()) : h;
        window->resize(width + 32, settled + 32);
        EXPECT_TRUE(VeskTest::waitUntil([&] { return window->height() == settled + 32; }, 15));
        // The pause and the event pass let the repaint at the final size reach the X server before
        // anything reads pixels.
        QThread::msleep(200);
        QCoreApplication::processEvents();
        return window;
    }
    // The crop uses the geometry the X server reports for the window, so the saved image matches
    // what is on screen, and the file name is relative to the test output directory.
    void shot(QWidget* window, const std::string& name) {
        QCoreApplication::processEvents();
        QThread::msleep(150);
        QCoreApplication::processEvents();
        const QRect g = server_->windowGeometry(std::to_string(window->winId()));
        const QImage root = server_->grabRoot();
        ASSERT_FALSE(root.isNull());
        root.copy(g).save(QString::fromStdString((VeskTest::outputDirectory() / name).string()));
    }
    void click(QWidget* w) {
        // Clicks land on the widget's centre in global screen coordinates, where the pointer is
        // moved before the click.
        const QPoint p = w->mapToGlobal(w->rect().center());
        ASSERT_TRUE(server_->movePointer(p.x(), p.y()));
        ASSERT_TRUE(server_->click());
    }
    void TearDown() override {
        // Deleting the host windows also deletes the widgets inside them; the event pass then
        // handles anything queued by the deletion.
        windows_.clear();
        QCoreApplication::processEvents();
    }
    VeskTest::PrivateXServer* server_ = nullptr;
    std::vector<std::unique_ptr<QWidget>> windows_;
};

// The child must report "ready" before VeskRAM's entry is installed, so the first send already
// finds a listener. VeskKill's entry points at a program that does not exist.
TEST_F(SuiteWidgetScreen, StripChipsSendRealCommandsAndReportTheOutcome) {
    VESK_REQUIRE_RIG_SERVICE(VeskSuiteNotifications::isSessionBusAvailable(), "The rig's D-Bus session bus");
    StandInVeskRAM veskram;
    ASSERT_TRUE(veskram.waitFor("ready")) << "the stand-in sibling did not start";
    Installed ram(VeskSuiteApp::veskRAM, "veskram");
    // Installed, but its program cannot start: a send fails although it is installed.
    Installed kill(VeskSuiteApp::veskKill, "/nonexistent/veskkill");

    // These counts make the strip show a thaw chip with "(2)" and a killFrozen chip with "(4)".
    VeskVirtualMemorySummary vm = zero();
    vm.frozenAppCount = 2;
    VeskKillLiveStatus ks;
    ks.problematicCount = 4;
    std::vector<std::string> feedback;
    // Four strips, English and Turkish in full and compact form, are drawn only for screenshots
    // and to check that every chip button carries an accessible name.
    for (VeskLanguage language : {VeskLanguage::en, VeskLanguage::tr}) {
        for (bool compact : {false, true}) {
            auto* strip = new VeskSuiteQuickActionsStrip(VeskSuiteApp::veskCam, vm, ks, language, compact,
                                                        [&](const std::string& t) { feedback.push_back(t); });
            QWidget* window = host(strip, compact ? 620 : 1300, "strip");
            shot(window, std::string("suite-strip-") + (compact ? "compact-" : "") + std::string(language.rawValue()) +
                             ".png");
            for (auto* chip : strip->findChildren<QPushButton*>())
                EXPECT_FALSE(chip->accessibleName().isEmpty());
        }
    }
    // Those four hosts are closed, so the next strip is the only one on screen when the clicks
    // below land.
    windows_.clear();

    auto* strip = new VeskSuiteQuickActionsStrip(VeskSuiteApp::veskCam, vm, ks, VeskLanguage::en, false,
                                                [&](const std::string& t) { feedback.push_back(t); });
    host(strip, 1300, "strip");
    ASSERT_NE(strip->chip("smartOffload"), nullptr);
    // chip returns null for a chip the strip did not build; VeskPulse has no desktop entry here.
    EXPECT_EQ(strip->chip("pulseHUD"), nullptr) << "VeskPulse is not installed";
    feedback.clear();
    // A successful send shows up in three places: the feedback text, the wake line the child
    // writes on the bus signal, and the command line it writes when it reads the command file.
    click(strip->chip("smartOffload"));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !feedback.empty(); }, 15));
    EXPECT_EQ(feedback.back(), "Sent Smart RAM Offload to VeskRAM");
    EXPECT_TRUE(veskram.waitFor("wake")) << "the D-Bus wake-up reached the sibling";
    EXPECT_TRUE(veskram.waitFor("command ramSmartOffload from VeskCam to VeskRAM"))
        << "the sibling read the command file";

    click(strip->chip("killFrozen"));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return feedback.size() == 2; }, 15));
    EXPECT_EQ(feedback.back(), "Could not send the command to VeskKill");
    // The failed send to an installed but unstartable sibling leaves no command file for VeskKill.
    EXPECT_FALSE(fs::exists(VeskSuiteCommandBus::shared().commandFile(VeskSuiteApp::veskKill)));

    // Not installed at all: the sibling's group goes at the next rebuild, and a send says so.
    { Installed gone(VeskSuiteApp::veskPulse, "x"); }
    // The scoped entry above was written and removed at once, invalidating the cache both times,
    // so VeskPulse now reads as not installed and the Turkish not-installed text comes back
    // instead of a send failure.
    const std::string text = veskSendSuiteAction({VeskSuiteCommandKind::pulseToggleHUD, VeskSuiteApp::veskPulse, false,
                                                  "ok"},
                                                 VeskSuiteApp::veskCam, VeskLanguage::tr);
    EXPECT_EQ(text, "VeskPulse kurulu değil");
}

// A veskRAM host with no summary and no kill status produces no chips here, so the strip hides
// itself and asks for no space.
TEST_F(SuiteWidgetScreen, StripTakesNoRoomWithoutSiblings) {
    auto* strip = new VeskSuiteQuickActionsStrip(VeskSuiteApp::veskRAM, std::nullopt, std::nullopt, VeskLanguage::en,
                                                false, nullptr);
    EXPECT_FALSE(strip->model().isVisible);
    EXPECT_FALSE(strip->isVisibleTo(nullptr));
    EXPECT_EQ(strip->sizeHint(), QSize(0, 0));
    // The strip was never placed in a host, so nothing else deletes it.
    delete strip;
}

TEST_F(SuiteWidgetScreen, BannerDrawsClampedFillAndItsButtonsWork) {
    int cancels = 0, dismissals = 0;
    for (VeskLanguage language : {VeskLanguage::en, VeskLanguage::tr}) {
        const std::string code(language.rawValue());
        // Each language draws a running banner, a finished one and a compact critical one, each
        // saved as a screenshot.
        auto* running = new VeskOffloadProgressBanner(
            record(true, false, 2, 0.42, "normal", 1'500'000'000, 4'000'000'000, "Moving idle pages to swap"),
            language, false, [&] { ++cancels; }, [&] { ++dismissals; });
        shot(host(running, 640, "banner"), "offload-banner-running-" + code + ".png");
        auto* done = new VeskOffloadProgressBanner(record(false, true, 4, 1.0, "normal", 0, 0, "Released 3.2 GB"),
                                                   language, false, [&] { ++cancels; }, [&] { ++dismissals; });
        shot(host(done, 640, "banner"), "offload-banner-done-" + code + ".png");
        auto* compact = new VeskOffloadProgressBanner(
            record(true, false, 3, 0.7, "critical", 2'000'000'000, 4'000'000'000,
                   "Swap wave: writing the coldest pages of three frozen applications"),
            language, true, [&] { ++cancels; }, nullptr);
        // The compact banner is hosted at its own minimum width, so the long detail shows the
        // wrapping allowed by its line limit; it gets no dismiss callback.
        shot(host(compact, compact->minimumSizeHint().width(), "banner"),
             "offload-banner-compact-critical-" + code + ".png");
        windows_.clear();
    }
    // A fraction of 1.5 must read "150%" while the fill is clamped to the track.
    auto* over = new VeskOffloadProgressBanner(record(true, false, 5, 1.5), VeskLanguage::en, false, [&] { ++cancels; },
                                               nullptr);
    host(over, 500, "banner");
    // repaint paints at once, so the last fill and track rectangles come from this model and not
    // from an earlier paint.
    over->repaint();
    EXPECT_EQ(over->model().percentText, "150%");
    EXPECT_DOUBLE_EQ(over->lastFillRect().width(), over->lastTrackRect().width()) << "clamped to the card";
    shot(windows_.back().get(), "offload-banner-overfull-en.png");
    ASSERT_NE(over->cancelButton(), nullptr);
    EXPECT_EQ(over->cancelButton()->accessibleName(), "Cancel");
    click(over->cancelButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return cancels == 1; }, 15));

    // A finished summary offers only Dismiss; clicking it must leave the cancel count at the 1 it
    // already had.
    auto* finished = new VeskOffloadProgressBanner(record(false, true, 4, 1.0), VeskLanguage::en, false,
                                                   [&] { ++cancels; }, [&] { ++dismissals; });
    host(finished, 500, "banner");
    EXPECT_EQ(finished->cancelButton(), nullptr) << "no Cancel once finished";
    ASSERT_NE(finished->dismissButton(), nullptr);
    EXPECT_EQ(finished->dismissButton()->accessibleName(), "Dismiss");
    click(finished->dismissButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return dismissals == 1; }, 15));
    EXPECT_EQ(cancels, 1);
}

// A host that updates the banner from inside its own callbacks (cancel pressed: the
// run stops and the banner shows it finished). The clicked button must outlive its
// signal; it goes once control is back in the event loop.
TEST_F(SuiteWidgetScreen, BannerUpdatedFromItsOwnButtonKeepsThatButtonAlive) {
    // Both callbacks replace the banner's progress from inside the click, which rebuilds its
    // buttons while the clicked one is still emitting.
    VeskOffloadProgressBanner* banner = nullptr;
    // QPointer turns null when the button is destroyed, which shows whether the button outlived
    // its own callback.
    QPointer<QPushButton> pressed;
    bool aliveDuringCallback = false;
    int cancels = 0, dismissals = 0;
    banner = new VeskOffloadProgressBanner(
        record(true, false, 2, 0.4), VeskLanguage::en, false,
        [&] {
            ++cancels;
            // A finished summary replaces Cancel with Dismiss, so the Cancel button stops being
            // current during its own clicked signal.
            banner->setProgress(record(false, true, 4, 1.0));
            aliveDuringCallback = !pressed.isNull();
        },
        [&] {
            ++dismissals;
            banner->setProgress(record(true, false, 1, 0.1));
            // The && keeps the flag true only if both callbacks saw their button still alive.
            aliveDuringCallback = aliveDuringCallback && !pressed.isNull();
        });
    host(banner, 500, "banner");
    pressed = banner->cancelButton();
    ASSERT_FALSE(pressed.isNull());
    click(pressed);
    // The wait needs both the callback and the pressed button's later deletion, showing it was
    // removed once control was back in the event loop.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return cancels == 1 && pressed.isNull(); }, 15));
    EXPECT_TRUE(aliveDuringCallback) << "the Cancel button was deleted while it emitted clicked";
    ASSERT_NE(banner->dismissButton(), nullptr);
    // The new Dismiss button may become visible only after the layout runs, so the test waits
    // before clicking it.
    EXPECT_TRUE(VeskTest::waitUntil([&] { return banner->dismissButton()->isVisible(); }, 15));

    // Dismiss sets a running record again, so after this click Cancel is back and the Dismiss
    // button must go the same deferred way.
    pressed = banner->dismissButton();
    click(pressed);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return dismissals == 1 && pressed.isNull(); }, 15));
    EXPECT_TRUE(aliveDuringCallback) << "the Dismiss button was deleted while it emitted clicked";
    ASSERT_NE(banner->cancelButton(), nullptr);
    // Exactly one button remains, so each button replaced during the two clicks was deleted, not
    // just hidden.
    EXPECT_EQ(banner->findChildren<QPushButton*>().size(), 1) << "old buttons are left behind";
}

TEST_F(SuiteWidgetScreen, PillAndCardShowTheSummaryAndSendToVeskRAM) {
    VeskVirtualMemorySummary s = zero();
    // The sizes are powers of two in bytes, 32 GiB of RAM with 20 GiB used and 8 GiB of swap, next
    // to a pool given in decimal bytes.
    s.physicalTotalBytes = 34'359'738'368;
    s.physicalUsedBytes = 21'474'836'480;
    s.swapTotalBytes = 8'589'934'592;
    s.swapUsedBytes = 1'288'490'188;
    s.swapFileCount = 1;
    s.swapEncrypted = true;
    s.activeDiskPoolCount = 1;
    s.diskPoolVirtualBytes = 16'000'000'000;
    s.diskPoolActualDiskBytes = 3'400'000'000;
    s.diskPoolNames = {"Build Pool"};
    s.frozenAppCount = 3;
    s.reclaimedFromFrozenBytes = 2'100'000'000;
    s.isVeskRAMRunning = true;
    s.pressureLevel = "warning";

    // The pill only calls the tap callback; nothing is sent, so this part needs no session bus.
    int taps = 0;
    for (VeskLanguage language : {VeskLanguage::en, VeskLanguage::tr}) {
        const std::string code(language.rawValue());
        auto* pill = new VeskVirtualMemoryHeaderPill(s, language, [&] { ++taps; });
        shot(host(pill, pill->sizeHint().width(), "pill"), "vm-pill-" + code + ".png");
        auto* idle = new VeskVirtualMemoryHeaderPill(zero(), language, [&] { ++taps; });
        shot(host(idle, idle->sizeHint().width(), "pill"), "vm-pill-idle-" + code + ".png");
        windows_.clear();
    }
    auto* pill = new VeskVirtualMemoryHeaderPill(s, VeskLanguage::en, [&] { ++taps; });
    host(pill, pill->sizeHint().width(), "pill");
    // With warning pressure, an active pool and VeskRAM running, the tooltip says virtual memory
    // is active.
    EXPECT_EQ(pill->toolTip(), "Virtual Memory active — click to open VeskRAM");
    click(pill);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return taps == 1; }, 15));
    windows_.clear();

    // The bus is required only from here, so the pill checks above still run on a rig without a
    // session bus.
    VESK_REQUIRE_RIG_SERVICE(VeskSuiteNotifications::isSessionBusAvailable(), "The rig's D-Bus session bus");
    StandInVeskRAM veskram;
    ASSERT_TRUE(veskram.waitFor("ready"));
    Installed ram(VeskSuiteApp::veskRAM, "veskram");
    std::vector<std::string> feedback;
    for (VeskLanguage language : {VeskLanguage::en, VeskLanguage::tr}) {
        const std::string code(language.rawValue());
        auto* card = new VeskVirtualMemoryGaugeCard(s, language, QColor(169, 139, 255), VeskSuiteApp::veskCam,
                                                    [&](const std::string& t) { feedback.push_back(t); });
        shot(host(card, 1000, "card"), "vm-card-" + code + ".png");
        // At 1000 px the header stays on one row and the gauges use two columns; the minimum-width
        // card below stacks both.
        EXPECT_FALSE(card->headerIsStacked());
        EXPECT_EQ(card->gaugeColumns(), 2);
        auto* narrow = new VeskVirtualMemoryGaugeCard(s, language, QColor(169, 139, 255), VeskSuiteApp::veskCam,
                                                      nullptr);
        shot(host(narrow, narrow->minimumSizeHint().width(), "card"), "vm-card-minimum-" + code + ".png");
        EXPECT_TRUE(narrow->headerIsStacked());
        EXPECT_EQ(narrow->gaugeColumns(), 1) << "under 534 px the gauges stack";
        windows_.clear();
    }
    auto* card = new VeskVirtualMemoryGaugeCard(s, VeskLanguage::en, QColor(169, 139, 255), VeskSuiteApp::veskCam,
                                                [&](const std::string& t) { feedback.push_back(t); });
    host(card, 1000, "card");
    // Three frozen apps make the thaw button read "Thaw (3)", and clicking it sends ramThawAll,
    // which the child records as it reads the command.
    ASSERT_NE(card->button("thaw"), nullptr);
    EXPECT_EQ(card->button("thaw")->text(), "Thaw (3)");
    feedback.clear();
    click(card->button("thaw"));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !feedback.empty(); }, 15));
    EXPECT_EQ(feedback, std::vector<std::string>{"Sent Thaw All to VeskRAM"});
    EXPECT_TRUE(veskram.waitFor("command ramThawAll from VeskCam to VeskRAM"));
}

} // namespace
