/*
 * Tests StudioPersistenceStore end to end: its default location, save and load round trips, the
 * on-disk JSON format, and failures on unreadable files, bad values and blocked folders. The
 * helpers build a default project holding one scene with one image layer and a chosen deck port,
 * and list the files named "veskstudio-project.json.unreadable-*". Throughout, a file the store
 * cannot parse is renamed aside before any save writes. When that rename is impossible, saves fail
 * instead of overwriting the file.
 */
#include "HostileFiles.h"
#include "StudioPersistenceStore.h"
#include "VeskAtomicFile.h"
#include "VeskPaths.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <regex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Positional constructor; only the id and the media path vary between calls.
StudioSourceLayer imageLayer(const std::string& id, const std::string& path) {
    return StudioSourceLayer(id, "Logo", StudioSourceKind::imageOverlay, NormalizedLayerRect::topRightFacecam, true,
                             false, 1, 0, 0, 0xA98BFF, false, LayerFitMode::aspectFit, std::nullopt, std::nullopt,
                             std::nullopt, CameraMaskShape::roundedRect, true, ChromaKeyConfig::greenScreen, "", "",
                             0xA98BFF, StudioBackdropTheme::deepViolet, path, 300);
}

// Different ports (9001, 9002, 9100, 9200) let a test tell which save a loaded file came from.
StudioPersistedProject project(std::int64_t port = 9001) {
    auto p = StudioPersistedProject::defaults();
    p.scenes = {StudioScene("71000000-0000-4000-8000-000000000001", "Lesson", "timer", StudioPersonaMode::educator,
                            {imageLayer("6F1C2D3E-4A5B-4C6D-8E7F-000000000001", "/home/ada/Pictures/logo.png")})};
    p.deckServerPort = port;
    return p;
}

// rfind at position 0 keeps only names that start with the aside prefix.
std::vector<fs::path> asideFiles(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("veskstudio-project.json.unreadable-", 0) == 0) out.push_back(e.path());
    return out;
}

// Needs XDG_DATA_HOME from the test environment: the file sits two levels below it, and the
// constructor has already created its folder.
TEST(StudioPersistenceStore, DefaultLocationIsTheUsersDataFolder) {
    StudioPersistenceStore store;
    EXPECT_EQ(store.fileURL(), VeskPaths::applicationSupportDirectory() / "VeskStudio" / "veskstudio-project.json");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    EXPECT_EQ(store.fileURL().parent_path().parent_path(), fs::path(dataHome));
    EXPECT_TRUE(fs::is_directory(store.fileURL().parent_path()));
}

// The constructor creates the nested folders; before any save the store reports missing, with no
// project and no error file.
TEST(StudioPersistenceStore, MissingThenSavedThenLoaded) {
    auto dir = VeskTest::makeTempDirectory("store") / "nested" / "VeskStudio";
    StudioPersistenceStore store(dir);
    EXPECT_TRUE(fs::is_directory(dir));

    auto first = store.loadProject();
    EXPECT_EQ(first.status, StudioPersistenceStore::LoadStatus::missing);
    EXPECT_FALSE(first.project);
    EXPECT_FALSE(store.load());

    auto p = project();
    ASSERT_TRUE(store.save(p));
    // The file ends up owner read/write only and the folder owner-only.
    EXPECT_EQ(fs::status(store.fileURL()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
    auto loaded = store.loadProject();
    ASSERT_EQ(loaded.status, StudioPersistenceStore::LoadStatus::loaded);
    EXPECT_EQ(*loaded.project, p);
    EXPECT_TRUE(loaded.error.empty());
    EXPECT_TRUE(asideFiles(dir).empty());

    // A second store on the same folder reads what the first one wrote.
    EXPECT_EQ(StudioPersistenceStore(dir).load(), p);
}

// On disk the JSON is indented, with keys sorted at every level, every slash written as \/ and no
// null values.
TEST(StudioPersistenceStore, FileIsPrettySortedWithEscapedSlashes) {
    auto dir = VeskTest::makeTempDirectory("store");
    StudioPersistenceStore store(dir);
    auto p = project();
    ASSERT_TRUE(store.save(p));
    auto text = VeskTest::readFile(store.fileURL());
    EXPECT_EQ(text.rfind("{\n  \"audio\": {", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.find(R"("mediaFilePath": "\/home\/ada\/Pictures\/logo.png")"), std::string::npos);
    // Any slash not preceded by a backslash would match.
    EXPECT_FALSE(std::regex_search(text, std::regex(R"([^\\]/)")));   // every slash escaped
    EXPECT_EQ(text.find("null"), std::string::npos);
    // Four spaces of indent, one level deeper, with "autoDuckingEnabled" as the first key inside
    // "audio".
    EXPECT_NE(text.find("\n    \"autoDuckingEnabled\": true"), std::string::npos);   // nested keys sorted too

    p.activeSceneID = "71000000-0000-4000-8000-000000000001";
    ASSERT_TRUE(store.save(p));
    text = VeskTest::readFile(store.fileURL());
    // An unset activeSceneID is left out; once set, it sorts before "audio" and becomes the first
    // key.
    EXPECT_EQ(text.rfind("{\n  \"activeSceneID\": \"71000000-0000-4000-8000-000000000001\"", 0), 0u);

    // Unescaped slashes, as another writer might produce, read the same.
    std::string plain = std::regex_replace(text, std::regex(R"(\\/)"), "/");
    // decode accepts plain slashes as well.
    EXPECT_EQ(StudioPersistenceStore::decode(plain), p);
}

// Each damaged file must come back as unreadable with an error, be renamed next to the store with
// its bytes intact, and then let the next save write a fresh file.
TEST(StudioPersistenceStore, UnreadableFileIsKeptAsideAndReported) {
    struct Case {
        const char* why;
        std::string content;
    };
    auto validText = StudioPersistenceStore::encode(project());
    std::string layerWithoutOpacity = validText;
    // Replaces the quoted key "opacity" (9 characters, quotes included), so a required field is
    // missing while the JSON stays valid.
    layerWithoutOpacity.replace(layerWithoutOpacity.find("\"opacity\""), 9, "\"opacityX\"");
    const Case cases[] = {
        {"not JSON", "this is not json {"},
        {"empty file", ""},
        {"cut short", validText.substr(0, validText.size() / 2)},
        {"not an object", "[1,2,3]"},
        {"unknown persona", R"({"personaMode":"teacher"})"},
        {"layer without opacity", layerWithoutOpacity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto dir = VeskTest::makeTempDirectory("damaged");
        StudioPersistenceStore store(dir);
        VeskTest::writeFile(store.fileURL(), c.content);

        auto result = store.loadProject();
        EXPECT_EQ(result.status, StudioPersistenceStore::LoadStatus::unreadable);
        EXPECT_FALSE(result.project);
        EXPECT_FALSE(result.error.empty());
        ASSERT_TRUE(result.movedAsidePath);
        // The aside name adds eight digits, a dash, six digits and an optional numeric suffix.
        EXPECT_TRUE(std::regex_match(result.movedAsidePath->filename().string(),
                                     std::regex(R"(veskstudio-project\.json\.unreadable-\d{8}-\d{6}(-\d+)?)")))
            << *result.movedAsidePath;
        EXPECT_EQ(result.movedAsidePath->parent_path(), dir);
        EXPECT_EQ(VeskTest::readFile(*result.movedAsidePath), c.content);
        // After the rename no file remains at the store's own path.
        EXPECT_FALSE(fs::exists(store.fileURL()));

        // The next save writes a fresh file and leaves the user's old one alone.
        ASSERT_TRUE(store.save(project(9002)));
        EXPECT_EQ(store.load()->deckServerPort, 9002);
        EXPECT_EQ(VeskTest::readFile(*result.movedAsidePath), c.content);
        // One aside file only: this save found no damaged file, so it moved nothing.
        EXPECT_EQ(asideFiles(dir).size(), 1u);
    }
}

// A save on a new store with no prior load still checks the existing file and moves it aside when
// it cannot parse.
TEST(StudioPersistenceStore, SaveWithoutLoadStillKeepsAnUnreadableFile) {
    auto dir = VeskTest::makeTempDirectory("noload");
    VeskTest::writeFile(dir / "veskstudio-project.json", "{\"scenes\": [ {\"id\": 1");
    StudioPersistenceStore store(dir);
    ASSERT_TRUE(store.save(project()));
    auto aside = asideFiles(dir);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(VeskTest::readFile(aside[0]), "{\"scenes\": [ {\"id\": 1");
    EXPECT_EQ(store.load(), project());
}

// A readable file is replaced in place, and no aside copy is made.
TEST(StudioPersistenceStore, SaveWithoutLoadReplacesAGoodFile) {
    auto dir = VeskTest::makeTempDirectory("good");
    StudioPersistenceStore(dir).save(project(9100));
    StudioPersistenceStore store(dir);
    ASSERT_TRUE(store.save(project(9200)));
    EXPECT_TRUE(asideFiles(dir).empty());
    EXPECT_EQ(store.load()->deckServerPort, 9200);
}

// A NaN, an infinite value or an id that is not a UUID makes the save fail with an error and
// leaves the earlier file unchanged.
TEST(StudioPersistenceStore, FailedSavesAreReportedAndKeepThePreviousFile) {
    auto dir = VeskTest::makeTempDirectory("fail");
    StudioPersistenceStore store(dir);
    ASSERT_TRUE(store.save(project(9100)));
    const auto before = VeskTest::readFile(store.fileURL());

    auto nan = project();
    nan.transitionDurationSeconds = std::numeric_limits<double>::quiet_NaN();
    auto inf = project();
    inf.scenes[0].layers[0].opacity = std::numeric_limits<double>::infinity();
    auto badID = project();
    badID.previewSceneID = "preview";
    const std::pair<const char*, StudioPersistedProject> cases[] = {
        {"NaN duration", nan}, {"infinite opacity", inf}, {"id that is no UUID", badID}};
    for (const auto& [why, p] : cases) {
        SCOPED_TRACE(why);
        auto result = store.save(p);
        EXPECT_FALSE(result);
        EXPECT_FALSE(result.error.empty());
        EXPECT_EQ(VeskTest::readFile(store.fileURL()), before);
    }
}

// Creating the folders fails, yet a load reports missing rather than unreadable; only the save
// fails, with an error that mentions the folder.
TEST(StudioPersistenceStore, UnwritableFolderMakesSaveFail) {
    // A regular file where the folder should be: nothing can be created there.
    auto root = VeskTest::makeTempDirectory("blocked");
    VeskTest::writeFile(root / "VeskStudio", "a file, not a folder");
    StudioPersistenceStore store(root / "VeskStudio" / "inner");
    EXPECT_EQ(store.loadProject().status, StudioPersistenceStore::LoadStatus::missing);
    auto result = store.save(project());
    EXPECT_FALSE(result);
    EXPECT_NE(result.error.find("folder"), std::string::npos) << result.error;
    EXPECT_EQ(VeskTest::readFile(root / "VeskStudio"), "a file, not a folder");
}

TEST(StudioPersistenceStore, ReadOnlyFolderMakesSaveFailAndProtectsAnUnreadableFile) {
    // Root ignores folder permissions, so the rename would succeed and the checks would not hold.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
    auto dir = VeskTest::makeTempDirectory("readonly");
    StudioPersistenceStore store(dir);
    VeskTest::writeFile(store.fileURL(), "garbage");
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);

    auto loaded = store.loadProject();
    EXPECT_EQ(loaded.status, StudioPersistenceStore::LoadStatus::unreadable);
    // The load still reports unreadable, but without a movedAsidePath.
    EXPECT_FALSE(loaded.movedAsidePath);   // cannot rename in a read-only folder
    // The save refuses rather than overwrite a file it could not move.
    EXPECT_FALSE(store.save(project()));
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(VeskTest::readFile(store.fileURL()), "garbage");

    // Once the folder is writable again, the next save moves it aside first.
    ASSERT_TRUE(store.save(project()));
    EXPECT_EQ(asideFiles(dir).size(), 1u);
}

TEST(StudioPersistenceStore, UnreadableFileThatCannotBeMovedAsideIsNeverOverwritten) {
    // Runs for root as well: no permission stops root, a name too long does.
    const fs::path dir = VeskTest::HostileFiles::folderTooDeepToMoveAside(StudioPersistenceStore::fileName);
    StudioPersistenceStore store(dir);
    VeskTest::writeFile(store.fileURL(), "garbage");

    auto loaded = store.loadProject();
    EXPECT_EQ(loaded.status, StudioPersistenceStore::LoadStatus::unreadable);
    EXPECT_FALSE(loaded.movedAsidePath);
    EXPECT_NE(loaded.error.find("not overwritten"), std::string::npos) << loaded.error;
    // The refusal repeats on each attempt, with the file unchanged every time.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto saved = store.save(project());
        EXPECT_FALSE(saved);
        EXPECT_NE(saved.error.find("could not be moved aside"), std::string::npos) << saved.error;
        EXPECT_EQ(VeskTest::readFile(store.fileURL()), "garbage");
    }
    // The folder takes writes of a name as long: only the protection stopped the save.
    EXPECT_TRUE(VeskAtomicFile::write(dir / std::string(std::strlen(StudioPersistenceStore::fileName), 'o'), "{}"));
    // Once the file is gone, saving works again.
    fs::remove(store.fileURL());
    // With no file to protect, the save goes through and the project loads back.
    EXPECT_TRUE(store.save(project()));
    EXPECT_EQ(store.load(), project());
}

// The constructor creates the folder; after it is removed, a load reports missing and a save
// recreates it.
TEST(StudioPersistenceStore, RemovedFolderIsRecreatedOnSave) {
    auto dir = VeskTest::makeTempDirectory("removed") / "VeskStudio";
    StudioPersistenceStore store(dir);
    ASSERT_TRUE(fs::is_directory(dir));
    fs::remove_all(dir);
    EXPECT_EQ(store.loadProject().status, StudioPersistenceStore::LoadStatus::missing);
    ASSERT_TRUE(store.save(project()));
    EXPECT_EQ(store.load(), project());
}

// Three good saves and one failed save must leave only the project file, with no temporary files
// from the writes.
TEST(StudioPersistenceStore, SaveLeavesNoTemporaryFilesBehind) {
    auto dir = VeskTest::makeTempDirectory("tmpfiles");
    StudioPersistenceStore store(dir);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.save(project(9000 + i)));
    auto bad = project();
    bad.transitionDurationSeconds = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(store.save(bad));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"veskstudio-project.json"});
}

} // namespace
