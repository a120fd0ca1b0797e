/*
 * Lists the sounds a sound pad can play and gives each a JSON name through VeskEnumNames.
 * customFile is the one entry that refers to a pad's own file instead of a built-in sound.
 */
#pragma once

#include "VeskJSON.h"

// Sounds the studio synthesizes itself; customFile plays the pad's own file.
enum class BuiltInSoundEffect { ggFanfare, hypeHorn, levelUp, quizCorrect, buzzer, whooshTransition, customFile };

// Each pair ties an effect to its exact JSON string, and the seven pairs cover every enumerator.
template <>
struct VeskEnumNames<BuiltInSoundEffect> {
    static constexpr std::array values{std::pair{BuiltInSoundEffect::ggFanfare, "ggFanfare"},
                                       std::pair{BuiltInSoundEffect::hypeHorn, "hypeHorn"},
                                       std::pair{BuiltInSoundEffect::levelUp, "levelUp"},
                                       std::pair{BuiltInSoundEffect::quizCorrect, "quizCorrect"},
                                       std::pair{BuiltInSoundEffect::buzzer, "buzzer"},
                                       std::pair{BuiltInSoundEffect::whooshTransition, "whooshTransition"},
                                       std::pair{BuiltInSoundEffect::customFile, "customFile"}};
};
