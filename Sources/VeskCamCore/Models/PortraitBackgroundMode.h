#pragma once

#include "VeskJSON.h"

#include <array>
#include <functional>
#include <string>
#include <utility>

// How the background behind the presenter is treated by the portrait engine.
enum class PortraitBackgroundMode {
    off,
    softBlur,
    strongBlur,
    studioDim,
};

template <>
struct VeskEnumNames<PortraitBackgroundMode> {
    static constexpr std::array values{
        std::pair{PortraitBackgroundMode::off, "off"},
        std::pair{PortraitBackgroundMode::softBlur, "softBlur"},
        std::pair{PortraitBackgroundMode::strongBlur, "strongBlur"},
        std::pair{PortraitBackgroundMode::studioDim, "studioDim"},
    };
};

const char* labelEN(PortraitBackgroundMode mode);
const char* labelTR(PortraitBackgroundMode mode);
// Short forms for narrow controls.
const char* shortLabelEN(PortraitBackgroundMode mode);
const char* shortLabelTR(PortraitBackgroundMode mode);
// A symbol name from our symbol table (drawn through the icon font).
const char* symbolName(PortraitBackgroundMode mode);

template <>
struct std::hash<PortraitBackgroundMode> {
    std::size_t operator()(PortraitBackgroundMode v) const noexcept {
        return std::hash<std::string>{}(VeskJSON::rawValue(v));
    }
};
