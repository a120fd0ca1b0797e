#include "StudioSheetText.h"

#include "StudioShellText.h"

#include <cmath>
#include <cstdio>

namespace StudioSheetText {

std::string formatted(const char* format, double value) {
    if (!std::isfinite(value)) return "—";
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::optional<long long> truncated(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    if (whole >= 9223372036854775808.0 || whole < -9223372036854775808.0) return std::nullopt;
    // -0.4 truncates to -0: shown as 0.
    return static_cast<long long>(whole) + 0;
}

std::string truncatedWithUnit(double value, const std::string& unit) {
    const auto whole = truncated(value);
    return whole ? std::to_string(*whole) + unit : std::string("—");
}

std::string percent(double value) {
    const auto whole = StudioShellText::rounded(value * 100);
    return whole ? std::to_string(*whole) + "%" : std::string("—");
}

} // namespace StudioSheetText
