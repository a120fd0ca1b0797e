/*
 * Defines the selectable studio backdrops and the data each one needs. Every theme has a JSON name
 * through VeskEnumNames, an English and a Turkish label, and a two-stop vertical gradient. The
 * gradient comes as plain red, green and blue fractions, so the renderer can build its layer from
 * those values alone.
 */
#pragma once

#include "VeskJSON.h"

// The six two-colour gradient backdrops.
enum class StudioBackdropTheme { deepViolet, cyberNeon, educatorSlate, deepCoral, emeraldFocus, pitchBlack };

template <>
struct VeskEnumNames<StudioBackdropTheme> {
    static constexpr std::array values{std::pair{StudioBackdropTheme::deepViolet, "deepViolet"},
                                       std::pair{StudioBackdropTheme::cyberNeon, "cyberNeon"},
                                       std::pair{StudioBackdropTheme::educatorSlate, "educatorSlate"},
                                       std::pair{StudioBackdropTheme::deepCoral, "deepCoral"},
                                       std::pair{StudioBackdropTheme::emeraldFocus, "emeraldFocus"},
                                       std::pair{StudioBackdropTheme::pitchBlack, "pitchBlack"}};
};

// Red, green and blue in 0...1.
struct StudioRGB {
    // Components are not clamped; values outside 0...1 are stored as given.
    double red = 0;
    double green = 0;
    double blue = 0;
    // The defaulted comparison tests the doubles exactly, with no tolerance.
    friend bool operator==(const StudioRGB&, const StudioRGB&) = default;
};

// The gradient runs from `top` at the top of the layer to `bottom` at its bottom.
struct StudioGradientRGB {
    StudioRGB top;
    StudioRGB bottom;
    friend bool operator==(const StudioGradientRGB&, const StudioGradientRGB&) = default;
};

// The lookups switch on the theme, so a new enumerator needs a case in each of the three
// functions, or it gets the empty fallback.
inline const char* labelEN(StudioBackdropTheme t) {
    switch (t) {
    case StudioBackdropTheme::deepViolet: return "Deep Sea Violet";
    case StudioBackdropTheme::cyberNeon: return "Cyber Neon Pulse";
    case StudioBackdropTheme::educatorSlate: return "Educator Slate";
    case StudioBackdropTheme::deepCoral: return "VeskCam Coral";
    case StudioBackdropTheme::emeraldFocus: return "Emerald Studio";
    case StudioBackdropTheme::pitchBlack: return "Obsidian Black";
    }
    return "";
}

inline const char* labelTR(StudioBackdropTheme t) {
    switch (t) {
    case StudioBackdropTheme::deepViolet: return "Derin Deniz Moru";
    case StudioBackdropTheme::cyberNeon: return "Siber Neon";
    case StudioBackdropTheme::educatorSlate: return "Eğitmen Koyu";
    case StudioBackdropTheme::deepCoral: return "VeskCam Mercan";
    case StudioBackdropTheme::emeraldFocus: return "Zümrüt Stüdyo";
    case StudioBackdropTheme::pitchBlack: return "Saf Siyah";
    }
    return "";
}

// In every theme but cyberNeon, the top colour is brighter than the bottom in each channel.
// cyberNeon's bottom has more red and blue, which gives it a violet base under a navy top.
inline StudioGradientRGB gradientRGB(StudioBackdropTheme t) {
    switch (t) {
    case StudioBackdropTheme::deepViolet: return {{0.27, 0.16, 0.49}, {0.09, 0.06, 0.19}};
    case StudioBackdropTheme::cyberNeon: return {{0.08, 0.11, 0.28}, {0.31, 0.07, 0.29}};
    case StudioBackdropTheme::educatorSlate: return {{0.11, 0.19, 0.30}, {0.06, 0.09, 0.15}};
    case StudioBackdropTheme::deepCoral: return {{0.43, 0.12, 0.39}, {0.13, 0.04, 0.14}};
    case StudioBackdropTheme::emeraldFocus: return {{0.08, 0.38, 0.34}, {0.04, 0.12, 0.14}};
    case StudioBackdropTheme::pitchBlack: return {{0.05, 0.05, 0.07}, {0.02, 0.02, 0.03}};
    }
    // An out-of-range value gives default-constructed stops, that is black to black.
    return {};
}
