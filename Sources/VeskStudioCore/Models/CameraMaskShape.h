/*
 * Lists the shapes a camera layer can be cut to. It maps each shape to a JSON name, to English and
 * Turkish labels, and to an icon symbol name. prefersSquareFrame marks the shapes whose frame
 * becomes 1:1 when the shape is applied.
 */
#pragma once

#include "VeskJSON.h"

// The shape a camera layer is cut to.
enum class CameraMaskShape { fullFrame, roundedRect, circle, squircle, hexagon, portraitPill };

// The JSON names match the enumerator spellings one for one.
template <>
struct VeskEnumNames<CameraMaskShape> {
    static constexpr std::array values{std::pair{CameraMaskShape::fullFrame, "fullFrame"},
                                       std::pair{CameraMaskShape::roundedRect, "roundedRect"},
                                       std::pair{CameraMaskShape::circle, "circle"},
                                       std::pair{CameraMaskShape::squircle, "squircle"},
                                       std::pair{CameraMaskShape::hexagon, "hexagon"},
                                       std::pair{CameraMaskShape::portraitPill, "portraitPill"}};
};

// The label texts differ from the JSON names; for example, hexagon shows as "Hexagon Pro".
inline const char* labelEN(CameraMaskShape s) {
    switch (s) {
    case CameraMaskShape::fullFrame: return "Full Frame";
    case CameraMaskShape::roundedRect: return "Rounded Card";
    case CameraMaskShape::circle: return "Circle Bubble";
    case CameraMaskShape::squircle: return "Squircle";
    case CameraMaskShape::hexagon: return "Hexagon Pro";
    case CameraMaskShape::portraitPill: return "Vertical Pill";
    }
    return "";
}

inline const char* labelTR(CameraMaskShape s) {
    switch (s) {
    case CameraMaskShape::fullFrame: return "Tam Çerçeve";
    case CameraMaskShape::roundedRect: return "Yuvarlatılmış";
    case CameraMaskShape::circle: return "Yuvarlak Balon";
    case CameraMaskShape::squircle: return "Yumuşak Kare";
    case CameraMaskShape::hexagon: return "Altıgen";
    case CameraMaskShape::portraitPill: return "Dikey Kapsül";
    }
    return "";
}

// Returns the icon symbol for each shape; squircle reuses the "app" symbol.
inline const char* symbolName(CameraMaskShape s) {
    switch (s) {
    case CameraMaskShape::fullFrame: return "rectangle";
    case CameraMaskShape::roundedRect: return "rectangle.roundedtop";
    case CameraMaskShape::circle: return "circle";
    case CameraMaskShape::squircle: return "app";
    case CameraMaskShape::hexagon: return "hexagon";
    case CameraMaskShape::portraitPill: return "capsule.portrait";
    }
    // An out-of-range value gets an empty symbol name.
    return "";
}

// Shapes drawn in a square frame; applying one reshapes the camera layer to 1:1.
inline bool prefersSquareFrame(CameraMaskShape s) {
    // Only circle and hexagon return true; every other shape, including squircle, returns false.
    return s == CameraMaskShape::circle || s == CameraMaskShape::hexagon;
}
