/*
 * Names the three personas the studio can be set up for, which also serve as scene tags. Each
 * persona has a JSON name through VeskEnumNames, English and Turkish labels, and a symbol name for
 * the interface.
 */
#pragma once

#include "VeskJSON.h"

// Who the studio is set up for; also each scene's persona tag.
enum class StudioPersonaMode { educator, gamer, hybrid };

template <>
struct VeskEnumNames<StudioPersonaMode> {
    static constexpr std::array values{std::pair{StudioPersonaMode::educator, "educator"},
                                       std::pair{StudioPersonaMode::gamer, "gamer"},
                                       std::pair{StudioPersonaMode::hybrid, "hybrid"}};
};

inline const char* labelEN(StudioPersonaMode m) {
    switch (m) {
    case StudioPersonaMode::educator: return "Educator";
    case StudioPersonaMode::gamer: return "Gamer";
    // The hybrid persona is shown as "Pro Studio", not as "Hybrid".
    case StudioPersonaMode::hybrid: return "Pro Studio";
    }
    return "";
}

inline const char* labelTR(StudioPersonaMode m) {
    switch (m) {
    case StudioPersonaMode::educator: return "Eğitimci";
    case StudioPersonaMode::gamer: return "Oyuncu";
    case StudioPersonaMode::hybrid: return "Pro Stüdyo";
    }
    return "";
}

// Symbol names are identifiers looked up by the interface, not text shown to the user.
inline const char* symbolName(StudioPersonaMode m) {
    switch (m) {
    case StudioPersonaMode::educator: return "graduationcap.fill";
    case StudioPersonaMode::gamer: return "gamecontroller.fill";
    case StudioPersonaMode::hybrid: return "sparkles.tv.fill";
    }
    // An out-of-range value gives an empty symbol name.
    return "";
}
