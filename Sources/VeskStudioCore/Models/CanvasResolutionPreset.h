/*
 * Lists the canvas sizes and derives each one's pixel width, height, size, aspect ratio and
 * orientation, along with a JSON name and a single display label. The width and height switches
 * are the source for pixelSize and aspectRatio, so changing a size there changes both.
 */
#pragma once

#include "StudioGeometry.h"
#include "VeskJSON.h"

#include <cstdint>

// The size of the composed canvas, and so of recordings and streams.
enum class CanvasResolutionPreset { hd720, fullHD1080, qhd1440, verticalShorts1080 };

template <>
struct VeskEnumNames<CanvasResolutionPreset> {
    static constexpr std::array values{std::pair{CanvasResolutionPreset::hd720, "hd720"},
                                       std::pair{CanvasResolutionPreset::fullHD1080, "fullHD1080"},
                                       std::pair{CanvasResolutionPreset::qhd1440, "qhd1440"},
                                       std::pair{CanvasResolutionPreset::verticalShorts1080, "verticalShorts1080"}};
};

// verticalShorts1080 swaps the 1080p sides, giving a canvas 1080 wide and 1920 tall.
inline std::int64_t width(CanvasResolutionPreset p) {
    switch (p) {
    case CanvasResolutionPreset::hd720: return 1280;
    case CanvasResolutionPreset::fullHD1080: return 1920;
    case CanvasResolutionPreset::qhd1440: return 2560;
    case CanvasResolutionPreset::verticalShorts1080: return 1080;
    }
    // For an out-of-range value, the full-HD side is returned.
    return 1920;
}

inline std::int64_t height(CanvasResolutionPreset p) {
    switch (p) {
    case CanvasResolutionPreset::hd720: return 720;
    case CanvasResolutionPreset::fullHD1080: return 1080;
    case CanvasResolutionPreset::qhd1440: return 1440;
    case CanvasResolutionPreset::verticalShorts1080: return 1920;
    }
    // Because this fallback is never zero, aspectRatio never divides by zero.
    return 1080;
}

inline StudioSize pixelSize(CanvasResolutionPreset p) {
    return {static_cast<double>(width(p)), static_cast<double>(height(p))};
}

// The three 16:9 presets give about 1.778 (for example 1920 / 1080), and the vertical preset gives
// 1080 / 1920 = 0.5625.
inline double aspectRatio(CanvasResolutionPreset p) {
    return static_cast<double>(width(p)) / static_cast<double>(height(p));
}

// Only verticalShorts1080 counts as vertical.
inline bool isVertical(CanvasResolutionPreset p) { return p == CanvasResolutionPreset::verticalShorts1080; }

// One text for every language.
inline const char* label(CanvasResolutionPreset p) {
    switch (p) {
    case CanvasResolutionPreset::hd720: return "1280×720 (HD 16:9)";
    case CanvasResolutionPreset::fullHD1080: return "1920×1080 (FHD 16:9)";
    case CanvasResolutionPreset::qhd1440: return "2560×1440 (QHD 16:9)";
    case CanvasResolutionPreset::verticalShorts1080: return "1080×1920 (Shorts 9:16)";
    }
    return "";
}
