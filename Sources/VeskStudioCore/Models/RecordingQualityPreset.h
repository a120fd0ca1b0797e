#pragma once

#include "CanvasResolutionPreset.h"
#include "VeskJSON.h"

#include <cstdint>

// The three recording quality levels.
enum class RecordingQualityPreset { balanced, high, ultra };

template <>
struct VeskEnumNames<RecordingQualityPreset> {
    static constexpr std::array values{std::pair{RecordingQualityPreset::balanced, "balanced"},
                                       std::pair{RecordingQualityPreset::high, "high"},
                                       std::pair{RecordingQualityPreset::ultra, "ultra"}};
};

// The megabit ranges are fixed display texts, not derived from the bitrate table.
inline const char* labelEN(RecordingQualityPreset q) {
    switch (q) {
    case RecordingQualityPreset::balanced: return "Balanced (6–10 Mbps)";
    case RecordingQualityPreset::high: return "High Studio (12–18 Mbps)";
    case RecordingQualityPreset::ultra: return "Ultra Gamer (24–32 Mbps)";
    }
    return "";
}

inline const char* labelTR(RecordingQualityPreset q) {
    switch (q) {
    case RecordingQualityPreset::balanced: return "Dengeli (6–10 Mbps)";
    case RecordingQualityPreset::high: return "Yüksek Stüdyo (12–18 Mbps)";
    case RecordingQualityPreset::ultra: return "Ultra Oyuncu (24–32 Mbps)";
    }
    return "";
}

// Video bitrate of a recording in bits per second: the table value for the quality
// and canvas, times 1.45 at 50 frames per second or more, rounded half away from zero.
std::int64_t videoBitrate(RecordingQualityPreset quality, CanvasResolutionPreset resolution, std::int64_t fps);
