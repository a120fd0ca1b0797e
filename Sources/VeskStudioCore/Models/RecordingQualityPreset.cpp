/*
 * Looks up a recording's video bitrate from a fixed table.
 */
#include "RecordingQualityPreset.h"

#include <cmath>

std::int64_t videoBitrate(RecordingQualityPreset quality, CanvasResolutionPreset resolution, std::int64_t fps) {
    // Rows: balanced, high, ultra; columns: hd720, fullHD1080, qhd1440, verticalShorts1080.
    static constexpr double table[3][4] = {
        {4'500'000, 8'000'000, 14'000'000, 8'000'000},
        {7'500'000, 14'000'000, 22'000'000, 14'000'000},
        {12'000'000, 24'000'000, 36'000'000, 24'000'000},
    };
    // Both casts rely on enumerator order, so the table's rows and columns must follow the two
    // enum declarations.
    const double base = table[static_cast<int>(quality)][static_cast<int>(resolution)];
    // Example: high quality at fullHD1080 and 60 fps gives 14,000,000 × 1.45 = 20,300,000.
    const double factor = fps > 49 ? 1.45 : 1.0;
    return static_cast<std::int64_t>(std::round(base * factor));
}
