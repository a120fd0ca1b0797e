/*
 * Names the inspector's four tabs and gives each the string VeskJSON reads and writes for it.
 */
#pragma once

#include "VeskJSON.h"

// The inspector's tabs, in the order it shows them.
enum class StudioInspectorTab { source, veskCam, educator, gamer };

template <>
struct VeskEnumNames<StudioInspectorTab> {
    // Renaming a string changes the tab's JSON form.
    static constexpr std::array values{std::pair{StudioInspectorTab::source, "source"},
                                       std::pair{StudioInspectorTab::veskCam, "veskCam"},
                                       std::pair{StudioInspectorTab::educator, "educator"},
                                       std::pair{StudioInspectorTab::gamer, "gamer"}};
};
