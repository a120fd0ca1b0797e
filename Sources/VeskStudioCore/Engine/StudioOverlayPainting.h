#pragma once

#include "CameraMaskShape.h"
#include "StudioGeometry.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Drawing helpers shared by the overlay renderer's translation units (internal).
// All drawing happens top-down in bitmap pixels: origin at the top-left corner, y
// growing downward, one unit per pixel.
namespace StudioOverlayPainting {

// A transparent width x height bitmap (96 dpi, so font points map to pixels as
// pixels = points * 96 / 72) with an antialiased painter handed to `draw`. Nothing
// when the bitmap cannot be allocated.
std::optional<QImage> makeOverlayBitmap(int width, int height, const std::function<void(QPainter&, int, int)>& draw);

// 0xRRGGBB at alpha a.
QColor hexColor(std::uint32_t hex, double alpha);
QColor rgba(double r, double g, double b, double a);

enum class Face { system, monospacedDigit, monospaced };
enum class Weight { medium, semibold, bold, heavy };

// Inter for the interface face and for tabular digits, JetBrains Mono for the
// monospaced face; `pixelSize` is the em size in pixels.
QFont font(Face face, Weight weight, double pixelSize);

enum class Align { left, center };

// A rectangle in bitmap pixels.
inline StudioRect area(double x, double y, double width, double height) { return {x, y, width, height}; }

// One line of text at the top of `rect`, cut at the end with an ellipsis when it does
// not fit the rectangle's width. With Face::monospacedDigit every digit takes the
// width of the widest digit, so counting figures do not shift.
void drawText(QPainter& painter, const std::string& text, const StudioRect& rect, Face face, Weight weight,
              double pixelSize, const QColor& color, Align align);

// How a stroke turns at corners.
enum class Joins { miter, round };

// A rounded rectangle (radius 0: a plain one; the radius is at most half the shorter
// side), filled, then stroked unless the stroke colour is transparent (width 0 draws
// a one-pixel line).
void drawRoundedRect(QPainter& painter, const StudioRect& rect, double radius, const QColor& fill,
                     const QColor& stroke = Qt::transparent, double lineWidth = 0, Joins joins = Joins::miter);

// The outline of a layer shape in `rect` (the radius is used by the rectangle shapes;
// the hexagon has its top vertex up and rounded corners), filled, then stroked with
// round joins unless the stroke colour is transparent.
void drawShape(QPainter& painter, CameraMaskShape shape, const StudioRect& rect, double radius, const QColor& fill,
               const QColor& stroke = Qt::transparent, double lineWidth = 0);

} // namespace StudioOverlayPainting
