/*
 * Exercises the JSON store for scripts, teleprompter settings, camera adjustments and overlay mode
 * against real temporary folders. Each test builds a CamScriptStore on its own folder, writes or
 * damages veskcam-store.json through the test helpers, and checks what loadReportingStatus, load,
 * save and update report and leave on disk. Loading must leave the file untouched. Saving must
 * write sorted, indented output, move an unreadable file aside before replacing it, and refuse to
 * write when that move fails. The last test runs several store objects at once on one folder and
 * checks that no update is lost.
 */
#include "CamScriptStore.h"
#include "HostileFiles.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// One complete, valid script element that the loading cases splice into a scripts array.
const char* kScriptA =
    R"({"id":"0F0F0F0F-1111-4111-8111-000000000001","title":"Intro","body":"Hello","updatedAt":"2025-03-01T09:30:00Z"})";

// Collects the files that save moved aside, those whose names start with the store file name plus
// the unreadable- suffix; rfind from position 0 only matches at the start, so it acts as a prefix
// test.
std::vector<fs::path> asideFiles(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("veskcam-store.json.unreadable-", 0) == 0) out.push_back(e.path());
    return out;
}

// One row of the load table: the text to write (or none for no file at all), the status expected,
// and extra checks on the payload that comes back.
struct LoadCase {
    const char* name;
    std::optional<std::string> content;   // none: no file
    CamScriptStore::LoadStatus status;
    std::function<void(const CamPersistedPayload&)> check;
};

// Each case runs on a fresh folder. Missing keys and nulls fall back to defaults, while a wrong
// value, a wrong type or text that is not a JSON object makes the whole file unreadable and yields
// the default payload. The cases with a warmStudio camera beside the bad value show that nothing
// readable is kept from a bad file.
TEST(CamScriptStore, LoadTellsMissingLoadedAndUnreadableApart) {
    const CamPersistedPayload defaults;
    auto isDefault = [&](const CamPersistedPayload& p) { EXPECT_EQ(p, defaults); };
    using S = CamScriptStore::LoadStatus;
    const LoadCase cases[] = {
        {"no file", std::nullopt, S::missing, isDefault},
        {"empty object", "{}", S::loaded, isDefault},
        {"nulls keep defaults", R"({"scripts":null,"camera":null,"overlayMode":null})", S::loaded, isDefault},
        {"empty script list stays empty", R"({"scripts":[]})", S::loaded,
         [](const CamPersistedPayload& p) {
             EXPECT_TRUE(p.scripts.empty());
             EXPECT_EQ(p.camera, CameraAdjustments{});
         }},
        {"partial camera", R"({"camera":{"lookPreset":"warmStudio"},"overlayMode":"arrowTool"})", S::loaded,
         [](const CamPersistedPayload& p) {
             CameraAdjustments warm;
             warm.lookPreset = CameraLookPreset::warmStudio;
             EXPECT_EQ(p.camera, warm);
             EXPECT_EQ(p.overlayMode, PresentationOverlayMode::arrowTool);
             // With no scripts key the payload keeps its two default scripts, whereas an explicit
             // empty list stays empty.
             EXPECT_EQ(p.scripts.size(), 2u);
             EXPECT_EQ(p.teleprompter, TeleprompterSettings{});
         }},
        {"scripts from the file", std::string(R"({"scripts":[)") + kScriptA + "]}", S::loaded,
         [](const CamPersistedPayload& p) {
             ASSERT_EQ(p.scripts.size(), 1u);
             EXPECT_EQ(p.scripts[0].title, "Intro");
         }},
        {"a script without a date", R"({"camera":{"lookPreset":"warmStudio"},"scripts":[{"id":"0F0F0F0F-1111-4111-8111-000000000001","title":"t","body":"b"}]})",
         S::unreadable, isDefault},
        {"unknown overlay mode", R"({"camera":{"lookPreset":"warmStudio"},"overlayMode":"laser"})", S::unreadable, isDefault},
        {"teleprompter of the wrong type", R"({"teleprompter":[]})", S::unreadable, isDefault},
        {"not JSON", "veskcam", S::unreadable, isDefault},
        {"empty file", "", S::unreadable, isDefault},
        {"top level an array", "[]", S::unreadable, isDefault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = VeskTest::makeTempDirectory("store");
        CamScriptStore store(dir);
        std::string before;
        if (c.content) {
            before = *c.content;
            VeskTest::writeFile(store.fileURL(), before);
        }
        auto result = store.loadReportingStatus();
        EXPECT_EQ(result.status, c.status);
        // The error text is filled for unreadable loads and only for them.
        EXPECT_EQ(result.error.empty(), c.status != S::unreadable);
        c.check(result.payload);
        // load must give the same payload as loadReportingStatus, only without the status.
        EXPECT_EQ(store.load(), result.payload);
        // Loading never touches the file.
        if (c.content) EXPECT_EQ(VeskTest::readFile(store.fileURL()), before);
        else EXPECT_FALSE(fs::exists(store.fileURL()));
    }
}

// Every date here falls on a whole second, so a save and reload compares equal. The strings hold a
// blank line, a slash, quotes and non-ASCII text so that escaping is exercised.
CamPersistedPayload wholeSecondPayload() {
    CamPersistedPayload p;
    p.scripts = {
        TeleprompterScript{"0F0F0F0F-1111-4111-8111-000000000001", "Intro", "Line one\n\nLine / two \"quoted\"",
                           *VeskISO8601::parse("2025-03-01T09:30:00Z")},
        TeleprompterScript{"0F0F0F0F-1111-4111-8111-000000000002", "Kapanış", "Görüşürüz 👋",
                           *VeskISO8601::parse("2026-01-02T03:04:05Z")},
    };
    p.teleprompter.wordsPerMinute = 150;
    p.teleprompter.remoteControlPort = 8800;
    p.camera.lookPreset = CameraLookPreset::crispDaylight;
    p.camera.exposureEV = 0.35;
    p.overlayMode = PresentationOverlayMode::cursorSpotlight;
    return p;
}

// Checks the file's layout by the offsets of keys: top-level keys appear in alphabetical order,
// nesting is indented by two spaces, and dates and integers are written as plain values.
TEST(CamScriptStore, SaveWritesSortedPrettyJSONThatLoadsBack) {
    auto dir = VeskTest::makeTempDirectory("store");
    CamScriptStore store(dir);
    auto p = wholeSecondPayload();
    ASSERT_TRUE(store.save(p).ok);
    auto loaded = store.loadReportingStatus();
    EXPECT_EQ(loaded.status, CamScriptStore::LoadStatus::loaded);
    EXPECT_EQ(loaded.payload, p);

    std::string text = VeskTest::readFile(store.fileURL());
    size_t camera = text.find("\"camera\""), overlay = text.find("\"overlayMode\""),
           scripts = text.find("\"scripts\""), teleprompter = text.find("\"teleprompter\"");
    EXPECT_LT(camera, overlay);
    EXPECT_LT(overlay, scripts);
    EXPECT_LT(scripts, teleprompter);
    // autoFaceFraming before contrast shows that the keys inside camera are sorted too; body
    // before updatedAt shows the same for scripts.
    EXPECT_LT(text.find("\"autoFaceFraming\""), text.find("\"contrast\""));
    EXPECT_LT(text.find("\"body\""), text.find("\"updatedAt\""));
    EXPECT_NE(text.find("\"updatedAt\": \"2025-03-01T09:30:00Z\""), std::string::npos);
    EXPECT_NE(text.find("\n  \"camera\": {\n"), std::string::npos);
    EXPECT_NE(text.find("\"remoteControlPort\": 8800"), std::string::npos);
}

TEST(CamScriptStore, FractionalSecondsAreDroppedOnDisk) {
    auto dir = VeskTest::makeTempDirectory("store");
    CamScriptStore store(dir);
    CamPersistedPayload p;   // the sample scripts, dated now
    // A date carrying 750 milliseconds is written as whole seconds, so the loaded script differs
    // from the saved one while keeping its id.
    p.scripts[0].updatedAt = *VeskISO8601::parse("2025-03-01T09:30:00.750Z");
    ASSERT_TRUE(store.save(p).ok);
    auto back = store.load();
    EXPECT_EQ(VeskISO8601::format(back.scripts[0].updatedAt), "2025-03-01T09:30:00Z");
    EXPECT_NE(back.scripts[0], p.scripts[0]);
    EXPECT_EQ(back.scripts[0].id, p.scripts[0].id);
}

TEST(CamScriptStore, UnreadableFileIsMovedAsideBeforeASave) {
    auto dir = VeskTest::makeTempDirectory("store");
    CamScriptStore store(dir);
    // Cut off mid-object and with an id that is not a UUID, so load reports unreadable; save must
    // keep this text byte for byte under a new name before writing.
    const std::string damaged = R"({"scripts":[{"id":"not-a-uuid","title":"My only copy","body":"...")";
    VeskTest::writeFile(store.fileURL(), damaged);
    ASSERT_EQ(store.loadReportingStatus().status, CamScriptStore::LoadStatus::unreadable);

    auto result = store.save(wholeSecondPayload());
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_TRUE(result.movedAsidePath.has_value());
    EXPECT_EQ(VeskTest::readFile(*result.movedAsidePath), damaged);
    auto aside = asideFiles(dir);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0], *result.movedAsidePath);
    // "<name>.unreadable-yyyyMMdd-HHmmss"
    std::string suffix = aside[0].filename().string().substr(std::string("veskcam-store.json.unreadable-").size());
    EXPECT_EQ(suffix.size(), 15u);
    EXPECT_EQ(suffix[8], '-');
    EXPECT_EQ(store.load(), wholeSecondPayload());

    // A readable file is simply replaced.
    auto again = store.save(CamPersistedPayload{});
    EXPECT_TRUE(again.ok);
    EXPECT_FALSE(again.movedAsidePath.has_value());
    EXPECT_EQ(asideFiles(dir).size(), 1u);
}

TEST(CamScriptStore, FailedSavesReportAndKeepTheOldFile) {
    auto dir = VeskTest::makeTempDirectory("store");
    CamScriptStore store(dir);
    auto good = wholeSecondPayload();
    ASSERT_TRUE(store.save(good).ok);
    const std::string before = VeskTest::readFile(store.fileURL());

    auto bad = good;
    // A NaN zoom cannot be encoded, so the save fails with an error naming the field and the file
    // from the good save stays as it was.
    bad.camera.digitalZoom = std::nan("");
    auto result = store.save(bad);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("digitalZoom"), std::string::npos) << result.error;
    EXPECT_EQ(VeskTest::readFile(store.fileURL()), before);

    // A folder that cannot exist: its path is taken by a file.
    auto blocker = VeskTest::makeTempDirectory("store") / "VeskCam";
    VeskTest::writeFile(blocker, "not a folder");
    CamScriptStore blocked(blocker);
    auto failed = blocked.save(good);
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.error.empty());
    EXPECT_EQ(blocked.loadReportingStatus().status, CamScriptStore::LoadStatus::missing);
}

TEST(CamScriptStore, UnreadableFileThatCannotBeMovedAsideIsNeverOverwritten) {
    // Runs for root as well: no permission stops root, a name too long does.
    const fs::path dir = VeskTest::HostileFiles::folderTooDeepToMoveAside("veskcam-store.json");
    CamScriptStore store(dir);
    VeskTest::writeFile(store.fileURL(), "{\"scripts\": [");
    for (auto save : {std::function([&] { return store.save(wholeSecondPayload()); }),
                      std::function([&] { return store.update([](CamPersistedPayload&) {}); })}) {
        auto result = save();
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.movedAsidePath);
        EXPECT_NE(result.error.find("not overwriting"), std::string::npos) << result.error;
        EXPECT_EQ(VeskTest::readFile(store.fileURL()), "{\"scripts\": [");
    }
    // Once the unreadable file is gone, saving in the same folder succeeds, so the earlier
    // refusals came from that file alone.
    fs::remove(store.fileURL());
    EXPECT_TRUE(store.save(wholeSecondPayload()).ok);
    EXPECT_EQ(store.load(), wholeSecondPayload());
}

TEST(CamScriptStore, RemovedFolderIsRecreatedOnSave) {
    // Constructing the store creates the nested folder at once; after its parent is deleted, save
    // must create the whole chain again.
    auto dir = VeskTest::makeTempDirectory("store") / "nested" / "VeskCam";
    CamScriptStore store(dir);
    EXPECT_TRUE(fs::is_directory(dir));
    fs::remove_all(dir.parent_path());
    ASSERT_TRUE(store.save(wholeSecondPayload()).ok);
    EXPECT_EQ(store.load(), wholeSecondPayload());
}

TEST(CamScriptStore, DefaultFolderIsVeskCamUnderTheDataHome) {
    // The test environment must set XDG_DATA_HOME; the default constructor puts the store file in
    // a VeskCam folder under it and creates that folder.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    CamScriptStore store;
    EXPECT_EQ(store.fileURL(), fs::path(dataHome) / "VeskCam" / "veskcam-store.json");
    EXPECT_TRUE(fs::is_directory(fs::path(dataHome) / "VeskCam"));
}

TEST(CamScriptStore, ConcurrentUpdatesLoseNothing) {
    // Separate store objects stand for the two applications; the file lock is what
    // keeps their read-modify-write cycles apart.
    auto dir = VeskTest::makeTempDirectory("store");
    // Seeds the file with the default payload, whose two sample scripts account for the 2 in the
    // expected count.
    ASSERT_TRUE(CamScriptStore(dir).save(CamPersistedPayload{}).ok);
    constexpr int writers = 6, rounds = 8;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([dir, w] {
            CamScriptStore store(dir);
            for (int r = 0; r < rounds; ++r) {
                auto result = store.update([&](CamPersistedPayload& p) {
                    char id[40];
                    // w * 100 + r gives each writer and round a distinct number because rounds is
                    // below 100; it is zero-padded to twelve digits to fill the last group of the
                    // id.
                    std::snprintf(id, sizeof id, "0F0F0F0F-1111-4111-8111-%012d", w * 100 + r);
                    p.scripts.push_back({id, "w" + std::to_string(w), "r" + std::to_string(r),
                                         *VeskISO8601::parse("2025-03-01T09:30:00Z")});
                });
                ASSERT_TRUE(result.ok) << result.error;
            }
        });
    }
    for (auto& t : threads) t.join();
    auto loaded = CamScriptStore(dir).loadReportingStatus();
    ASSERT_EQ(loaded.status, CamScriptStore::LoadStatus::loaded);
    // Two seeded scripts plus writers * rounds appended ones, 2 + 48 = 50; a lost
    // read-modify-write cycle would show as fewer.
    EXPECT_EQ(loaded.payload.scripts.size(), 2u + writers * rounds);
}

} // namespace
