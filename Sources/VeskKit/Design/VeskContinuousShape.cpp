/*
 * Builds rounded-rectangle paths whose corners are runs of three cubics scaled by the radius, and
 * paints them. roundedRect uses the continuous outline only when the corners fit the short side;
 * otherwise it draws a plain circular rounded rect. capsule passes half the short side, which for
 * any non-empty rect lands in that circular case. fill and strokeInside wrap the QPainter in
 * save/restore with antialiasing, so the caller's pen, brush and hints come back unchanged.
 */
#include "VeskContinuousShape.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Control-point ratios of the continuous corner (one corner spans 1.5287 r of each edge).
constexpr double kSpan = 1.52866483;
constexpr double kA = 1.08849323;
constexpr double kB = 0.86840689;
constexpr double kC = 0.63149399;
constexpr double kD = 0.07491100;
constexpr double kE = 0.37282392;
constexpr double kF = 0.16905899;

} // namespace

namespace VeskContinuousShape {

// Worked case for a 100×40 rect: radius 10 needs 15.3 per corner, which is within 20 (half of 40),
// so the continuous path is built. Radius 14 needs 21.4, so it falls back to addRoundedRect with r
// = 14. Radius 30 also falls back, with r capped at 20.
QPainterPath roundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    if (rect.isEmpty()) return path;
    // NaN, infinite, zero or negative radii give square corners.
    if (!std::isfinite(radius) || radius <= 0) {
        path.addRect(rect);
        return path;
    }
    const double shortSide = std::min(rect.width(), rect.height());
    if (radius * kSpan > shortSide / 2) {
        const double r = std::min(radius, shortSide / 2);
        path.addRoundedRect(rect, r, r);
        return path;
    }
    const double r = radius;
    // Each corner runs from kSpan·r along one edge to kSpan·r along the next through three cubics.
    // The outline is traced clockwise on screen, starting where the top edge begins.
    const double l = rect.left(), t = rect.top(), rr = rect.right(), b = rect.bottom();
    path.moveTo(l + kSpan * r, t);
    // top edge, top-right corner
    path.lineTo(rr - kSpan * r, t);
    path.cubicTo(rr - kA * r, t, rr - kB * r, t, rr - kC * r, t + kD * r);
    path.cubicTo(rr - kE * r, t + kF * r, rr - kF * r, t + kE * r, rr - kD * r, t + kC * r);
    path.cubicTo(rr, t + kB * r, rr, t + kA * r, rr, t + kSpan * r);
    // right edge, bottom-right corner
    path.lineTo(rr, b - kSpan * r);
    path.cubicTo(rr, b - kA * r, rr, b - kB * r, rr - kD * r, b - kC * r);
    path.cubicTo(rr - kF * r, b - kE * r, rr - kE * r, b - kF * r, rr - kC * r, b - kD * r);
    path.cubicTo(rr - kB * r, b, rr - kA * r, b, rr - kSpan * r, b);
    // bottom edge, bottom-left corner
    path.lineTo(l + kSpan * r, b);
    path.cubicTo(l + kA * r, b, l + kB * r, b, l + kC * r, b - kD * r);
    path.cubicTo(l + kE * r, b - kF * r, l + kF * r, b - kE * r, l + kD * r, b - kC * r);
    path.cubicTo(l, b - kB * r, l, b - kA * r, l, b - kSpan * r);
    // left edge, top-left corner
    path.lineTo(l, t + kSpan * r);
    path.cubicTo(l, t + kA * r, l, t + kB * r, l + kD * r, t + kC * r);
    path.cubicTo(l + kF * r, t + kE * r, l + kE * r, t + kF * r, l + kC * r, t + kD * r);
    path.cubicTo(l + kB * r, t, l + kA * r, t, l + kSpan * r, t);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    return roundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

void fill(QPainter& painter, const QPainterPath& path, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(path, color);
    painter.restore();
}

void strokeInside(QPainter& painter, const QRectF& rect, double radius, const QColor& color, double width) {
    const double h = width / 2;
    const QRectF inner = rect.adjusted(h, h, -h, -h);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedRect(inner, std::max(0.0, radius - h)));
    painter.restore();
}

void strokeCapsuleInside(QPainter& painter, const QRectF& rect, const QColor& color, double width) {
    strokeInside(painter, rect, std::min(rect.width(), rect.height()) / 2, color, width);
}

} // namespace VeskContinuousShape
