#pragma once

#include "PresentationOverlayMode.h"

#include <QPointF>
#include <QRectF>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

// The strokes of the full-screen drawing canvas and the geometry they are drawn with,
// in the canvas's own coordinates (pixels, origin at the top left).
namespace FullScreenDrawGeometry {

using Clock = std::chrono::steady_clock;

inline constexpr double laserLifetimeSeconds = 1.55;   // removed at this age
inline constexpr double laserHiddenAlpha = 0.02;       // not drawn at or below
inline constexpr double laserWidth = 7;
inline constexpr double strokeWidth = 4.5;
inline constexpr double dotDiameter = 8;
inline constexpr double arrowHeadLength = 20;
inline constexpr double boxMinimumSide = 8;
inline constexpr double boxCornerRadius = 10;
inline constexpr double boxFillAlpha = 0.16;
inline constexpr double stampDiameter = 36;
inline constexpr double stampRingWidth = 2.2;
inline constexpr double spotlightDiameter = 270;
inline constexpr double spotlightDimAlpha = 0.56;
inline constexpr double spotlightRingWidth = 3;
// Antialiasing reaches this far past a shape's edge.
inline constexpr double antialiasMargin = 2;

struct Stroke {
    PresentationOverlayMode mode = PresentationOverlayMode::freehandPen;
    std::vector<QPointF> points;
    std::uint32_t colorHex = 0;
    std::optional<std::int64_t> stampNumber;   // numbered stamps only
    Clock::time_point createdAt;
    Clock::time_point touchedAt;   // the newest point, or the release: a laser fades from here
};

// How opaque a stroke is at `ageSeconds` (from its newest point or its release): a
// laser fades linearly, the other tools stay at 1.
double strokeAlpha(PresentationOverlayMode mode, double ageSeconds);
// A laser is removed from the canvas at this age (from touchedAt).
bool isExpired(const Stroke& stroke, Clock::time_point now);
double lineWidth(PresentationOverlayMode mode);

// The highlight box between `s` and `e`: at least 8 px each way, growing right and
// up from the corner nearest the bottom left, as it reads on screen.
QRectF boxRect(QPointF s, QPointF e);
// The arrow's head: the tip and the two barb ends, 20 px back from the tip at 30° on
// each side of the shaft; with s == e the head points right.
std::array<QPointF, 3> arrowHead(QPointF s, QPointF e);
// The stamp's disc.
QRectF stampRect(QPointF centre);
// The spotlight's circle and the area its ring touches.
QRectF spotlightCircle(QPointF centre);
QRectF spotlightBounds(QPointF centre);

// Everything painting `stroke` can touch (antialiasing included); `stampLabelWidth`
// is the width of a stamp's number as drawn.
QRectF strokeBounds(const Stroke& stroke, double stampLabelWidth = 0);
// What appending `p` to a pen or laser stroke ending at `last` touches.
QRectF segmentBounds(QPointF last, QPointF p, PresentationOverlayMode mode);

} // namespace FullScreenDrawGeometry
