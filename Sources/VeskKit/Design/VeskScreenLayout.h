#pragma once

#include <QPoint>
#include <QRect>

#include <optional>
#include <vector>

// The screens a window can be placed on, in root coordinates (top-left origin).
// Qt's screens normally; when Qt sees one screen but Xinerama reports several heads
// (a server without RandR), the heads, each with the work area cut to it.
struct VeskScreen {
    QRect frame;
    QRect available;   // without panels and docks
    bool operator==(const VeskScreen&) const = default;
};

namespace VeskScreenLayout {

std::vector<VeskScreen> screens();
// The screen holding `point`, or none.
std::optional<VeskScreen> screenAt(const QPoint& point);
// The primary screen (the first one), or none without screens.
std::optional<VeskScreen> primary();

} // namespace VeskScreenLayout
