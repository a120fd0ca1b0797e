/*
 * Converts system_clock instants to and from ISO-8601 UTC text, and to and from seconds as
 * doubles. Formatting splits the instant into whole seconds and milliseconds and lets gmtime_r
 * supply the calendar fields. Parsing checks the fixed 19-character head, reads an optional
 * fraction and a required zone, then counts days since 1970 with daysFromCivil() and subtracts the
 * offset.
 */
#include "VeskDate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace VeskISO8601 {

namespace {

std::string formatWith(VeskDate date, bool millis) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(date.time_since_epoch()).count();
    std::int64_t secs = ms / 1000;
    // Division truncates toward zero, so before 1970 the remainder is negative: -1 ms gives secs 0
    // and rem -1, corrected to secs -1 and rem 999, that is 1969-12-31T23:59:59.999Z.
    std::int64_t rem = ms % 1000;
    if (rem < 0) { rem += 1000; secs -= 1; }
    std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[64];
    if (millis)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(rem));
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Requires exactly n ASCII digits at pos; out is left unchanged on failure.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// Days from 1970-01-01 for a proleptic Gregorian date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so February falls at the end of the year and its leap day needs no
    // special case.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

std::string format(VeskDate date) { return formatWith(date, false); }
std::string formatMilliseconds(VeskDate date) { return formatWith(date, true); }

std::optional<VeskDate> parse(std::string_view s) {
    int Y, M, D, h, m, sec;
    // The first digits() check guarantees four characters and s.size() < 19 is tested before s[4]
    // or any later index is read.
    if (!digits(s, 0, 4, Y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, M) || s[7] != '-' ||
        !digits(s, 8, 2, D) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) ||
        s[13] != ':' || !digits(s, 14, 2, m) || s[16] != ':' || !digits(s, 17, 2, sec))
        return std::nullopt;
    // Fields are checked for range only; seconds may be 60.
    if (M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || sec > 60) return std::nullopt;
    size_t pos = 19;
    double fraction = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        double scale = 0.1;
        size_t start = pos;
        // Any number of fraction digits is read; ".5" adds 0.5 s and ".123" adds 0.123 s, later
        // rounded to whole microseconds.
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            fraction += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    int offsetSeconds = 0;
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int oh, om;
        int sign = s[pos] == '-' ? -1 : 1;
        if (!digits(s, pos + 1, 2, oh)) return std::nullopt;
        size_t mpos = pos + 3;
        // The colon between hours and minutes is optional, so "+0530" and "+05:30" both give 19800
        // seconds.
        if (mpos < s.size() && s[mpos] == ':') ++mpos;
        if (!digits(s, mpos, 2, om)) return std::nullopt;
        offsetSeconds = sign * (oh * 3600 + om * 60);
        pos = mpos + 2;
    } else {
        return std::nullopt;
    }
    // Any text left after the zone rejects the whole string.
    if (pos != s.size()) return std::nullopt;
    std::int64_t days = daysFromCivil(Y, static_cast<unsigned>(M), static_cast<unsigned>(D));
    // Subtracting the offset converts local time to UTC: 12:00+02:00 becomes 10:00Z.
    std::int64_t total = days * 86400 + h * 3600 + m * 60 + sec - offsetSeconds;
    // system_clock counts nanoseconds in 64 bits: about ±292 years around 1970.
    constexpr std::int64_t kLimit = 9'000'000'000;   // seconds, ≈ year 2255 / 1685
    if (total > kLimit || total < -kLimit) return std::nullopt;
    auto us = std::chrono::microseconds(total * 1000000 + static_cast<std::int64_t>(std::llround(fraction * 1e6)));
    return VeskDate(std::chrono::duration_cast<VeskDate::duration>(us));
}

double secondsSince1970(VeskDate date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

VeskDate fromSecondsSince1970(double seconds) {
    if (!std::isfinite(seconds)) seconds = 0;
    seconds = std::clamp(seconds, -9.0e9, 9.0e9);   // stay inside the clock's range
    // Whole microseconds: doubles near 2e9 s carry about that much precision.
    auto us = std::chrono::microseconds(std::llround(seconds * 1e6));
    return VeskDate(std::chrono::duration_cast<VeskDate::duration>(us));
}

} // namespace VeskISO8601

