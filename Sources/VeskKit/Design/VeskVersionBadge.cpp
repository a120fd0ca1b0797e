/*
 * Draws an application's version as a capsule. text() builds "v" plus the short version, adding
 * the build number in parentheses when showBuild_ is set. sizeHint and paintEvent measure and draw
 * that same string in the one monospace badge font, so the measured size and the drawn text always
 * agree.
 */
#include "VeskVersionBadge.h"

#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

// Horizontal and vertical padding around the text, used both for the size hint and to inset the
// drawing rectangle.
constexpr double kPadH = 7, kPadV = 2.5;

QFont badgeFont() { return VeskFonts::monospace(10, QFont::DemiBold); }

} // namespace

VeskVersionBadge::VeskVersionBadge(VeskAppVersion version, bool showBuild, QWidget* parent)
    : QWidget(parent), version_(std::move(version)), showBuild_(showBuild) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

QString VeskVersionBadge::text() const {
    std::string t = "v" + version_.shortVersion;
    if (showBuild_) t += " (" + version_.buildNumber + ")";
    return QString::fromStdString(t);
}

QSize VeskVersionBadge::sizeHint() const {
    QFontMetricsF metrics(badgeFont());
    // Text advance plus padding on both sides, rounded up; for an advance of 50.3 the width is
    // ceil(50.3 + 14) = 65.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 2 * kPadH)),
                 static_cast<int>(std::ceil(metrics.height() + 2 * kPadV)));
}

void VeskVersionBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF bounds = QRectF(rect());
    // The capsule fill comes first and the border is stroked inside the bounds, so the 1-pixel
    // edge is not clipped at the widget's rectangle.
    VeskContinuousShape::fill(p, VeskContinuousShape::capsule(bounds), VeskGlassTokens::surface2());
    VeskContinuousShape::strokeCapsuleInside(p, bounds, VeskGlassTokens::borderSubtle(), 1.0);
    p.setFont(badgeFont());
    p.setPen(VeskGlassTokens::textSecondary());
    p.drawText(bounds.adjusted(kPadH, kPadV, -kPadH, -kPadV), Qt::AlignCenter, text());
}
