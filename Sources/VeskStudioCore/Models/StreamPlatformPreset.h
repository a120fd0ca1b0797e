/*
 * Names the streaming platforms the studio can target and ties each to three things. The first is
 * the JSON spelling, through VeskEnumNames; the second is the label shown in the interface; the
 * third is the default ingest base address. StreamDestinationConfig uses that default whenever no
 * custom address remains after trimming.
 */
#pragma once

#include "VeskJSON.h"

// The streaming destinations the studio knows.
enum class StreamPlatformPreset { youtube, twitch, kick, facebook, custom };

template <>
struct VeskEnumNames<StreamPlatformPreset> {
    // These strings are what the JSON encoder writes for a platform, so changing one changes the
    // text of saved projects.
    static constexpr std::array values{std::pair{StreamPlatformPreset::youtube, "youtube"},
                                       std::pair{StreamPlatformPreset::twitch, "twitch"},
                                       std::pair{StreamPlatformPreset::kick, "kick"},
                                       std::pair{StreamPlatformPreset::facebook, "facebook"},
                                       std::pair{StreamPlatformPreset::custom, "custom"}};
};

// One text for every language.
inline const char* displayName(StreamPlatformPreset p) {
    switch (p) {
    case StreamPlatformPreset::youtube: return "YouTube Live";
    case StreamPlatformPreset::twitch: return "Twitch";
    case StreamPlatformPreset::kick: return "Kick";
    case StreamPlatformPreset::facebook: return "Facebook Live";
    case StreamPlatformPreset::custom: return "Custom RTMP / RTMPS";
    }
    // Reached only for a value outside the listed enumerators, such as a cast integer.
    return "";
}

// The platform's published ingest base address, without a trailing slash.
inline const char* defaultIngestURL(StreamPlatformPreset p) {
    switch (p) {
    case StreamPlatformPreset::youtube: return "rtmp://a.rtmp.youtube.com/live2";
    case StreamPlatformPreset::twitch: return "rtmp://live.twitch.tv/app";
    case StreamPlatformPreset::kick: return "rtmps://fa723fc1b171.global-contribute.live-video.net/app";
    case StreamPlatformPreset::facebook: return "rtmps://live-api-s.facebook.com:443/rtmp";
    // The custom preset with no typed address publishes to a server on the local machine.
    case StreamPlatformPreset::custom: return "rtmp://localhost/live";
    }
    // An out-of-range value gives an empty address, which isAcceptableIngestURL would refuse.
    return "";
}
