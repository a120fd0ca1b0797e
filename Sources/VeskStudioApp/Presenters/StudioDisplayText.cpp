#include "StudioDisplayText.h"

#include "VeskText.h"
#include "VeskTextUtilities.h"

#include <cmath>
#include <cstdio>

namespace StudioDisplayText {

namespace {
// A whole double as a 64-bit integer, none when it is not finite or out of range:
// 2^63 is the first double past the range, so anything at or beyond it overflows.
std::optional<std::int64_t> whole(double value) {
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}
} // namespace

std::string text(VeskLanguage language, std::string_view en, std::string_view tr) {
    // Shortcut glyphs stay in the lookup key and are shown in their Linux form.
    return VeskTextUtilities::linuxShortcutText(veskText(en, tr, std::nullopt, language));
}

std::optional<std::int64_t> rounded(double value) { return whole(std::round(value)); }

std::optional<std::int64_t> truncated(double value) { return whole(std::trunc(value)); }

std::string formatted(const char* format, double value) {
    if (!std::isfinite(value)) return "—";
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

} // namespace StudioDisplayText
