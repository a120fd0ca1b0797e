/*
 * Computes how opaque, how wide and how large each canvas stroke is, in canvas pixels. strokeAlpha
 * and isExpired both measure a laser's age against laserLifetimeSeconds, so a laser reaches alpha
 * 0 at the same age at which it expires; the other tools stay at 1 and never expire. The shape
 * helpers (boxRect, arrowHead, stampRect, spotlightCircle) are also used by strokeBounds, which
 * grows each shape by half its line width plus antialiasMargin so the returned rectangle covers
 * the antialiased edge too.
 */
#include "FullScreenDrawGeometry.h"

#include <algorithm>
#include <cmath>

namespace FullScreenDrawGeometry {

// Example: a laser aged 0.775 s gives 1 - 0.775/1.55 = 0.5; from 1.55 s on the result is clamped
// to 0 instead of going negative.
double strokeAlpha(PresentationOverlayMode mode, double ageSeconds) {
    if (mode != PresentationOverlayMode::fadingLaser) return 1;
    return std::max(0.0, 1 - ageSeconds / laserLifetimeSeconds);
}

// Only lasers expire, and their age counts from touchedAt, so each new point pushes the removal
// back.
bool isExpired(const Stroke& stroke, Clock::time_point now) {
    return stroke.mode == PresentationOverlayMode::fadingLaser &&
           std::chrono::duration<double>(now - stroke.touchedAt).count() >= laserLifetimeSeconds;
}

double lineWidth(PresentationOverlayMode mode) {
    return mode == PresentationOverlayMode::fadingLaser ? laserWidth : strokeWidth;
}

// Each side is held to boxMinimumSide, so a click without a drag still gives an 8×8 box. Example:
// s=(10,50), e=(14,20) gives w = max(4,8) = 8, h = 30, left = 10, bottom = 50, so the rect is
// (10,20,8,30).
QRectF boxRect(QPointF s, QPointF e) {
    const double w = std::max(std::fabs(e.x() - s.x()), boxMinimumSide);
    const double h = std::max(std::fabs(e.y() - s.y()), boxMinimumSide);
    // On screen y grows downwards: the bottom-left corner is (min x, max y).
    const double left = std::min(s.x(), e.x());
    const double bottom = std::max(s.y(), e.y());
    // The top is derived from the bottom, so height added by the minimum goes upwards and the
    // bottom edge stays at the lower point.
    return {left, bottom - h, w, h};
}

// theta is the shaft's direction; each barb end lies arrowHeadLength back from the tip along that
// direction turned by ±30° (π/6). With s == e, atan2(0,0) is 0, so both barbs lie to the left of
// the tip.
std::array<QPointF, 3> arrowHead(QPointF s, QPointF e) {
    const double theta = std::atan2(e.y() - s.y(), e.x() - s.x());   // 0 for a single point
    const double a = M_PI / 6;
    return {e, e - arrowHeadLength * QPointF(std::cos(theta - a), std::sin(theta - a)),
            e - arrowHeadLength * QPointF(std::cos(theta + a), std::sin(theta + a))};
}

QRectF stampRect(QPointF c) { return {c.x() - stampDiameter / 2, c.y() - stampDiameter / 2, stampDiameter, stampDiameter}; }

QRectF spotlightCircle(QPointF c) {
    return {c.x() - spotlightDiameter / 2, c.y() - spotlightDiameter / 2, spotlightDiameter, spotlightDiameter};
}

QRectF spotlightBounds(QPointF c) {
    // The ring is centred on the circle's edge, so half its width falls outside the circle;
    // antialiasMargin adds the fringe beyond it.
    const double m = spotlightRingWidth / 2 + antialiasMargin;
    return spotlightCircle(c).adjusted(-m, -m, m, m);
}

namespace {
QRectF grown(QRectF r, double by) { return r.adjusted(-by, -by, by, by); }

// Requires a non-empty vector because it starts from front(); strokeBounds returns early for an
// empty stroke before calling it.
QRectF pointsBounds(const std::vector<QPointF>& points) {
    double x0 = points.front().x(), x1 = x0, y0 = points.front().y(), y1 = y0;
    for (const QPointF& p : points) {
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    }
    return {x0, y0, x1 - x0, y1 - y0};
}
} // namespace

// An empty stroke and the cursor spotlight both give an empty rect; the spotlight's area is given
// by spotlightBounds around its centre.
QRectF strokeBounds(const Stroke& stroke, double stampLabelWidth) {
    if (stroke.points.empty()) return {};
    const double half = lineWidth(stroke.mode) / 2 + antialiasMargin;
    const QPointF s = stroke.points.front(), e = stroke.points.back();
    switch (stroke.mode) {
    case PresentationOverlayMode::fadingLaser:
    case PresentationOverlayMode::freehandPen: {
        // A single-point pen or laser stroke is drawn as a dot, so it is grown by the dot's radius
        // rather than by the line width.
        if (stroke.points.size() == 1) return grown(QRectF(s, QSizeF(0, 0)), dotDiameter / 2 + antialiasMargin);
        return grown(pointsBounds(stroke.points), half);
    }
    case PresentationOverlayMode::arrowTool: {
        const auto head = arrowHead(s, e);
        // The barb ends can reach past the box of s and e, so they are included in the bounds.
        return grown(pointsBounds({s, e, head[1], head[2]}), half);
    }
    case PresentationOverlayMode::highlightBox: return grown(boxRect(s, e), half);
    case PresentationOverlayMode::numberedStamp: {
        QRectF r = grown(stampRect(s), stampRingWidth / 2 + antialiasMargin);
        // A label wider than the ring's box widens the rect equally on both sides. Example: the
        // ring's box is 36 + 2 × (1.1 + 2) = 42.2 wide; a 60-px label adds (60 - 42.2)/2 + 2 =
        // 10.9 on each side.
        if (stampLabelWidth > r.width()) {
            const double extra = (stampLabelWidth - r.width()) / 2 + antialiasMargin;
            r.adjust(-extra, 0, extra, 0);
        }
        return r;
    }
    case PresentationOverlayMode::cursorSpotlight: return {};
    }
    // Reached only for a mode value the switch does not list.
    return {};
}

// Covers just the segment from last to p, grown like a whole stroke; for a laser the growth is 7/2
// + 2 = 5.5 px on each side.
QRectF segmentBounds(QPointF last, QPointF p, PresentationOverlayMode mode) {
    const double half = lineWidth(mode) / 2 + antialiasMargin;
    return grown(QRectF(QPointF(std::min(last.x(), p.x()), std::min(last.y(), p.y())),
                        QPointF(std::max(last.x(), p.x()), std::max(last.y(), p.y()))),
                 half);
}

} // namespace FullScreenDrawGeometry
