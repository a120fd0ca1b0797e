/*
 * Provides the painting helpers the overlay renderer builds on. makeOverlayBitmap allocates a
 * transparent premultiplied bitmap tagged at 96 dpi and hands an antialiased painter to a drawing
 * callback, so `font` can turn pixel sizes into points by 72/96 and get exact pixel sizes back.
 * drawText lays out one line: either digit-by-digit in equal cells, or elided with "…" when that
 * path is not chosen or does not fit. The rounded rectangle, hexagon (built from arc-to corners)
 * and circle paths all end in fillThenStroke, which fills first and strokes only with a visible
 * colour.
 */
#include "StudioOverlayPainting.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>

#include <algorithm>
#include <cmath>

namespace StudioOverlayPainting {

namespace {
// 3780 × 0.0254 ≈ 96.01, the whole number of dots per metre closest to 96 dpi.
constexpr int dotsPerMeter96 = 3780;   // 96 dpi: one point = 96/72 pixels

// Any value outside the four listed weights falls through to QFont::Normal.
QFont::Weight qtWeight(Weight w) {
    switch (w) {
    case Weight::medium: return QFont::Medium;
    case Weight::semibold: return QFont::DemiBold;
    case Weight::bold: return QFont::Bold;
    case Weight::heavy: return QFont::ExtraBold;
    }
    return QFont::Normal;
}

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Lays out `text` with every digit in a cell as wide as the widest digit; returns
// false when it does not fit `rect` (the caller then draws it elided).
bool drawTabular(QPainter& painter, const QString& text, const QRectF& rect, const QFont& f, Align align) {
    // Measures against the painter's device so advances match the 96-dpi bitmap being drawn.
    const QFontMetricsF metrics(f, painter.device());
    double cell = 0;
    // The cell is the advance of the widest digit. Every digit is later centred in a cell of that
    // width.
    for (char d = '0'; d <= '9'; ++d) cell = std::max(cell, metrics.horizontalAdvance(QLatin1Char(d)));
    double total = 0;
    for (QChar c : text) total += isDigit(c) ? cell : metrics.horizontalAdvance(c);
    // Returning false here leaves the text undrawn, and drawText falls back to its elided path.
    if (total > rect.width()) return false;
    double x = align == Align::center ? rect.x() + (rect.width() - total) / 2 : rect.x();
    // Top of the rectangle plus the ascent puts the glyph tops at the rectangle's top, matching
    // the AlignTop fallback.
    const double baseline = rect.y() + metrics.ascent();
    for (QChar c : text) {
        if (isDigit(c)) {
            const double w = metrics.horizontalAdvance(c);
            painter.drawText(QPointF(x + (cell - w) / 2, baseline), QString(c));
            x += cell;
        } else {
            painter.drawText(QPointF(x, baseline), QString(c));
            x += metrics.horizontalAdvance(c);
        }
    }
    return true;
}

// A rounded corner in the arc-to sense (as in PostScript's arct): from the current
// point, a line toward the tangent point on (current -> corner), then a circular arc
// of `radius` to the tangent point on (corner -> next), drawn as one cubic.
void addArcToPoint(QPainterPath& path, QPointF corner, QPointF next, double radius) {
    const QPointF current = path.currentPosition();
    QPointF v1 = current - corner, v2 = next - corner;
    const double l1 = std::hypot(v1.x(), v1.y()), l2 = std::hypot(v2.x(), v2.y());
    // A zero-length leg or a non-positive radius gives a sharp corner.
    if (l1 <= 0 || l2 <= 0 || radius <= 0) {
        path.lineTo(corner);
        return;
    }
    v1 /= l1;
    v2 /= l2;
    const double cosTheta = std::clamp(v1.x() * v2.x() + v1.y() * v2.y(), -1.0, 1.0);
    const double theta = std::acos(cosTheta);   // angle at the corner
    // When the legs are collinear (straight through or doubling back) no arc fits, so the corner
    // stays sharp.
    if (theta <= 1e-9 || theta >= M_PI - 1e-9) {
        path.lineTo(corner);
        return;
    }
    // This is the distance from the corner to each tangent point. A right angle (θ = π/2) gives d
    // = radius.
    const double d = radius / std::tan(theta / 2);
    const QPointF t1 = corner + v1 * d, t2 = corner + v2 * d;
    const double sweep = M_PI - theta;
    // This is the standard cubic control length for a circular arc: for a 90° sweep it is
    // 4/3·tan(π/8)·r ≈ 0.552·r. The controls sit on the legs, stepping back from the tangent
    // points toward the corner.
    const double k = 4.0 / 3.0 * std::tan(sweep / 4) * radius;
    path.lineTo(t1);
    path.cubicTo(t1 - v1 * k, t2 - v2 * k, t2);
}

QRectF toQt(const StudioRect& r) { return QRectF(r.x, r.y, r.width, r.height); }

QPainterPath roundedRectPath(const QRectF& rect, double radius) {
    QPainterPath path;
    // Holds the radius to 0..half the shorter side. For example, a 100x40 rectangle asked for 30
    // gets 20, and a negative radius gives square corners.
    const double r = std::max(0.0, std::min(radius, 0.5 * std::min(rect.width(), rect.height())));
    if (r > 0)
        path.addRoundedRect(rect, r, r);
    else
        path.addRect(rect);
    return path;
}

// A hexagon with its top vertex up and rounded corners (radius 0.08 of the shorter side).
QPainterPath roundedHexagonPath(const QRectF& rect) {
    QPointF p[6];
    for (int i = 0; i < 6; ++i) {
        // Vertices run from -90° in 60° steps, so p[0] is the top vertex. The 0.49 factor keeps
        // vertices just inside the rectangle.
        const double a = i * M_PI / 3 - M_PI / 2;
        p[i] = QPointF(rect.center().x() + 0.49 * rect.width() * std::cos(a),
                       rect.center().y() + 0.49 * rect.height() * std::sin(a));
    }
    const double c = 0.08 * std::min(rect.width(), rect.height());
    QPainterPath path;
    // Starting midway along the p5–p0 edge gives the first arc a straight approach. The
    // wrap-around `(i + 1) % 6` gives corner p5 its outgoing edge toward p0.
    path.moveTo((p[5] + p[0]) / 2);
    for (int i = 0; i < 6; ++i) addArcToPoint(path, p[i], p[(i + 1) % 6], c);
    path.closeSubpath();
    return path;
}

QPainterPath shapePath(CameraMaskShape shape, const QRectF& rect, double radius) {
    const double shorter = std::min(rect.width(), rect.height());
    switch (shape) {
    case CameraMaskShape::circle: {
        QPainterPath path;
        path.addEllipse(rect);
        return path;
    }
    case CameraMaskShape::hexagon: return roundedHexagonPath(rect);
    // The portrait pill has semicircular ends: its radius is 48 % of the shorter side, near the 50
    // % maximum.
    case CameraMaskShape::portraitPill: return roundedRectPath(rect, 0.48 * shorter);
    case CameraMaskShape::fullFrame:
    case CameraMaskShape::roundedRect:
    case CameraMaskShape::squircle: break;
    }
    // The caller's radius is used for the rectangular shapes, capped at half the shorter side.
    return roundedRectPath(rect, std::min(0.5 * shorter, radius));
}

void fillThenStroke(QPainter& painter, const QPainterPath& path, const QColor& fill, const QColor& stroke,
                    double lineWidth, Qt::PenJoinStyle join) {
    painter.fillPath(path, fill);
    // A fully transparent stroke colour skips stroking, so fill-only shapes pay no stroke cost.
    if (stroke.alpha() == 0) return;
    QPen pen(stroke, lineWidth);   // width 0: Qt's one-pixel line
    pen.setJoinStyle(join);
    painter.strokePath(path, pen);
}
} // namespace

std::optional<QImage> makeOverlayBitmap(int width, int height, const std::function<void(QPainter&, int, int)>& draw) {
    // A non-positive size gives nothing. A null QImage (failed allocation) or an inactive painter
    // is also caught below.
    if (width <= 0 || height <= 0) return std::nullopt;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.setDotsPerMeterX(dotsPerMeter96);
    image.setDotsPerMeterY(dotsPerMeter96);
    // A fresh QImage holds uninitialised pixels, so it is cleared to transparent before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!painter.isActive()) return std::nullopt;
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    draw(painter, width, height);
    // Ending the painter before returning releases the image, so the returned QImage is no longer
    // bound to an active painter.
    painter.end();
    return image;
}

QColor hexColor(std::uint32_t hex, double alpha) {
    // Takes 0xRRGGBB and ignores bits above 24. For example, 0xFF8000 becomes (1, 0.502, 0) at the
    // given alpha, which is clamped to 0..1.
    return QColor::fromRgbF(static_cast<float>(((hex >> 16) & 0xFF) / 255.0),
                            static_cast<float>(((hex >> 8) & 0xFF) / 255.0),
                            static_cast<float>((hex & 0xFF) / 255.0), static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
}

QColor rgba(double r, double g, double b, double a) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                            static_cast<float>(std::clamp(a, 0.0, 1.0)));
}

QFont font(Face face, Weight weight, double pixelSize) {
    // Fonts are chosen by family name. The Monospace hint lets font matching fall back to a
    // fixed-pitch face when that family is absent.
    QFont f(face == Face::monospaced ? QStringLiteral("JetBrains Mono") : QStringLiteral("Inter"));
    if (face == Face::monospaced) f.setStyleHint(QFont::Monospace);
    f.setWeight(qtWeight(weight));
    // Points = pixels × 72/96, so 40 px becomes 30 pt, which renders as 40 px on the 96-dpi
    // bitmap. The size is never below 1 px.
    f.setPointSizeF(std::max(1.0, pixelSize) * 72.0 / 96.0);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

void drawText(QPainter& painter, const std::string& text, const StudioRect& area, Face face, Weight weight,
              double pixelSize, const QColor& color, Align align) {
    const QRectF rect = toQt(area);
    // Draws nothing for empty text or a width that is not positive. Written as !(w > 0), the test
    // also catches NaN.
    if (text.empty() || !(rect.width() > 0)) return;
    const QFont f = font(face, weight, pixelSize);
    // Saves and restores painter state so the font and pen set here do not leak to the caller's
    // later drawing.
    painter.save();
    painter.setFont(f);
    painter.setPen(color);
    const QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (face != Face::monospacedDigit || !drawTabular(painter, qtext, rect, f, align)) {
        const QFontMetricsF metrics(f, painter.device());
        const QString shown = metrics.elidedText(qtext, Qt::ElideRight, rect.width());
        const Qt::Alignment flags = Qt::AlignTop | (align == Align::center ? Qt::AlignHCenter : Qt::AlignLeft);
        // The layout height is raised to at least one line, so a rectangle shorter than the font
        // still lays out a full line.
        painter.drawText(QRectF(rect.x(), rect.y(), rect.width(), std::max(rect.height(), metrics.height())),
                         static_cast<int>(flags) | Qt::TextSingleLine, shown);
    }
    painter.restore();
}

void drawRoundedRect(QPainter& painter, const StudioRect& rect, double radius, const QColor& fill, const QColor& stroke,
                     double lineWidth, Joins joins) {
    fillThenStroke(painter, roundedRectPath(toQt(rect), radius), fill, stroke, lineWidth,
                   joins == Joins::round ? Qt::RoundJoin : Qt::MiterJoin);
}

void drawShape(QPainter& painter, CameraMaskShape shape, const StudioRect& rect, double radius, const QColor& fill,
               const QColor& stroke, double lineWidth) {
    fillThenStroke(painter, shapePath(shape, toQt(rect), radius), fill, stroke, lineWidth, Qt::RoundJoin);
}

} // namespace StudioOverlayPainting
