/*
 * Exercises VeskLanguage: tolerant matching of locale tags, per-language metadata, sorting by
 * English name, reading system preferences from the environment, the stored preference under
 * defaultsKey, and JSON coding. Every test runs on the LocalizationTest fixture, whose env member
 * sets the locale variables for each case. Preferences are written through VeskDefaults::shared()
 * and read back through current(), isFollowingSystem() and VeskLanguageSelection. ChangeRecorder
 * subscribes to veskLanguageDidChange, so tests can check which languages were announced and in
 * what order.
 */
#include "LocalizationTestSupport.h"
#include "VeskJSON.h"
#include "VeskNotificationCenter.h"
#include "VeskText.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using L = VeskLanguage;

// Returns the raw stored preference, or nullopt when nothing is stored, so tests can check exactly
// what setCurrent and setFollowSystem persist, such as "de" or "system".
std::optional<std::string> stored() { return VeskDefaults::shared().string(VeskLanguage::defaultsKey); }

// Records the languages posted with veskLanguageDidChange.
struct ChangeRecorder {
    // Languages in the order they were posted; a notification without a "language" entry records
    // "?", so a missing key shows up as a mismatch instead of vanishing.
    std::vector<std::string> languages;
    // The handler is registered at construction and captures this, so each recorder is used as a
    // local that is neither copied nor moved.
    VeskObservation observation{veskLanguageDidChange, [this](const VeskNotification& n) {
                                    languages.push_back(n.userInfo.value("language", std::string("?")));
                                }};
};

} // namespace

// Empty subclass, so that TEST_F gets LocalizationTest's setup and its env member.
class VeskLanguageTest : public LocalizationTest {};

// match() trims whitespace, ignores case, and accepts either '_' or '-' as the separator, with
// stray leading or trailing separators ignored ("-de-" is de). Aliases are folded: bare zh becomes
// Simplified; a TW, HK or MO region or the Hant script becomes Traditional; no, nn and nb become
// Bokmål; iw becomes he and in becomes id. Empty, blank or separator-only input, unknown codes,
// whole words and sr-Latn all give nullopt.
TEST_F(VeskLanguageTest, MatchesLocaleTags) {
    struct Case {
        const char* tag;
        std::optional<VeskLanguage> expected;
    };
    // Portuguese with any region except PT resolves to Brazilian, as "pt-AO" and bare "pt" show.
    const Case cases[] = {
        {" de-DE \n", L::de},  {"en_US", L::en},       {"zh", L::zhHans},    {"zh-Hans-CN", L::zhHans},
        {"zh_TW", L::zhHant},  {"zh-HK", L::zhHant},   {"zh-MO", L::zhHant}, {"zh-Hant-TW", L::zhHant},
        {"ZH-hant", L::zhHant}, {"pt", L::ptBR},       {"pt-AO", L::ptBR},   {"PT-br", L::ptBR},
        {"pt_PT", L::ptPT},    {"pt-pt", L::ptPT},     {"no", L::nb},        {"nn-NO", L::nb},
        {"nb", L::nb},         {"iw-IL", L::he},       {"in", L::id},        {"tr_TR", L::tr},
        {"AR", L::ar},         {"-de-", L::de},        {"sr-Latn", std::nullopt}, {"-", std::nullopt},
        {"", std::nullopt},    {" \t\n", std::nullopt}, {"xx", std::nullopt}, {"english", std::nullopt},
    };
    for (const auto& c : cases) {
        // Tags each failure with the input tag, since every case shares one EXPECT.
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(VeskLanguage::match(c.tag), c.expected);
    }
}

// displayName is the native name followed by the English name in parentheses, and plain "English"
// for en. shortCode is normally the uppercased language code, but the second variant of a pair
// takes a longer code (PT-PT, ZH-TW), and fallbackParent points it at its sibling (ptPT to ptBR,
// zhHant to zhHans).
TEST_F(VeskLanguageTest, DescribesEachLanguage) {
    struct Case {
        VeskLanguage language;
        const char* code;
        const char* displayName;
        const char* shortCode;
        bool rtl;
        std::optional<VeskLanguage> parent;
    };
    const Case cases[] = {
        {L::en, "en", "English", "EN", false, std::nullopt},
        {L::de, "de", "Deutsch (German)", "DE", false, std::nullopt},
        {L::ptBR, "pt-BR", "Português (Brasil) (Portuguese, Brazil)", "PT", false, std::nullopt},
        {L::ptPT, "pt-PT", "Português (Portugal) (Portuguese, Portugal)", "PT-PT", false, L::ptBR},
        {L::zhHans, "zh-Hans", "简体中文 (Chinese, Simplified)", "ZH", false, std::nullopt},
        {L::zhHant, "zh-Hant", "繁體中文 (Chinese, Traditional)", "ZH-TW", false, L::zhHans},
        {L::ar, "ar", "العربية (Arabic)", "AR", true, std::nullopt},
        {L::fa, "fa", "فارسی (Persian)", "FA", true, std::nullopt},
        {L::he, "he", "עברית (Hebrew)", "HE", true, std::nullopt},
        {L::nb, "nb", "Norsk Bokmål (Norwegian Bokmål)", "NB", false, std::nullopt},
        {L::tr, "tr", "Türkçe (Turkish)", "TR", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.language.rawValue(), c.code);
        EXPECT_EQ(c.language.displayName(), c.displayName);
        EXPECT_EQ(c.language.shortCode(), c.shortCode);
        EXPECT_EQ(c.language.isRTL(), c.rtl);
        EXPECT_EQ(c.language.fallbackParent(), c.parent);
        // fromRawValue is the exact inverse of rawValue for every listed code.
        EXPECT_EQ(VeskLanguage::fromRawValue(c.code), c.language);
    }
    // Codes are exact: case and separators matter here (match() is the tolerant one).
    for (const char* notACode : {"DE", "pt_BR", "zh-hans", " de", "system", ""})
        EXPECT_EQ(VeskLanguage::fromRawValue(notACode), std::nullopt) << notACode;

    // allCases holds exactly three right-to-left languages (ar, fa, he), so adding another needs
    // this count raised. Every raw code must also survive match() unchanged.
    int rtl = 0;
    for (VeskLanguage language : VeskLanguage::allCases()) {
        rtl += language.isRTL();
        EXPECT_EQ(VeskLanguage::match(language.rawValue()), language) << language.rawValue();
    }
    EXPECT_EQ(rtl, 3);
    // Pins both ends of the allCases order: ar first and zhHant last.
    EXPECT_EQ(VeskLanguage::allCases().front(), L::ar);
    EXPECT_EQ(VeskLanguage::allCases().back(), L::zhHant);
}

// sortedCases orders by englishName, not by code, and this list also pins the full set at 37
// languages. englishName differs from the English part of displayName, e.g. "Chinese (Simplified)"
// against "Chinese, Simplified".
TEST_F(VeskLanguageTest, SortsByEnglishName) {
    const std::vector<std::string> expected = {
        "Arabic", "Azerbaijani", "Bulgarian", "Catalan", "Chinese (Simplified)", "Chinese (Traditional)", "Croatian",
        "Czech", "Danish", "Dutch", "English", "Finnish", "French", "German", "Greek", "Hebrew", "Hindi", "Hungarian",
        "Indonesian", "Italian", "Japanese", "Korean", "Malay", "Norwegian Bokmål", "Persian", "Polish",
        "Portuguese (Brazil)", "Portuguese (Portugal)", "Romanian", "Russian", "Slovak", "Spanish", "Swedish", "Thai",
        "Turkish", "Ukrainian", "Vietnamese"};
    std::vector<std::string> names;
    for (VeskLanguage language : VeskLanguage::sortedCases()) names.emplace_back(language.englishName());
    EXPECT_EQ(names, expected);
}

// systemPreferredLanguages takes the LANGUAGE colon list first, then only the first non-empty one
// of LC_ALL, LC_MESSAGES and LANG; for example "fr_CA:de" with LANG "tr_TR.UTF-8" gives fr-CA, de,
// tr-TR. The codeset after '.' and the modifier after '@' are stripped, and '_' becomes '-'. C,
// POSIX, C.UTF-8 and empty entries yield nothing, and an empty LC_ALL counts as unset. Unsupported
// tags stay in the list; systemResolved picks the first tag that match() accepts, or English.
TEST_F(VeskLanguageTest, ReadsSystemLanguagesFromTheEnvironment) {
    struct Case {
        const char* what;
        std::optional<std::string> language, lcAll, lcMessages, lang;
        std::vector<std::string> expected;
        VeskLanguage resolved;
    };
    const Case cases[] = {
        {"LANG alone, codeset stripped", std::nullopt, std::nullopt, std::nullopt, "tr_TR.UTF-8", {"tr-TR"}, L::tr},
        {"LANGUAGE list first", "fr_CA:de", std::nullopt, std::nullopt, "tr_TR.UTF-8", {"fr-CA", "de", "tr-TR"}, L::fr},
        {"unsupported entries are passed over", "sr_RS@latin:xx:pt_PT", std::nullopt, std::nullopt, "C",
         {"sr-RS", "xx", "pt-PT"}, L::ptPT},
        {"LC_ALL beats LC_MESSAGES and LANG", std::nullopt, "de_DE.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8", {"de-DE"}, L::de},
        {"LC_MESSAGES beats LANG", std::nullopt, "", "ja_JP.eucJP", "it_IT", {"ja-JP"}, L::ja},
        {"C and POSIX mean nothing", "C", std::nullopt, "POSIX", "de_DE", {}, L::en},
        {"C.UTF-8 means nothing", std::nullopt, "C.UTF-8", std::nullopt, "de_DE", {}, L::en},
        {"empty LANGUAGE entries", "::nb_NO:", std::nullopt, std::nullopt, std::nullopt, {"nb-NO"}, L::nb},
        {"only unsupported languages", "sr:ka_GE", std::nullopt, std::nullopt, "eo", {"sr", "ka-GE", "eo"}, L::en},
        {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}, L::en},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All four variables are set for each case, so no value carries over from the previous
        // case; nullopt leaves the variable unset.
        env.set("LANGUAGE", c.language);
        env.set("LC_ALL", c.lcAll);
        env.set("LC_MESSAGES", c.lcMessages);
        env.set("LANG", c.lang);
        EXPECT_EQ(VeskLanguage::systemPreferredLanguages(), c.expected);
        EXPECT_EQ(VeskLanguage::systemResolved(), c.resolved);
    }
}

// LANG is Italian, so following the system resolves to it. The system is followed when nothing is
// stored, when "system" is stored in any case, or when a blank or non-string value is stored. A
// matching tag gives an explicit language. An unmatched string still counts as explicit, so
// isFollowingSystem is false, but it resolves to the system language.
TEST_F(VeskLanguageTest, CurrentFollowsTheStoredPreference) {
    env.set("LANG", "it_IT.UTF-8");
    struct Case {
        const char* what;
        std::optional<nlohmann::json> stored;
        VeskLanguage current;
        bool followingSystem;
        VeskLanguageSelection selection;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, L::it, true, VeskLanguageSelection::system()},
        {"system in capitals", "SYSTEM", L::it, true, VeskLanguageSelection::system()},
        {"blank", "  \n", L::it, true, VeskLanguageSelection::system()},
        {"not a string", 42, L::it, true, VeskLanguageSelection::system()},
        {"a code", "de", L::de, false, VeskLanguageSelection::explicitLanguage(L::de)},
        {"a tag that matches", " de_AT\n", L::de, false, VeskLanguageSelection::explicitLanguage(L::de)},
        {"a code that matches nothing", "xx", L::it, false, VeskLanguageSelection::explicitLanguage(L::it)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites or removes the key, so the stored value never leaks into the next
        // case.
        if (c.stored) VeskDefaults::shared().set(VeskLanguage::defaultsKey, *c.stored);
        else VeskDefaults::shared().remove(VeskLanguage::defaultsKey);
        EXPECT_EQ(VeskLanguage::current(), c.current);
        EXPECT_EQ(VeskLanguage::isFollowingSystem(), c.followingSystem);
        EXPECT_TRUE(VeskLanguageSelection::current() == c.selection);
    }
}

// setCurrent stores the raw code, loads the language's catalog at once, and posts
// veskLanguageDidChange with that code.
TEST_F(VeskLanguageTest, SetCurrentStoresPreloadsAndNotifies) {
    // A German pack that disappears right after the change: its text can only
    // come from the catalog loaded when the language was set.
    const auto packs = VeskLocalizationStore::sharedSuiteLocalizationsDirectory();
    std::filesystem::create_directories(packs);
    VeskTest::writeFile(packs / "de.json", R"({"Settings": "Einstellungen"})");

    ChangeRecorder recorder;
    VeskLanguage::setCurrent(L::de);
    // The pack must be deleted after setCurrent and before the lookup; the German text then proves
    // the catalog was read during setCurrent and not on first lookup.
    std::filesystem::remove(packs / "de.json");

    EXPECT_EQ(stored(), "de");
    EXPECT_EQ(VeskLanguage::current(), L::de);
    EXPECT_EQ(recorder.languages, std::vector<std::string>{"de"});
    EXPECT_EQ(veskText("Settings", "Ayarlar"), "Einstellungen");

    // setFollowSystem stores "system" and resolves against the environment as it is now, so
    // changing LANG first makes it announce fr.
    env.set("LANG", "fr_FR.UTF-8");
    VeskLanguage::setFollowSystem();
    EXPECT_EQ(stored(), "system");
    EXPECT_EQ(VeskLanguage::current(), L::fr);
    EXPECT_EQ(recorder.languages, (std::vector<std::string>{"de", "fr"}));
}

// During the action, applyFollowSystem keeps the action's setCurrent call from replacing the
// stored "system", while that call still posts its own notification. Hence two "de" entries: one
// from the guard and one from the handler.
TEST_F(VeskLanguageTest, FollowingTheSystemSurvivesTheHandlersOwnChoice) {
    env.set("LANG", "de_DE.UTF-8");
    VeskLanguage::setCurrent(L::ja);
    // Created after the Japanese choice, so that change is not recorded.
    ChangeRecorder recorder;
    VeskLanguage::applyFollowSystem([] { VeskLanguage::setCurrent(VeskLanguage::systemResolved()); });
    EXPECT_EQ(stored(), "system");
    EXPECT_TRUE(VeskLanguage::isFollowingSystem());
    EXPECT_EQ(recorder.languages, (std::vector<std::string>{"de", "de"}));

    // Nested, and with an action that throws: the guard always unwinds.
    VeskLanguage::applyFollowSystem([] {
        // The inner guard's exit must not end the outer one's suppression; the outer action's
        // setCurrent(ko) afterwards still leaves "system" stored.
        VeskLanguage::applyFollowSystem([] { VeskLanguage::setCurrent(L::ko); });
        VeskLanguage::setCurrent(L::ko);
    });
    EXPECT_EQ(stored(), "system");
    // The exception propagates to the caller, and the guard is still released; the plain
    // setCurrent below proves this by storing "ko".
    EXPECT_THROW(VeskLanguage::applyFollowSystem([] { throw std::runtime_error("handler failed"); }), std::runtime_error);

    VeskLanguage::setCurrent(L::ko);
    EXPECT_EQ(stored(), "ko");
    EXPECT_EQ(VeskLanguage::current(), L::ko);
}

// fromJSON passes strings through match(). "system" in any case, empty strings, numbers, null and
// unmatched strings all give systemResolved, here Swedish from LANG. toJSON writes the raw code,
// so every language round-trips.
TEST_F(VeskLanguageTest, CodesAsJSON) {
    env.set("LANG", "sv_SE.UTF-8");
    struct Case {
        nlohmann::json json;
        VeskLanguage expected;
    };
    const Case cases[] = {
        {"system", L::sv}, {"SYSTEM", L::sv}, {"", L::sv},         {42, L::sv},         {nullptr, L::sv},
        {"klingon", L::sv}, {"pt_PT", L::ptPT}, {" zh-Hant ", L::zhHant}, {"de", L::de}, {"iw", L::he},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json.dump());
        EXPECT_EQ(VeskLanguage::fromJSON(c.json), c.expected);
    }
    EXPECT_EQ(VeskLanguage(L::zhHant).toJSON(), nlohmann::json("zh-Hant"));
    // Through the shared model coding, as a field of a record.
    const auto record = nlohmann::json{{"language", "pt_PT"}, {"other", 5}};
    // VeskJSON::require decodes the named field with the same coding and ignores the other fields
    // of the record.
    EXPECT_EQ(VeskJSON::require<VeskLanguage>(record, "language"), L::ptPT);
    EXPECT_EQ(VeskJSON::encode(VeskLanguage(L::nb)), nlohmann::json("nb"));
    for (VeskLanguage language : VeskLanguage::allCases())
        EXPECT_EQ(VeskLanguage::fromJSON(language.toJSON()), language) << language.rawValue();
}

// Selections compare equal only when their kind and explicit language match. system() resolves
// through the environment (Finnish here), while an explicit selection ignores it.
TEST_F(VeskLanguageTest, SelectionsCompareAndResolve) {
    env.set("LANG", "fi_FI");
    EXPECT_TRUE(VeskLanguageSelection::system() == VeskLanguageSelection::system());
    EXPECT_TRUE(VeskLanguageSelection::explicitLanguage(L::de) == VeskLanguageSelection::explicitLanguage(L::de));
    EXPECT_FALSE(VeskLanguageSelection::explicitLanguage(L::de) == VeskLanguageSelection::explicitLanguage(L::da));
    EXPECT_FALSE(VeskLanguageSelection::explicitLanguage(L::fi) == VeskLanguageSelection::system());
    EXPECT_EQ(VeskLanguageSelection::system().resolvedLanguage(), L::fi);
    EXPECT_EQ(VeskLanguageSelection::explicitLanguage(L::el).resolvedLanguage(), L::el);
}
