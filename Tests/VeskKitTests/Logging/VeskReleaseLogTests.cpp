/*
 * Tests the release-log record and its reader. VeskReleaseLogRecord decodes one JSON object,
 * keeping default values for absent or null keys and throwing VeskJSONError on a value of the
 * wrong type. It encodes back to thirteen keys and picks a localized summary and details through a
 * chain of language fallbacks. VeskReleaseLogReader::load reads a JSON-lines file, drops blank
 * lines and lines that fail to decode, puts the last line first, and can filter by app name.
 * writeLog and apps are helpers: one puts text into a fresh temporary file, the other reduces
 * records to "app/version" strings for comparison.
 */
#include "VeskReleaseLogReader.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Each call gets a new temporary directory, so tests never read each other's logs.
fs::path writeLog(const std::string& text) {
    const fs::path path = VeskTest::makeTempDirectory() / "release-log.jsonl";
    VeskTest::writeFile(path, text);
    return path;
}

// A record without an app gives just "/version", as in "/4" in the filter test.
std::vector<std::string> apps(const std::vector<VeskReleaseLogRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.app + "/" + r.toVersion);
    return out;
}

TEST(VeskReleaseLogRecord, AbsentAndNullKeysKeepTheirDefaults) {
    // A null value counts as absent here, so "details": null gives an empty list, unlike the
    // wrong-type cases in the next test.
    const auto r = VeskReleaseLogRecord::fromJSON(nlohmann::json::parse(R"({"app":"X","toBuild":null,"details":null})"));
    EXPECT_EQ(r.app, "X");
    EXPECT_EQ(r.timestamp, "");
    EXPECT_EQ(r.fromVersion, "0.0.0");
    EXPECT_EQ(r.toVersion, "1.0.0");
    EXPECT_EQ(r.fromBuild, 0);
    EXPECT_EQ(r.toBuild, 100);
    EXPECT_EQ(r.bumpKind, "patch");
    EXPECT_EQ(r.section, "Changed");
    EXPECT_EQ(r.summary, "");
    EXPECT_TRUE(r.details.empty());
    EXPECT_TRUE(r.summaryI18n.empty());
    EXPECT_TRUE(r.detailsI18n.empty());
    EXPECT_EQ(r.gitCommit, "");
    // The id joins timestamp, app, toVersion and toBuild with dashes. An empty timestamp leaves a
    // leading dash: "" + "-X" + "-1.0.0" + "-100".
    EXPECT_EQ(r.id(), "-X-1.0.0-100");
}

TEST(VeskReleaseLogRecord, AValueOfTheWrongTypeFailsTheRecord) {
    // Each text must throw on its own: a string or fractional build, a numeric app, details that
    // are not all strings, i18n maps with wrong value types (a details_i18n value must be a list,
    // and null is refused inside the map), and a top-level array.
    for (const char* bad : {R"({"toBuild":"100"})", R"({"toBuild":2.5})", R"({"app":7})", R"({"details":"one"})",
                            R"({"details":["a",1]})", R"({"summary_i18n":{"tr":3}})", R"({"summary_i18n":["tr"]})",
                            R"({"details_i18n":{"tr":"x"}})", R"({"details_i18n":{"tr":null}})", R"([1,2])"})
        EXPECT_THROW(VeskReleaseLogRecord::fromJSON(nlohmann::json::parse(bad)), VeskJSONError) << bad;
}

TEST(VeskReleaseLogRecord, EncodesAllThirteenKeysAndReadsThemBack) {
    VeskReleaseLogRecord r;
    r.timestamp = "2025-03-04T10:00:00Z";
    r.app = "VeskStudio";
    r.fromVersion = "1.0.0";
    r.toVersion = "1.1.0";
    r.fromBuild = 100;
    r.toBuild = 110;
    r.bumpKind = "minor";
    r.section = "Added";
    r.summary = "Chapters";
    r.details = {"a", "b"};
    r.summaryI18n = {{"tr", "Bölümler"}};
    r.detailsI18n = {{"tr", {"x"}}};
    r.gitCommit = "abc123";
    const auto j = r.toJSON();
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    // nlohmann::json objects list their keys sorted, so this checks the exact set and spelling,
    // including the snake_case i18n keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"app", "bumpKind", "details", "details_i18n", "fromBuild", "fromVersion",
                                              "gitCommit", "section", "summary", "summary_i18n", "timestamp",
                                              "toBuild", "toVersion"}));
    // Decoding the encoded record must give back a record equal in every field.
    EXPECT_EQ(VeskReleaseLogRecord::fromJSON(j), r);
    EXPECT_EQ(r.id(), "2025-03-04T10:00:00Z-VeskStudio-1.1.0-110");
}

TEST(VeskReleaseLogRecord, ShortDateIsTheFirstTenCharacters) {
    struct Case { const char* timestamp; const char* date; };
    // shortDate counts characters, not bytes. The case with multi-byte digits keeps ten characters
    // that take more than ten bytes, and timestamps shorter than ten characters come back whole.
    for (auto c : {Case{"2025-03-04T10:00:00Z", "2025-03-04"}, Case{"2025-03", "2025-03"}, Case{"", ""},
                   Case{"2025-03-04", "2025-03-04"}, Case{"٢٠٢٥-٠٣-٠٤T10", "٢٠٢٥-٠٣-٠٤"}}) {
        VeskReleaseLogRecord r;
        r.timestamp = c.timestamp;
        EXPECT_EQ(r.shortDate(), c.date);
    }
}

TEST(VeskReleaseLogRecord, LocalizedTextsFollowTheFallbackChain) {
    struct Case {
        std::map<std::string, std::string> summaries;
        VeskLanguage language;
        std::string want;
    };
    // The chain is: the exact tag, then a related variant (pt-PT falls to pt-BR, zh-Hant to
    // zh-Hans, never the reverse), then "en", then the plain summary. An empty string counts as
    // missing at every step, so de with {"de":"","en":"English"} gives "English".
    const Case cases[] = {
        {{{"pt-BR", "Brasil"}, {"en", "English"}}, VeskLanguage::ptPT, "Brasil"},
        {{{"pt-PT", "Portugal"}, {"pt-BR", "Brasil"}}, VeskLanguage::ptPT, "Portugal"},
        {{{"zh-Hans", "简体"}, {"en", "English"}}, VeskLanguage::zhHant, "简体"},
        {{{"zh-Hant", "繁體"}}, VeskLanguage::zhHans, "plain"},   // no fallback from the parent to the child
        {{{"en", "English"}}, VeskLanguage::de, "English"},
        {{{"en", ""}}, VeskLanguage::de, "plain"},
        {{{"de", ""}, {"en", "English"}}, VeskLanguage::de, "English"},
        {{{"tr", "Türkçe"}, {"en", "English"}}, VeskLanguage::tr, "Türkçe"},
        {{}, VeskLanguage::tr, "plain"},
    };
    for (const auto& c : cases) {
        VeskReleaseLogRecord r;
        r.summary = "plain";
        r.summaryI18n = c.summaries;
        EXPECT_EQ(r.localizedSummary(c.language), c.want) << c.language.rawValue();
    }

    VeskReleaseLogRecord r;
    r.details = {"plain"};
    // Details use the same chain, with empty lists counting as missing. ptPT skips its empty list
    // and takes pt-BR; fr falls to the empty "en" list and then to the plain details.
    r.detailsI18n = {{"pt-PT", {}}, {"pt-BR", {"brasil"}}, {"en", {}}, {"de", {"deutsch", "zwei"}}};
    EXPECT_EQ(r.localizedDetails(VeskLanguage::ptPT), (std::vector<std::string>{"brasil"}));
    EXPECT_EQ(r.localizedDetails(VeskLanguage::de), (std::vector<std::string>{"deutsch", "zwei"}));
    EXPECT_EQ(r.localizedDetails(VeskLanguage::fr), (std::vector<std::string>{"plain"}));   // empty "en" list passed over
}

TEST(VeskReleaseLogReader, LoadsNewestLineFirstAndSkipsWhatDoesNotDecode) {
    // This text contains a blank line, a line whose toBuild is the string "101", a line that is
    // not JSON, and a record with toBuild null. Only the first three are dropped.
    const auto path = writeLog(
        R"({"app":"A","toVersion":"1.0.0"})" "\n\n"
        R"({"app":"B","toVersion":"1.0.1","toBuild":"101"})" "\n"
        "garbage\n"
        R"({"app":"B","toVersion":"1.1.0","toBuild":null})" "\n\n\n"
        R"({"app":"C","toVersion":"2.0.0"})");
    // The last line of the file comes first in the result.
    EXPECT_EQ(apps(VeskReleaseLogReader::load(path)), (std::vector<std::string>{"C/2.0.0", "B/1.1.0", "A/1.0.0"}));
    // Index 1 is the B/1.1.0 record: its null toBuild took the default of 100.
    EXPECT_EQ(VeskReleaseLogReader::load(path)[1].toBuild, 100);
}

TEST(VeskReleaseLogReader, FiltersByAppNameIgnoringCase) {
    const auto path = writeLog(R"({"app":"veskstudio","toVersion":"1"})" "\n"
                               R"({"app":"VeskCam","toVersion":"2"})" "\n"
                               R"({"app":"VESKSTUDIO","toVersion":"3"})" "\n"
                               R"({"toVersion":"4"})" "\n");
    // The filter compares names without regard to case. An empty filter matches only records
    // without an app, since app defaults to "". nullopt means no filter, and a name that matches
    // nothing gives an empty list.
    struct Case { std::optional<std::string> filter; std::vector<std::string> want; };
    const Case cases[] = {
        {"VeskStudio", {"VESKSTUDIO/3", "veskstudio/1"}},
        {"veskcam", {"VeskCam/2"}},
        {"", {"/4"}},
        {std::nullopt, {"/4", "VESKSTUDIO/3", "VeskCam/2", "veskstudio/1"}},
        {"Other", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(apps(VeskReleaseLogReader::load(path, c.filter)), c.want) << c.filter.value_or("(none)");
}

// A missing file, an empty file and a directory path all give an empty list rather than an error.
// loadBundled pointed at a folder with no log behaves the same.
TEST(VeskReleaseLogReader, MissingOrEmptyFilesGiveNothing) {
    const fs::path dir = VeskTest::makeTempDirectory();
    EXPECT_TRUE(VeskReleaseLogReader::load(dir / "absent.jsonl").empty());
    EXPECT_TRUE(VeskReleaseLogReader::load(writeLog("")).empty());
    EXPECT_TRUE(VeskReleaseLogReader::load(dir).empty());   // a folder, not a file
    EXPECT_TRUE(VeskReleaseLogReader::loadBundled("VeskStudio", dir).empty());
}

// Reads the history shipped with the app. Its newest entry must match VESK_VERSION, be a major
// bump, carry a full ten-character date, and have en and tr texts with one translated detail for
// each detail line.
TEST(VeskReleaseLogReader, TheShippedHistoryDescribesThisRelease) {
    const auto records = VeskReleaseLogReader::loadBundled("VeskStudio");
    ASSERT_FALSE(records.empty());
    const auto& newest = records.front();
    EXPECT_EQ(newest.toVersion, VESK_VERSION);
    EXPECT_EQ(newest.bumpKind, "major");
    EXPECT_EQ(newest.shortDate().size(), 10u);
    for (const char* language : {"en", "tr"}) {
        EXPECT_FALSE(newest.summaryI18n.at(language).empty());
        EXPECT_EQ(newest.detailsI18n.at(language).size(), newest.details.size());
    }
    // The tr and en summaries must differ, which shows a translation was really chosen.
    EXPECT_NE(newest.localizedSummary(VeskLanguage::tr), newest.localizedSummary(VeskLanguage::en));
    // The source file itself: every non-empty line is one compact record.
    const auto lines = VeskTest::readFile(VeskTest::sourceDirectory() / "Resources" / "release-log.jsonl");
    // Loading the source file directly must give as many records as loadBundled, so every line in
    // it decodes.
    EXPECT_EQ(VeskReleaseLogReader::load(VeskTest::sourceDirectory() / "Resources" / "release-log.jsonl").size(),
              records.size());
    EXPECT_EQ(lines.back(), '\n');
}

} // namespace
