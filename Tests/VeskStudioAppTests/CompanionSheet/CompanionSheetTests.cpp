// The companion camera sheet over the real controller and bridge, with a stand-in
// companion: a desktop entry (installed), a copy of `sleep` named "veskcam"
// (running), the store file, and a loopback teleprompter remote (reachable). Clicked
// and typed into on a private X server.
#include "CamScriptStore.h"
#include "RecordingHTTPServer.h"
#include "StudioPublishedTestWriter.h"
#include "StudioSheetPresenter.h"
#include "StudioSheetTesting.h"
#include "StudioShellWidgets.h"
#include "TeleprompterRemoteState.h"
#include "VeskCamBridgeService.h"
#include "VeskCamIntegrationSheetView.h"
#include "VeskGlassButtonStyle.h"
#include "VeskPrimaryButtonStyle.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

// Every test runs against one 1600×1000 screen with a window manager, so clicks, key presses and
// window sizes behave as on a desktop.
VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1600, 1000)}, .windowManager = true});

namespace {

namespace fs = std::filesystem;

// scriptA is already upper case and scriptB lower case, so selecting scriptB shows whether the
// command upper-cases the id.
const std::string scriptA = "AAAAAAAA-1111-4111-8111-111111111111";
const std::string scriptB = "bbbbbbbb-2222-4222-8222-222222222222";

// Stamps each script with the current time; the tests compare scripts only against values they
// made here.
TeleprompterScript script(const std::string& id, const std::string& title, const std::string& body) {
    return TeleprompterScript{id, title, body, std::chrono::system_clock::now()};
}

// The companion's teleprompter remote on 127.0.0.1, answering every request with
// the state it holds (state requests may be made slow to answer).
struct StandInRemote {
    RecordingHTTPServer server;
    std::mutex lock;
    TeleprompterRemoteState state;
    std::atomic<int> slowStateRequests{0};   // the next N state requests wait 1.5 s
    StandInRemote() {
        // The state is copied under the lock and the lock is released before any delay. A slow
        // answer therefore carries the pace from when the request arrived, and setWPM is never
        // blocked by a sleeping answer.
        server.setResponder([this](const RecordingHTTPServer::Request& r) {
            TeleprompterRemoteState now;
            {
                std::lock_guard guard(lock);
                now = state;
            }
            // fetch_sub returns the value before the decrement. With slowStateRequests = 1, the
            // first state request sees 1 and waits; the next sees 0 and answers at once. The
            // counter then keeps going below zero, which still means no delay.
            if (r.path == "/api/state" && slowStateRequests.fetch_sub(1) > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            const nlohmann::json body = r.path == "/api/command" ? nlohmann::json{{"ok", true}, {"state", now.toJSON()}}
                                                                 : now.toJSON();
            return RecordingHTTPServer::Reply{200, {{"Content-Type", "application/json"}}, body.dump()};
        });
    }
    // Takes the lock the responder copies under, so an answer never sees a half-written pace.
    void setWPM(std::int64_t wpm) {
        std::lock_guard guard(lock);
        state.wpm = wpm;
    }
    // Only bodies sent to /api/command, in the order the server recorded them.
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            if (r.path == "/api/command") out.push_back(r.body);
        return out;
    }
};

// Each test starts with no desktop entry, no running companion and no store, then adds them step
// by step.
class CompanionSheetTest : public SheetTest::SheetFixture {
protected:
    // The tests write the store themselves; the live watch would adopt those writes.
    void adjustOptions(StudioViewModelOptions& o) override { o.watchVeskCamStore = false; }
    // The tests build their own companion on top of the fixture's, so they stop early if the
    // fixture skipped or failed.
    void SetUp() override {
        SheetFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // The companion is found by its process name among this user's processes.
        if (VeskCamBridgeService::isVeskCamRunning()) GTEST_SKIP() << "a process named veskcam runs on this machine";
        // The desktop entry goes under XDG_DATA_HOME/applications, the directory the bridge is
        // expected to search.
        apps_ = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
        // With auto sync on, edits in the sheet are written to the companion's store as well as
        // the project.
        testSet(vm_->autoSyncVeskCam, true);
    }
    void TearDown() override {
        // The companion is killed and the entry removed, so a test that fails halfway leaves
        // neither behind for the next one.
        stopCompanion();
        fs::remove(apps_ / "com.brennark.veskcam.desktop");
        SheetFixture::TearDown();
    }

    // Dereferences the store directory option, which the fixture is expected to have set.
    fs::path storeFile() const { return *options_.veskCamStoreDirectory / "veskcam-store.json"; }

    // Only the entry's presence matters; Exec=/bin/true never runs.
    void install() {
        fs::create_directories(apps_);
        VeskTest::writeFile(apps_ / "com.brennark.veskcam.desktop",
                            "[Desktop Entry]\nType=Application\nName=VeskCam\nExec=/bin/true\n");
    }
    // A copy of sleep named veskcam gives a process with the companion's name that lives 120 s.
    // The test waits until the bridge sees it, so later chip checks do not race the detection.
    void startCompanion() {
        const fs::path bin = VeskTest::makeTempDirectory("standin-bin") / "veskcam";
        fs::copy_file("/usr/bin/sleep", bin);
        fs::permissions(bin, fs::perms::owner_all);
        companion_ = std::make_unique<QProcess>();
        companion_->start(QString::fromStdString(bin.string()), {QStringLiteral("120")});
        ASSERT_TRUE(companion_->waitForStarted(10000));
        ASSERT_TRUE(VeskTest::waitUntil([] { return VeskCamBridgeService::isVeskCamRunning(); }, 10));
    }
    // Does nothing if no companion was started; kill and wait make sure the process is gone before
    // the next chip check.
    void stopCompanion() {
        if (!companion_) return;
        companion_->kill();
        companion_->waitForFinished(10000);
        companion_.reset();
    }
    // Sets a lower-third name and look that differ from the studio's, so a pull can be seen.
    // Scripts are set only when given; otherwise the payload keeps its default list.
    void writeStore(std::int64_t remotePort, std::vector<TeleprompterScript> scripts = {}) {
        CamPersistedPayload payload;
        payload.teleprompter.remoteControlPort = remotePort;
        payload.camera.lowerThirdName = "From VeskCam";
        payload.camera.lookPreset = CameraLookPreset::warmStudio;
        if (!scripts.empty()) payload.scripts = std::move(scripts);
        VeskTest::writeFile(storeFile(), payload.toJSON().dump(2));
    }

    VeskCamIntegrationSheetView* openSheet() {
        return present<VeskCamIntegrationSheetView>(StudioShellSlots::Sheet::veskCam, vm_->showVeskCamSheet);
    }

    // Pairs of (ok, text) in the sheet's chip order, so a whole row of chips compares in one
    // equality.
    static std::vector<std::pair<bool, std::string>> chips(VeskCamIntegrationSheetView* sheet) {
        std::vector<std::pair<bool, std::string>> out;
        for (auto* chip : sheet->statusChips()) out.emplace_back(chip->chip().ok, chip->chip().text);
        return out;
    }

    // Clicks Check and waits for the chips to read `expected`.
    void expectChips(VeskCamIntegrationSheetView* sheet, const std::vector<std::pair<bool, std::string>>& expected,
                     const std::string& what) {
        // Clicking Check forces a fresh status instead of waiting for a periodic refresh.
        click(sheet->checkButton());
        EXPECT_TRUE(VeskTest::waitUntil([&] { return chips(sheet) == expected; }, 15)) << what;
    }

    fs::path apps_;
    std::unique_ptr<QProcess> companion_;
};

} // namespace

// Walks through installed, running, store and remote, turning on one at a time, then back off,
// checking the three chips after each step.
TEST_F(CompanionSheetTest, ChipsFollowInstalledRunningStoreAndRemote) {
    StandInRemote remote;
    remote.setWPM(150);
    VeskCamIntegrationSheetView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // Shown: a status refresh of its own.
    EXPECT_TRUE(VeskTest::waitUntil([&] {
        return chips(sheet) == std::vector<std::pair<bool, std::string>>{
                                   {false, "Not Installed"}, {false, "Defaults"}, {false, "Built-in HUD Fallback"}};
    }, 15));
    EXPECT_EQ(sheet->statusChips()[0]->chip().title, "VeskCam");

    install();
    expectChips(sheet, {{true, "Installed"}, {false, "Defaults"}, {false, "Built-in HUD Fallback"}}, "installed");
    startCompanion();
    expectChips(sheet, {{true, "Running"}, {false, "Defaults"}, {false, "Built-in HUD Fallback"}}, "running");
    // A free loopback port has no listener, so the store chip turns ok while the remote chip stays
    // on the fallback.
    writeStore(VeskTest::freeLoopbackPort());
    expectChips(sheet, {{true, "Running"}, {true, "veskcam-store.json"}, {false, "Built-in HUD Fallback"}},
                "store, remote silent");
    writeStore(remote.server.port());
    const std::string address = "127.0.0.1:" + std::to_string(remote.server.port());
    expectChips(sheet, {{true, "Running"}, {true, "veskcam-store.json"}, {true, address}}, "remote answers");
    // The desktop entry remains, so the first chip falls back from Running to Installed.
    stopCompanion();
    expectChips(sheet, {{true, "Installed"}, {true, "veskcam-store.json"}, {true, address}}, "quit");

    // Switching language and removing both files gives all three chips not-ok again, now with
    // Turkish text.
    testSet(vm_->language, VeskLanguage::tr);
    fs::remove(storeFile());
    fs::remove(apps_ / "com.brennark.veskcam.desktop");
    expectChips(sheet, {{false, "Kurulu Değil"}, {false, "Varsayılan"}, {false, "Dahili HUD Aktif"}}, "Turkish");
}

TEST_F(CompanionSheetTest, AnOlderStatusAnswerNeverReplacesANewerOne) {
    StandInRemote remote;
    writeStore(remote.server.port());
    VeskCamIntegrationSheetView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // Waits until the remote is known to answer, so both later checks send state requests.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->veskCamBridgeStatus().isRemoteReachable; }, 15));

    // Two checks: the remote answers the first slowly with an old pace, the second at
    // once with the new one. Whatever order the answers come in, the newer one stays.
    std::vector<std::int64_t> shown;
    // The watcher owns the observation, so it ends when the test does. shown keeps every pace
    // published, in order.
    QObject watcher;
    vm_->veskCamBridgeStatus.observe(&watcher, [&](const VeskCamBridgeStatus& s) {
        if (s.remoteState) shown.push_back(s.remoteState->wpm);
    });
    remote.setWPM(111);
    // Only the first check's state request is delayed, and it answers with 111.
    remote.slowStateRequests = 1;
    click(sheet->checkButton());
    // Gives the first check time to reach the remote before the pace changes. Its result is not
    // asserted, because the point is ordering, not arrival.
    VeskTest::waitUntil([&] { return remote.server.requests().size() >= 2; }, 5);
    remote.setWPM(222);
    click(sheet->checkButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !shown.empty() && shown.back() == 222; }, 20));
    // Waits past the delayed answer, so a late 111 would have arrived and been recorded by now.
    settle(2000);
    ASSERT_TRUE(vm_->veskCamBridgeStatus().remoteState.has_value());
    EXPECT_EQ(vm_->veskCamBridgeStatus().remoteState->wpm, 222);
    EXPECT_EQ(shown.back(), 222) << "the slow first answer came after and won";
}

TEST_F(CompanionSheetTest, TypingANameWritesTheStoreAndTheProject) {
    writeStore(VeskTest::freeLoopbackPort());
    VeskCamIntegrationSheetView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // Baseline for showing that typing into the sheet adds no undo step.
    const auto undo = vm_->undoHistory().undoCount();

    click(sheet->nameField());
    // Selecting all first makes the typed text replace the name from the store instead of adding
    // to it.
    key("ctrl+a");
    type("Ada Lovelace");
    EXPECT_EQ(vm_->veskCamAdjustments().lowerThirdName, "Ada Lovelace");
    // Forces the pending project save, so the file can be read back at once.
    vm_->flushProjectSaves();
    EXPECT_NE(VeskTest::readFile(StudioViewModelTesting::projectFile(options_)).find("\"lowerThirdName\": \"Ada Lovelace\""),
              std::string::npos);
    // The store is written some time later, so the test polls instead of reading once.
    EXPECT_TRUE(VeskTest::waitUntil([&] {
        return CamScriptStore(options_.veskCamStoreDirectory).load().camera.lowerThirdName == "Ada Lovelace";
    }, 10)) << "auto sync writes the companion's store";
    EXPECT_EQ(CamScriptStore(options_.veskCamStoreDirectory).load().teleprompter.remoteControlPort,
              vm_->veskCamBridgeStatus().remotePort) << "the rest of the store is kept";
    EXPECT_EQ(vm_->undoHistory().undoCount(), undo) << "the look is not a scene edit";

    // Auto sync off (clicked): the project still follows, the store no longer.
    click(sheet->autoSyncToggle());
    EXPECT_FALSE(vm_->autoSyncVeskCam());
    click(sheet->roleField());
    key("ctrl+a");
    type("Analyst");
    EXPECT_EQ(vm_->veskCamAdjustments().lowerThirdTitle, "Analyst");
    vm_->flushProjectSaves();
    const std::string project = VeskTest::readFile(StudioViewModelTesting::projectFile(options_));
    EXPECT_NE(project.find("\"lowerThirdTitle\": \"Analyst\""), std::string::npos);
    EXPECT_NE(project.find("\"autoSyncVeskCam\": false"), std::string::npos);
    // Gives a write that should not happen time to land before checking that the store kept its
    // old title.
    settle(800);
    EXPECT_NE(CamScriptStore(options_.veskCamStoreDirectory).load().camera.lowerThirdTitle, "Analyst");

    // Clearing the name stores an empty name, not a default.
    click(sheet->nameField());
    key("ctrl+a");
    key("BackSpace");
    EXPECT_EQ(vm_->veskCamAdjustments().lowerThirdName, "");
}

TEST_F(CompanionSheetTest, PullAdoptsAReadableStoreAndChangesNothingOtherwise) {
    VeskCamIntegrationSheetView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // Local values that differ from anything a store would hold, so any adoption would show.
    testModify(vm_->veskCamAdjustments, [](CameraAdjustments& a) { a.lowerThirdName = "Mine"; });
    testSet(vm_->veskCamScripts, {script(scriptA, "My script", "one two")});
    const CameraAdjustments look = vm_->veskCamAdjustments();
    const auto scripts = vm_->veskCamScripts();

    // No store: nothing changes, and the toast says so.
    click(sheet->pullButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->toastMessage().has_value(); }, 10));
    EXPECT_TRUE(vm_->toastIsError());
    EXPECT_NE(takeToast().find("Nothing to sync"), std::string::npos);
    EXPECT_EQ(vm_->veskCamAdjustments(), look);
    EXPECT_EQ(vm_->veskCamScripts(), scripts);
    EXPECT_FALSE(fs::exists(storeFile())) << "a pull writes nothing";

    // An unreadable store: nothing changes, the file stays as it was.
    VeskTest::writeFile(storeFile(), "{ this is not json");
    click(sheet->pullButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->toastMessage().has_value(); }, 10));
    EXPECT_TRUE(vm_->toastIsError());
    EXPECT_NE(takeToast().find("could not be read"), std::string::npos);
    EXPECT_EQ(vm_->veskCamAdjustments(), look);
    EXPECT_EQ(vm_->veskCamScripts(), scripts);
    EXPECT_EQ(VeskTest::readFile(storeFile()), "{ this is not json");

    // A readable store is adopted, and the sheet shows it.
    writeStore(VeskTest::freeLoopbackPort(), {script(scriptB, "From the companion", "a b c d")});
    click(sheet->pullButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->veskCamAdjustments().lowerThirdName == "From VeskCam"; }, 10));
    EXPECT_FALSE(vm_->toastIsError());
    EXPECT_EQ(takeToast(), "Synced VeskCam LUT, AI Portrait, Face Tracking & Teleprompter scripts.");
    settle();
    EXPECT_EQ(sheet->nameField()->text(), "From VeskCam");
    ASSERT_EQ(sheet->scriptRows().size(), 1u);
    EXPECT_EQ(sheet->scriptRows()[0]->row().title, "From the companion");
    EXPECT_EQ(sheet->scriptRows()[0]->row().wordCount, "4 w");

    // Push writes the studio's look and scripts back.
    testModify(vm_->veskCamAdjustments, [](CameraAdjustments& a) { a.lowerThirdName = "Pushed"; });
    click(sheet->pushButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->toastMessage().has_value(); }, 10));
    EXPECT_EQ(takeToast(), "Pushed camera look & scripts to VeskCam.");
    EXPECT_EQ(CamScriptStore(options_.veskCamStoreDirectory).load().camera.lowerThirdName, "Pushed");
}

TEST_F(CompanionSheetTest, TeleprompterCardFallsBackToTheBuiltInPrompterAndSelectsScripts) {
    writeStore(VeskTest::freeLoopbackPort());   // nobody answers there
    // The preview turns the newline into a space but keeps the run of spaces, giving "one   two
    // three", and counts 3 words.
    testSet(vm_->veskCamScripts, {script(scriptA, "Intro", "one   two\nthree"), script(scriptB, "Outro", "bye")});
    testSet(vm_->selectedScriptID, scriptA);
    testModify(vm_->veskCamTeleprompterSettings, [](TeleprompterSettings& t) { t.wordsPerMinute = 135; });
    VeskCamIntegrationSheetView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->veskCamBridgeStatus().storeFileExists; }, 10));
    EXPECT_EQ(sheet->paceLabel()->text(), "135 WPM");
    ASSERT_EQ(sheet->scriptRows().size(), 2u);
    EXPECT_TRUE(sheet->scriptRows()[0]->row().selected);
    EXPECT_EQ(sheet->scriptRows()[0]->row().preview, "one   two three");
    EXPECT_EQ(sheet->scriptRows()[0]->row().wordCount, "3 w");

    // The remote does not answer: the studio's own prompter takes the pace, held to 50.
    for (int i = 0; i < 10; ++i) click(sheet->slowerButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->paceLabel()->text() == "50 WPM"; }, 15))
        << sheet->paceLabel()->text().toStdString();
    click(sheet->fasterButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return sheet->paceLabel()->text() == "60 WPM"; }, 15));

    // Play / Pause shows the built-in prompter; the HUD button hides it.
    EXPECT_EQ(sheet->notchButton()->text(), "Launch Built-in Top-Screen HUD");
    click(sheet->playPauseButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->isNotchPrompterVisible(); }, 10));
    settle();
    EXPECT_EQ(sheet->notchButton()->text(), "Hide Built-in Top-Screen HUD");
    EXPECT_TRUE(sheet->notchButton()->isActive());
    click(sheet->notchButton());
    EXPECT_FALSE(vm_->isNotchPrompterVisible());

    // A row click selects at once; with the remote answering, the command carries the
    // script's id in upper case.
    StandInRemote remote;
    writeStore(remote.server.port());
    // Check makes the bridge see the reachable remote before the row click, so the selection is
    // sent as a command.
    click(sheet->checkButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm_->veskCamBridgeStatus().isRemoteReachable; }, 15));
    // The selection changes at once, before and regardless of the remote's answer.
    click(sheet->scriptRows()[1]);
    EXPECT_EQ(vm_->selectedScriptID(), scriptB);
    EXPECT_TRUE(sheet->scriptRows()[1]->row().selected);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !remote.commands().empty(); }, 10));
    const auto body = nlohmann::json::parse(remote.commands().back());
    EXPECT_EQ(body.value("command", ""), "select_script");
    EXPECT_EQ(body.value("scriptId", ""), "BBBBBBBB-2222-4222-8222-222222222222");

    // A pace the store held that is not a number is shown as a dash, never a figure.
    testModify(vm_->veskCamTeleprompterSettings, 
        [](TeleprompterSettings& t) { t.wordsPerMinute = std::numeric_limits<double>::quiet_NaN(); });
    settle();
    EXPECT_EQ(sheet->paceLabel()->text(), "— WPM");
}

TEST_F(CompanionSheetTest, GalleryInBothLanguagesAndEscapeCloses) {
    testSet(vm_->veskCamScripts, {script(scriptA, "Welcome & agenda", "Hello everyone, today we look at the new studio."),
                             script(scriptB, "Deep dive", "The compositor draws only what changed.")});
    testSet(vm_->selectedScriptID, scriptA);
    // Each language opens its own sheet, captures it, and closes it with Escape.
    for (const VeskLanguage language : {VeskLanguage::en, VeskLanguage::tr}) {
        testSet(vm_->language, language);
        VeskCamIntegrationSheetView* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        settle(600);
        const std::string code = language == VeskLanguage::en ? "en" : "tr";
        // Captured at 980×760 and at the sheet's minimum size, so the layout is shown both roomy
        // and tight.
        gallery(sheet, "companion-" + code, {QSize(980, 760), StudioSheetPresenter::minimumSize(StudioShellSlots::Sheet::veskCam)});
        escapeCloses(sheet, vm_->showVeskCamSheet);
        // Dropping the presenter lets the next language open a new sheet instead of reusing the
        // closed one.
        presenter_.reset();
    }
}
