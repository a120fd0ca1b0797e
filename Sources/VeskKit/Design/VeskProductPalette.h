#pragma once

#include "VeskJSON.h"

#include <QColor>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The nine dark product palettes: one bright accent and a three-stop ground gradient
// each. The studio themes kit views with deepViolet.
enum class VeskProductPalette {
    deepViolet,
    deepCrimson,
    deepAmber,
    deepEmerald,
    deepCobalt,
    deepIndigo,
    deepAbyss,
    deepCoral,
    deepCyan,
};

template <>
struct VeskEnumNames<VeskProductPalette> {
    static constexpr std::array values{
        std::pair{VeskProductPalette::deepViolet, "deepViolet"},   std::pair{VeskProductPalette::deepCrimson, "deepCrimson"},
        std::pair{VeskProductPalette::deepAmber, "deepAmber"},     std::pair{VeskProductPalette::deepEmerald, "deepEmerald"},
        std::pair{VeskProductPalette::deepCobalt, "deepCobalt"},   std::pair{VeskProductPalette::deepIndigo, "deepIndigo"},
        std::pair{VeskProductPalette::deepAbyss, "deepAbyss"},     std::pair{VeskProductPalette::deepCoral, "deepCoral"},
        std::pair{VeskProductPalette::deepCyan, "deepCyan"},
    };
};

struct VeskGroundStops {
    QColor topLeft;
    QColor middle;
    QColor bottomRight;
};

struct VeskRGBStop {
    double r, g, b;
};

namespace VeskPalette {
// Exact, case-sensitive raw value; anything else gives none.
std::optional<VeskProductPalette> fromRawValue(std::string_view raw);
std::string rawValue(VeskProductPalette palette);
const std::array<VeskProductPalette, 9>& allCases();

QColor accentColor(VeskProductPalette palette);
VeskGroundStops groundStops(VeskProductPalette palette);
// The ground as plain numbers (each 0-255 component / 255, rounded to 3 decimals).
std::array<VeskRGBStop, 3> rgbStops(VeskProductPalette palette);
} // namespace VeskPalette

// A palette hashes like its name.
template <>
struct std::hash<VeskProductPalette> {
    std::size_t operator()(VeskProductPalette p) const noexcept {
        return std::hash<std::string>{}(VeskPalette::rawValue(p));
    }
};
