#pragma once

#include "VeskJSON.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// One global shortcut: a virtual key code by ANSI key position (0 = A, 15 = R,
// 18 = 1 ...) and a modifier mask (command 0x100, shift 0x200, option 0x800,
// control 0x1000). On X11 command becomes Ctrl, option Alt, control Super, shift
// Shift. Kept in this form because stored shortcut tables use it.
struct VeskHotkeyDescriptor {
    std::uint32_t keyCode = 0;
    std::uint32_t carbonModifiers = 0;

    static constexpr std::uint32_t commandFlag = 0x100;
    static constexpr std::uint32_t shiftFlag = 0x200;
    static constexpr std::uint32_t optionFlag = 0x800;
    static constexpr std::uint32_t controlFlag = 0x1000;
    static constexpr std::uint32_t cmdShiftFlag = 0x300;    // command + shift
    static constexpr std::uint32_t cmdOptionFlag = 0x900;   // command + option

    bool operator==(const VeskHotkeyDescriptor&) const = default;

    // The shortcut as shown on Linux, e.g. "Ctrl+Alt+R"; nullopt for a key code
    // without a mapping.
    std::optional<std::string> displayText() const;

    nlohmann::json toJSON() const;
    static VeskHotkeyDescriptor fromJSON(const nlohmann::json& json);   // both keys required
};

template <>
struct std::hash<VeskHotkeyDescriptor> {
    std::size_t operator()(const VeskHotkeyDescriptor& d) const noexcept {
        return std::hash<std::uint64_t>()((std::uint64_t(d.keyCode) << 32) | d.carbonModifiers);
    }
};

// The table from the positional key codes to X keysyms.
namespace VeskHotkeyKeyTable {

struct Entry {
    std::uint32_t keyCode;
    std::uint32_t keysym;   // X11 keysym (unshifted level)
    const char* label;      // how the key is shown
};

std::optional<Entry> entry(std::uint32_t keyCode);

} // namespace VeskHotkeyKeyTable
