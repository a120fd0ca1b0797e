/*
 * Names the two recording codecs for JSON and gives each one a display text.
 */
#pragma once

#include "VeskJSON.h"

// The recording codec.
enum class VideoCodecOption { h264, hevc };

template <>
struct VeskEnumNames<VideoCodecOption> {
    static constexpr std::array values{std::pair{VideoCodecOption::h264, "h264"},
                                       std::pair{VideoCodecOption::hevc, "hevc"}};
};

// One text for every language.
inline const char* displayName(VideoCodecOption c) {
    // Any value other than h264 gets the HEVC text.
    return c == VideoCodecOption::h264 ? "H.264 (AVC · Max Compatibility)" : "HEVC (H.265 · Smaller Files)";
}
