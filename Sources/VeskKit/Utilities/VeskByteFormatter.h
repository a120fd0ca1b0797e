#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Short display texts for sizes, rates and durations, independent of the user's
// locale ("." as decimal separator, no grouping), in decimal units (powers of 1000).
// The unit is chosen on the rounded value, so 999,999 bytes read "1.0 MB".
namespace VeskByteFormatter {

// "999 B", "1.5 KB", "1.0 MB", "2.50 GB", "1.23 TB"; negative counts read as 0.
std::string format(std::int64_t bytes);

// "999 B/s", "1.0 KB/s", "1.5 MB/s", "2.00 GB/s"; negative and NaN read as 0.
std::string formatRate(double bytesPerSecond);

// "00:59", "59:59", "1:02:05", "25:00:00" (rounded to whole seconds, halves away
// from zero). Negative values and NaN read as 0; +infinity and values beyond the
// 64-bit range of seconds read as the largest 64-bit number of seconds.
std::string formatDuration(double seconds);

// (original - optimized) / original * 100; 0 when original is 0 or less. Exact for
// every pair of counts (no overflow in the difference).
double savingsPercent(std::int64_t original, std::int64_t optimized);

// One quoted CSV field; a leading "=", "+", "-", "@", tab or carriage return gets an
// apostrophe first so spreadsheets do not read it as a formula.
std::string csvSafeField(std::string_view text);

} // namespace VeskByteFormatter
