#pragma once

#include "VeskJSON.h"

#include <optional>
#include <string>

// The user's mixer settings. The constructor clamps the five numbers to their
// ranges; assignment and decoding store values as they come.
struct AudioMixerSettings {
    bool micEnabled;
    bool micMuted;
    double micGain;                    // 0...2, linear
    double micNoiseGateThreshold;      // 0...0.25, linear level after the gain
    std::optional<std::string> selectedMicDeviceID;   // absent = the default input
    bool systemAudioEnabled;
    bool systemAudioMuted;
    double systemAudioVolume;          // 0...1.5
    double soundboardVolume;           // 0...1.5
    bool autoDuckingEnabled;
    double autoDuckingReduction;       // 0.15...0.9

    AudioMixerSettings(bool micEnabled, bool micMuted, double micGain, double micNoiseGateThreshold,
                       std::optional<std::string> selectedMicDeviceID, bool systemAudioEnabled, bool systemAudioMuted,
                       double systemAudioVolume, double soundboardVolume, bool autoDuckingEnabled,
                       double autoDuckingReduction);

    // The values a new studio starts from (also the project reader's default).
    static AudioMixerSettings studioDefaults();

    // Strict: the ten non-optional keys are required; no clamping.
    static AudioMixerSettings fromJSON(const VeskJSONValue& json);
    VeskJSONValue toJSON() const;

    friend bool operator==(const AudioMixerSettings&, const AudioMixerSettings&) = default;
};
