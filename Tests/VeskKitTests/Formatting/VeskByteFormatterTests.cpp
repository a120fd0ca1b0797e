/*
 * Table-driven tests pin the exact text of VeskByteFormatter's byte counts, rates, durations,
 * savings percentages and CSV fields. The inputs include negative, NaN, infinite and
 * 64-bit-extreme values. A final check makes sure output keeps a decimal point under a locale that
 * writes commas.
 */
#include "VeskByteFormatter.h"

#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Units step by 1000, with one decimal up to MB and two from GB. TB is the largest unit, so the
// 64-bit maximum shows as 9223372.04 TB. Negative counts, kMin included, read "0 B".
TEST(VeskByteFormatter, FormatsByteCounts) {
    struct Case { std::int64_t bytes; const char* text; };
    const Case cases[] = {
        {0, "0 B"}, {999, "999 B"}, {1000, "1.0 KB"}, {1536, "1.5 KB"},
        {999'949, "999.9 KB"}, {999'950, "1.0 MB"},   // the unit follows the rounded value
        {999'999, "1.0 MB"}, {1'000'000, "1.0 MB"}, {999'949'999, "999.9 MB"}, {999'999'999, "1.00 GB"},
        {1'000'000'000, "1.00 GB"}, {2'500'000'000, "2.50 GB"}, {999'994'999'999, "999.99 GB"},
        {999'999'999'999, "1.00 TB"}, {1'234'567'890'123, "1.23 TB"},
        {kMax, "9223372.04 TB"}, {-5, "0 B"}, {kMin, "0 B"},
    };
    for (const auto& c : cases) EXPECT_EQ(VeskByteFormatter::format(c.bytes), c.text) << c.bytes;
}

TEST(VeskByteFormatter, FormatsRates) {
    struct Case { double rate; const char* text; };
    const Case cases[] = {
        {-3, "0 B/s"}, {kNaN, "0 B/s"}, {-kInf, "0 B/s"}, {0, "0 B/s"}, {0.5, "1 B/s"}, {999.4, "999 B/s"},
        {999.6, "1.0 KB/s"}, {1000, "1.0 KB/s"}, {999'999, "1.0 MB/s"}, {1'500'000, "1.5 MB/s"},
        {2e9, "2.00 GB/s"}, {999'999'999.9, "1.00 GB/s"}, {1.5e15, "1500000.00 GB/s"},
        {kInf, "inf GB/s"},
    };
    for (const auto& c : cases) EXPECT_EQ(VeskByteFormatter::formatRate(c.rate), c.text) << c.rate;
}

// Seconds round to whole units. Under an hour the form is mm:ss; from 3600 on it is h:mm:ss with
// unbounded hours. Large and infinite inputs clamp to the largest int64 second count:
// 9223372036854775807 s is 2562047788015215 h plus 1807 s, hence 30:07. For 9.2e18, dividing by
// 3600 leaves 2000 s, hence 33:20.
TEST(VeskByteFormatter, FormatsDurations) {
    struct Case { double seconds; const char* text; };
    const Case cases[] = {
        {0, "00:00"}, {59.4, "00:59"}, {59.5, "01:00"}, {3599.4, "59:59"}, {3599.5, "1:00:00"},
        {3725, "1:02:05"}, {90'000, "25:00:00"}, {-12, "00:00"}, {-0.4, "00:00"}, {-3600.7, "00:00"},
        // Values no clock can show: no undefined conversion, a defined text.
        {kNaN, "00:00"}, {-kInf, "00:00"}, {-1e300, "00:00"},
        {kInf, "2562047788015215:30:07"}, {1e300, "2562047788015215:30:07"},
        {9223372036854775807.0, "2562047788015215:30:07"},   // rounds to 2^63, one past the range
        {9.2e18, "2555555555555555:33:20"},
    };
    for (const auto& c : cases) EXPECT_EQ(VeskByteFormatter::formatDuration(c.seconds), c.text) << c.seconds;
}

// Expected values follow (original - optimized) / original * 100, with zero or negative originals
// giving 0. So 200 to 50 saves 75, growth gives negative values, and 1 to kMin gives (2^63 + 1) *
// 100. Every result must also be finite.
TEST(VeskByteFormatter, SavingsPercent) {
    struct Case { std::int64_t original, optimized; double percent; };
    const Case cases[] = {
        {200, 50, 75}, {0, 50, 0}, {-10, 5, 0}, {100, 150, -50}, {100, 100, 0}, {100, 0, 100},
        {100, -100, 200},
        // The difference of these counts leaves the 64-bit range; the result does not.
        {kMax, kMin, (static_cast<double>(kMax) - static_cast<double>(kMin)) / static_cast<double>(kMax) * 100},
        {1, kMin, 9.223372036854775809e20},
        {kMax, kMax, 0},
    };
    for (const auto& c : cases) {
        const double got = VeskByteFormatter::savingsPercent(c.original, c.optimized);
        EXPECT_TRUE(std::isfinite(got));
        EXPECT_DOUBLE_EQ(got, c.percent) << c.original << " " << c.optimized;
    }
}

// Every field is wrapped in double quotes, with inner quotes doubled. A leading =, +, -, @, tab or
// carriage return gets an apostrophe inside the quotes. A leading space, commas, newlines and
// non-ASCII text pass through unchanged.
TEST(VeskByteFormatter, CSVFieldsAreQuotedAndDefused) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"=SUM(A1:A2)", "\"'=SUM(A1:A2)\""},
        {"+1", "\"'+1\""},
        {"-cmd", "\"'-cmd\""},
        {"@x", "\"'@x\""},
        {"\tx", "\"'\tx\""},
        {"\rx", "\"'\rx\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"=\"", "\"'=\"\"\""},
        {"a,b\nc", "\"a,b\nc\""},
        {" =late", "\" =late\""},
        {"Ünïcode", "\"Ünïcode\""},
    };
    for (const auto& c : cases) EXPECT_EQ(VeskByteFormatter::csvSafeField(c.in), c.out) << c.in;
}

TEST(VeskByteFormatter, IgnoresTheProcessLocale) {
    // The name setlocale returns may be overwritten by later setlocale calls, so it is copied
    // before switching.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // Restores the numeric locale and drops LOCPATH on every exit, including the skip and a failed
    // ASSERT.
    struct Restore {
        std::string name;
        ~Restore() {
            std::setlocale(LC_NUMERIC, name.c_str());
            ::unsetenv("LOCPATH");
        }
    } restore{saved};
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "tr_TR.UTF-8", "fr_FR.UTF-8", "de_DE.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            switched = true;
            break;
        }
    // localedef compiles a de_DE definition into a temporary directory, and LOCPATH makes
    // setlocale look there.
    if (!switched) {
        // Build a German locale privately when none is installed.
        const auto dir = VeskTest::makeTempDirectory("locale");
        const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", dir.c_str(), 1);
            switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        }
    }
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma is available";
    char probe[16];
    // Proves the switch took effect, so the two checks below cannot pass merely because the locale
    // still writes a dot.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the locale in force writes a decimal comma";
    EXPECT_EQ(VeskByteFormatter::format(1536), "1.5 KB");
    EXPECT_EQ(VeskByteFormatter::formatRate(2e9), "2.00 GB/s");
}

} // namespace
