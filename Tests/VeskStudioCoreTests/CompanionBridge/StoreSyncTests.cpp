/*
 * Tests for the bridge that shares a JSON store with the VeskCam companion: value semantics of
 * snapshots and status, poll-interval clamping, and push, pull and watch behaviour against a real
 * store file in a temporary folder. The fixture plays the companion by writing a whole file beside
 * the store and moving it into place with mv. A watch callback appends snapshots under a mutex,
 * and tests read a copy of them. They then poll with eventually() until a report arrives, or sleep
 * through several poll intervals to show that none does.
 */
#include "VeskAppLogger.h"
#include "VeskCamBridgeService.h"
#include "VeskProcessRunner.h"
#include "VeskTestSupport.h"
#include "../../VeskCamCoreTests/Teleprompter/RemoteTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using RemoteTest::eventually;

namespace {

// Titles whose lengths agree modulo 10 get the same id: "Only" and "Mine" both end in 4, "New" in
// 3.
TeleprompterScript script(const std::string& title) {
    TeleprompterScript s;
    s.id = "7C1B2F0E-0000-4000-8000-00000000000" + std::to_string(title.size() % 10);
    s.title = title;
    s.body = "Body of " + title;
    // A fixed date rather than now(), so two calls with one title compare equal, as the checks
    // after the second push rely on.
    s.updatedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    return s;
}

TEST(BridgeModels, SnapshotAndStatusValues) {
    CamPersistedPayload payload;
    payload.scripts.clear();
    const VeskDate t0 = std::chrono::system_clock::now();
    // A payload with no scripts is expected to yield the sample scripts instead.
    VeskCamLiveSyncSnapshot fromEmpty(payload, t0);
    EXPECT_EQ(fromEmpty.scripts, TeleprompterScript::sampleScripts());
    payload.scripts = {script("Only")};
    payload.overlayMode = PresentationOverlayMode::arrowTool;
    VeskCamLiveSyncSnapshot one(payload, t0);
    EXPECT_EQ(one.scripts, payload.scripts);
    EXPECT_EQ(one.overlayMode, PresentationOverlayMode::arrowTool);
    // The snapshot keeps its date, so one nanosecond apart is already a different snapshot.
    EXPECT_NE(one, VeskCamLiveSyncSnapshot(payload, t0 + std::chrono::nanoseconds(1)));

    VeskCamBridgeStatus a, b;
    b.lastSyncedAt = t0;
    EXPECT_NE(a, b);
}

TEST(BridgeWatch, PollIntervals) {
    struct Case {
        double seconds;
        std::int64_t ms;
    };
    // Expected: under 200 ms is raised to 200, 200.5 and 200.6 ms both round to 201, negative and
    // NaN give 200, and huge values stop at one day (86,400,000 ms).
    for (auto c : std::vector<Case>{{0.65, 650}, {0.1, 200}, {0.2006, 201}, {0.2005, 201}, {-3, 200},
                                    {std::nan(""), 200}, {1e300, 86'400'000}})
        EXPECT_EQ(VeskCamBridgeService::pollIntervalMilliseconds(c.seconds), c.ms) << c.seconds;
}

class BridgeStoreTest : public ::testing::Test {
protected:
    // Fresh temporary folders per test, so no store or log is left over from another test.
    void SetUp() override {
        dir = VeskTest::makeTempDirectory("veskcam-store");
        logDir = VeskTest::makeTempDirectory("bridge-log");
        logger = std::make_unique<VeskAppLogger>("VeskStudioBridgeTest", logDir);
        bridge = std::make_unique<VeskCamBridgeService>(dir, *logger);
    }

    // What the companion does: a second process puts a complete new file in place.
    void companionWrites(const CamPersistedPayload& payload, const char* touchDate = nullptr) {
        // Staged in the same folder, so the move is a rename and the watcher only ever sees a
        // whole file.
        const fs::path staged = dir / "staged.json";
        VeskTest::writeFile(staged, payload.toJSON().dump(2));
        // Backdates the staged file before the move, so an older file can be put in place.
        if (touchDate) VeskProcessRunner::run("/usr/bin/touch", {"-d", touchDate, staged.string()});
        auto moved = VeskProcessRunner::run("/usr/bin/mv", {"-f", staged.string(), bridge->storeFileURL().string()});
        // A failed ASSERT here leaves only this helper, not the calling test.
        ASSERT_EQ(moved.exitCode, 0);
    }

    // Returns a copy, because the watch callback may append from another thread while the test
    // reads.
    std::vector<VeskCamLiveSyncSnapshot> received() {
        std::lock_guard guard(lock);
        return snapshots;
    }

    void watch() {
        // Polls every 0.2 s, that is 200 ms.
        bridge->startWatchingStore(0.2, [this](VeskCamLiveSyncSnapshot s) {
            std::lock_guard guard(lock);
            snapshots.push_back(std::move(s));
        });
    }

    // 700 ms spans more than three 200 ms polls, long enough for a report that should not come.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(700)); }

    // Reads every file under the log folder, whatever names and subfolders the logger uses.
    std::string logText() {
        std::string all;
        for (auto& e : fs::recursive_directory_iterator(logDir))
            if (e.is_regular_file()) all += VeskTest::readFile(e.path());
        return all;
    }

    fs::path dir, logDir;
    std::unique_ptr<VeskAppLogger> logger;
    std::unique_ptr<VeskCamBridgeService> bridge;
    std::mutex lock;
    std::vector<VeskCamLiveSyncSnapshot> snapshots;
};

TEST_F(BridgeStoreTest, PullWithoutStoreGivesDefaults) {
    auto snapshot = bridge->pullFromVeskCamStore();
    EXPECT_EQ(snapshot.cameraAdjustments, CameraAdjustments());
    EXPECT_EQ(snapshot.teleprompterSettings, TeleprompterSettings());
    EXPECT_EQ(snapshot.scripts, TeleprompterScript::sampleScripts());
    EXPECT_FALSE(bridge->storeExistsOnDisk());
}

TEST_F(BridgeStoreTest, PushKeepsWhatItIsNotGiven) {
    CamPersistedPayload stored;
    stored.scripts = {script("Mine")};
    stored.teleprompter.wordsPerMinute = 170;
    stored.overlayMode = PresentationOverlayMode::freehandPen;
    companionWrites(stored);

    CameraAdjustments look;
    look.lookPreset = CameraLookPreset::noirMono;
    look.portraitBackgroundMode = PortraitBackgroundMode::softBlur;
    // nullopt and an empty script list mean "keep what is stored": the checks below expect the
    // companion's scripts, 170 wpm and the pen mode to survive.
    ASSERT_TRUE(bridge->pushToVeskCamStore(look, std::nullopt, std::vector<TeleprompterScript>{}, std::nullopt));
    auto after = bridge->pullFromVeskCamStore();
    EXPECT_EQ(after.cameraAdjustments, look);
    EXPECT_EQ(after.scripts, stored.scripts);
    EXPECT_EQ(after.teleprompterSettings.wordsPerMinute, 170);
    EXPECT_EQ(after.overlayMode, PresentationOverlayMode::freehandPen);

    TeleprompterSettings faster;
    faster.wordsPerMinute = 200;
    ASSERT_TRUE(bridge->pushToVeskCamStore(look, faster, std::vector{script("New")}, PresentationOverlayMode::highlightBox));
    after = bridge->pullFromVeskCamStore();
    EXPECT_EQ(after.teleprompterSettings, faster);
    EXPECT_EQ(after.scripts, std::vector{script("New")});
    EXPECT_EQ(after.overlayMode, PresentationOverlayMode::highlightBox);
    EXPECT_NE(logText().find("Synced VeskStudio camera look (noirMono, portrait=softBlur) -> VeskCam store."),
              std::string::npos);
}

TEST_F(BridgeStoreTest, PushOverAnUnreadableStoreRefuses) {
    // Truncated JSON that no parser can read.
    const std::string damaged = "{\"scripts\": [ {\"title\": ";
    VeskTest::writeFile(bridge->storeFileURL(), damaged);
    EXPECT_FALSE(bridge->pushToVeskCamStore(CameraAdjustments()));
    // The refused push leaves the damaged file byte for byte.
    EXPECT_EQ(VeskTest::readFile(bridge->storeFileURL()), damaged);
    EXPECT_EQ(logText().find("Synced VeskStudio"), std::string::npos);
}

TEST_F(BridgeStoreTest, AFailedWriteIsReportedAsAFailure) {
    // A folder where the store's lock file belongs: the locked write cannot happen
    // (for root as well as anyone else).
    fs::create_directories(CamScriptStore(dir).lockFilePath());
    EXPECT_FALSE(bridge->pushToVeskCamStore(CameraAdjustments()));
    EXPECT_FALSE(bridge->storeExistsOnDisk());
    const std::string log = logText();
    EXPECT_NE(log.find("Failed to sync"), std::string::npos);
    EXPECT_EQ(log.find("Synced VeskStudio"), std::string::npos);
}

TEST_F(BridgeStoreTest, WatchReportsOthersWritesOnly) {
    watch();
    // Missing at the start, then created by the companion: one report.
    CamPersistedPayload first;
    first.teleprompter.wordsPerMinute = 111;
    companionWrites(first);
    ASSERT_TRUE(eventually([&] { return received().size() == 1; }));
    EXPECT_EQ(received()[0].teleprompterSettings.wordsPerMinute, 111);

    // Our own push: nothing, however long we wait.
    ASSERT_TRUE(bridge->pushToVeskCamStore(CameraAdjustments{.lookPreset = CameraLookPreset::warmStudio}));
    settle();
    EXPECT_EQ(received().size(), 1u);

    // The companion right after our push is still reported, with its values.
    CamPersistedPayload second;
    second.camera.lookPreset = CameraLookPreset::crispDaylight;
    companionWrites(second);
    ASSERT_TRUE(eventually([&] { return received().size() == 2; }));
    EXPECT_EQ(received()[1].cameraAdjustments.lookPreset, CameraLookPreset::crispDaylight);

    // An older file put back: not a change.
    companionWrites(first, "2001-01-01 00:00:00");
    settle();
    EXPECT_EQ(received().size(), 2u);

    // Deleted: nothing; recreated later: one report.
    fs::remove(bridge->storeFileURL());
    settle();
    EXPECT_EQ(received().size(), 2u);
    companionWrites(second);
    ASSERT_TRUE(eventually([&] { return received().size() == 3; }));

    // Half-written: nothing yet; once whole, one report.
    VeskTest::writeFile(dir / "staged.json", "{\"camera\": ");
    // A truncated file that cannot be parsed is skipped until a whole one replaces it.
    VeskProcessRunner::run("/usr/bin/mv", {"-f", (dir / "staged.json").string(), bridge->storeFileURL().string()});
    settle();
    EXPECT_EQ(received().size(), 3u);
    companionWrites(first);
    ASSERT_TRUE(eventually([&] { return received().size() == 4; }));

    bridge->stopWatchingStore();
    // A second stop must do no harm, and after stopping no write is reported.
    bridge->stopWatchingStore();
    companionWrites(second);
    settle();
    EXPECT_EQ(received().size(), 4u);
}

TEST_F(BridgeStoreTest, RestartingTheWatchKeepsOneTimer) {
    CamPersistedPayload p;
    companionWrites(p);
    watch();
    // Watching twice must replace the first timer: a single companion write gives exactly one
    // report.
    watch();
    p.teleprompter.fontSize = 41;
    companionWrites(p);
    ASSERT_TRUE(eventually([&] { return !received().empty(); }));
    settle();
    EXPECT_EQ(received().size(), 1u);
}

} // namespace
