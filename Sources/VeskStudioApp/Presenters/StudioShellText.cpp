#include "StudioShellText.h"

#include "VeskPaths.h"
#include "VeskProductPalette.h"
#include "VeskText.h"
#include "VeskTextUtilities.h"

#include <cmath>
#include <cstdio>

namespace StudioShellText {

std::string text(VeskLanguage language, std::string_view en, std::string_view tr) {
    return VeskTextUtilities::linuxShortcutText(veskText(en, tr, std::nullopt, language));
}

std::optional<std::int64_t> rounded(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::round(value);   // halves away from zero
    // 2^63 is the first double past the range; anything at or beyond it overflows.
    if (whole >= 9223372036854775808.0 || whole < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

std::string roundedText(double value) {
    const auto whole = rounded(value);
    return whole ? std::to_string(*whole) : std::string("—");
}

std::string oneDecimal(double value) {
    if (!std::isfinite(value)) return "—";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

double meterFraction(double level) {
    if (!(level > 0)) return 0;   // negative, zero and NaN
    return level >= 1 ? 1.0 : level;
}

std::string homeRelativePath(const std::filesystem::path& path) {
    const std::string home = VeskPaths::homeDirectory().lexically_normal().string();
    const std::string full = path.lexically_normal().string();
    if (!home.empty() && home != "/" && full.size() >= home.size() && full.compare(0, home.size(), home) == 0 &&
        (full.size() == home.size() || full[home.size()] == '/'))
        return "~" + full.substr(home.size());
    return full;
}

QColor accent() { return VeskPalette::accentColor(VeskProductPalette::deepViolet); }
QColor coral() { return VeskPalette::accentColor(VeskProductPalette::deepCoral); }
QColor cyan() { return VeskPalette::accentColor(VeskProductPalette::deepCyan); }
QColor cobalt() { return VeskPalette::accentColor(VeskProductPalette::deepCobalt); }

} // namespace StudioShellText
