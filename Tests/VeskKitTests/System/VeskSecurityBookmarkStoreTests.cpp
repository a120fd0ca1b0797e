/*
 * Tests VeskSecurityBookmarkStore, which records files and folders under one key of a VeskDefaults
 * JSON file and resolves them back to paths. Each test gets a fresh temporary folder with its own
 * defaults file. stored() reads the raw dictionary, so tests can check what was written and not
 * only what resolving returns. The tests cover path normalising on save, exact-key removal, sorted
 * resolving that skips moved, deleted or replaced entries without deleting them, recovery from
 * damaged values, and errors on save.
 */
#include "VeskDefaults.h"
#include "VeskSecurityBookmarkStore.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

struct BookmarkTest : ::testing::Test {
    // dir is declared first so that defaults and store, initialised in declaration order, can use
    // it.
    fs::path dir = VeskTest::makeTempDirectory("bookmarks");
    VeskDefaults defaults{dir / "defaults.json"};
    VeskSecurityBookmarkStore store{"com.brennark.test.bookmarks", defaults};

    fs::path file(const std::string& name, const std::string& body = "x") {
        auto p = dir / name;
        fs::create_directories(p.parent_path());
        VeskTest::writeFile(p, body);
        return p;
    }
    // Yields null when the key was never written, which lets tests tell nothing stored from an
    // empty object.
    nlohmann::json stored() { return defaults.value("com.brennark.test.bookmarks").value_or(nullptr); }
};

} // namespace

TEST_F(BookmarkTest, DotDotAndPlainPathShareOneEntry) {
    auto a = file("media/a.mov");
    fs::create_directories(dir / "other");
    // The path through other/.. and . normalises to a's path, so both saves land in one entry
    // keyed by the plain path.
    store.saveBookmark(dir / "other" / ".." / "media" / "." / "a.mov");
    store.saveBookmark(a);
    auto all = stored();
    ASSERT_TRUE(all.is_object());
    EXPECT_EQ(all.size(), 1u);
    EXPECT_TRUE(all.contains(a.string()));
    EXPECT_EQ(store.resolveAllBookmarks(), std::vector<fs::path>{a});

    // Removal takes the key exactly as given.
    store.removeBookmark((dir / "other" / ".." / "media" / "a.mov").string());
    EXPECT_EQ(stored().size(), 1u);
    store.removeBookmark(a.string());
    EXPECT_EQ(stored(), nlohmann::json::object());
}

TEST_F(BookmarkTest, ResolvingSortsAndSkipsWhatIsNoLongerThere) {
    auto b = file("b.txt");
    auto a = file("a.txt");
    auto moved = file("moved.txt");
    auto replaced = file("replaced.txt", "original");
    auto deleted = file("deleted.txt");
    fs::create_directories(dir / "folder");
    for (const auto& p : {b, a, moved, replaced, deleted, dir / "folder"}) store.saveBookmark(p);

    fs::rename(moved, dir / "moved-elsewhere.txt");
    fs::remove(deleted);
    // Replaced by a different file under the same name (atomic save by some editor);
    // the first is kept open so its inode cannot be reused.
    fs::rename(replaced, dir / "replaced.old");
    // Same name but a different file, so the identity stored for replaced.txt no longer matches.
    file("replaced.txt", "impostor");

    // Only entries whose identity still matches resolve, and results come sorted by path rather
    // than in save order.
    EXPECT_EQ(store.resolveAllBookmarks(), (std::vector<fs::path>{a, b, dir / "folder"}));
    // What could not be resolved stays stored until removed.
    EXPECT_EQ(stored().size(), 6u);
    EXPECT_TRUE(stored().contains(deleted.string()));

    // A file that comes back at the same path with the same identity resolves again.
    fs::rename(dir / "moved-elsewhere.txt", moved);
    // Once back, moved sorts after the folder, so it is listed last.
    EXPECT_EQ(store.resolveAllBookmarks(), (std::vector<fs::path>{a, b, dir / "folder", moved}));
}

TEST_F(BookmarkTest, ADamagedDictionaryReadsAsEmpty) {
    auto a = file("a.txt");
    // Damaged forms: an entry that is a string, an entry missing fields, and a top-level array or
    // string instead of an object.
    const nlohmann::json damaged[] = {
        {{a.string(), "not a bookmark"}},
        {{a.string(), {{"path", a.string()}, {"device", 1}}}},
        nlohmann::json::array({1, 2}),
        "text",
    };
    for (const auto& value : damaged) {
        SCOPED_TRACE(value.dump());
        store.saveBookmark(a);
        auto good = stored();
        // For object cases the bad entry is added next to the good one under a fake key; the other
        // cases replace the whole value.
        good["/x/damaged"] = value.is_object() ? value.begin().value() : value;
        ASSERT_TRUE(defaults.set("com.brennark.test.bookmarks", value.is_object() ? good : value));
        // Any damage makes the whole dictionary read as empty, the good entry for a included.
        EXPECT_TRUE(store.resolveAllBookmarks().empty());
        auto b = file("b.txt");
        store.saveBookmark(b);
        // Saving after damage starts over with only b's entry.
        EXPECT_EQ(stored().size(), 1u);
        EXPECT_EQ(store.resolveAllBookmarks(), std::vector<fs::path>{b});
    }
}

TEST_F(BookmarkTest, FailuresStoreNothing) {
    // Saving a file that does not exist throws the filesystem error and writes nothing.
    EXPECT_THROW(store.saveBookmark(dir / "missing.txt"), fs::filesystem_error);
    EXPECT_EQ(stored(), nullptr);

    // Defaults that cannot be written: the failure is reported, not passed over.
    auto blocked = VeskTest::makeTempDirectory("blocked");
    // A plain file sits where the defaults file's parent folder should be, so writing it must
    // fail.
    VeskTest::writeFile(blocked / "Brennark", "a file where the folder should be");
    VeskDefaults unwritable(blocked / "Brennark" / "defaults.json");
    VeskSecurityBookmarkStore failing("k", unwritable);
    EXPECT_THROW(failing.saveBookmark(file("c.txt")), std::runtime_error);
}
