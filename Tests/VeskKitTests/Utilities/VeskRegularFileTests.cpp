/*
 * Checks the file helpers against awkward inputs. VeskRegularFile reads or opens only regular
 * files within a byte cap. It reports a Failure kind, an errno value and a message naming the
 * path. VeskAtomicFile::moveAside renames a broken file to a timestamped name and never replaces
 * an existing entry. VeskTextTrim and VeskJSON keep messages that quote huge input short.
 * HostileFiles places FIFOs, folders, sparse files and device links, and its hang guard wraps
 * calls that could block. stampAt rebuilds the timestamp so tests can occupy moveAside's names in
 * advance.
 */
#include "HostileFiles.h"
#include "VeskAtomicFile.h"
#include "VeskJSON.h"
#include "VeskLogLevel.h"
#include "VeskRegularFile.h"
#include "VeskTestSupport.h"
#include "VeskTextTrim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <optional>

namespace fs = std::filesystem;
using VeskTest::HostileFiles::Kind;
using Failure = VeskRegularFile::Failure;
using Symlinks = VeskRegularFile::Symlinks;

namespace {

// True when `s` is well-formed UTF-8.
bool isValidUTF8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte sets how many continuation bytes follow: below 0x80 none, 0xC2–0xDF one,
        // 0xE0–0xEF two, 0xF0–0xF4 three. Bytes 0x80–0xC1 and 0xF5 upward give -1 and fail.
        const int extra = b < 0x80 ? 0 : b >= 0xC2 && b < 0xE0 ? 1 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xF0 && b < 0xF5 ? 3 : -1;
        // `i + extra` is the index of the last continuation byte, so it must be below the size.
        // For example, a three-byte lead at i = 4 of a 6-byte string needs index 6 and fails.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

std::string stampAt(std::time_t t) {
    // Formats `t` in local time as year, month, day, then hour, minute, second, matching the
    // suffix the moveAside tests expect. The 15 characters fit well inside the 32-byte buffer.
    std::tm local{};
    ::localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

// All reads use a 16-byte cap, so 16 bytes pass and 17 fail with EFBIG. A missing path is
// Failure::missing but a dangling symlink is Failure::unreadable, though both carry ENOENT. A
// refused symlink, a FIFO and a link to /dev/zero all count as notRegular, each with its own
// errno.
TEST(VeskRegularFile, ReadsOnlyRegularFilesWithinTheCap) {
    const fs::path dir = VeskTest::makeTempDirectory("regular");
    VeskTest::writeFile(dir / "plain.txt", "hello");
    VeskTest::writeFile(dir / "sixteen.txt", std::string(16, 'x'));
    VeskTest::writeFile(dir / "seventeen.txt", std::string(17, 'x'));
    fs::create_symlink(dir / "plain.txt", dir / "link.txt");
    fs::create_symlink(dir / "gone.txt", dir / "dangling.txt");
    VeskTest::HostileFiles::place(Kind::fifo, dir / "fifo", 16);
    VeskTest::HostileFiles::place(Kind::symlinkToDevZero, dir / "zero", 16);
    VeskTest::HostileFiles::place(Kind::oversized, dir / "sparse", 16);
    VeskTest::HostileFiles::place(Kind::folder, dir / "folder", 16);

    struct Case {
        const char* why;
        fs::path path;
        Symlinks symlinks;
        // nullopt means the read must hand back no bytes at all, not an empty string.
        std::optional<std::string> bytes;
        Failure failure;
        int errorNumber;
    };
    const Case cases[] = {
        {"a small file", dir / "plain.txt", Symlinks::follow, "hello", Failure::none, 0},
        {"exactly the cap", dir / "sixteen.txt", Symlinks::follow, std::string(16, 'x'), Failure::none, 0},
        {"one byte past the cap", dir / "seventeen.txt", Symlinks::follow, std::nullopt, Failure::tooLarge, EFBIG},
        {"a sparse file past the cap", dir / "sparse", Symlinks::follow, std::nullopt, Failure::tooLarge, EFBIG},
        {"nothing there", dir / "missing.txt", Symlinks::follow, std::nullopt, Failure::missing, ENOENT},
        {"a symlink to nothing", dir / "dangling.txt", Symlinks::follow, std::nullopt, Failure::unreadable, ENOENT},
        {"a symlink, followed", dir / "link.txt", Symlinks::follow, "hello", Failure::none, 0},
        {"a symlink, refused", dir / "link.txt", Symlinks::refuse, std::nullopt, Failure::notRegular, ELOOP},
        {"a FIFO without a writer", dir / "fifo", Symlinks::follow, std::nullopt, Failure::notRegular, EINVAL},
        {"a symlink to /dev/zero", dir / "zero", Symlinks::follow, std::nullopt, Failure::notRegular, EINVAL},
        {"a folder", dir / "folder", Symlinks::follow, std::nullopt, Failure::notRegular, EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        VeskRegularFile::Contents got;
        // Each read runs inside the hang guard, which is also given the case's path; the FIFO has
        // no writer.
        ASSERT_TRUE(VeskTest::HostileFiles::finishesWithoutHanging(
            [&] { got = VeskRegularFile::read(c.path, 16, c.symlinks); }, c.path));
        EXPECT_EQ(got.bytes, c.bytes);
        EXPECT_EQ(got.failure, c.failure);
        EXPECT_EQ(got.errorNumber, c.errorNumber);
        // Success must leave `error` empty, and every failure message must contain the full path
        // string.
        if (c.bytes) {
            EXPECT_TRUE(got.error.empty()) << got.error;
        } else {
            EXPECT_NE(got.error.find(c.path.string()), std::string::npos) << got.error;
        }
    }
}

TEST(VeskRegularFile, FilesThatUnderstateTheirSizeStopAtTheCap) {
    // /proc files claim 0 bytes: the reader grows its buffer but never past the cap.
    const auto small = VeskRegularFile::read("/proc/self/status", 16);
    // With a 16-byte cap the message names the cap as "16 bytes", the describeSize form tested
    // below.
    EXPECT_EQ(small.failure, Failure::tooLarge);
    EXPECT_NE(small.error.find("16 bytes"), std::string::npos) << small.error;
    const auto whole = VeskRegularFile::read("/proc/self/status", 1024 * 1024);
    ASSERT_TRUE(whole) << whole.error;
    // rfind(…, 0) == 0 checks that the contents begin with "Name:". More than 512 bytes shows the
    // whole file was read despite its claimed size of 0.
    EXPECT_EQ(whole.bytes->rfind("Name:", 0), 0u);
    EXPECT_GT(whole.bytes->size(), 4096u / 8);
}

TEST(VeskRegularFile, OpenHandsOverAPlainHandleAndItsSize) {
    const fs::path dir = VeskTest::makeTempDirectory("handle");
    VeskTest::writeFile(dir / "data.bin", std::string(5000, 'z'));
    auto opened = VeskRegularFile::open(dir / "data.bin", VeskRegularFile::noSizeLimit);
    ASSERT_TRUE(opened) << opened.error;
    EXPECT_EQ(opened.handle->size(), 5000u);
    const int flags = ::fcntl(opened.handle->fd(), F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    EXPECT_NE(::fcntl(opened.handle->fd(), F_GETFD) & FD_CLOEXEC, 0);
    // A moved-to Handle keeps a working descriptor: its first byte reads back as 'z'.
    VeskRegularFile::Handle moved = std::move(*opened.handle);
    char c = 0;
    EXPECT_EQ(::read(moved.fd(), &c, 1), 1);
    EXPECT_EQ(c, 'z');
}

TEST(VeskRegularFile, StatesCapsInReadableUnits) {
    // Whole multiples of 1024 use the largest unit that divides evenly. 1000 is no multiple of
    // 1024 and stays in bytes, and a count of one is singular.
    EXPECT_EQ(VeskRegularFile::describeSize(64u * 1024u * 1024u), "64 MiB");
    EXPECT_EQ(VeskRegularFile::describeSize(256u * 1024u), "256 KiB");
    EXPECT_EQ(VeskRegularFile::describeSize(2ull * 1024u * 1024u * 1024u), "2 GiB");
    EXPECT_EQ(VeskRegularFile::describeSize(1000), "1000 bytes");
    EXPECT_EQ(VeskRegularFile::describeSize(1), "1 byte");
}

TEST(VeskAtomicFile, MoveAsideNeverReplacesAnExistingName) {
    struct Occupant {
        const char* why;
        std::function<void(const fs::path&)> make;
        std::function<bool(const fs::path&)> intact;
    };
    // Three kinds of occupant: a symlink whose target does not exist, a regular file and an empty
    // folder. Each must survive untouched.
    const Occupant occupants[] = {
        {"a symlink to nothing", [](const fs::path& p) { fs::create_symlink(VeskTest::HostileFiles::danglingTarget, p); },
         [](const fs::path& p) {
             return fs::is_symlink(p) && fs::read_symlink(p) == VeskTest::HostileFiles::danglingTarget;
         }},
        {"an earlier file", [](const fs::path& p) { VeskTest::writeFile(p, "earlier"); },
         [](const fs::path& p) { return VeskTest::readFile(p) == "earlier"; }},
        {"an empty folder", [](const fs::path& p) { fs::create_directory(p); },
         [](const fs::path& p) { return fs::is_directory(p) && fs::is_empty(p); }},
    };
    for (const auto& o : occupants) {
        SCOPED_TRACE(o.why);
        const fs::path dir = VeskTest::makeTempDirectory("aside-taken");
        const fs::path file = dir / "store.json";
        VeskTest::writeFile(file, "{broken");
        // Every name the move could pick for the next two minutes is taken.
        std::vector<fs::path> taken;
        const std::time_t now = std::time(nullptr);
        // Occupies the plain stamp name for every second from one before now to 120 after, 122
        // names in all, so the clock cannot move past them while moveAside runs.
        for (std::time_t t = now - 1; t <= now + 120; ++t) {
            fs::path name = file;
            name += ".unreadable-" + stampAt(t);
            o.make(name);
            taken.push_back(name);
        }
        const auto moved = VeskAtomicFile::moveAside(file);
        ASSERT_TRUE(moved);
        EXPECT_TRUE(std::find(taken.begin(), taken.end(), *moved) == taken.end()) << *moved;
        // With every plain name taken, the chosen name must end in "-2", the first numbered
        // suffix.
        EXPECT_EQ(moved->filename().string().substr(moved->filename().string().size() - 2), "-2") << *moved;
        EXPECT_EQ(VeskTest::readFile(*moved), "{broken");
        // symlink_status does not follow links, so any entry left at the old name, even a dangling
        // link, would count as existing.
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        for (const auto& name : taken) EXPECT_TRUE(o.intact(name)) << name;
    }
}

TEST(VeskAtomicFile, MoveAsideGivesUpRatherThanReplaceWhenEveryNameIsTaken) {
    const fs::path dir = VeskTest::makeTempDirectory("aside-full");
    const fs::path file = dir / "store.json";
    VeskTest::writeFile(file, "{broken");
    const std::time_t now = std::time(nullptr);
    // Takes the plain name and suffixes -2 through -99 for each of 62 seconds, 6138 links in all.
    // moveAside must return nothing and leave the file as it was.
    for (std::time_t t = now - 1; t <= now + 60; ++t)
        for (int i = 1; i < 100; ++i) {
            fs::path name = file;
            name += ".unreadable-" + stampAt(t) + (i == 1 ? "" : "-" + std::to_string(i));
            fs::create_symlink(VeskTest::HostileFiles::danglingTarget, name);
        }
    EXPECT_FALSE(VeskAtomicFile::moveAside(file));
    EXPECT_EQ(VeskTest::readFile(file), "{broken");
}

TEST(VeskTextTrim, MessagesQuotingHugeInputAreCut) {
    EXPECT_EQ(VeskTextTrim::shortenedForMessage("short"), "short");
    const std::string exact(VeskTextTrim::messageMaxBytes, 'e');
    // A string of exactly messageMaxBytes comes back unchanged, so the cap is inclusive.
    EXPECT_EQ(VeskTextTrim::shortenedForMessage(exact), exact);

    struct Case {
        const char* why;
        std::string text;
    };
    // Each text is far over the cap: 50,008 bytes of ASCII, 40,008 with two-byte sequences and
    // 40,012 with four-byte ones. START and END mark both ends.
    const Case cases[] = {
        {"ASCII", "START" + std::string(50'000, 'a') + "END"},
        {"two-byte letters", "START" + [] { std::string s; for (int i = 0; i < 20'000; ++i) s += "\xC3\xA7"; return s; }() + "END"},
        {"emoji", "START" + [] { std::string s; for (int i = 0; i < 10'001; ++i) s += "\xF0\x9F\x99\x82"; return s; }() + "END"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string cut = VeskTextTrim::shortenedForMessage(c.text);
        // The cut may exceed messageMaxBytes by up to 64 bytes. Head and tail must survive, and
        // the cut must not split a multi-byte sequence.
        EXPECT_LE(cut.size(), VeskTextTrim::messageMaxBytes + 64);
        EXPECT_EQ(cut.rfind("START", 0), 0u);
        EXPECT_EQ(cut.substr(cut.size() - 3), "END");
        EXPECT_NE(cut.find("bytes left out"), std::string::npos);
        EXPECT_TRUE(isValidUTF8(cut));
    }
}

TEST(VeskJSON, ErrorsQuotingHugeInputStayShort) {
    // 8 MiB of 'a' goes into a JSON string that never closes and into an enumeration value that no
    // VeskLogLevel matches.
    const std::string huge(8 * 1024 * 1024, 'a');
    struct Case {
        const char* why;
        std::function<void()> decode;
    };
    const Case cases[] = {
        {"unterminated string", [&] { VeskJSON::parse("{\"scripts\": \"" + huge); }},
        {"unknown enumeration value",
         [&] { VeskJSON::Coding<VeskLogLevel>::decode(VeskJSON::json(huge)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        try {
            c.decode();
            // Reached only when decoding returns normally. Any exception other than VeskJSONError
            // escapes and fails the test.
            ADD_FAILURE() << "no error";
        } catch (const VeskJSONError& e) {
            // The message stays under 2048 bytes and carries the trim marker, showing the quoted
            // input was shortened.
            EXPECT_LT(std::string_view(e.what()).size(), 2048u);
            EXPECT_NE(std::string_view(e.what()).find("bytes left out"), std::string_view::npos);
        }
    }
}

} // namespace
