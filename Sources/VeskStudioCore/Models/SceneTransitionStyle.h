/*
 * Lists the scene transition styles. It gives each style a JSON name through VeskEnumNames and a
 * display label in English and in Turkish.
 */
#pragma once

#include "VeskJSON.h"

// How the program switches from one scene to the next.
enum class SceneTransitionStyle { cut, fade, slideLeft, zoom };

// These strings are the JSON names; they are separate from the labels below.
template <>
struct VeskEnumNames<SceneTransitionStyle> {
    static constexpr std::array values{std::pair{SceneTransitionStyle::cut, "cut"},
                                       std::pair{SceneTransitionStyle::fade, "fade"},
                                       std::pair{SceneTransitionStyle::slideLeft, "slideLeft"},
                                       std::pair{SceneTransitionStyle::zoom, "zoom"}};
};

// The labels differ from the JSON names; for example, fade shows as "Crossfade".
inline const char* labelEN(SceneTransitionStyle s) {
    switch (s) {
    case SceneTransitionStyle::cut: return "Cut";
    case SceneTransitionStyle::fade: return "Crossfade";
    case SceneTransitionStyle::slideLeft: return "Slide";
    case SceneTransitionStyle::zoom: return "Zoom Dip";
    }
    // An out-of-range value gets an empty label, in both languages.
    return "";
}

inline const char* labelTR(SceneTransitionStyle s) {
    switch (s) {
    case SceneTransitionStyle::cut: return "Kesme (Cut)";
    case SceneTransitionStyle::fade: return "Yumuşak Geçiş";
    case SceneTransitionStyle::slideLeft: return "Kaydır";
    case SceneTransitionStyle::zoom: return "Yakınlaş";
    }
    return "";
}
