#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// Rounded rectangles with continuous ("squircle") corners: the curvature grows from
// the straight edge into the corner instead of jumping to a circular arc.
namespace VeskContinuousShape {

// A continuous rounded rectangle. When the smooth corner does not fit (radius larger
// than about a third of the short side) the corner falls back to a circular arc with
// the radius capped at half the short side, so capsules stay capsules.
QPainterPath roundedRect(const QRectF& rect, double radius);

// A capsule (radius = half the short side).
QPainterPath capsule(const QRectF& rect);

// Fills a shape (non-zero, antialiased).
void fill(QPainter& painter, const QPainterPath& path, const QColor& color);

// The 1-pt inner border of a rounded rectangle: the shape inset by half the line width,
// butt caps, miter joins, miter limit 10.
void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double width = 1.0);
void strokeCapsuleInside(QPainter& painter, const QRectF& rect, const QColor& color, double width = 1.0);

} // namespace VeskContinuousShape
