/*
 * Holds a fixed table with one bright accent colour and three ground colours for each palette,
 * indexed by the enum's numeric value. The accent and ground functions turn the table's 0xRRGGBB
 * numbers into QColor through veskColor. rgbStops returns the same ground as fractions rounded to
 * three decimals. Converting to and from the raw names is left to VeskJSON and the names table in
 * the header.
 */
#include "VeskProductPalette.h"

#include "VeskGlassTokens.h"

#include <cmath>

namespace {

struct PaletteRow {
    std::uint32_t accent;
    std::uint32_t topLeft, middle, bottomRight;
};

// Packs the three components into 0xRRGGBB, the form veskColor takes.
constexpr std::uint32_t rgb(int r, int g, int b) {
    return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

// In declaration order of VeskProductPalette.
constexpr std::array<PaletteRow, 9> rows{{
    {rgb(169, 139, 255), rgb(70, 42, 125), rgb(49, 31, 89), rgb(29, 19, 59)},      // deepViolet
    {rgb(255, 107, 157), rgb(122, 34, 72), rgb(74, 22, 52), rgb(36, 13, 29)},      // deepCrimson
    {rgb(255, 169, 92), rgb(120, 60, 30), rgb(74, 37, 21), rgb(36, 19, 12)},       // deepAmber
    {rgb(71, 230, 193), rgb(21, 98, 86), rgb(16, 63, 61), rgb(11, 33, 36)},        // deepEmerald
    {rgb(92, 196, 255), rgb(29, 78, 137), rgb(22, 51, 94), rgb(13, 28, 56)},       // deepCobalt
    {rgb(124, 164, 255), rgb(36, 52, 122), rgb(24, 35, 86), rgb(13, 20, 51)},      // deepIndigo
    {rgb(102, 217, 239), rgb(31, 74, 92), rgb(21, 52, 69), rgb(12, 31, 43)},       // deepAbyss
    {rgb(244, 114, 208), rgb(110, 31, 99), rgb(71, 22, 69), rgb(36, 11, 38)},      // deepCoral
    {rgb(56, 232, 255), rgb(13, 86, 104), rgb(11, 58, 74), rgb(7, 32, 43)},        // deepCyan
}};

// The lookup uses the enum value as the index, so the rows must stay in the enum's declaration
// order.
const PaletteRow& row(VeskProductPalette p) { return rows[static_cast<std::size_t>(p)]; }

VeskRGBStop rounded(std::uint32_t hex) {
    // Each component becomes a fraction rounded to three decimals, for example 169 → 0.66274 →
    // 662.745 → 663 → 0.663.
    auto r3 = [](std::uint32_t c) { return std::round(c / 255.0 * 1000.0) / 1000.0; };
    return {r3((hex >> 16) & 0xFF), r3((hex >> 8) & 0xFF), r3(hex & 0xFF)};
}

} // namespace

namespace VeskPalette {

std::optional<VeskProductPalette> fromRawValue(std::string_view raw) {
    return VeskJSON::fromRawValue<VeskProductPalette>(raw);
}

std::string rawValue(VeskProductPalette palette) { return VeskJSON::rawValue(palette); }

const std::array<VeskProductPalette, 9>& allCases() {
    // Built once on first use, in the order of the names table.
    static const std::array<VeskProductPalette, 9> cases = [] {
        std::array<VeskProductPalette, 9> out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = VeskEnumNames<VeskProductPalette>::values[i].first;
        return out;
    }();
    return cases;
}

QColor accentColor(VeskProductPalette palette) { return veskColor(row(palette).accent); }

VeskGroundStops groundStops(VeskProductPalette palette) {
    const auto& r = row(palette);
    return {veskColor(r.topLeft), veskColor(r.middle), veskColor(r.bottomRight)};
}

std::array<VeskRGBStop, 3> rgbStops(VeskProductPalette palette) {
    const auto& r = row(palette);
    return {rounded(r.topLeft), rounded(r.middle), rounded(r.bottomRight)};
}

} // namespace VeskPalette
