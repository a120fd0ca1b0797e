#include "VeskByteFormatter.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace VeskByteFormatter {

// fmt formats independently of the C locale (which QApplication sets from the
// environment) and rounds exactly like printf.
std::string format(std::int64_t bytes) {
    const std::int64_t n = bytes < 0 ? 0 : bytes;
    const double d = static_cast<double>(n);
    if (n < 1000) return fmt::format("{} B", n);
    if (n < 1'000'000) return fmt::format("{:.1f} KB", d / 1000.0);
    if (n < 1'000'000'000) return fmt::format("{:.1f} MB", d / 1e6);
    if (n < 1'000'000'000'000) return fmt::format("{:.2f} GB", d / 1e9);
    return fmt::format("{:.2f} TB", d / 1e12);
}

std::string formatRate(double x) {
    if (std::isnan(x) || x < 0) x = 0;
    if (x < 1000) return fmt::format("{} B/s", static_cast<int>(std::round(x)));
    if (x < 1e6) return fmt::format("{:.1f} KB/s", x / 1000.0);
    if (x < 1e9) return fmt::format("{:.1f} MB/s", x / 1e6);
    return fmt::format("{:.2f} GB/s", x / 1e9);
}

std::string formatDuration(double seconds) {
    std::int64_t total = 0;
    if (std::isnan(seconds)) {
        total = 0;
    } else {
        const double rounded = std::round(seconds);
        // 2^63 is the first double beyond the range; converting it would be undefined.
        if (rounded >= 9223372036854775808.0) total = std::numeric_limits<std::int64_t>::max();
        else if (rounded <= 0) total = 0;
        else total = static_cast<std::int64_t>(rounded);
    }
    if (total < 3600) return fmt::format("{:02}:{:02}", total / 60, total % 60);
    return fmt::format("{}:{:02}:{:02}", total / 3600, (total % 3600) / 60, total % 60);
}

double savingsPercent(std::int64_t original, std::int64_t optimized) {
    if (original <= 0) return 0;
    const __int128 saved = static_cast<__int128>(original) - static_cast<__int128>(optimized);
    return static_cast<double>(saved) / static_cast<double>(original) * 100.0;
}

std::string csvSafeField(std::string_view text) {
    std::string out = "\"";
    if (!text.empty()) {
        const char first = text.front();
        if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r')
            out.push_back('\'');
    }
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

} // namespace VeskByteFormatter
