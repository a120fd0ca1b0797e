/*
 * Draws the small square logo widget. The constructor clamps the size, and shownIdentity picks a
 * fixed identity, the running application's or none from the style. paintEvent draws that
 * identity's rendered emblem image, or, when there is none, the three-piece suite mark from
 * VeskBrandMarkGeometry scaled out of its 64-unit square.
 */
#include "VeskBrandMark.h"

#include "VeskEmblemRenderer.h"
#include "VeskGlassTokens.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace VeskBrandMarkGeometry {

// Our own logo artwork: a tall chevron on the left and two stepped blocks on the
// right that meet it, together filling the square.
const Piece& topRightPiece() {
    // Corners are in the 64-unit view box, listed in path order; drawSuiteMark joins them and
    // closes each piece.
    static const Piece p{QPointF(30, 4), QPointF(60, 4), QPointF(60, 22), QPointF(54, 28),
                         QPointF(42, 28), QPointF(36, 24), QPointF(30, 18), QPointF(30, 10)};
    return p;
}

const Piece& leftPiece() {
    static const Piece p{QPointF(4, 4),   QPointF(26, 4),  QPointF(26, 22), QPointF(20, 32),
                         QPointF(26, 42), QPointF(26, 60), QPointF(4, 60),  QPointF(4, 32)};
    return p;
}

const Piece& bottomRightPiece() {
    static const Piece p{QPointF(30, 46), QPointF(36, 40), QPointF(42, 36), QPointF(54, 36),
                         QPointF(60, 42), QPointF(60, 60), QPointF(30, 60), QPointF(30, 54)};
    return p;
}

const std::vector<Piece>& allPieces() {
    // Copies of the three pieces in the order top-right, left, bottom-right.
    static const std::vector<Piece> all{topRightPiece(), leftPiece(), bottomRightPiece()};
    return all;
}

} // namespace VeskBrandMarkGeometry

VeskBrandMark::VeskBrandMark(double size, VeskBrandMarkStyle style, QWidget* parent)
    : QWidget(parent), size_(std::isfinite(size) ? std::max(0.0, size) : 0.0), style_(style) {
    setAttribute(Qt::WA_TranslucentBackground, true);
    setFixedSize(sizeHint());
}

QSize VeskBrandMark::sizeHint() const {
    // Rounded to whole pixels: a size of 31.6 gives a 32 × 32 widget, though painting still uses
    // 31.6.
    const int s = static_cast<int>(std::lround(size_));
    return {s, s};
}

std::optional<VeskAppIdentity> VeskBrandMark::shownIdentity() const {
    switch (style_.kind) {
    case VeskBrandMarkStyle::Kind::app: return style_.identity;
    // Resolved again on every call, so each repaint follows the application's current names.
    case VeskBrandMarkStyle::Kind::currentApp: return VeskAppIdentities::current();
    case VeskBrandMarkStyle::Kind::brennarkSuite: return std::nullopt;
    }
    return std::nullopt;
}

void VeskBrandMark::drawSuiteMark(QPainter& painter, double w, double h) {
    // Each axis is scaled on its own: at width 32, sx is 0.5 and the corner (60, 4) lands at (30,
    // 2).
    const double sx = w / VeskBrandMarkGeometry::viewBoxSize;
    const double sy = h / VeskBrandMarkGeometry::viewBoxSize;
    QLinearGradient base(0, 0, w, h);
    base.setColorAt(0.0, Qt::white);
    base.setColorAt(0.55, QColor(238, 241, 246));
    base.setColorAt(1.0, QColor(195, 202, 216));
    // The sheen runs bottom-left to top-right and is clear outside 0.3 to 0.7, laying one white
    // band at 55 % opacity across the diagonal.
    QLinearGradient sheen(0, h, w, 0);
    sheen.setColorAt(0.3, veskColor(0xFFFFFF, 0));
    sheen.setColorAt(0.5, veskColor(0xFFFFFF, 0.55));
    sheen.setColorAt(0.7, veskColor(0xFFFFFF, 0));
    // save and restore keep the antialiasing change from leaking into the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const auto& piece : VeskBrandMarkGeometry::allPieces()) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.moveTo(piece[0].x() * sx, piece[0].y() * sy);
        for (std::size_t i = 1; i < piece.size(); ++i) path.lineTo(piece[i].x() * sx, piece[i].y() * sy);
        path.closeSubpath();
        painter.fillPath(path, base);
        painter.fillPath(path, sheen);
    }
    painter.restore();
}

void VeskBrandMark::paintEvent(QPaintEvent*) {
    if (size_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // A currentApp style that resolves to nothing falls back to the suite mark.
    if (auto identity = shownIdentity()) {
        p.drawImage(QRectF(0, 0, size_, size_), VeskEmblemRenderer::image(*identity, size_, 2, false));
    } else {
        drawSuiteMark(p, size_, size_);
    }
}
