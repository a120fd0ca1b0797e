#include "VeskPrimaryButtonStyle.h"

#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

VeskPrimaryButtonStyle::VeskPrimaryButtonStyle(const QString& text, QWidget* parent)
    : QPushButton(text, parent), animation_(this, "pressProgress") {
    setFont(VeskFonts::interface(13, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    animation_.setDuration(kAnimationMilliseconds);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(this, &QPushButton::pressed, this, [this] { animateTo(1.0); });
    connect(this, &QPushButton::released, this, [this] { animateTo(0.0); });
}

void VeskPrimaryButtonStyle::setPressProgress(double progress) {
    pressProgress_ = std::clamp(progress, 0.0, 1.0);
    update();
}

void VeskPrimaryButtonStyle::animateTo(double target) {
    animation_.stop();
    animation_.setStartValue(pressProgress_);
    animation_.setEndValue(target);
    animation_.start();
}

QSize VeskPrimaryButtonStyle::sizeHint() const {
    QFontMetricsF fm(font());
    return QSize(static_cast<int>(std::ceil(fm.horizontalAdvance(text()) + 28)),
                 static_cast<int>(std::ceil(fm.height() + 14)));
}

bool VeskPrimaryButtonStyle::hitButton(const QPoint& pos) const {
    return VeskContinuousShape::roundedRect(rect(), kCornerRadius).contains(pos);
}

void VeskPrimaryButtonStyle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const double s = currentScale();
    p.translate(r.center());
    p.scale(s, s);
    p.translate(-r.center());
    VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(r, kCornerRadius),
                              veskColor(0xFFFFFF, currentPlateOpacity()));
    p.setFont(font());
    p.setPen(veskColor(0x000000, 0.9));
    QFontMetricsF fm(font());
    const QRectF content = r.adjusted(14, 7, -14, -7);
    p.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, fm.elidedText(text(), Qt::ElideRight, content.width() + 1));
}
