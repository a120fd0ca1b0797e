/*
 * Declares the overlay tool enum, its stored names, its display helpers and a hash. VeskEnumNames
 * pairs each enumerator with the string written to and read from the store file, so changing a
 * string changes what the file holds and what it accepts. std::hash hashes that string, which lets
 * the enum key unordered containers.
 */
#pragma once

#include "VeskJSON.h"

#include <array>
#include <functional>
#include <string>
#include <utility>

// The on-screen presentation drawing tools.
enum class PresentationOverlayMode {
    fadingLaser,
    freehandPen,
    arrowTool,
    highlightBox,
    numberedStamp,
    cursorSpotlight,
};

template <>
struct VeskEnumNames<PresentationOverlayMode> {
    static constexpr std::array values{
        std::pair{PresentationOverlayMode::fadingLaser, "fadingLaser"},
        std::pair{PresentationOverlayMode::freehandPen, "freehandPen"},
        std::pair{PresentationOverlayMode::arrowTool, "arrowTool"},
        std::pair{PresentationOverlayMode::highlightBox, "highlightBox"},
        std::pair{PresentationOverlayMode::numberedStamp, "numberedStamp"},
        std::pair{PresentationOverlayMode::cursorSpotlight, "cursorSpotlight"},
    };
};

const char* labelEN(PresentationOverlayMode mode);
const char* labelTR(PresentationOverlayMode mode);
const char* symbolName(PresentationOverlayMode mode);

template <>
struct std::hash<PresentationOverlayMode> {
    std::size_t operator()(PresentationOverlayMode v) const noexcept {
        return std::hash<std::string>{}(VeskJSON::rawValue(v));
    }
};
