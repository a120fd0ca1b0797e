// The live-status exchange: files written by other processes, the freshness rule,
// tiles, clearing, notifications and the dock drop test.
#include "SuiteChildProcess.h"

#include "VeskSuiteJSON.h"
#include "VeskSuiteTelemetryBus.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

VeskDate now() { return std::chrono::system_clock::now(); }
std::int32_t self() { return static_cast<std::int32_t>(::getpid()); }

// A minimal valid RAM record; pressureLevel is filled because reading refuses a record without it.
// Date and pid are parameters so freshness tests can vary them.
VeskRAMLiveStatus ramStatus(VeskDate at, std::int32_t pid) {
    VeskRAMLiveStatus s;
    s.timestamp = at;
    s.senderPID = pid;
    s.physicalTotalBytes = 16'000'000'000;
    s.physicalUsedBytes = 8'000'000'000;
    s.usedPercent = 50;
    s.pressureLevel = "normal";
    return s;
}

// Texts and tone are fixed, so only app, date, priority and sender vary, which are the fields
// ordering and freshness depend on. The pid defaults to this process, which is alive.
VeskLiveActivityTile tile(VeskSuiteApp app, VeskDate at, std::int64_t priority, std::int32_t pid = self()) {
    return VeskLiveActivityTile(app, at, pid, "t", "t", "1", std::nullopt, std::nullopt, std::nullopt,
                                VeskLiveActivityTile::Tone::active, priority);
}

bool waitForFile(const fs::path& p, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(p)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

} // namespace

// The default base is a fixed folder path below $XDG_DATA_HOME, and two calls to shared() return
// the same object.
TEST(SuiteTelemetryBus, DefaultFolderIsTheMakersSuiteFolder) {
    EXPECT_EQ(VeskSuiteTelemetryBus().baseDirectory(),
              fs::path(std::getenv("XDG_DATA_HOME")) / "Brennark" / "SuiteTelemetry");
    EXPECT_EQ(&VeskSuiteTelemetryBus::shared(), &VeskSuiteTelemetryBus::shared());
}

// Nothing exists until the first publish. That publish creates the whole path with owner-only
// permissions (0700) and writes single-line JSON with no null, so absent optionals are left out.
TEST(SuiteTelemetryBus, PublishCreatesAPrivateFolderAndCompactFiles) {
    const fs::path base = VeskTest::makeTempDirectory() / "deep" / "SuiteTelemetry";
    VeskSuiteTelemetryBus bus(base);
    EXPECT_FALSE(fs::exists(base)) << "nothing is created before the first publish";
    bus.publishRAMStatus(ramStatus(now(), self()), false);
    struct stat st {};
    ASSERT_EQ(::stat(base.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string text = VeskTest::readFile(base / "veskram-live.json");
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_TRUE(bus.readRAMStatus(now(), 18));
}

// Two buses on one folder share data only through the files. Dates are floored to whole seconds
// because files hold whole seconds and equality compares timestamps.
TEST(SuiteTelemetryBus, EachSiblingRoundTripsThroughItsOwnFile) {
    const fs::path base = VeskTest::makeTempDirectory();
    VeskSuiteTelemetryBus sender(base), receiver(base);
    const VeskDate at = std::chrono::floor<std::chrono::seconds>(now());

    VeskPulseLiveStatus pulse;
    pulse.timestamp = at;
    pulse.senderPID = self();
    pulse.thermalState = "fair";
    pulse.cpuTempCelsius = 61.5;
    VeskKillLiveStatus kill;
    kill.timestamp = at;
    kill.senderPID = self();
    kill.problematicCount = 3;
    VeskMixerLiveStatus mixer(at, self(), 0.8, "Speakers", {{"x", "org.x", "X", true, false, 1, 0.1f}});
    VeskMusicLiveStatus music(at, self(), "Song", "Band", "LP", "FLAC", true, 10, 200, 0.5);
    VeskFocusLiveStatus focus(at, self(), true, false, "pomodoro25", 600, 1500, "write", {}, {}, {}, false, 0, 0,
                              false, false, 70, 1, 2, 120, false);
    VeskTaskLiveStatus task(at, self(), 1, 2, 0, 1, 90, 360, {}, {}, 25, VeskScreenRect(0, 0, 300, 200), {}, false);

    sender.publishPulseStatus(pulse);
    sender.publishKillStatus(kill);
    sender.publishMixerStatus(mixer, false);
    sender.publishMusicStatus(music, false);
    sender.publishFocusStatus(focus, false);
    sender.publishTaskStatus(task, false);
    sender.publishRAMStatus(ramStatus(at, self()), false);

    EXPECT_EQ(receiver.readPulseStatus(now(), 18), pulse);
    EXPECT_EQ(receiver.readKillStatus(now(), 18), kill);
    EXPECT_EQ(receiver.readMixerStatus(now(), 18), mixer);
    EXPECT_EQ(receiver.readMusicStatus(now(), 18), music);
    EXPECT_EQ(receiver.readFocusStatus(now(), 18), focus);
    EXPECT_EQ(receiver.readTaskStatus(now(), 18), task);
    EXPECT_EQ(receiver.readRAMStatus(now(), 18), ramStatus(at, self()));
    // Each app writes its own lower-case name followed by -live.json in the base folder.
    for (const char* name : {"veskram-live.json", "veskpulse-live.json", "veskkill-live.json", "veskmixer-live.json",
                             "veskmusic-live.json", "veskfocus-live.json", "vesktask-live.json"})
        EXPECT_TRUE(fs::exists(base / name)) << name;
}

// One file is overwritten per case. The outcomes fit a rule where reader time and timestamp may
// differ by at most maxAge in either direction: 18 s old passes, 19 s fails, 10 s ahead passes and
// 19 s ahead fails. A NaN maxAge, a pid of 0 or below, and a dead sender are all refused.
TEST(SuiteTelemetryBus, FreshnessRuleOnInjectedDates) {
    const fs::path base = VeskTest::makeTempDirectory();
    VeskSuiteTelemetryBus bus(base);
    const VeskDate t0 = std::chrono::floor<std::chrono::seconds>(now());
    const std::int32_t dead = SuiteChild::deadPID();
    struct Case {
        const char* what;
        std::chrono::seconds readerOffset;
        double maxAge;
        std::int32_t pid;
        bool fresh;
    } cases[] = {
        {"exactly max age old", 18s, 18, self(), true},
        {"one second too old", 19s, 18, self(), false},
        {"10 s in the future", -10s, 18, self(), true},
        {"too far in the future", -19s, 18, self(), false},
        {"same instant, zero max age", 0s, 0, self(), true},
        {"NaN max age", 0s, std::numeric_limits<double>::quiet_NaN(), self(), false},
        {"pid 0", 0s, 18, 0, false},
        {"negative pid", 0s, 18, -5, false},
        {"dead sender", 0s, 18, dead, false},
    };
    for (const auto& c : cases) {
        bus.publishRAMStatus(ramStatus(t0, c.pid), false);
        EXPECT_EQ(bus.readRAMStatus(t0 + c.readerOffset, c.maxAge).has_value(), c.fresh) << c.what;
        // Even refused records stay on disk.
        EXPECT_TRUE(fs::exists(base / "veskram-live.json")) << "readers never delete: " << c.what;
    }
}

// Each text is written over the same pulse file and must read as absent rather than fail: a
// missing senderPID, a fractional-second date, broken JSON, an array, and an empty file.
TEST(SuiteTelemetryBus, UnreadableFilesReadAsAbsent) {
    const fs::path base = VeskTest::makeTempDirectory();
    VeskSuiteTelemetryBus bus(base);
    const std::string stamp = VeskISO8601::format(now());
    const std::string pid = std::to_string(self());
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"no senderPID", R"({"timestamp":")" + stamp + R"(","cpuTotalPercent":1,"gpuTotalPercent":1,"memoryUsedPercent":1,"swapUsedBytes":0,"healthScore":1,"thermalState":"x"})"},
        {"fractional date", R"({"timestamp":"2025-03-01T10:15:30.250Z","senderPID":)" + pid + R"(,"cpuTotalPercent":1,"gpuTotalPercent":1,"memoryUsedPercent":1,"swapUsedBytes":0,"healthScore":1,"thermalState":"x"})"},
        {"not JSON", "{"},
        {"an array", "[]"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        VeskTest::writeFile(base / "veskpulse-live.json", c.text);
        EXPECT_FALSE(bus.readPulseStatus(now(), 18)) << c.what;
    }
    // A huge or non-regular file is not read at all.
    VeskTest::writeFile(base / "veskpulse-live.json", std::string(VeskSuiteJSON::kMaxFileBytes + 1, ' '));
    EXPECT_FALSE(bus.readPulseStatus(now(), 18));
    fs::remove(base / "veskpulse-live.json");
    // /dev/zero never reaches end of file, so only a check made before reading keeps this call
    // from running on.
    fs::create_symlink("/dev/zero", base / "veskpulse-live.json");
    EXPECT_FALSE(bus.readPulseStatus(now(), 18));
}

// The child publishes a pulse record and then leaves .published, so the file is complete before
// the read. Once the child is stopped, the same file reads as absent because its sender is gone.
TEST(SuiteTelemetryBus, RecordFromAnotherProcessCountsWhileItsSenderLives) {
    const fs::path base = VeskTest::makeTempDirectory();
    VeskSuiteTelemetryBus reader(base);
    pid_t child = SuiteChild::spawn("publish-pulse", {{"DIR", base.string()}});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(waitForFile(base / ".published"));
    auto status = reader.readPulseStatus(now(), 18);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->senderPID, child);
    EXPECT_DOUBLE_EQ(status->cpuTotalPercent, 37.5);
    EXPECT_EQ(status->headlineTempCelsius(), 58.25);

    SuiteChild::stop(child);
    EXPECT_FALSE(reader.readPulseStatus(now(), 18)) << "the sender has gone";
    EXPECT_TRUE(fs::exists(base / "veskpulse-live.json"));
}

TEST(SuiteTelemetryBus, StaleRecordFromAnotherProcessIsIgnored) {
    const fs::path base = VeskTest::makeTempDirectory();
    // AGE_SECONDS 60 makes the child date its record a minute back. An 18 s limit refuses it and a
    // 90 s limit accepts it.
    pid_t child = SuiteChild::spawn("publish-pulse", {{"DIR", base.string()}, {"AGE_SECONDS", "60"}});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(waitForFile(base / ".published"));
    VeskSuiteTelemetryBus reader(base);
    EXPECT_FALSE(reader.readPulseStatus(now(), 18));
    EXPECT_TRUE(reader.readPulseStatus(now(), 90)) << "the same record passes a looser age limit";
    SuiteChild::stop(child);
}

// A sender that cannot be signalled for lack of permission counts as alive. As root, the test
// drops to an unprivileged user in a child and reads the answer from its exit code.
TEST(SuiteTelemetryBus, SenderOfAnotherUserCountsAsAlive) {
    if (::geteuid() != 0) {
        // Unprivileged: the init process belongs to another user.
        EXPECT_TRUE(VeskSuiteTelemetryBus::isPIDAlive(1));
        return;
    }
    const pid_t dead = SuiteChild::deadPID();
    pid_t child = SuiteChild::spawn("probe-as-nobody",
                                    {{"PARENT", std::to_string(::getpid())}, {"DEAD", std::to_string(dead)}});
    ASSERT_GT(child, 0);
    // Exit code 100 means the drop failed. Otherwise bit 1 reports the parent alive, bit 2 the
    // reaped pid alive, and bit 4 the parent's record fresh.
    const int code = SuiteChild::wait(child);
    ASSERT_NE(code, 100) << "could not drop to an unprivileged user";
    EXPECT_TRUE(code & 1) << "a root-owned process probed by nobody (EPERM) is alive";
    EXPECT_FALSE(code & 2) << "a reaped process is not alive";
    EXPECT_TRUE(code & 4) << "its current record is fresh";
}

// The bad record is dated 5 s later, so the unchanged file shows the write was refused rather than
// skipped as older. No file name containing .tmp may be left behind.
TEST(SuiteTelemetryBus, NonFiniteRecordWritesNothingAndKeepsThePreviousFile) {
    const fs::path base = VeskTest::makeTempDirectory();
    VeskSuiteTelemetryBus bus(base);
    bus.publishRAMStatus(ramStatus(now(), self()), false);
    const std::string before = VeskTest::readFile(base / "veskram-live.json");
    auto bad = ramStatus(now() + 5s, self());
    bad.usedPercent = std::numeric_limits<double>::quiet_NaN();
    bus.publishRAMStatus(bad, true);
    EXPECT_EQ(VeskTest::readFile(base / "veskram-live.json"), before);
    for (const auto& e : fs::directory_iterator(base))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "no temporary file left";
}

// veskCam has no status file of its own, so clearing it leaves a hand-made veskcam-live.json.
// Clearing RAM removes only its file, and a second clear is harmless.
TEST(SuiteTelemetryBus, ClearRemovesOnlyThatSiblingsFile) {
    const fs::path base = VeskTest::makeTempDirectory();
    VeskSuiteTelemetryBus bus(base);
    bus.publishRAMStatus(ramStatus(now(), self()), false);
    VeskPulseLiveStatus pulse;
    pulse.timestamp = now();
    pulse.senderPID = self();
    bus.publishPulseStatus(pulse);
    VeskTest::writeFile(base / "veskcam-live.json", "{}");

    bus.clearStatus(VeskSuiteApp::veskCam);
    EXPECT_TRUE(fs::exists(base / "veskcam-live.json")) << "the camera app has no status file of its own";
    bus.clearStatus(VeskSuiteApp::veskRAM);
    EXPECT_FALSE(fs::exists(base / "veskram-live.json"));
    EXPECT_TRUE(fs::exists(base / "veskpulse-live.json"));
    bus.clearStatus(VeskSuiteApp::veskRAM);   // already gone: no effect, no failure
}

// Order is priority descending, then newer first: Pulse (9), Music (5, 1 s old), RAM (5, 3 s old),
// Focus (1). Kill is 60 s old and Task's sender is dead, so both are dropped.
TEST(SuiteTelemetryBus, TilesComeBackFreshAndInDisplayOrder) {
    const fs::path base = VeskTest::makeTempDirectory();
    VeskSuiteTelemetryBus bus(base);
    EXPECT_TRUE(bus.readLiveTiles(now(), 18).empty()) << "no LiveTiles folder yet";

    const VeskDate t0 = std::chrono::floor<std::chrono::seconds>(now());
    bus.publishLiveTile(tile(VeskSuiteApp::veskRAM, t0 - 3s, 5), false);
    bus.publishLiveTile(tile(VeskSuiteApp::veskMusic, t0 - 1s, 5), false);
    bus.publishLiveTile(tile(VeskSuiteApp::veskPulse, t0 - 5s, 9), false);
    bus.publishLiveTile(tile(VeskSuiteApp::veskKill, t0 - 60s, 20), false);                   // stale
    bus.publishLiveTile(tile(VeskSuiteApp::veskTask, t0, 30, SuiteChild::deadPID()), false);  // dead sender
    EXPECT_TRUE(fs::exists(base / "LiveTiles" / "veskram.json"));
    // Other files in the folder: upper-case extension counts, others and junk are skipped.
    VeskTest::writeFile(base / "LiveTiles" / "notes.txt", "hello");
    VeskTest::writeFile(base / "LiveTiles" / "broken.json", "{\"app\":\"VeskRAM\"}");
    auto focus = tile(VeskSuiteApp::veskFocus, t0, 1);
    VeskTest::writeFile(base / "LiveTiles" / "OTHER.JSON", VeskSuiteJSON::dump(focus.toJSON()));

    auto tiles = bus.readLiveTiles(t0, 18);
    std::vector<std::string> order;
    for (const auto& t : tiles) order.push_back(t.id());
    EXPECT_EQ(order, (std::vector<std::string>{"VeskPulse", "VeskMusic", "VeskRAM", "VeskFocus"}));

    // Clearing removes that app's tile file, so the next read starts with Music.
    bus.clearLiveTile(VeskSuiteApp::veskPulse);
    EXPECT_FALSE(fs::exists(base / "LiveTiles" / "veskpulse.json"));
    EXPECT_EQ(bus.readLiveTiles(t0, 18).front().id(), "VeskMusic");
}

// stable_sort keeps RAM before Task because they tie on both priority and date. Pulse comes first
// on priority 10 even though it is a second older.
TEST(SuiteTelemetryBus, TilesEqualInBothKeysKeepListingOrder) {
    const VeskDate t = std::chrono::floor<std::chrono::seconds>(now());
    std::vector<VeskLiveActivityTile> tiles{tile(VeskSuiteApp::veskRAM, t, 5), tile(VeskSuiteApp::veskTask, t, 5),
                                            tile(VeskSuiteApp::veskPulse, t - 1s, 10)};
    std::stable_sort(tiles.begin(), tiles.end(), VeskLiveActivityTile::displaysBefore);
    EXPECT_EQ(tiles[0].id(), "VeskPulse");
    EXPECT_EQ(tiles[1].id(), "VeskRAM");
    EXPECT_EQ(tiles[2].id(), "VeskTask");
}

// A target is hit when the dragged rect's centre lies inside it, or when enough area overlaps;
// mini wins when both qualify. The minimum edge counts as inside and the maximum edge does not.
// {78,0,100,100} over mini shares 22 of 100 columns (22 %) and hits, while {79,...} shares 21 and
// misses.
TEST(SuiteTelemetryBus, DockDropTarget) {
    using R = VeskSuiteRect;
    const R mini{0, 0, 100, 100}, studio{200, 0, 100, 100};
    struct Case {
        const char* what;
        R dragged;
        std::optional<R> mini, studio;
        std::optional<std::string> want;
    } cases[] = {
        {"centre inside mini", {20, 20, 40, 40}, mini, studio, "mini"},
        {"centre inside studio", {220, 20, 40, 40}, mini, studio, "studio"},
        {"both qualify: mini wins", {50, 0, 200, 100}, R{0, 0, 300, 100}, R{0, 0, 300, 100}, "mini"},
        {"width 1 never hits", {10, 10, 1, 50}, mini, studio, std::nullopt},
        {"degenerate target skipped", {20, 20, 40, 40}, R{0, 0, 1, 100}, studio, std::nullopt},
        {"exactly 22 % overlap hits", {78, 0, 100, 100}, mini, std::nullopt, "mini"},
        {"21 % overlap misses", {79, 0, 100, 100}, mini, std::nullopt, std::nullopt},
        {"centre on the minimum corner is inside", {-100, -100, 200, 200}, R{0, 0, 10, 10}, std::nullopt, "mini"},
        {"centre on the maximum corner is outside", {-90, -90, 200, 200}, R{0, 0, 10, 10}, std::nullopt, std::nullopt},
        {"centre just inside the maximum corner", {-91, -91, 200, 200}, R{0, 0, 10, 10}, std::nullopt, "mini"},
        {"no targets", {20, 20, 40, 40}, std::nullopt, std::nullopt, std::nullopt},
        {"far away", {1000, 1000, 40, 40}, mini, studio, std::nullopt},
    };
    // When one target is std::nullopt, only the other can be returned.
    for (const auto& c : cases)
        EXPECT_EQ(VeskSuiteTelemetryBus::detectDockDropTarget(c.dragged, c.mini, c.studio), c.want) << c.what;
}
