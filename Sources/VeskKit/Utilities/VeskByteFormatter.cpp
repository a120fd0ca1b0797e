#include "VeskByteFormatter.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace VeskByteFormatter {

namespace {

struct Unit {
    const char* name;
    double scale;
    int decimals;
};

// Picks the unit on the value as it will be shown: a value that rounds up to 1000 of
// one unit reads as 1 of the next ("1.0 MB", not "1000.0 KB"). fmt formats
// independently of the C locale (which QApplication sets from the environment) and
// rounds exactly like printf.
std::string scaled(double x, const Unit* units, std::size_t count, const char* suffix) {
    std::size_t i = 0;
    while (i + 1 < count && x >= units[i + 1].scale) ++i;
    for (;; ++i) {
        const Unit& u = units[i];
        const double v = x / u.scale;
        double shown = std::round(v);
        if (u.decimals > 0) {
            const std::string text = fmt::format("{:.{}f}", v, u.decimals);
            std::from_chars(text.data(), text.data() + text.size(), shown);   // locale-free
        }
        if (shown < 1000 || i + 1 == count || std::isinf(v))
            return u.decimals == 0 ? fmt::format("{}{}{}", static_cast<long long>(shown), u.name, suffix)
                                   : fmt::format("{:.{}f}{}{}", v, u.decimals, u.name, suffix);
    }
}

constexpr Unit kByteUnits[] = {{" B", 1, 0}, {" KB", 1e3, 1}, {" MB", 1e6, 1}, {" GB", 1e9, 2}, {" TB", 1e12, 2}};
constexpr Unit kRateUnits[] = {{" B", 1, 0}, {" KB", 1e3, 1}, {" MB", 1e6, 1}, {" GB", 1e9, 2}};

} // namespace

std::string format(std::int64_t bytes) {
    const std::int64_t n = bytes < 0 ? 0 : bytes;
    if (n < 1000) return fmt::format("{} B", n);
    return scaled(static_cast<double>(n), kByteUnits, std::size(kByteUnits), "");
}

std::string formatRate(double x) {
    if (std::isnan(x) || x < 0) x = 0;
    return scaled(x, kRateUnits, std::size(kRateUnits), "/s");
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
