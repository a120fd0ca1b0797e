/*
 * Exercises VeskAppLogger: paths derived from the app name, clamping of rotation limits, the JSON
 * line format and file permissions, UTF-8 repair, secret redaction, syslog priority mapping,
 * size-based rotation, reading and exporting entries, clearing, write-failure reporting, and the
 * shared-instance registry under threads. makeLogger puts loggers in temporary folders with a
 * fixed version provider, so written lines are predictable. entryLine builds lines through
 * VeskLogEntry::encodedLine, so tests can pre-seed a log file, and lines() splits a file for
 * line-by-line checks. The tests show a write path of redacting the message, rotating if the
 * current file is already at the limit, then appending one line; recentEntries reads only the
 * current file, newest first.
 */
#include "VeskAppLogger.h"
#include "VeskDate.h"
#include "VeskPaths.h"
#include "VeskTestSupport.h"
#include "VeskUUID.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Fixed version and build, so written lines carry "2.3.4" and "57".
VeskAppVersion fixedVersion() { return VeskAppVersion{"2.3.4", "57"}; }

// The defaults of 1 MiB and five rotated files are large enough that tests using them never
// rotate.
std::unique_ptr<VeskAppLogger> makeLogger(const fs::path& dir, std::uint64_t maxBytes = 1 << 20, int rotated = 5) {
    return std::make_unique<VeskAppLogger>("Test App", dir, maxBytes, rotated, fixedVersion);
}

// Splits on '\n': a final line without a line feed is still returned, a trailing line feed adds no
// empty element, and blank lines in between come back as empty strings.
std::vector<std::string> lines(const fs::path& file) {
    std::vector<std::string> out;
    std::string text = VeskTest::readFile(file);
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// Builds a well-formed line with version "1.0.0", build "100" and category "deck"; level must be a
// valid raw name, because the optional from fromRawValue is dereferenced unchecked.
std::string entryLine(const std::string& id, const std::string& level, const std::string& message,
                      const std::string& timestamp = "2026-01-02T03:04:05.678Z") {
    return VeskLogEntry{id, timestamp, *VeskJSON::fromRawValue<VeskLogLevel>(level), "deck", message, "1.0.0", "100"}
        .encodedLine();
}

// Levels are ordered debug < info < warn < error, which is what the minimum-level filters rely on;
// decoding an unknown name such as "warning" throws VeskJSONError.
TEST(VeskLogLevel, RawValuesLabelsAndOrder) {
    struct Case { VeskLogLevel level; const char* raw; const char* label; };
    const Case cases[] = {{VeskLogLevel::debug, "debug", "DEBUG"}, {VeskLogLevel::info, "info", "INFO"},
                          {VeskLogLevel::warn, "warn", "WARN"}, {VeskLogLevel::error, "error", "ERROR"}};
    for (const auto& c : cases) {
        EXPECT_EQ(VeskLogLevels::rawValue(c.level), c.raw);
        EXPECT_EQ(VeskLogLevels::label(c.level), c.label);
        EXPECT_EQ(VeskJSON::encode(c.level), nlohmann::json(c.raw));
    }
    EXPECT_LT(VeskLogLevel::debug, VeskLogLevel::info);
    EXPECT_LT(VeskLogLevel::info, VeskLogLevel::warn);
    EXPECT_LT(VeskLogLevel::warn, VeskLogLevel::error);
    EXPECT_THROW(VeskJSON::decode<VeskLogLevel>(nlohmann::json("warning")), VeskJSONError);
}

// The file name is the app name lowercased, with each space turned into '-' and nothing collapsed
// ("Two  Spaces" gives two dashes), plus ".log". Rotated files append ".N". The subsystem is a
// fixed reverse-domain prefix plus the same name. Construction creates no folder; the folder
// appears on the first write.
TEST(VeskAppLogger, NamesFolderFileAndSubsystemFromTheAppName) {
    struct Case { const char* app; const char* file; const char* subsystem; };
    for (auto c : {Case{"VeskStudio", "veskstudio.log", "com.brennark.veskstudio"},
                   Case{"My App", "my-app.log", "com.brennark.my-app"},
                   Case{"Two  Spaces", "two--spaces.log", "com.brennark.two--spaces"}}) {
        SCOPED_TRACE(c.app);
        VeskAppLogger logger(c.app);
        const fs::path folder = VeskPaths::applicationSupportDirectory() / "Brennark" / c.app / "logs";
        EXPECT_EQ(logger.logDirectoryURL(), folder);
        EXPECT_EQ(logger.currentLogFileURL(), folder / c.file);
        EXPECT_EQ(logger.rotatedLogFileURL(3), folder / (std::string(c.file) + ".3"));
        EXPECT_EQ(logger.systemLogSubsystem(), c.subsystem);
        EXPECT_FALSE(fs::exists(folder)) << "the initializer touches no file";
    }
}

TEST(VeskAppLogger, ClampsRotationSettings) {
    struct Case { std::uint64_t bytes; int rotated; std::uint64_t wantBytes; int wantRotated; };
    // Byte limits below 4096 are raised to 4096 and rotation counts below 1 are raised to 1, so
    // {100, 0} and {0, -3} both become {4096, 1}; valid values are kept.
    for (auto c : {Case{100, 0, 4096, 1}, Case{0, -3, 4096, 1}, Case{4096, 1, 4096, 1}, Case{2097152, 5, 2097152, 5}}) {
        VeskAppLogger logger("Clamp", VeskTest::makeTempDirectory(), c.bytes, c.rotated);
        EXPECT_EQ(logger.maxFileBytes(), c.wantBytes);
        EXPECT_EQ(logger.maxRotatedFiles(), c.wantRotated);
    }
}

// Each line has keys in alphabetical order and no whitespace. '/' is escaped as "\/" and quotes
// are backslash-escaped, while non-ASCII text is written raw. The id is a 36-character uppercase
// UUID and the timestamp is UTC ISO 8601 with milliseconds. Missing parent folders are created
// with mode 0700, and the file has no group or other permission bits.
TEST(VeskAppLogger, WritesOneCompactSortedLinePerEntryInAPrivateFolder) {
    const fs::path dir = VeskTest::makeTempDirectory() / "nested" / "logs";
    auto logger = makeLogger(dir);
    // One millisecond earlier and truncated to seconds, so a timestamp in the same second still
    // compares greater or equal.
    const auto before = std::chrono::system_clock::now() - std::chrono::milliseconds(1);
    logger->warn("saved to /tmp/a b.mp4 \"quoted\"", "deck");
    logger->info("ünïcode ✓", "capture");

    auto all = lines(logger->currentLogFileURL());
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(VeskTest::readFile(logger->currentLogFileURL()).back(), '\n');
    const std::regex shape(
        R"re(\{"build":"57","category":"deck","id":"([0-9A-F-]{36})","level":"warn",)re"
        R"re("message":"saved to \\/tmp\\/a b\.mp4 \\"quoted\\"","timestamp":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)","version":"2\.3\.4"\})re");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(all[0], m, shape)) << all[0];
    EXPECT_TRUE(VeskUUID::isValid(m[1].str()));
    auto stamp = VeskISO8601::parse(m[2].str());
    ASSERT_TRUE(stamp);
    EXPECT_GE(*stamp, std::chrono::time_point_cast<std::chrono::seconds>(before));
    EXPECT_NE(all[1].find("\"message\":\"ünïcode ✓\""), std::string::npos) << all[1];

    // The entry reads back as written, the slash unescaped again.
    auto entries = logger->recentEntries(10, VeskLogLevel::debug);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].message, "saved to /tmp/a b.mp4 \"quoted\"");
    EXPECT_EQ(entries[1].level, VeskLogLevel::warn);
    EXPECT_EQ(entries[1].version, "2.3.4");
    EXPECT_EQ(entries[1].build, "57");
    EXPECT_NE(entries[0].id, entries[1].id);

    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(logger->currentLogFileURL().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << "the log is readable by its owner only";
}

// Invalid UTF-8 in both message and category is replaced with replacement characters before
// writing, so the line stays valid JSON and decodes back.
TEST(VeskAppLogger, InvalidUTF8IsKeptAsReplacementCharacters) {
    auto logger = makeLogger(VeskTest::makeTempDirectory());
    logger->error(std::string("bad \xC3\x28 byte \xFF end"), std::string("cat\xE2\x82"));
    auto entries = logger->recentEntries(5, VeskLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "bad \xEF\xBF\xBD( byte \xEF\xBF\xBD end");
    EXPECT_EQ(entries[0].category, "cat\xEF\xBF\xBD\xEF\xBF\xBD");
}

// A Bearer token (any case, even inside a word, after any whitespace) is redacted only at 8 or
// more characters from letters, digits, '.', '_' and '-'. The same holds for a key with a known
// prefix, which becomes [REDACTED_KEY] only past a minimum length; the 7- and 9-character cases
// mark the thresholds.
TEST(VeskAppLogger, RedactsSecrets) {
    struct Case { const char* in; const char* out; };
    // For key=value or key:value with optional spaces, the names token, password, secret and the
    // api-key spellings match in any case, also at the end of a longer name (mytoken,
    // client_secret) but not at its start (tokenizer). The value ends at ';', ',', whitespace or a
    // quote.
    const Case cases[] = {
        {"Authorization: Bearer abcdefgh", "Authorization: Bearer [REDACTED]"},
        {"Authorization: Bearer abcdefg", "Authorization: Bearer abcdefg"},   // 7 characters stay
        {"xBEARER\t\tab.cd_ef-gh9 tail", "xBEARER\t\t[REDACTED] tail"},
        {"key sk-abcdefghij1234 used", "key [REDACTED_KEY] used"},
        {"key sk-abcdefghi used", "key sk-abcdefghi used"},                   // 9 characters stay
        {"maps AIzaSyA1234567890abcdef!", "maps [REDACTED_KEY]!"},
        {"token=abc123;rest", "token=[REDACTED];rest"},
        {"PASSWORD : hunter2, next", "PASSWORD : [REDACTED], next"},
        {"mytoken=abc 'x'", "mytoken=[REDACTED] 'x'"},
        {"api_key=1 api-key:2 apikey = 3 APIKEY=4", "api_key=[REDACTED] api-key:[REDACTED] apikey = [REDACTED] APIKEY=[REDACTED]"},
        {"client_secret=s3cr3t", "client_secret=[REDACTED]"},
        {"tokenizer ready", "tokenizer ready"},
        // Quoted JSON keys and values.
        {R"({"token":"abc","user":"me"})", R"({"token":"[REDACTED]","user":"me"})"},
        {R"({"api_key": "k e y", "n": 1})", R"({"api_key": "[REDACTED]", "n": 1})"},
        {R"({'password': 'p,w;d'})", R"({'password': '[REDACTED]'})"},
        {R"(body={\"secret\":\"x\\\"y\",\"ok\":1})", R"(body={\"secret\":\"[REDACTED]\",\"ok\":1})"},
        {R"({"token":""})", R"({"token":""})"},
        // Stream URLs keep scheme and host only.
        {"rtmp://a.rtmp.youtube.com/live2/abcd-efgh-ijkl", "rtmp://a.rtmp.youtube.com"},
        {"push rtmps://user:p@ss@live.example.com:443/app/key?token=t&x=1 now",
         "push rtmps://live.example.com:443 now"},
        {"RTMP://127.0.0.1:1935/live/secret.", "RTMP://127.0.0.1:1935"},
        {"url \"rtmp://h/app/k\" quoted", "url \"rtmp://h\" quoted"},
        {"http://example.com/live/path", "http://example.com/live/path"},
        {"nothing secret here", "nothing secret here"},
    };
    // Quoted JSON values (double-quoted, single-quoted or backslash-escaped) are replaced inside
    // their quotes, and an empty value is left alone. rtmp and rtmps URLs keep only scheme, host
    // and port, taking the host after the last '@' and dropping path, query and a trailing '.',
    // but a closing quote survives; http URLs are not touched.
    for (const auto& c : cases) EXPECT_EQ(VeskAppLogger::redactSecrets(c.in), c.out) << c.in;
}

// Only the message is redacted and the category is stored verbatim; the raw file is searched so
// the secret provably never reaches disk.
TEST(VeskAppLogger, RedactsTheMessageButNotTheCategory) {
    auto logger = makeLogger(VeskTest::makeTempDirectory());
    logger->info("connect rtmps://live.example.com/app/sk_live_key", "token=abc");
    auto entries = logger->recentEntries(1, VeskLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "connect rtmps://live.example.com");
    EXPECT_EQ(entries[0].category, "token=abc");
    EXPECT_EQ(VeskTest::readFile(logger->currentLogFileURL()).find("sk_live_key"), std::string::npos);
}

// Both warn and error map to LOG_ERR, so warnings stand out in the system log.
TEST(VeskAppLogger, MirrorsWarningsAndErrorsAsSyslogErrors) {
    struct Case { VeskLogLevel level; int priority; };
    for (auto c : {Case{VeskLogLevel::debug, LOG_DEBUG}, Case{VeskLogLevel::info, LOG_INFO},
                   Case{VeskLogLevel::warn, LOG_ERR}, Case{VeskLogLevel::error, LOG_ERR}})
        EXPECT_EQ(VeskAppLogger::systemLogPriority(c.level), c.priority);
}

// Because the current file is at or past 4096 bytes before the write, rotation happens first: each
// existing .N moves to .N+1 and the current file becomes .1. The gap at 3 means .2 fills 3 and
// nothing lands in 4, .4 moves to 5, and the old .5 is dropped as beyond the limit of five. The
// new entry starts a fresh current file.
TEST(VeskAppLogger, RotatesBeforeAppendingOnceTheFileReachesTheLimit) {
    auto logger = makeLogger(VeskTest::makeTempDirectory(), 4096, 5);
    const fs::path current = logger->currentLogFileURL();
    // Fill the current file past the limit, and lay out older files with a gap at 3.
    std::string big;
    // Appends seeded lines until the text reaches 4096 bytes, the clamped minimum limit.
    for (int i = 0; big.size() < 4096; ++i) big += entryLine(VeskUUID::make(), "info", "old " + std::to_string(i)) + "\n";
    VeskTest::writeFile(current, big);
    VeskTest::writeFile(logger->rotatedLogFileURL(1), "one\n");
    VeskTest::writeFile(logger->rotatedLogFileURL(2), "two\n");
    VeskTest::writeFile(logger->rotatedLogFileURL(4), "four\n");
    VeskTest::writeFile(logger->rotatedLogFileURL(5), "five\n");

    logger->info("fresh", "lifecycle");

    EXPECT_EQ(VeskTest::readFile(logger->rotatedLogFileURL(1)), big);
    EXPECT_EQ(VeskTest::readFile(logger->rotatedLogFileURL(2)), "one\n");
    EXPECT_EQ(VeskTest::readFile(logger->rotatedLogFileURL(3)), "two\n");
    EXPECT_FALSE(fs::exists(logger->rotatedLogFileURL(4)));
    EXPECT_EQ(VeskTest::readFile(logger->rotatedLogFileURL(5)), "four\n");   // "five" was dropped
    EXPECT_FALSE(fs::exists(logger->rotatedLogFileURL(6)));

    auto entries = logger->recentEntries(100, VeskLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u) << "rotated files are not read back";
    EXPECT_EQ(entries[0].message, "fresh");
}

// At 4001 bytes the file is below the limit, so the 300-character entry is appended without
// rotation even though the file then passes 4096. Only the next write sees the oversized file and
// rotates before appending.
TEST(VeskAppLogger, TheSizeTestComesBeforeTheAppend) {
    auto logger = makeLogger(VeskTest::makeTempDirectory(), 4096, 1);
    const fs::path current = logger->currentLogFileURL();
    VeskTest::writeFile(current, std::string(4000, 'x') + "\n");
    logger->info(std::string(300, 'm'), "c");
    EXPECT_GT(fs::file_size(current), 4096u) << "no rotation while the file was below the limit";
    EXPECT_FALSE(fs::exists(logger->rotatedLogFileURL(1)));
    logger->info("next", "c");
    EXPECT_TRUE(fs::exists(logger->rotatedLogFileURL(1)));
    EXPECT_EQ(logger->recentEntries(10, VeskLogLevel::debug).size(), 1u);
    // With one rotated file kept, a second rotation replaces ".1" and adds no ".2".
    VeskTest::writeFile(current, std::string(5000, 'y') + "\n");
    logger->info("third", "c");
    EXPECT_EQ(VeskTest::readFile(logger->rotatedLogFileURL(1)), std::string(5000, 'y') + "\n");
    EXPECT_FALSE(fs::exists(logger->rotatedLogFileURL(2)));
}

// recentEntries skips non-JSON and blank lines, unknown levels, missing fields and wrongly typed
// fields, and still reads a last line without a line feed. The level filter applies before the
// limit, so {1, warn} gives C rather than D, and a limit of zero or less gives nothing.
TEST(VeskAppLogger, RecentEntriesSkipsForeignLinesAndFiltersByLevel) {
    auto logger = makeLogger(VeskTest::makeTempDirectory());
    std::string text;
    text += entryLine("A", "debug", "one") + "\n";
    text += "not json at all\n\n";
    text += entryLine("B", "warn", "two") + "\n";
    text += R"({"build":"1","category":"c","id":"X","level":"fatal","message":"m","timestamp":"t","version":"v"})" "\n";
    text += R"({"build":"1","category":"c","id":"Y","level":"info","message":"m","timestamp":"t"})" "\n";
    text += R"({"build":1,"category":"c","id":"Z","level":"info","message":"m","timestamp":"t","version":"v"})" "\n";
    text += entryLine("C", "error", "three") + "\n";
    text += entryLine("D", "info", "four");   // no final line feed
    VeskTest::writeFile(logger->currentLogFileURL(), text);

    struct Case { int limit; VeskLogLevel minimum; std::vector<std::string> ids; };
    const Case cases[] = {
        {120, VeskLogLevel::debug, {"D", "C", "B", "A"}},
        {120, VeskLogLevel::info, {"D", "C", "B"}},
        {120, VeskLogLevel::warn, {"C", "B"}},
        {120, VeskLogLevel::error, {"C"}},
        {2, VeskLogLevel::debug, {"D", "C"}},
        {1, VeskLogLevel::warn, {"C"}},
        {0, VeskLogLevel::debug, {}},
        {-5, VeskLogLevel::debug, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ids;
        for (const auto& e : logger->recentEntries(c.limit, c.minimum)) ids.push_back(e.id);
        EXPECT_EQ(ids, c.ids) << "limit " << c.limit << " level " << VeskLogLevels::rawValue(c.minimum);
    }
}

// A missing or empty current file is not an error: reading gives an empty list and exporting an
// empty string.
TEST(VeskAppLogger, ReadingAMissingOrEmptyFileGivesNothing) {
    auto logger = makeLogger(VeskTest::makeTempDirectory());
    EXPECT_TRUE(logger->recentEntries(120, VeskLogLevel::debug).empty());
    EXPECT_EQ(logger->exportPlainText(250, VeskLogLevel::debug), "");
    VeskTest::writeFile(logger->currentLogFileURL(), "");
    EXPECT_TRUE(logger->recentEntries(120, VeskLogLevel::debug).empty());
}

// Export takes the newest entries up to the limit after level filtering, then prints them oldest
// first as "[timestamp] [LABEL] [vVERSION#BUILD] [category] message", joined by line feeds with
// none at the end. With limit 1 and debug, only the newest line, "noise", remains.
TEST(VeskAppLogger, ExportsPlainTextOldestFirst) {
    auto logger = makeLogger(VeskTest::makeTempDirectory());
    VeskTest::writeFile(logger->currentLogFileURL(),
                        entryLine("A", "info", "started", "2026-01-02T03:04:05.000Z") + "\n" +
                            entryLine("B", "warn", "slow frame", "2026-01-02T03:04:06.500Z") + "\n" +
                            entryLine("C", "debug", "noise", "2026-01-02T03:04:07.000Z") + "\n");
    EXPECT_EQ(logger->exportPlainText(250, VeskLogLevel::info),
              "[2026-01-02T03:04:05.000Z] [INFO] [v1.0.0#100] [deck] started\n"
              "[2026-01-02T03:04:06.500Z] [WARN] [v1.0.0#100] [deck] slow frame");
    EXPECT_EQ(logger->exportPlainText(1, VeskLogLevel::debug),
              "[2026-01-02T03:04:07.000Z] [DEBUG] [v1.0.0#100] [deck] noise");
}

// clear deletes the current file and .1 through .maxRotatedFiles but leaves unrelated files in the
// folder. A second clear on nothing succeeds, and a later write starts a new file.
TEST(VeskAppLogger, ClearDeletesTheCurrentAndEveryRotatedFile) {
    auto logger = makeLogger(VeskTest::makeTempDirectory(), 4096, 3);
    logger->info("a", "c");
    for (int i = 1; i <= 3; ++i) VeskTest::writeFile(logger->rotatedLogFileURL(i), "x\n");
    VeskTest::writeFile(logger->logDirectoryURL() / "other.txt", "keep");
    logger->clear();
    EXPECT_FALSE(fs::exists(logger->currentLogFileURL()));
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(fs::exists(logger->rotatedLogFileURL(i)));
    EXPECT_TRUE(fs::exists(logger->logDirectoryURL() / "other.txt"));
    logger->clear();   // nothing left to delete is fine
    logger->info("after", "c");
    EXPECT_EQ(logger->recentEntries(5, VeskLogLevel::debug).size(), 1u);
}

// Passing a regular file as the log folder makes folder creation fail. The entry is dropped
// without throwing, exactly one line prefixed with the app name goes to standard error, and the
// blocking file is left unchanged.
TEST(VeskAppLogger, AFailedWriteLosesOnlyThatEntryAndSaysSoOnStandardError) {
    const fs::path dir = VeskTest::makeTempDirectory();
    const fs::path blocker = dir / "logs";
    VeskTest::writeFile(blocker, "a file where the folder should be");
    VeskAppLogger logger("Broken App", blocker, 4096, 1, fixedVersion);
    testing::internal::CaptureStderr();
    logger.error("lost", "c");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[VeskAppLogger:Broken App] write failed: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(err.find('\n'), err.size() - 1);
    EXPECT_EQ(VeskTest::readFile(blocker), "a file where the folder should be");
}

// shared keys instances by exact, case-sensitive name, and the version provider from the first
// call is kept while later ones are ignored. Shared loggers use 2 MiB and five rotated files under
// makerSupportDirectory. One write leaves firstCalls at 1.
TEST(VeskAppLogger, SharedGivesOneLoggerPerExactName) {
    int firstCalls = 0;
    VeskAppLogger& a = VeskAppLogger::shared("SharedProbe", [&firstCalls] {
        ++firstCalls;
        return VeskAppVersion{"9.9.9", "999"};
    });
    VeskAppLogger& b = VeskAppLogger::shared("SharedProbe", [] { return VeskAppVersion{"0.0.1", "1"}; });
    VeskAppLogger& other = VeskAppLogger::shared("sharedprobe");
    EXPECT_EQ(&a, &b);
    EXPECT_NE(&a, &other);
    EXPECT_EQ(a.maxFileBytes(), 2097152u);
    EXPECT_EQ(a.maxRotatedFiles(), 5);
    EXPECT_EQ(a.logDirectoryURL(), VeskPaths::makerSupportDirectory() / "SharedProbe" / "logs");

    b.info("hello", "lifecycle");
    EXPECT_EQ(firstCalls, 1);
    auto entries = a.recentEntries(1, VeskLogLevel::debug);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].version, "9.9.9");
    EXPECT_EQ(entries[0].build, "999");

    // Without a provider the build's own version is used.
    VeskAppLogger::shared("SharedDefault").info("x", "c");
    auto d = VeskAppLogger::shared("SharedDefault").recentEntries(1, VeskLogLevel::debug);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].version, VeskAppVersion::current().shortVersion);
    EXPECT_EQ(d[0].build, VeskAppVersion::current().buildNumber);
}

// Eight threads racing on the first creation of a name must all receive the same instance.
TEST(VeskAppLogger, SharedFromManyThreadsAtOnceGivesTheSameLogger) {
    std::vector<VeskAppLogger*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&seen, t] { seen[t] = &VeskAppLogger::shared("RaceProbe"); });
    for (auto& th : threads) th.join();
    for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

// Six threads write 150 lines each against a 64 KiB limit. Every line must decode on its own, so
// writes never interleave, and all 900 messages must be found across the current and rotated
// files. Rotation must have happened (.1 exists), but never as far as .5, which guarantees no file
// was dropped.
TEST(VeskAppLogger, ConcurrentWritersNeverInterleaveOrLoseLines) {
    auto logger = makeLogger(VeskTest::makeTempDirectory(), 64 * 1024, 5);
    constexpr int threads = 6, perThread = 150;   // about 5 rotations: everything is kept
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&logger, t] {
            for (int i = 0; i < perThread; ++i)
                logger->info("writer " + std::to_string(t) + " line " + std::to_string(i), "stress");
        });
    for (auto& th : pool) th.join();

    std::set<std::string> messages;
    std::vector<fs::path> files{logger->currentLogFileURL()};
    for (int i = 1; i <= 5; ++i) files.push_back(logger->rotatedLogFileURL(i));
    for (const auto& f : files) {
        if (!fs::exists(f)) continue;
        for (const auto& line : lines(f)) {
            ASSERT_NO_THROW(messages.insert(VeskLogEntry::decodeLine(line).message)) << line;
        }
    }
    EXPECT_TRUE(fs::exists(logger->rotatedLogFileURL(1)));
    EXPECT_FALSE(fs::exists(logger->rotatedLogFileURL(5))) << "the test must stay within the kept files";
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i)
            EXPECT_TRUE(messages.count("writer " + std::to_string(t) + " line " + std::to_string(i)))
                << t << "/" << i;
}

} // namespace
