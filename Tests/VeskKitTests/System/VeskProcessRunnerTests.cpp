/*
 * Tests VeskProcessRunner, VeskUTF8, VeskBinaryLocator and VeskProcessError using real programs
 * under /bin and /usr/bin and scratch folders made through VeskTest. The runner tests cover output
 * capture limits, exit codes, argument passing without a shell, and environment and working
 * directory. They also cover launch failures, cancellation before and during a run including a
 * forced kill, live output through the handler, and a handler that throws. The UTF-8 tests fix how
 * bad bytes are replaced and how a chunk decoder holds back an incomplete character until more
 * bytes arrive. Locator tests lay out executables, folders and non-executable files and set PATH
 * through ScopedEnv to check which location wins.
 */
#include "VeskBinaryLocator.h"
#include "VeskProcessError.h"
#include "VeskLanguage.h"
#include "VeskProcessRunner.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Passes arguments in the positional order used throughout: executable, arguments, working
// directory, environment, full capture, cancellation token, output handler.
VeskProcessResult sh(const std::string& script, bool full = false,
                     std::function<void(const std::string&)> onOutput = nullptr) {
    return VeskProcessRunner::run("/bin/sh", {"-c", script}, std::nullopt, std::nullopt, full,
                                  nullptr, std::move(onOutput));
}

// The default body simply exits 0; mode 0755 is what lets the locator count the file as a tool.
void makeExecutable(const fs::path& p, const std::string& body = "#!/bin/sh\nexit 0\n") {
    fs::create_directories(p.parent_path());
    VeskTest::writeFile(p, body);
    ::chmod(p.c_str(), 0755);
}

using VeskTest::ScopedEnv;

} // namespace

TEST(VeskProcessRunner, LargeOutputKeepsTheTailUnlessFullCaptureIsAsked) {
    // 100000 bytes on stdout, a numbered pattern so the kept part can be checked,
    // and 50000 bytes on stderr.
    const std::string script =
        "i=0; while [ $i -lt 10000 ]; do printf '%09d\\n' $i; i=$((i+1)); done; "
        "head -c 50000 /dev/zero | tr '\\0' e >&2";
    // Rebuilds the script's stdout in process: 10000 lines of nine digits plus a newline, 10 bytes
    // each, giving 100000 bytes.
    std::string expected;
    for (int i = 0; i < 10000; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "%09d\n", i);
        expected += line;
    }
    ASSERT_EQ(expected.size(), 100000u);

    auto tail = sh(script, false);
    EXPECT_EQ(tail.exitCode, 0);
    // Without full capture only the last 32768 bytes are kept, so the output starts at offset
    // 100000 - 32768 = 67232.
    EXPECT_EQ(tail.standardOutput, expected.substr(100000 - 32768));
    EXPECT_EQ(tail.standardError, std::string(32768, 'e'));

    auto full = sh(script, true);
    EXPECT_EQ(full.standardOutput, expected);
    // Full capture changes only stdout here: stderr is still cut to 32768 of its 50000 bytes.
    EXPECT_EQ(full.standardError.size(), 32768u);
}

TEST(VeskProcessRunner, ExitStatusIsReturnedNotThrown) {
    struct Case { const char* script; int code; const char* out; const char* err; };
    // The kill case expects the shell convention of 128 plus the signal number, so a death by
    // SIGTERM (15) comes back as exit code 143.
    const Case cases[] = {
        {"exit 0", 0, "", ""},
        {"echo hi; exit 3", 3, "hi\n", ""},
        {"echo oops >&2; exit 255", 255, "", "oops\n"},
        {"kill -TERM $$", 128 + SIGTERM, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // None of these throw; a nonzero code is only reported in exitCode.
        auto r = sh(c.script);
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_EQ(r.standardOutput, c.out);
        EXPECT_EQ(r.standardError, c.err);
    }
}

TEST(VeskProcessRunner, NothingReachesAShellAndStdinIsEmpty) {
    // Arguments reach the child verbatim: shell syntax in them does nothing.
    const std::vector<std::string> args{"$(touch /tmp/vesk-should-not-exist)", "a b", "*", ";"};
    std::vector<std::string> all{"%s|%s|%s|%s"};
    all.insert(all.end(), args.begin(), args.end());
    // printf joins the four arguments with "|", so verbatim output shows no splitting or expansion
    // took place.
    auto printed = VeskProcessRunner::run("/usr/bin/printf", all);
    EXPECT_EQ(printed.standardOutput, "$(touch /tmp/vesk-should-not-exist)|a b|*|;");
    EXPECT_FALSE(fs::exists("/tmp/vesk-should-not-exist"));

    // cat with no arguments reads stdin until end of file; returning at all with empty output
    // shows the child got an empty, closed stdin.
    auto cat = VeskProcessRunner::run("/bin/cat");
    EXPECT_EQ(cat.exitCode, 0);
    EXPECT_EQ(cat.standardOutput, "");
}

TEST(VeskProcessRunner, EnvironmentOverridesAndWorkingDirectory) {
    ScopedEnv inherited("VESK_INHERITED", "kept");
    ScopedEnv replaced("VESK_REPLACED", "old");
    auto dir = VeskTest::makeTempDirectory("cwd");
    auto r = VeskProcessRunner::run(
        "/bin/sh", {"-c", "printf '%s|%s|%s|' \"$VESK_INHERITED\" \"$VESK_REPLACED\" \"$VESK_NEW\"; pwd"},
        dir, std::map<std::string, std::string>{{"VESK_REPLACED", "new"}, {"VESK_NEW", "x y"}});
    // canonical is used so a temp folder reached through a symlink still matches what pwd prints.
    EXPECT_EQ(r.standardOutput, "kept|new|x y|" + fs::canonical(dir).string() + "\n");

    // Without an environment the child inherits ours unchanged.
    auto plain = sh("printf %s \"$VESK_REPLACED\"");
    EXPECT_EQ(plain.standardOutput, "old");
}

TEST(VeskProcessRunner, LaunchFailuresThrowTheSystemError) {
    // Each case names the errno expected in the std::system_error: a missing program, a file
    // without execute permission, and a missing working directory.
    struct Case { fs::path exe; std::optional<fs::path> cwd; int err; };
    auto dir = VeskTest::makeTempDirectory("launch");
    VeskTest::writeFile(dir / "not-exec", "#!/bin/sh\n");
    const Case cases[] = {
        {dir / "missing", std::nullopt, ENOENT},
        {dir / "not-exec", std::nullopt, EACCES},
        {"/bin/true", dir / "no-such-folder", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe.string());
        try {
            VeskProcessRunner::run(c.exe, {}, c.cwd);
            ADD_FAILURE() << "no error";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), c.err);
        } catch (const VeskProcessError& e) {
            ADD_FAILURE() << "process error instead of the launch error: " << e.what();
        }
    }
}

TEST(VeskProcessRunner, CancelledBeforeRunStartsNothing) {
    auto token = std::make_shared<VeskProcessCancellation>();
    // The token is cancelled before run is called, so run must throw before anything is spawned.
    token->cancel();
    auto marker = VeskTest::makeTempDirectory("cancel") / "ran";
    EXPECT_THROW(VeskProcessRunner::run("/usr/bin/touch", {marker.string()}, std::nullopt,
                                        std::nullopt, false, token),
                 VeskProcessError);
    // The missing marker shows touch never ran.
    EXPECT_FALSE(fs::exists(marker));
}

TEST(VeskProcessRunner, CancellingDuringARunTerminatesTheChild) {
    auto token = std::make_shared<VeskProcessCancellation>();
    auto start = std::chrono::steady_clock::now();
    // Cancels from another thread after 200 ms while run is blocked on a 30-second sleep.
    std::thread canceller([token] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        token->cancel();
    });
    try {
        VeskProcessRunner::run("/bin/sleep", {"30"}, std::nullopt, std::nullopt, false, token);
        ADD_FAILURE() << "run returned after cancel";
    } catch (const VeskProcessError& e) {
        EXPECT_EQ(e.kind(), VeskProcessError::Kind::cancelled);
    }
    canceller.join();
    // Ten seconds is far below the 30-second sleep, so passing means the child was ended rather
    // than waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(VeskProcessRunner, AChildThatIgnoresTerminateIsKilledAfterTheGracePeriod) {
    auto token = std::make_shared<VeskProcessCancellation>();
    std::atomic<bool> ready{false};
    // Waits for the child's first output, which comes only after the trap is set, so cancel can
    // never beat the trap.
    std::thread canceller([&] {
        while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        token->cancel();
    });
    auto start = std::chrono::steady_clock::now();
    // trap '' TERM makes the shell ignore the terminate signal, so run has to escalate to a kill.
    EXPECT_THROW(VeskProcessRunner::run("/bin/sh", {"-c", "trap '' TERM; echo armed; while :; do sleep 0.1; done"},
                                        std::nullopt, std::nullopt, false, token,
                                        [&](const std::string&) { ready = true; }),
                 VeskProcessError);
    canceller.join();
    auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows run waited at least 2900 ms before killing; the upper bound shows the
    // kill did happen.
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::seconds(20));
}

TEST(VeskProcessRunner, LiveOutputNeverSplitsACharacterAndLosesNothing) {
    // "ç" (C3 A7) and "€" (E2 82 AC) are written byte by byte with pauses, so the
    // chunks end inside the characters.
    std::mutex m;
    std::string live;
    // The last printf, on stderr, carries a byte that begins no character.
    auto r = sh("printf 'a\\303'; sleep 0.2; printf '\\247b\\342'; sleep 0.2; printf '\\202'; sleep 0.2; "
                "printf '\\254\\n'; printf 'bad \\377 byte' >&2",
                false, [&](const std::string& text) {
                    std::lock_guard<std::mutex> g(m);
                    // Every piece handed out is complete, valid UTF-8.
                    EXPECT_EQ(VeskUTF8::repairing(text), text);
                    live += text;
                });
    // standardOutput holds the raw bytes joined back together, whatever the chunk boundaries were.
    EXPECT_EQ(r.standardOutput, "a\xC3\xA7" "b\xE2\x82\xAC\n");
    EXPECT_NE(live.find("a\xC3\xA7" "b\xE2\x82\xAC\n"), std::string::npos);
    // The invalid stderr byte reaches the handler replaced by one U+FFFD, not dropped.
    EXPECT_NE(live.find("bad \xEF\xBF\xBD byte"), std::string::npos);
    // stderrString yields the same repaired text the live handler saw.
    EXPECT_EQ(r.stderrString(), "bad \xEF\xBF\xBD byte");
}

TEST(VeskUTF8, RepairAndChunkBoundaries) {
    // The log's repair puts one U+FFFD for each byte that begins no character.
    struct Case { std::string in; std::string repaired; std::size_t complete; std::string eachByte; };
    const std::string R = "\xEF\xBF\xBD";
    // repairing and repairingEachByte differ only on cut sequences: "a\xE2\x82" gives "a" plus one
    // R from repairing but "a" plus two R from repairingEachByte.
    const Case cases[] = {
        {"plain", "plain", 5, "plain"},
        {"\xC3\xA7", "\xC3\xA7", 2, "\xC3\xA7"},
        {"a\xC3", "a" + R, 1, "a" + R},                          // cut after a lead byte
        {"a\xE2\x82", "a" + R, 1, "a" + R + R},                  // cut inside a 3-byte character
        {"\xF0\x9F\x98", R, 0, R + R + R},                       // cut inside a 4-byte character
        {"\xFF" "x", R + "x", 2, R + "x"},                       // never valid
        {"\xC0\xAF", R + R, 2, R + R},                           // overlong form
        {"\xED\xA0\x80", R + R + R, 3, R + R + R},               // surrogate
        {"\xE2\x28\xA1", R + "(" + R, 3, R + "(" + R},           // bad continuation
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(VeskUTF8::repairing(c.in), c.repaired);
        EXPECT_EQ(VeskUTF8::repairingEachByte(c.in), c.eachByte);
        // completePrefixLength stops before a trailing cut character ("a\xC3" gives 1) but counts
        // invalid bytes that are complete in themselves ("\xFF" "x" gives 2).
        EXPECT_EQ(VeskUTF8::completePrefixLength(c.in), c.complete);
        // isValid is expected to agree with repairing changing nothing.
        EXPECT_EQ(VeskUTF8::isValid(c.in), c.repaired == c.in);
    }
    // Ten bytes holding characters of 1, 2, 3 and 4 bytes count as 4 code points.
    EXPECT_EQ(VeskUTF8::codePointCount("a\xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80"), 4u);

    // The decoder carries an incomplete trailing sequence over from one feed to the next.
    VeskUTF8ChunkDecoder decoder;
    // "x" comes out at once; the first two bytes of a four-byte character are held back.
    EXPECT_EQ(decoder.feed("x\xF0\x9F"), "x");
    EXPECT_EQ(decoder.feed("\x98"), "");
    // The fourth byte completes the held character, which is emitted together with "y".
    EXPECT_EQ(decoder.feed("\x80y"), "\xF0\x9F\x98\x80y");
    EXPECT_EQ(decoder.feed("\xE2"), "");
    // finish flushes a held incomplete sequence as a single U+FFFD.
    EXPECT_EQ(decoder.finish(), R);
}

// The layout pits locations against each other: resources/bin beats resources, resources beats the
// extra folders, and extra folders beat PATH.
TEST(VeskBinaryLocator, SearchOrderAndWhatCounts) {
    auto root = VeskTest::makeTempDirectory("locate");
    auto resources = root / "Resources";
    auto extra = root / "extra";
    auto onPath = root / "onpath";
    makeExecutable(resources / "bin" / "vesk-tool-a");
    makeExecutable(extra / "vesk-tool-a");
    makeExecutable(extra / "vesk-tool-b");
    makeExecutable(onPath / "vesk-tool-b");
    makeExecutable(onPath / "vesk-tool-c");
    makeExecutable(resources / "vesk-tool-d");
    // The folder and the non-executable file in extra are passed over, so those names resolve to
    // the PATH copies.
    fs::create_directories(extra / "vesk-tool-dir");           // a folder is not a tool
    VeskTest::writeFile(extra / "vesk-tool-plain", "data");    // not executable
    makeExecutable(onPath / "vesk-tool-dir");
    makeExecutable(onPath / "vesk-tool-plain");

    // PATH starts with a relative entry and an empty entry, both skipped, then onPath and
    // /usr/bin.
    ScopedEnv path("PATH", ("relative-dir::" + onPath.string() + ":/usr/bin").c_str());
    struct Case { std::string name; std::optional<fs::path> expected; };
    // Names with a path separator and the empty name are never looked up and give nullopt.
    const Case cases[] = {
        {"vesk-tool-a", resources / "bin" / "vesk-tool-a"},
        {"vesk-tool-d", resources / "vesk-tool-d"},
        {"vesk-tool-b", extra / "vesk-tool-b"},
        {"vesk-tool-c", onPath / "vesk-tool-c"},
        {"vesk-tool-dir", onPath / "vesk-tool-dir"},
        {"vesk-tool-plain", onPath / "vesk-tool-plain"},
        {"sh", fs::path("/usr/bin/sh")},
        {"vesk-tool-none", std::nullopt},
        {"../onpath/vesk-tool-c", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VeskBinaryLocator::locate(c.name, resources, {extra.string()}), c.expected);
    }
}

TEST(VeskBinaryLocator, RelativePathEntriesAndEmptyPathAreIgnored) {
    auto root = VeskTest::makeTempDirectory("relpath");
    makeExecutable(root / "bin" / "vesk-tool-rel");
    auto oldCwd = fs::current_path();
    // With the working directory at root, "bin" and "." would find the tool if relative PATH
    // entries were honoured; the old directory is restored at the end.
    fs::current_path(root);
    {
        ScopedEnv path("PATH", "bin:.");
        EXPECT_EQ(VeskBinaryLocator::locate("vesk-tool-rel", std::nullopt), std::nullopt);
    }
    // An empty PATH and an unset one (nullptr) still find sh in /usr/bin, but never search the
    // current directory.
    for (const char* value : {"", static_cast<const char*>(nullptr)}) {
        ScopedEnv path("PATH", value);
        EXPECT_EQ(VeskBinaryLocator::locate("sh", std::nullopt), fs::path("/usr/bin/sh"));
        EXPECT_EQ(VeskBinaryLocator::locate("vesk-tool-rel", std::nullopt), std::nullopt);
    }
    fs::current_path(oldCwd);
}

TEST(VeskProcessError, DescriptionsFollowTheInterfaceLanguage) {
    struct Case { VeskProcessError error; VeskLanguage language; std::string text; };
    // nonZeroExit shows the trimmed stderr text as is in either language, and falls back to the
    // code message when stderr is only whitespace; that fallback is expected to read the same in
    // both languages.
    const Case cases[] = {
        {VeskProcessError::binaryNotFound("ffmpeg"), VeskLanguage::en, "Required executable 'ffmpeg' was not found."},
        {VeskProcessError::binaryNotFound("ffmpeg"), VeskLanguage::tr, "Gerekli 'ffmpeg' aracı bulunamadı."},
        {VeskProcessError::cancelled(), VeskLanguage::en, "Operation cancelled."},
        {VeskProcessError::cancelled(), VeskLanguage::tr, "İşlem iptal edildi."},
        {VeskProcessError::nonZeroExit(2, "  \t\n"), VeskLanguage::en, "Process exited with code 2."},
        {VeskProcessError::nonZeroExit(2, "  \t\n"), VeskLanguage::tr, "Process exited with code 2."},
        {VeskProcessError::nonZeroExit(2, "failed\n"), VeskLanguage::tr, "failed"},
        {VeskProcessError::nonZeroExit(-1, "\n  Invalid data found\n  "), VeskLanguage::en, "Invalid data found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The language is global state, so it is restored by setFollowSystem after the loop.
        VeskLanguage::setCurrent(c.language);
        EXPECT_EQ(c.error.errorDescription(), c.text);
    }
    VeskLanguage::setFollowSystem();
    // what() is expected to give the English description here.
    EXPECT_STREQ(VeskProcessError::cancelled().what(), "Operation cancelled.");
}

TEST(VeskProcessRunner, AThrowingOutputHandlerStopsTheChild) {
    auto marker = VeskTest::makeTempDirectory("throwing") / "still-running";
    auto start = std::chrono::steady_clock::now();
    // The handler throws on the first output, "go"; run must pass that exception on and stop the
    // child.
    EXPECT_THROW(VeskProcessRunner::run("/bin/sh", {"-c", "echo go; sleep 2; touch '" + marker.string() + "'"},
                                        std::nullopt, std::nullopt, false, nullptr,
                                        [](const std::string&) { throw std::runtime_error("handler"); }),
                 std::runtime_error);
    // Returning within 2 s shows run did not wait out the child's sleep 2.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Waits past the child's 2-second sleep: a child still alive would have created the marker by
    // now.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(fs::exists(marker));   // the child was stopped, not left behind
}
