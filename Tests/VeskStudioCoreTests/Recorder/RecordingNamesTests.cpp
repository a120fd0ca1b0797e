/*
 * Tests StudioRecordingNames: file names built from a date in a named time zone, the default
 * output folder, unique names that skip ones already on disk, and elapsed-time text. Each test
 * checks exact strings or paths against hand-worked expectations.
 */
#include "StudioRecordingNames.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace {

// timegm reads the fields as UTC, unlike mktime, so the cases give the same instant whatever the
// machine's zone is; tm_year counts from 1900 and tm_mon from 0.
VeskDate utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

TEST(RecordingNames, FileNameUsesTheGivenTimeZone) {
    struct Case {
        VeskDate date;
        std::string zone;
        std::string expected;
    };
    // Istanbul is 3 hours ahead, so 21:04:09 becomes 00:04:09 on the next day; New York in
    // December is 5 hours behind, giving 18:59:59; the 999 ms are cut off, not rounded up.
    const Case cases[] = {
        {utc(2026, 3, 7, 21, 4, 9), "UTC", "VeskStudio-20260307-210409.mp4"},
        {utc(2026, 3, 7, 21, 4, 9), "Europe/Istanbul", "VeskStudio-20260308-000409.mp4"},   // next day there
        {utc(2026, 12, 31, 23, 59, 59), "America/New_York", "VeskStudio-20261231-185959.mp4"},
        {utc(2026, 1, 1, 0, 0, 0) + std::chrono::milliseconds(999), "UTC", "VeskStudio-20260101-000000.mp4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StudioRecordingNames::makeRecordingFilename(c.date, c.zone), c.expected) << c.zone;
}

TEST(RecordingNames, DefaultFolderIsVideosVeskStudio) {
    const auto folder = StudioRecordingNames::defaultOutputDirectory();
    EXPECT_EQ(folder.filename(), "VeskStudio");
    EXPECT_FALSE(std::filesystem::exists(folder));   // never created here
}

TEST(RecordingNames, UniqueNameSkipsTakenNames) {
    const auto dir = VeskTest::makeTempDirectory("names");
    const VeskDate date = utc(2026, 5, 1, 10, 0, 0);
    const std::string base = "VeskStudio-20260501-100000";

    EXPECT_EQ(StudioRecordingNames::makeRecordingURL(dir, date, "UTC"), dir / (base + ".mp4"));

    VeskTest::writeFile(dir / (base + ".mp4"), "x");
    EXPECT_EQ(StudioRecordingNames::makeRecordingURL(dir, date, "UTC"), dir / (base + "-2.mp4"));

    // A dangling link still occupies its name.
    std::filesystem::create_symlink(dir / "nowhere", dir / (base + "-2.mp4"));
    EXPECT_EQ(StudioRecordingNames::makeRecordingURL(dir, date, "UTC"), dir / (base + "-3.mp4"));

    // With -2 through -999 all taken, the name falls back to six uppercase hex digits, and that
    // name must be free as well.
    for (int n = 3; n <= 999; ++n) VeskTest::writeFile(dir / (base + "-" + std::to_string(n) + ".mp4"), "");
    const auto last = StudioRecordingNames::makeRecordingURL(dir, date, "UTC").filename().string();
    EXPECT_TRUE(std::regex_match(last, std::regex(base + "-[0-9A-F]{6}\\.mp4"))) << last;
    EXPECT_FALSE(std::filesystem::exists(dir / last));
}

TEST(RecordingNames, DurationText) {
    // Negative and NaN give 00:00, fractions are cut (59.99 → 00:59), and the hour field appears
    // from 3600 on, unpadded and able to exceed two digits.
    const std::pair<double, const char*> cases[] = {
        {-5, "00:00"},      {0, "00:00"},          {59.99, "00:59"},     {75.9, "01:15"},
        {3599, "59:59"},    {3599.9, "59:59"},     {3600, "1:00:00"},    {3725, "1:02:05"},
        {36000, "10:00:00"}, {std::nan(""), "00:00"}, {360000, "100:00:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(StudioRecordingNames::formatDuration(seconds), text) << seconds;
}

} // namespace
