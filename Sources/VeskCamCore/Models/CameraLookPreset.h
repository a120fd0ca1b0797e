#pragma once

#include "VeskJSON.h"

#include <array>
#include <functional>
#include <string>
#include <utility>

// The camera's colour looks; what each does to the picture lives with the look engine.
enum class CameraLookPreset {
    natural,
    deepSeaCinema,
    warmStudio,
    crispDaylight,
    noirMono,
};

template <>
struct VeskEnumNames<CameraLookPreset> {
    static constexpr std::array values{
        std::pair{CameraLookPreset::natural, "natural"},
        std::pair{CameraLookPreset::deepSeaCinema, "deepSeaCinema"},
        std::pair{CameraLookPreset::warmStudio, "warmStudio"},
        std::pair{CameraLookPreset::crispDaylight, "crispDaylight"},
        std::pair{CameraLookPreset::noirMono, "noirMono"},
    };
};

// English and Turkish labels, passed as a pair to veskText by the views.
const char* labelEN(CameraLookPreset preset);
const char* labelTR(CameraLookPreset preset);

template <>
struct std::hash<CameraLookPreset> {
    std::size_t operator()(CameraLookPreset v) const noexcept {
        return std::hash<std::string>{}(VeskJSON::rawValue(v));
    }
};
