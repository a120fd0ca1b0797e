/*
 * Implements the shell's shared figure, meter, path and colour helpers. Each is a stateless
 * function of its argument, and the palette colours come from VeskPalette's accent for the named
 * product palettes.
 */
#include "StudioShellText.h"

#include "VeskPaths.h"
#include "VeskProductPalette.h"

namespace StudioShellText {

std::string roundedText(double value) {
    const auto whole = rounded(value);
    return whole ? std::to_string(*whole) : std::string("—");
}

std::string oneDecimal(double value) { return StudioDisplayText::formatted("%.1f", value); }

double meterFraction(double level) {
    // Written as a negated comparison so that NaN, for which every comparison is false, takes this
    // branch too.
    if (!(level > 0)) return 0;   // negative, zero and NaN
    return level >= 1 ? 1.0 : level;
}

std::string homeRelativePath(const std::filesystem::path& path) {
    const std::string home = VeskPaths::homeDirectory().lexically_normal().string();
    const std::string full = path.lexically_normal().string();
    // Matches only at a whole path component. With home /home/u, the path /home/u/x becomes "~/x"
    // and /home/u itself becomes "~", but /home/u2 stays as it is. An empty or root home is
    // skipped so it cannot prefix every path.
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
