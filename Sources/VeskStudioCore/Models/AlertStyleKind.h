/*
 * Lists the on-canvas alert banner styles and maps each style to its JSON name, a symbol name and
 * an accent color.
 */
#pragma once

#include "VeskJSON.h"

#include <cstdint>

// Styles of the on-canvas alert banner.
enum class AlertStyleKind { subscriber, question, milestone, replaySaved };

// Gives VeskJSON one name per case; a new case needs a pair here as well as a branch in both
// switches below.
template <>
struct VeskEnumNames<AlertStyleKind> {
    static constexpr std::array values{std::pair{AlertStyleKind::subscriber, "subscriber"},
                                       std::pair{AlertStyleKind::question, "question"},
                                       std::pair{AlertStyleKind::milestone, "milestone"},
                                       std::pair{AlertStyleKind::replaySaved, "replaySaved"}};
};

// Every case returns inside the switch; the trailing empty string is reached only by a value
// outside the four cases.
inline const char* symbolName(AlertStyleKind k) {
    switch (k) {
    case AlertStyleKind::subscriber: return "heart.fill";
    case AlertStyleKind::question: return "questionmark.bubble.fill";
    case AlertStyleKind::milestone: return "flag.checkered";
    case AlertStyleKind::replaySaved: return "film.stack.fill";
    }
    return "";
}

// 0xRRGGBB
inline std::uint32_t accentHex(AlertStyleKind k) {
    // As above, 0 is returned only for a value outside the four cases.
    switch (k) {
    case AlertStyleKind::subscriber: return 0xFF647C;
    case AlertStyleKind::question: return 0x5CC4FF;
    case AlertStyleKind::milestone: return 0x3EE6A8;
    case AlertStyleKind::replaySaved: return 0xFFB84D;
    }
    return 0;
}
