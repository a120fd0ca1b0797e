/*
 * Tests how the localization store loads language packs from disk and matches templates, from
 * folders through to resolved texts. Each test writes plain JSON or LZFSE-compressed packs into
 * the folders the store searches. It then checks the results through the text helper, which asks
 * the store with no key and an empty second text. The cases cover folder priority, caching until
 * reloadCatalogs, the choice between compressed and plain files, merging, custom override files
 * and the pack JSON format. They also cover compiled templates, which turn English texts with
 * placeholders into translated ones.
 */
#include "LocalizationTestSupport.h"
#include "VeskJSON.h"
#include "VeskLocalizationPack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace fs = std::filesystem;
using L = VeskLanguage;
using Store = VeskLocalizationStore;
using Template = VeskLocalizationStore::CompiledTemplate;

namespace {

// Fixture files are read from the shared test directory, not from the per-test resources folder,
// so copies are made before a store reads them.
fs::path lzfseFixture(const std::string& name) { return VeskTest::sharedDirectory() / "fixtures" / "lzfse" / name; }

// The folder is created first, so a pack can be written into a search folder that does not exist
// yet.
void put(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    VeskTest::writeFile(folder / name, bytes);
}

// A valid LZFSE stream holding `raw` in one stored block.
std::string storedLZFSE(const std::string& raw) {
    // The payload length follows the leading marker as four bytes, low byte first: for "{}" they
    // are 2, 0, 0, 0.
    std::string s = "bvx-";
    for (int i = 0; i < 4; ++i) s.push_back(char((raw.size() >> (8 * i)) & 0xff));
    return s + raw + "bvx$";
}

// Passes no key and an empty second text, so the result is the store's own answer: a translation,
// or the English text unchanged when nothing matches.
std::string text(Store& store, VeskLanguage language, const std::string& en) {
    return store.resolve(std::nullopt, en, "", language);
}

} // namespace

// The three fixed folders come from the store itself, so the tests follow wherever the store
// looks; bundle() sits under the private resources folder that the base fixture makes.
class LanguagePackTest : public LocalizationTest {
protected:
    fs::path shared() const { return Store::sharedSuiteLocalizationsDirectory(); }
    fs::path custom() const { return Store::customLanguagePacksDirectory(); }
    fs::path bundle() const { return resources / "Localizations"; }
};

// Registered folders come first and the last one registered ranks highest, followed by custom,
// bundle and shared.
TEST_F(LanguagePackTest, FoldersInPriorityOrder) {
    const fs::path first = VeskTest::makeTempDirectory("first"), second = VeskTest::makeTempDirectory("second");
    Store store;
    store.registerSearchDirectory(first);
    store.registerSearchDirectory(second);
    const std::vector<fs::path> expected = {second, first, custom(), bundle(), shared()};
    EXPECT_EQ(store.candidateDirectories(), expected);

    // Each key is present in one folder fewer than the one before it, so the answer for each key
    // names the highest-ranked folder that holds it: A only in shared, E in all five.
    put(shared(), "de.json", R"({"A": "shared", "B": "shared", "C": "shared", "D": "shared", "E": "shared"})");
    put(bundle(), "de.json", R"({"B": "bundle", "C": "bundle", "D": "bundle", "E": "bundle"})");
    put(custom(), "de.json", R"({"C": "custom", "D": "custom", "E": "custom"})");
    put(first, "de.json", R"({"D": "first", "E": "first"})");
    put(second, "de.json", R"({"E": "second"})");
    // The packs were written after the store was created, so a reload is needed before they are
    // read.
    store.reloadCatalogs();
    for (auto [en, expectedText] : {std::pair{"A", "shared"}, {"B", "bundle"}, {"C", "custom"}, {"D", "first"}, {"E", "second"}})
        EXPECT_EQ(text(store, L::de, en), expectedText) << en;

    // Registering a known folder keeps the order but still rereads the files.
    put(first, "de.json", R"({"D": "first again", "E": "first again"})");
    // Registering an already known folder does not move it, but it does drop cached catalogs: D
    // now comes from the rewritten file. E still comes from second, which outranks first.
    store.registerSearchDirectory(first);
    EXPECT_EQ(store.candidateDirectories(), expected);
    EXPECT_EQ(text(store, L::de, "D"), "first again");
    EXPECT_EQ(text(store, L::de, "E"), "second");
}

// A catalog is read on the first lookup of its language and then served from memory, so changes to
// the file stay unseen until reloadCatalogs.
TEST_F(LanguagePackTest, CatalogsStayCachedUntilReloaded) {
    put(shared(), "fr.json", R"({"Ready": "Prêt"})");
    Store store;
    EXPECT_EQ(text(store, L::fr, "Ready"), "Prêt");
    put(shared(), "fr.json", R"({"Ready": "Prêt !"})");
    EXPECT_EQ(text(store, L::fr, "Ready"), "Prêt");
    store.reloadCatalogs();
    EXPECT_EQ(text(store, L::fr, "Ready"), "Prêt !");

    // A language without packs is cached as empty, too.
    EXPECT_EQ(text(store, L::it, "Ready"), "Ready");
    put(shared(), "it.json", R"({"Ready": "Pronto"})");
    EXPECT_EQ(text(store, L::it, "Ready"), "Ready");
    store.reloadCatalogs();
    EXPECT_EQ(text(store, L::it, "Ready"), "Pronto");
}

// Which of the compressed and the plain file in one folder is used.
TEST_F(LanguagePackTest, CompressedPackBeforePlainPack) {
    const std::string plain = R"({"Ready": "plain", "Settings": "plain"})";
    struct Case {
        const char* what;
        std::string compressed;
        const char* ready;
        const char* settings;
    };
    // A compressed file that decodes to a texts table replaces the plain one completely, even when
    // the table is empty: "Settings" then falls back to English. A compressed file that cannot be
    // decompressed or read as a table leaves the plain one in use. A lone string value such as
    // "code" is read as one more text. A boolean next to it is not a text, so that file is
    // rejected.
    const Case cases[] = {
        {"a compressed pack", storedLZFSE(R"({"strings": {"Ready": "compressed"}})"), "compressed", "Settings"},
        {"a compressed flat object", storedLZFSE(R"({"Ready": "compressed"})"), "compressed", "Settings"},
        {"a compressed empty object", storedLZFSE("{}"), "Ready", "Settings"},
        {"a pack of names only, read as texts", storedLZFSE(R"({"code": "de"})"), "Ready", "Settings"},
        {"a corrupt stream", "bvx-" + std::string("\xff\xff\x00\x00", 4) + "junk", "plain", "plain"},
        {"a pack without texts but with a flag", storedLZFSE(R"({"code": "de", "isRTL": false})"), "plain", "plain"},
        {"not JSON", storedLZFSE("Ready = compressed"), "plain", "plain"},
        {"a list", storedLZFSE(R"(["Ready", "compressed"])"), "plain", "plain"},
        {"texts of the wrong type", storedLZFSE(R"({"strings": {"Ready": 5}})"), "plain", "plain"},
    };
    // Every case gets its own new folder, so no catalog or file carries over from an earlier case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = VeskTest::makeTempDirectory("pair");
        put(folder, "de.json", plain);
        put(folder, "de.json.lzfse", c.compressed);
        // A store built with an explicit folder list searches only that folder here, so the result
        // depends on this pair of files alone.
        Store store({folder});
        EXPECT_EQ(text(store, L::de, "Ready"), c.ready);
        EXPECT_EQ(text(store, L::de, "Settings"), c.settings);
    }
}

// Packs written by the reference compressor, loaded from disk.
TEST_F(LanguagePackTest, ReadsReferenceCompressedPacks) {
    const fs::path folder = VeskTest::makeTempDirectory("real");
    fs::copy_file(lzfseFixture("de.json.lzfse"), folder / "de.json.lzfse");
    fs::copy_file(lzfseFixture("big-pack.json.lzfse"), folder / "fr.json.lzfse");
    Store store({folder});
    struct Case {
        VeskLanguage language;
        const char* en;
        const char* expected;
    };
    // Plain strings, texts handled by templates, and a text with no match ("Empty", returned as
    // given) are all checked against the same store.
    const Case cases[] = {
        {L::de, "Start Recording", "Aufnahme starten"},
        {L::de, "Empty", "Empty"},
        {L::de, "Exported 3 of 12 clips", "3 von 12 Clips exportiert"},
        {L::de, "Recording saved: Talk.mp4", "Aufnahme gespeichert: Talk.mp4"},
        {L::de, "12 scenes", "12 Szenen"},
        {L::de, "Chapter 2 · Intro", "Kapitel 2 · Intro"},
        {L::fr, "Key 1000 Fenster Bild", "Fenster Bild Hinweis #1000"},
        {L::fr, "Item 3 of 12 in group 7", "Element 3 von 12 in Gruppe 7"},
        {L::fr, "Item 3 of 12 in group 250", "Element 3 von 12 in Gruppe 250"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.en);
        EXPECT_EQ(text(store, c.language, c.en), c.expected);
    }
}

// Each higher-ranked file is unusable in a different way: texts that are not an object, text that
// is not JSON, and a folder with the compressed file's name. All are skipped, so the shared pack
// still answers.
TEST_F(LanguagePackTest, UnusableFilesAreSkipped) {
    put(shared(), "es.json", R"({"Ready": "Listo", "Save": "Guardar"})");
    put(bundle(), "es.json", R"({"strings": "not an object"})");
    put(custom(), "es.json", "{ not json");
    fs::create_directories(bundle() / "es.json.lzfse");   // a folder where a file should be
    Store store;
    EXPECT_EQ(text(store, L::es, "Ready"), "Listo");
    EXPECT_EQ(text(store, L::es, "Save"), "Guardar");
}

// An empty translation in a higher folder does not hide a lower folder's text, for strings and for
// templates alike. The empty English key is still an ordinary key.
TEST_F(LanguagePackTest, MergingDropsEmptyTextsButKeepsEmptyKeys) {
    put(shared(), "sv.json", R"({"strings": {"Ready": "Klar", "": "tom nyckel"},
                                "templates": {"Saved {0}": "Sparade {0}"}})");
    put(bundle(), "sv.json", R"({"strings": {"Ready": ""}, "templates": {"Saved {0}": ""}})");
    Store store;
    EXPECT_EQ(text(store, L::sv, "Ready"), "Klar");
    EXPECT_EQ(text(store, L::sv, "Saved 4"), "Sparade 4");
    EXPECT_EQ(text(store, L::sv, ""), "tom nyckel");
}

// As the cases show, placeholders count only from {0} upward in order, so an out-of-order {1}
// stays fixed text. The weight is the number of characters in the fixed texts: "Exported " 9 + "
// of " 4 + " clips" 6 = 19. A flag counts as one character, so "🇩🇪 " weighs 2. "Größe " weighs 6,
// although it has more UTF-8 bytes. Every case that compiles has at least two fixed characters;
// "a{0}" with one does not compile.
TEST_F(LanguagePackTest, CompilesTemplates) {
    struct Case {
        const char* source;
        bool compiles;
        std::vector<std::string> literals;
        std::size_t weight;
    };
    const Case cases[] = {
        {"{0}", false, {}, 0},
        {"a{0}", false, {}, 0},
        {"{0}{1}", false, {}, 0},
        {"No placeholder", false, {}, 0},
        {"{1} and {0}", true, {"{1} and ", ""}, 8},
        {"{0} of {1}", true, {"", " of ", ""}, 4},
        {"Exported {0} of {1} clips", true, {"Exported ", " of ", " clips"}, 19},
        {"Page {1} of {0}", true, {"Page {1} of ", ""}, 12},
        {"🇩🇪 {0}", true, {"🇩🇪 ", ""}, 2},
        {"Größe {0}", true, {"Größe ", ""}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // The target text plays no part in compiling here, so any target will do.
        const auto t = Template::make(c.source, "x");
        ASSERT_EQ(t.has_value(), c.compiles);
        if (!t) continue;
        EXPECT_EQ(t->sourceLiterals(), c.literals);
        // The fixed texts surround the placeholders, so there is always exactly one more of them
        // than placeholders, counting empty ends.
        EXPECT_EQ(t->placeholderCount(), c.literals.size() - 1);
        EXPECT_EQ(t->literalWeight(), c.weight);
    }
}

// Templates are indexed by the first or last characters of their fixed text at either end. As the
// cases show, a key holds up to three characters, and fewer when the fixed text is shorter ("Ab",
// or flag plus space).
TEST_F(LanguagePackTest, BucketsTemplatesByLeadingOrTrailingCharacters) {
    Store::TextTable templates = {
        {"Exported {0} of {1} clips", "A"}, {"{0} selected", "B"}, {"{0} of {1}", "C"},
        {"🇩🇪 {0}", "D"},                   {"Ab{0}", "E"},        {"Unused {0}", ""},
    };
    // The catalog is built with no plain strings, so every lookup below can be answered only by a
    // template.
    const Store::LoadedLanguageCatalog catalog({}, templates);
    EXPECT_EQ(catalog.prefixBucket("Exp").size(), 1u);
    EXPECT_EQ(catalog.suffixBucket("ted").size(), 1u);
    EXPECT_EQ(catalog.prefixBucket("🇩🇪 ").size(), 1u);
    EXPECT_EQ(catalog.prefixBucket("Ab").size(), 1u);
    // A template whose translation is empty is not indexed at all.
    EXPECT_TRUE(catalog.prefixBucket("Unu").empty());
    EXPECT_TRUE(catalog.suffixBucket(" of ").empty());
    // "{0} of {1}" has neither a leading nor a trailing fixed text, so nothing finds it.
    EXPECT_EQ(catalog.lookup(std::nullopt, "3 of 4"), std::nullopt);
    EXPECT_EQ(catalog.lookup(std::nullopt, "Unused 3"), std::nullopt);
    // Lookups cut their bucket keys at characters too: a flag is one of them.
    EXPECT_EQ(catalog.lookup(std::nullopt, "🇩🇪 Berlin"), "D");
    // "9 selected" is found through the suffix bucket "ted", because the template has no leading
    // fixed text.
    EXPECT_EQ(catalog.lookup(std::nullopt, "9 selected"), "B");
    // The text's first three characters "Abc" differ from the two-character key "Ab", yet the
    // lookup still finds the template.
    EXPECT_EQ(catalog.lookup(std::nullopt, "Abc"), "E");
}

// A placeholder must take at least one character and every fixed text must match exactly. The
// cases also show that the target may reorder or repeat placeholders.
TEST_F(LanguagePackTest, AppliesTemplates) {
    struct Case {
        const char* source;
        const char* target;
        const char* text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"Exported {0} of {1} clips", "{0}/{1} Clips exportiert", "Exported 3 of 12 clips", "3/12 Clips exportiert"},
        {"Exported {0} of {1} clips", "{0}/{1} Clips exportiert", "Exported  of 12 clips", std::nullopt},
        {"Exported {0} of {1} clips", "{0}/{1} Clips exportiert", "Exported 3 of  clips", std::nullopt},
        {"Exported {0} of {1} clips", "{0}/{1} Clips exportiert", "Exported 3 to 12 clips", std::nullopt},
        {"Exported {0} of {1} clips", "x", "Exported of clips", std::nullopt},
        {"Page {1} of {0}", "Seite {1} von {0}", "Page 2 of 5", std::nullopt},
        {"Move {0} to {1}", "{1} ← {0} ({1})", "Move a to b", "b ← a (b)"},
        {"Say {0} to {1}", "{0} → {1}", "Say {1} to Bob", "Bob → Bob"},
        {"Say {0} to {1}", "{0} → {1}", "Say hi to to Bob", "hi → to Bob"},
        {"ab{0}ba", "x{0}", "aba", std::nullopt},
        {"ab{0}ba", "x{0}", "abba", std::nullopt},
        {"ab{0}ba", "x{0}", "abcba", "xc"},
        {"Größe {0}", "Size {0}", "Größe 12 px", "Size 12 px"},
        {"🇩🇪 {0}", "DE {0}", "🇩🇪 Berlin", "DE Berlin"},
        // Fixed texts must end between two characters: "Cafe" is not a prefix of
        // "Café" written with a combining accent, nor " e" a suffix of " é".
        {"Cafe{0}", "x{0}", "Cafe\u0301s", std::nullopt},
        {"{0} e", "x{0}", "word e\u0301", std::nullopt},
        {"{0}\u0301x", "x{0}", "ae\u0301x", std::nullopt},
        {"{0} e", "x{0}", "word e", "xword"},
        {"x{0}: {1}!", "{0}={1}", "xa: b: c!", "a=b: c"},
        {"x{0}\u0301{1}!", "{0}|{1}", "xae\u0301b!", std::nullopt},
    };
    // Each source is compiled with its own target; the text is then matched against it, which
    // gives a translation or nullopt.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " / " + c.text);
        const auto t = Template::make(c.source, c.target);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->apply(c.text), c.expected);
    }
}

// "Deleted 3 files" matches both Deleted templates; the one with more fixed text (14 characters
// against 8) wins. "Deleted 3 folders" matches only the lighter one. "ab" would leave {0} empty,
// so no template applies and the text comes back unchanged.
TEST_F(LanguagePackTest, HeavierTemplatesWinAndShortTextsAreNotMatched) {
    put(shared(), "nl.json", R"({"templates": {"Deleted {0}": "{0} verwijderd", "Deleted {0} files": "{0} bestanden verwijderd",
                                               "{0} selected": "{0} geselecteerd", "{0}ab": "AB{0}"}})");
    Store store;
    EXPECT_EQ(text(store, L::nl, "Deleted 3 files"), "3 bestanden verwijderd");
    EXPECT_EQ(text(store, L::nl, "Deleted 3 folders"), "3 folders verwijderd");
    EXPECT_EQ(text(store, L::nl, "12 selected"), "12 geselecteerd");
    EXPECT_EQ(text(store, L::nl, "xab"), "ABx");
    EXPECT_EQ(text(store, L::nl, "ab"), "ab");
}

// A loaded override file answers before any catalog and in every language, English included. These
// checks use English so no pack can interfere.
TEST_F(LanguagePackTest, CustomOverrideFiles) {
    const fs::path folder = VeskTest::makeTempDirectory("custom");
    put(folder, "one.json", R"({"Ready": "One", "Save": "One"})");
    put(folder, "two.json", R"({"strings": {"Ready": "Two", "Blank": ""}, "templates": {"Saved {0}": "T {0}"}})");
    fs::copy_file(lzfseFixture("flat-tr.json.lzfse"), folder / "flat.json.lzfse");
    put(folder, "bad.json", R"({"strings": 3})");
    put(folder, "bad.json.lzfse", "bvx-\x05");
    put(folder, "array.json", "[1, 2]");

    // No pack is written to the search folders, so every answer other than the English text must
    // come from the override file.
    Store store;
    store.loadJSONPack(folder / "one.json");
    EXPECT_EQ(text(store, L::en, "Ready"), "One");
    EXPECT_EQ(text(store, L::en, "Save"), "One");

    // A second file replaces the whole table; a pack gives its strings, not its templates.
    store.loadJSONPack(folder / "two.json");
    EXPECT_EQ(text(store, L::en, "Ready"), "Two");
    EXPECT_EQ(text(store, L::en, "Save"), "Save");
    EXPECT_EQ(text(store, L::en, "Blank"), "Blank");
    EXPECT_EQ(text(store, L::en, "Saved 3"), "Saved 3");

    // Each failing file throws with its own error kind: missing for unreadable, a cut-off
    // compressed header for undecompressable, and a wrong-typed or array body for undecodable.
    // After each throw, the overrides loaded before remain in force.
    struct Failure {
        const char* file;
        VeskLocalizationError::Kind kind;
    };
    for (const Failure& f : {Failure{"missing.json", VeskLocalizationError::Kind::unreadable},
                             Failure{"bad.json.lzfse", VeskLocalizationError::Kind::undecompressable},
                             Failure{"bad.json", VeskLocalizationError::Kind::undecodable},
                             Failure{"array.json", VeskLocalizationError::Kind::undecodable}}) {
        SCOPED_TRACE(f.file);
        try {
            store.loadJSONPack(folder / f.file);
            ADD_FAILURE() << "loaded";
        } catch (const VeskLocalizationError& e) {
            EXPECT_EQ(e.kind(), f.kind);
        }
        EXPECT_EQ(text(store, L::en, "Ready"), "Two");   // the previous overrides stay
    }

    // Compressed override files load too, and the override applies to German even though the store
    // has no German pack.
    store.loadJSONPack(folder / "flat.json.lzfse");
    EXPECT_EQ(store.resolve(std::nullopt, "Start Recording", "", L::de), "Kaydı Başlat");
    store.clearCustomPack();
    EXPECT_EQ(text(store, L::en, "Start Recording"), "Start Recording");
}

// Round trips through both encoded() text and toJSON() must give back an equal pack, so no field
// is lost or renamed on the way out.
TEST_F(LanguagePackTest, PackJSON) {
    const auto pack = VeskLocalizationPack::fromJSON(VeskJSON::parse(VeskTest::readFile(lzfseFixture("de.json"))));
    EXPECT_EQ(pack.code, "de");
    EXPECT_EQ(pack.englishName, "German");
    EXPECT_EQ(pack.strings.at("Go Live"), "Live gehen");
    EXPECT_EQ(pack.templates.at("{0} scenes"), "{0} Szenen");
    EXPECT_EQ(VeskLocalizationPack::fromJSON(VeskJSON::parse(pack.encoded())), pack);
    EXPECT_EQ(VeskLocalizationPack::fromJSON(pack.toJSON()), pack);

    // All six keys, in their order, even for an empty pack.
    EXPECT_EQ(VeskLocalizationPack{}.encoded(false),
              R"({"code":"","nativeName":"","englishName":"","isRTL":false,"strings":{},"templates":{}})");

    // A null isRTL reads as false and missing fields stay empty. Only wrongly typed values, or a
    // top level that is not an object, throw VeskJSONError.
    const auto sparse = VeskLocalizationPack::fromJSON(VeskJSON::parse(R"({"isRTL": null, "strings": {"a": "b"}})"));
    EXPECT_FALSE(sparse.isRTL);
    EXPECT_EQ(sparse.strings.size(), 1u);

    for (const char* bad : {R"({"code": 5})", R"({"isRTL": "yes"})", R"({"strings": ["a"]})",
                            R"({"templates": {"a": null}})", R"("text")"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(VeskLocalizationPack::fromJSON(VeskJSON::parse(bad)), VeskJSONError);
    }
}

// A catalog that was still loading when the folders changed must not be cached
// over the change: the next lookup reads the new folder.
TEST_F(LanguagePackTest, LoadInFlightDuringAFolderChangeIsNotKept) {
    const fs::path slow = VeskTest::makeTempDirectory("slow"), fresh = VeskTest::makeTempDirectory("fresh");
    fs::copy_file(lzfseFixture("big-pack.json.lzfse"), slow / "fr.json.lzfse");
    put(fresh, "fr.json", R"({"Key 0 Mikrofon Mar": "fresh"})");
    Store store({slow});
    // The load of the large pack takes far longer than the pause below.
    std::atomic<bool> started{false};
    std::thread loader([&] {
        started = true;
        store.catalog(L::fr);
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    store.registerSearchDirectory(fresh);
    loader.join();
    EXPECT_EQ(text(store, L::fr, "Key 0 Mikrofon Mar"), "fresh");
    EXPECT_EQ(text(store, L::fr, "Key 1000 Fenster Bild"), "Fenster Bild Hinweis #1000");
}
