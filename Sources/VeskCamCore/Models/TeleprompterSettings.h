#pragma once

#include "VeskJSON.h"

#include <cstdint>

// How the teleprompter reads and where its remote listens. A plain value: nothing
// here clamps.
struct TeleprompterSettings {
    double wordsPerMinute = 135;
    double fontSize = 24;
    double panelWidth = 560;
    double panelHeight = 205;
    double panelOpacity = 0.88;
    bool mirrorTextHorizontally = false;
    bool hideFromScreenShare = true;
    bool voicePacingEnabled = false;
    double voiceThresholdRMS = 0.045;
    std::int64_t countdownSecondsBeforeStart = 3;
    std::int64_t remoteControlPort = 8791;

    // Tolerant, like CameraAdjustments::fromJSON.
    static TeleprompterSettings fromJSON(const nlohmann::json& json);
    // All 11 keys; the two integers as JSON integers.
    nlohmann::json toJSON() const;

    bool operator==(const TeleprompterSettings&) const = default;
};
