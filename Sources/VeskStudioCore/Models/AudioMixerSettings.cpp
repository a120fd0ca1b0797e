/*
 * Builds, defaults, decodes and encodes the user's mixer settings. The constructor passes each of
 * the five numeric levels through clampTo. fromJSON starts from studioDefaults() and then assigns
 * every decoded value straight to a field, so the constructor's bounds are never applied to
 * decoded values. toJSON writes the ten fixed keys in one object and adds the optional device ID
 * afterwards, so the output covers the same eleven keys fromJSON reads.
 */
#include "AudioMixerSettings.h"

#include <utility>

namespace {

// Lower bound first ("at or below"), then the upper bound; NaN lands on the lower bound.
double clampTo(double v, double lo, double hi) {
    // With lo = 0 and hi = 2, a value of 3 becomes 2, -1 becomes 0, and 1.2 passes through
    // unchanged.
    if (!(v > lo)) v = lo;
    if (v > hi) v = hi;
    return v;
}

} // namespace

// Only the five doubles are bounded; the booleans and the device ID are stored as given. For
// example, an autoDuckingReduction of 0.05 is stored as 0.15, and a micGain of 2.5 is stored as 2.
AudioMixerSettings::AudioMixerSettings(bool micEnabled_, bool micMuted_, double micGain_,
                                       double micNoiseGateThreshold_, std::optional<std::string> selectedMicDeviceID_,
                                       bool systemAudioEnabled_, bool systemAudioMuted_, double systemAudioVolume_,
                                       double soundboardVolume_, bool autoDuckingEnabled_,
                                       double autoDuckingReduction_)
    : micEnabled(micEnabled_), micMuted(micMuted_), micGain(clampTo(micGain_, 0, 2)),
      micNoiseGateThreshold(clampTo(micNoiseGateThreshold_, 0, 0.25)),
      selectedMicDeviceID(std::move(selectedMicDeviceID_)), systemAudioEnabled(systemAudioEnabled_),
      systemAudioMuted(systemAudioMuted_), systemAudioVolume(clampTo(systemAudioVolume_, 0, 1.5)),
      soundboardVolume(clampTo(soundboardVolume_, 0, 1.5)), autoDuckingEnabled(autoDuckingEnabled_),
      autoDuckingReduction(clampTo(autoDuckingReduction_, 0.15, 0.9)) {}

AudioMixerSettings AudioMixerSettings::studioDefaults() {
    // The arguments follow the constructor's order. Each of the five levels (gain 1.0, gate 0.015,
    // system audio 0.85, soundboard 0.9, ducking 0.55) already lies inside its range, so clamping
    // leaves them unchanged.
    return AudioMixerSettings(true, false, 1.0, 0.015, std::nullopt, true, false, 0.85, 0.9, true, 0.55);
}

AudioMixerSettings AudioMixerSettings::fromJSON(const VeskJSONValue& json) {
    using namespace VeskJSON;
    requireObject(json);
    // The struct has no default constructor, so decoding starts from a full default value. Each of
    // the eleven fields is then overwritten below.
    AudioMixerSettings s = studioDefaults();
    s.micEnabled = require<bool>(json, "micEnabled");
    s.micMuted = require<bool>(json, "micMuted");
    s.micGain = require<double>(json, "micGain");
    s.micNoiseGateThreshold = require<double>(json, "micNoiseGateThreshold");
    // The device ID is the only key read with optional; every other key goes through require.
    s.selectedMicDeviceID = optional<std::string>(json, "selectedMicDeviceID");
    s.systemAudioEnabled = require<bool>(json, "systemAudioEnabled");
    s.systemAudioMuted = require<bool>(json, "systemAudioMuted");
    s.systemAudioVolume = require<double>(json, "systemAudioVolume");
    s.soundboardVolume = require<double>(json, "soundboardVolume");
    s.autoDuckingEnabled = require<bool>(json, "autoDuckingEnabled");
    s.autoDuckingReduction = require<double>(json, "autoDuckingReduction");
    return s;
}

VeskJSONValue AudioMixerSettings::toJSON() const {
    using namespace VeskJSON;
    json j = {{"micEnabled", micEnabled},
              {"micMuted", micMuted},
              {"micGain", number(micGain, "micGain")},
              {"micNoiseGateThreshold", number(micNoiseGateThreshold, "micNoiseGateThreshold")},
              {"systemAudioEnabled", systemAudioEnabled},
              {"systemAudioMuted", systemAudioMuted},
              {"systemAudioVolume", number(systemAudioVolume, "systemAudioVolume")},
              {"soundboardVolume", number(soundboardVolume, "soundboardVolume")},
              {"autoDuckingEnabled", autoDuckingEnabled},
              {"autoDuckingReduction", number(autoDuckingReduction, "autoDuckingReduction")}};
    // The device ID is kept out of the initializer list and handed to putOptional on its own.
    putOptional(j, "selectedMicDeviceID", selectedMicDeviceID);
    return j;
}
