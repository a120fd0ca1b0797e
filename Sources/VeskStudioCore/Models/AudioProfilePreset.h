/*
 * Names the three one-click mixer profiles. Each profile gets a JSON name through VeskEnumNames
 * and a display label in English and in Turkish.
 */
#pragma once

#include "VeskJSON.h"

// One-click mixer profiles; the values each one sets belong to the controller.
enum class AudioProfilePreset { educatorVoice, gamerBalanced, podcastClean };

// The string beside each value is its JSON name, and it is independent of the display labels
// below.
template <>
struct VeskEnumNames<AudioProfilePreset> {
    static constexpr std::array values{std::pair{AudioProfilePreset::educatorVoice, "educatorVoice"},
                                       std::pair{AudioProfilePreset::gamerBalanced, "gamerBalanced"},
                                       std::pair{AudioProfilePreset::podcastClean, "podcastClean"}};
};

inline const char* labelEN(AudioProfilePreset p) {
    switch (p) {
    case AudioProfilePreset::educatorVoice: return "Educator Clarity";
    case AudioProfilePreset::gamerBalanced: return "Gamer Mix";
    case AudioProfilePreset::podcastClean: return "Podcast Solo";
    }
    // Reached only for a value outside the three enumerators, which then gets an empty label.
    return "";
}

inline const char* labelTR(AudioProfilePreset p) {
    switch (p) {
    case AudioProfilePreset::educatorVoice: return "Eğitimci Net";
    case AudioProfilePreset::gamerBalanced: return "Oyuncu Denge";
    case AudioProfilePreset::podcastClean: return "Podcast Tek";
    }
    return "";
}
