/*
 * Checks the text lookup that picks the user-facing text for each language. Overrides answer
 * first; English and Turkish come from the pair passed in; other languages come from packs. A
 * missing or empty text falls back through a regional parent language and then to English. Key
 * lookups run before English-text lookups. The tests write packs into the store's shared folder
 * and override files into temporary folders, and they also cover concurrent lookups and the Linux
 * names for shortcut glyphs.
 */
#include "LocalizationTestSupport.h"
#include "VeskText.h"
#include "VeskTextUtilities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using L = VeskLanguage;

namespace {

void writePack(const fs::path& folder, const std::string& code, const std::string& json) {
    fs::create_directories(folder);
    VeskTest::writeFile(folder / (code + ".json"), json);
}

} // namespace

class TextLookupTest : public LocalizationTest {
protected:
    fs::path shared() const { return VeskLocalizationStore::sharedSuiteLocalizationsDirectory(); }
    fs::path bundle() const { return resources / "Localizations"; }
    // Each call writes into a new temporary folder, so two override files in one test never share
    // a path.
    fs::path overridesFile(const std::string& json) {
        const auto file = VeskTest::makeTempDirectory("overrides") / "custom.json";
        VeskTest::writeFile(file, json);
        return file;
    }
};

// The override wins in every language, English and Turkish included; once it is empty, each
// language gets its usual answer again.
TEST_F(TextLookupTest, OverridesReplaceTextsInEveryLanguage) {
    writePack(shared(), "de", R"({"Language": "Sprache"})");
    VeskLocalizationStore::shared().loadJSONPack(overridesFile(R"({"Language": "Mine"})"));
    for (VeskLanguage language : VeskLanguage::allCases())
        EXPECT_EQ(veskText("Language", "Dil", std::nullopt, language), "Mine") << language.rawValue();

    // An empty override counts as absent.
    VeskLocalizationStore::shared().loadJSONPack(overridesFile(R"({"Language": ""})"));
    EXPECT_EQ(veskText("Language", "Dil", std::nullopt, L::en), "Language");
    EXPECT_EQ(veskText("Language", "Dil", std::nullopt, L::tr), "Dil");
    EXPECT_EQ(veskText("Language", "Dil", std::nullopt, L::de), "Sprache");

    VeskLocalizationStore::shared().clearCustomPack();
    EXPECT_EQ(veskText("Language", "Dil", std::nullopt, L::en), "Language");
}

// A key override beats a text override, and an empty key override falls through to the text
// override.
TEST_F(TextLookupTest, KeyOverrideBeatsEnglishOverride) {
    VeskLocalizationStore::shared().loadJSONPack(
        overridesFile(R"({"menu.language": "By key", "Language": "By text", "empty.key": ""})"));
    EXPECT_EQ(veskText("Language", "Dil", "menu.language", L::fr), "By key");
    EXPECT_EQ(veskText("Language", "Dil", "menu.language", L::tr), "By key");
    EXPECT_EQ(veskText("Language", "Dil", std::nullopt, L::fr), "By text");
    EXPECT_EQ(veskText("Language", "Dil", "other.key", L::en), "By text");
    EXPECT_EQ(veskText("Language", "Dil", "empty.key", L::en), "By text");
}

// English gives the English text and Turkish gives the Turkish one, with no packs read. An empty
// Turkish text falls back to English, and a key with no override does not change the result.
TEST_F(TextLookupTest, EnglishAndTurkishComeFromThePair) {
    // Packs for English and Turkish exist but are never read.
    writePack(shared(), "en", R"({"Settings": "From a pack"})");
    writePack(shared(), "tr", R"({"Settings": "From a pack"})");
    EXPECT_EQ(veskText("Settings", "Ayarlar", std::nullopt, L::en), "Settings");
    EXPECT_EQ(veskText("Settings", "Ayarlar", std::nullopt, L::tr), "Ayarlar");
    EXPECT_EQ(veskText("Settings", "", std::nullopt, L::tr), "Settings");
    EXPECT_EQ(veskText("Settings", "Ayarlar", "Settings", L::tr), "Ayarlar");
}

// European Portuguese falls back to Brazilian Portuguese, and Traditional Chinese to Simplified
// Chinese, before English; the reverse fallback is not taken.
TEST_F(TextLookupTest, FallsBackThroughTheRegionalParentToEnglish) {
    writePack(shared(), "pt-BR", R"({"Save": "Salvar", "Open": "Abrir"})");
    writePack(shared(), "pt-PT", R"({"Open": "Abrir ficheiro", "Close": ""})");
    writePack(shared(), "zh-Hans", R"({"Save": "保存"})");
    writePack(shared(), "de", R"({"Other": "Andere"})");
    struct Case {
        const char* en;
        VeskLanguage language;
        const char* expected;
    };
    const Case cases[] = {
        {"Save", L::ptPT, "Salvar"},         // only the Brazilian pack has it
        {"Open", L::ptPT, "Abrir ficheiro"}, // its own pack first
        {"Open", L::ptBR, "Abrir"},
        {"Close", L::ptPT, "Close"},         // empty everywhere: English
        {"Save", L::zhHant, "保存"},
        {"Save", L::de, "Save"},             // no fallback catalog for German
        {"Save", L::ja, "Save"},             // no pack at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.en) + " " + std::string(c.language.rawValue()));
        EXPECT_EQ(veskText(c.en, "tr", std::nullopt, c.language), c.expected);
    }
    // The Brazilian catalog does not fall back to the Portuguese one.
    writePack(shared(), "pt-PT", R"({"Only here": "Só aqui"})");
    VeskLocalizationStore::shared().reloadCatalogs();
    EXPECT_EQ(veskText("Only here", "", std::nullopt, L::ptBR), "Only here");
}

// An empty text in any pack counts as missing. The lower folder's string, a template, or the
// parent language then answers instead.
TEST_F(TextLookupTest, EmptyPackTextsCountAsMissing) {
    writePack(shared(), "de", R"({"strings": {"Scenes": "Szenen"}})");
    writePack(bundle(), "de", R"({"strings": {"Scenes": "", "Exported 3 clips": ""},
                                  "templates": {"Exported {0} clips": "{0} Clips exportiert"}})");
    writePack(shared(), "pt-PT", R"({"Save": ""})");
    writePack(shared(), "pt-BR", R"({"Save": "Salvar"})");
    EXPECT_EQ(veskText("Scenes", "Sahneler", std::nullopt, L::de), "Szenen");
    EXPECT_EQ(veskText("Exported 3 clips", "", std::nullopt, L::de), "3 Clips exportiert");
    EXPECT_EQ(veskText("Save", "", std::nullopt, L::ptPT), "Salvar");
}

// A key found in the pack wins. A missing key falls back to looking up the English text, through
// veskText and the store's own string() alike.
TEST_F(TextLookupTest, KeysFallThroughToTheEnglishText) {
    writePack(shared(), "de", R"({"settings.title": "Einstellungen [Schlüssel]", "Settings": "Einstellungen"})");
    EXPECT_EQ(veskText("Settings", "Ayarlar", "settings.title", L::de), "Einstellungen [Schlüssel]");
    EXPECT_EQ(veskText("Settings", "Ayarlar", "missing.key", L::de), "Einstellungen");
    EXPECT_EQ(VeskLocalizationStore::shared().string("missing.key", "Settings", "Ayarlar", L::de), "Einstellungen");
}

// With no language stored, the language comes from LANG; a language set with setCurrent takes its
// place.
TEST_F(TextLookupTest, UsesTheCurrentLanguageWhenNoneIsGiven) {
    writePack(shared(), "nl", R"({"Settings": "Instellingen"})");
    env.set("LANG", "nl_NL.UTF-8");
    EXPECT_EQ(veskText("Settings", "Ayarlar"), "Instellingen");
    VeskLanguage::setCurrent(L::tr);
    EXPECT_EQ(veskText("Settings", "Ayarlar"), "Ayarlar");
}

// Lookups from many threads while the catalogs and overrides change under them:
// every answer is one of the texts that were valid at some moment.
TEST_F(TextLookupTest, IsSafeFromManyThreads) {
    writePack(shared(), "de", R"({"strings": {"Ready": "Bereit"}, "templates": {"Saved {0} clips": "{0} Clips gesichert"}})");
    writePack(shared(), "zh-Hans", R"({"Ready": "就绪"})");
    const auto overrides = overridesFile(R"({"Ready": "Overridden"})");
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            const std::pair<VeskLanguage, const char*> expected[] = {
                {L::de, "Bereit"}, {L::zhHant, "就绪"}, {L::en, "Ready"}, {L::tr, "Hazır"}, {L::fr, "Ready"}};
            for (int i = 0; !stop.load(); ++i) {
                const auto& [language, text] = expected[(i + t) % 5];
                const auto ready = veskText("Ready", "Hazır", std::nullopt, language);
                // "Overridden" is accepted in any language, because the override may be active at
                // the time of any lookup. The template lookup has no override, so its answer must
                // never change.
                if (ready != text && ready != "Overridden") ++bad;
                if (veskText("Saved 7 clips", "7 klip", std::nullopt, L::de) != "7 Clips gesichert") ++bad;
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        VeskLocalizationStore::shared().reloadCatalogs();
        if (i % 2) VeskLocalizationStore::shared().loadJSONPack(overrides);
        else VeskLocalizationStore::shared().clearCustomPack();
        VeskLocalizationStore::shared().preloadIfNeeded(L::de);
    }
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
}

// As the cases show, ⌘ becomes Ctrl, ⇧ Shift and ⌥ Alt, joined with "+" before the key. When ⌃ is
// also present it takes Ctrl and ⌘ becomes Super. A glyph with no key after it becomes its name
// alone, and text without glyphs is unchanged.
TEST(LinuxShortcutText, GlyphsBecomeLinuxKeyNames) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Undid last canvas edit (⌘Z).", "Undid last canvas edit (Ctrl+Z)."},
        {"Redid canvas edit (⇧⌘Z).", "Redid canvas edit (Ctrl+Shift+Z)."},
        {"Smooth Cursor Zoom ON (1.9x) — ⌥⌘Z to reset", "Smooth Cursor Zoom ON (1.9x) — Ctrl+Alt+Z to reset"},
        {"⌃⌥⌘1 and ⇧⌘R", "Ctrl+Alt+Super+1 and Ctrl+Shift+R"},
        {"Sahne değişikliği yinelendi (⇧⌘Z).", "Sahne değişikliği yinelendi (Ctrl+Shift+Z)."},
        {"⌘ alone", "Ctrl alone"},
        {"no glyphs — here", "no glyphs — here"},
        {"⌘Ü", "Ctrl+Ü"},
    };
    for (const Case& c : cases) EXPECT_EQ(VeskTextUtilities::linuxShortcutText(c.in), c.out) << c.in;
}
