/*
 * Turns a tone into paints and applies them. Each tone accessor returns a VeskFlatPaint, and fill
 * and stroke apply it inside a painter save/restore, so no render hint or composition mode leaks
 * to later shapes. A colour paint blends normally. A cut-out draws black whose alpha is its
 * strength with destination-out, which lowers the alpha below by that fraction.
 */
#include "VeskEmblemTone.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The colour with its alpha replaced (not multiplied).
QColor withAlpha(QColor c, double a) {
    // An invalid colour, or a NaN or infinite alpha, is returned unchanged.
    if (!c.isValid() || !std::isfinite(a)) return c;
    c.setAlphaF(static_cast<float>(std::clamp(a, 0.0, 1.0)));
    return c;
}

void prepare(QPainter& p, const VeskFlatPaint& paint) {
    p.setRenderHint(QPainter::Antialiasing, true);
    // With DestinationOut only the source alpha counts, which is why paintColor can use plain
    // black.
    if (paint.kind == VeskFlatPaint::Kind::cutout) {
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    }
}

QColor paintColor(const VeskFlatPaint& paint) {
    if (paint.kind == VeskFlatPaint::Kind::cutout) return QColor::fromRgbF(0, 0, 0, static_cast<float>(std::clamp(paint.strength, 0.0, 1.0)));
    return paint.color;
}

} // namespace

void VeskFlatPaint::fill(QPainter& painter, const QPainterPath& path) const {
    painter.save();
    prepare(painter, *this);
    QPainterPath p = path;
    // QPainterPath defaults to odd-even filling. With winding, overlapping subpaths stay filled
    // instead of punching holes.
    p.setFillRule(Qt::WindingFill);
    painter.fillPath(p, paintColor(*this));
    painter.restore();
}

void VeskFlatPaint::stroke(QPainter& painter, const QPainterPath& path, double lineWidth) const {
    painter.save();
    prepare(painter, *this);
    painter.setPen(QPen(paintColor(*this), lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

const VeskEmblemTone& VeskEmblemTone::whiteGlass() {
    static const VeskEmblemTone tone{QColor::fromRgbF(1, 1, 1, 0.98f), QColor::fromRgbF(1, 1, 1, 0.72f), true};
    return tone;
}

VeskEmblemTone VeskEmblemTone::flatLight(const QColor& primary, const QColor& accent) { return {primary, accent, false}; }

VeskFlatPaint VeskEmblemTone::primary() const { return VeskFlatPaint::solid(primaryColor); }
VeskFlatPaint VeskEmblemTone::accent() const { return VeskFlatPaint::solid(accentColor); }
// The alpha replaces the primary colour's own alpha: even the 0.98 white-glass primary becomes
// 0.46.
VeskFlatPaint VeskEmblemTone::mid() const { return VeskFlatPaint::solid(withAlpha(primaryColor, 0.46)); }
VeskFlatPaint VeskEmblemTone::soft() const { return VeskFlatPaint::solid(withAlpha(primaryColor, isWhiteGlass ? 0.16 : 0.11)); }
VeskFlatPaint VeskEmblemTone::stroke() const { return VeskFlatPaint::solid(withAlpha(primaryColor, isWhiteGlass ? 0.42 : 0.28)); }
VeskFlatPaint VeskEmblemTone::onPrimaryAccent() const {
    // On white glass, an accent over the primary is an 86% erasure rather than a colour.
    return isWhiteGlass ? VeskFlatPaint::cut(0.86) : VeskFlatPaint::solid(accentColor);
}
VeskFlatPaint VeskEmblemTone::cutout(double a) const {
    // Example: a = 0.4 gives 0.46, raised to 0.55. a = 0.8 gives 0.92. a = 1 gives 1.15, capped at
    // 1. Any a below about 0.48 yields 0.55.
    if (isWhiteGlass) return VeskFlatPaint::cut(std::min(std::max(a * 1.15, 0.55), 1.0));
    return VeskFlatPaint::solid(QColor::fromRgbF(238 / 255.0f, 241 / 255.0f, 247 / 255.0f,
                                                 static_cast<float>(std::clamp(a, 0.0, 1.0))));
}
VeskFlatPaint VeskEmblemTone::primaryAlpha(double a) const { return VeskFlatPaint::solid(withAlpha(primaryColor, a)); }
VeskFlatPaint VeskEmblemTone::accentAlpha(double a) const { return VeskFlatPaint::solid(withAlpha(accentColor, a)); }
