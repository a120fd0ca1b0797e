#pragma once

#include "CameraMaskShape.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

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

// One line of text at the top of `rect`, cut at the end with an ellipsis when it does
// not fit the rectangle's width. With Face::monospacedDigit every digit takes the
// width of the widest digit, so counting figures do not shift.
void drawText(QPainter& painter, const std::string& text, const QRectF& rect, Face face, Weight weight,
              double pixelSize, const QColor& color, Align align);

// A rounded rectangle; radius 0 gives a plain rectangle.
QPainterPath roundedRectPath(const QRectF& rect, double radius);

// The outline of a layer shape in `rect` (the radius is used by the rectangle shapes).
QPainterPath shapePath(CameraMaskShape shape, const QRectF& rect, double radius);

// A hexagon with its top vertex up and rounded corners (radius 0.08 of the shorter side).
QPainterPath roundedHexagonPath(const QRectF& rect);

// Fills `path` and then strokes it.
void fillAndStroke(QPainter& painter, const QPainterPath& path, const QColor& fill, const QColor& stroke,
                   double lineWidth);

} // namespace StudioOverlayPainting
