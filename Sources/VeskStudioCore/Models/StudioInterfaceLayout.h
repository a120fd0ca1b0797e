/*
 * Names the two main-window layouts and gives each a JSON name, English and Turkish labels, and a
 * symbol name.
 */
#pragma once

#include "VeskJSON.h"

// The main window's layout.
enum class StudioInterfaceLayout { easyFocus, proWorkbench };

template <>
struct VeskEnumNames<StudioInterfaceLayout> {
    static constexpr std::array values{std::pair{StudioInterfaceLayout::easyFocus, "easyFocus"},
                                       std::pair{StudioInterfaceLayout::proWorkbench, "proWorkbench"}};
};

inline const char* labelEN(StudioInterfaceLayout l) {
    // Any value other than easyFocus takes the workbench texts, so a third layout would need these
    // ternaries changed.
    return l == StudioInterfaceLayout::easyFocus ? "Easy Mode" : "Pro Workbench";
}

inline const char* labelTR(StudioInterfaceLayout l) {
    return l == StudioInterfaceLayout::easyFocus ? "Kolay Mod" : "Pro Stüdyo";
}

inline const char* symbolName(StudioInterfaceLayout l) {
    return l == StudioInterfaceLayout::easyFocus ? "sparkles" : "square.grid.2x2";
}
