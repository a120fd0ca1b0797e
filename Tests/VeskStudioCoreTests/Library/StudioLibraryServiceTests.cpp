/*
 * Tests the library service against real files. DiskSpaceStatus is checked for its warning and
 * blocking thresholds and its text, then against df for an existing or missing folder, and on a
 * small scratch mount. A fixture builds a 1.5 s sample clip with ffmpeg and copies it under new
 * names. This checks the newest-first listing, chapter sidecars, durations, the item limit,
 * playlist files and moving a recording with its sidecars to the trash.
 */
#include "ScratchFileSystem.h"
#include "StudioLibraryService.h"
#include "VeskProcessRunner.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(DiskSpaceStatus, ThresholdsAndText) {
    struct Case {
        std::int64_t bytes;
        std::int64_t stored;
        bool warn, block;
        const char* text;
    };
    // Negative input is stored as 0. The warning turns on below 3,000,000,000 bytes and goes by
    // raw bytes: 2,999,999,999 warns though it reads "3.0 GB". Blocking holds at 799,999,999 but
    // not at 2,500,000,000. Text uses decimal GB, with one decimal below 10 GB and whole numbers
    // from 10 GB up. So 9,999,999,999 rounds to "10.0 GB", while 10,000,000,000 reads "10 GB".
    const Case cases[] = {
        {2'999'999'999, 2'999'999'999, true, false, "3.0 GB"},
        {799'999'999, 799'999'999, true, true, "0.8 GB"},
        {3'000'000'000, 3'000'000'000, false, false, "3.0 GB"},
        {-5, 0, true, true, "0.0 GB"},
        {12'345'678'901, 12'345'678'901, false, false, "12 GB"},
        {10'000'000'000, 10'000'000'000, false, false, "10 GB"},
        {9'999'999'999, 9'999'999'999, false, false, "10.0 GB"},
        {2'500'000'000, 2'500'000'000, true, false, "2.5 GB"},
    };
    for (const Case& c : cases) {
        const DiskSpaceStatus s(c.bytes);
        EXPECT_EQ(s.availableBytes, c.stored) << c.bytes;
        EXPECT_EQ(s.isLowSpaceWarning, c.warn) << c.bytes;
        EXPECT_EQ(s.isCriticalBlock, c.block) << c.bytes;
        EXPECT_EQ(s.formattedFreeGB(), c.text) << c.bytes;
    }
}

TEST(DiskSpaceStatus, MatchesTheVolume) {
    const auto dir = VeskTest::makeTempDirectory("disk");
    const auto r = VeskProcessRunner::run("/usr/bin/df", {"--output=avail", "-B1", dir.string()}, std::nullopt,
                                          std::nullopt, true);
    const std::string out = r.stdoutString();
    // df prints a header line and then the byte count. The number is parsed from just past the
    // first newline; stoll skips the leading spaces and stops at the trailing newline.
    const std::int64_t dfBytes = std::stoll(out.substr(out.find('\n') + 1));
    const auto status = StudioLibraryService::currentDiskSpaceStatus(dir);
    // The 64 MB tolerance leaves room for free space changing between the two measurements.
    EXPECT_NEAR(static_cast<double>(status.availableBytes), static_cast<double>(dfBytes), 64e6);
    // A folder that does not exist yet: the volume it would be made on.
    EXPECT_NEAR(static_cast<double>(StudioLibraryService::currentDiskSpaceStatus(dir / "missing" / "deeper").availableBytes),
                static_cast<double>(dfBytes), 64e6);
}

// A recordings folder that does not exist yet is measured on the disk it will be made
// on (its nearest existing ancestor), not on the home folder's.
TEST(DiskSpaceStatus, AMissingFolderIsMeasuredOnTheDiskItWillBeOn) {
    const auto dir = VeskTest::makeTempDirectory("disk");
    // A 64 MiB file system is mounted at Videos; the test is skipped where that mount cannot be
    // made.
    VeskTest::ScratchFileSystem small(dir / "Videos", 64 << 20);
    if (!small.mounted()) GTEST_SKIP() << small.whyNot();
    for (const auto& folder : {small.path(), small.path() / "VeskStudio", small.path() / "VeskStudio" / "a" / "b"}) {
        const auto status = StudioLibraryService::currentDiskSpaceStatus(folder);
        // The mount itself and two folders that do not exist under it all read 60–64 MiB. That
        // shows each path is measured on the scratch volume, its nearest existing ancestor, and
        // such a small volume is always blocked.
        EXPECT_GT(status.availableBytes, 60 << 20) << folder;
        EXPECT_LE(status.availableBytes, 64 << 20) << folder;
        EXPECT_TRUE(status.isCriticalBlock) << folder;
    }
    // Measuring does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(small.path() / "VeskStudio"));
}

struct LibraryTest : ::testing::Test {
    std::filesystem::path root = VeskTest::makeTempDirectory("library");
    std::filesystem::path recordings = root / "VeskStudio";
    std::filesystem::path clips = recordings / "Clips";
    std::filesystem::path sample = root / "sample.mp4";

    // Each test gets a fresh temporary root. The clip has 1.5 s of test pattern and a sine tone,
    // and -shortest ends it at the shorter stream.
    void SetUp() override {
        std::filesystem::create_directories(clips);
        const auto r = VeskProcessRunner::run(
            "/usr/bin/ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1.5", "-f",
                                "lavfi", "-i", "sine=duration=1.5", "-c:v", "libx264", "-c:a", "aac", "-shortest",
                                sample.string()});
        ASSERT_EQ(r.exitCode, 0) << r.stderrString();
    }
    void add(const std::filesystem::path& path) {
        std::filesystem::copy_file(sample, path);
        // The listing sorts by birth time, so copies need distinct times for the expected order to
        // be fixed.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));   // distinct birth times
    }
};

TEST_F(LibraryTest, ListsNewestFirstWithChapters) {
    add(recordings / "VeskStudio-1.mp4");
    add(clips / "VeskStudio-Replay-1.mp4");
    add(recordings / "Talk.MP4");
    VeskTest::writeFile(recordings / "Talk.chapters.txt", "00:00 Intro\n");
    add(recordings / "other.m4v");
    add(recordings / ".hidden.mp4");
    VeskTest::writeFile(recordings / "broken.mov", "not a movie");
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    add(clips / "VeskStudio-Replay-2.mp4");

    // The expected list runs newest first. Recordings and Clips are merged, and "Talk.MP4" matches
    // despite its uppercase extension. "broken.mov" is kept though it is not a movie, while
    // other.m4v and .hidden.mp4 are left out.
    const auto items = StudioLibraryService::loadLibraryItems(recordings, clips, 60);
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(i.filename);
    EXPECT_EQ(names, (std::vector<std::string>{"VeskStudio-Replay-2.mp4", "broken.mov", "Talk.MP4",
                                               "VeskStudio-Replay-1.mp4", "VeskStudio-1.mp4"}));
    ASSERT_EQ(items.size(), 5u);
    EXPECT_TRUE(items[0].isReplayClip);
    EXPECT_FALSE(items[2].isReplayClip);
    EXPECT_TRUE(items[2].hasChapters());
    // The chapters file is found as a sidecar sharing the recording's stem.
    EXPECT_EQ(items[2].chaptersTextURL, recordings / "Talk.chapters.txt");
    EXPECT_FALSE(items[4].hasChapters());
    ASSERT_TRUE(items[2].durationSeconds);
    EXPECT_NEAR(*items[2].durationSeconds, 1.5, 0.1);
    EXPECT_EQ(items[2].fileSizeBytes, static_cast<std::int64_t>(std::filesystem::file_size(sample)));
    EXPECT_FALSE(items[1].durationSeconds);   // unreadable, still listed
    // 11 is the byte length of "not a movie".
    EXPECT_EQ(items[1].fileSizeBytes, 11);
    // A playlist named like a recording is listed, but never read through to the
    // file it names.
    VeskTest::writeFile(root / "list.mp4",
                        "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.5,\n" + sample.string() + "\n#EXT-X-ENDLIST\n");
    EXPECT_FALSE(StudioLibraryService::mediaDuration(root / "list.mp4"));
    EXPECT_TRUE(StudioLibraryService::mediaDuration(sample));

    // A limit of 2 keeps the two newest: the second replay clip and broken.mov.
    const auto limited = StudioLibraryService::loadLibraryItems(recordings, clips, 2);
    ASSERT_EQ(limited.size(), 2u);
    EXPECT_EQ(limited[1].filename, "broken.mov");
    // Folders that do not exist give an empty list rather than an error.
    EXPECT_TRUE(StudioLibraryService::loadLibraryItems(root / "none", root / "none2", 60).empty());
}

TEST_F(LibraryTest, TrashTakesTheSidecarsAlong) {
    add(recordings / "Talk.mp4");
    VeskTest::writeFile(recordings / "Talk.chapters.txt", "00:00 Intro\n");
    VeskTest::writeFile(recordings / "Talk.chapters.json", "[]");
    auto items = StudioLibraryService::scanDirectory(recordings, false);
    ASSERT_EQ(items.size(), 1u);
    // A sidecar that has already gone must not stop the move; the recording and the remaining
    // .json both leave the folder.
    std::filesystem::remove(recordings / "Talk.chapters.txt");   // deleted meanwhile
    StudioLibraryService::moveToTrash(items[0]);
    EXPECT_FALSE(std::filesystem::exists(recordings / "Talk.mp4"));
    EXPECT_FALSE(std::filesystem::exists(recordings / "Talk.chapters.json"));
    // Trashing an item whose file is already gone throws std::runtime_error.
    EXPECT_THROW(StudioLibraryService::moveToTrash(items[0]), std::runtime_error);
}

} // namespace
