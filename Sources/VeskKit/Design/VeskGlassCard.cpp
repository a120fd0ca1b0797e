/*
 * A translucent container painted as a rounded glass plate, whose vertical layout holds the
 * content with the padding as its margins. The plate is rendered into an image at the screen's
 * pixel ratio. It is redrawn only when the size, ratio or corner radius changes, and each paint
 * copies the exposed rectangles from it.
 */
#include "VeskGlassCard.h"

#include "VeskContinuousShape.h"
#include "VeskGlassTokens.h"

#include <QLayout>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

VeskGlassCard::VeskGlassCard(double padding, double cornerRadius, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)), padding_(padding), cornerRadius_(cornerRadius) {
    layout_->setSpacing(8);
    setAttribute(Qt::WA_TranslucentBackground, true);
    applyPadding();
}

void VeskGlassCard::setPadding(double padding) {
    padding_ = padding;
    applyPadding();
}

void VeskGlassCard::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    // An empty image never matches the widget's pixel size, so the next paint redraws the plate
    // with the new radius.
    plate_ = QImage();
    update();
}

void VeskGlassCard::applyPadding() {
    // Rounded to whole pixels and never negative: 10.6 gives 11, and -3 gives 0.
    const int m = static_cast<int>(std::lround(std::max(0.0, padding_)));
    layout_->setContentsMargins(m, m, m, m);
}

void VeskGlassCard::paintEvent(QPaintEvent* event) {
    // The plate is drawn once per size and copied where the card is exposed: a card
    // under a live meter repaints a few pixels many times a second.
    const double ratio = devicePixelRatioF();
    // Rounded up so the image covers partial pixels: 101 px at ratio 1.5 gives 152.
    const QSize pixels(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
    if (plate_.size() != pixels || plate_.devicePixelRatio() != ratio) {
        plate_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        plate_.setDevicePixelRatio(ratio);
        plate_.fill(Qt::transparent);
        QPainter q(&plate_);
        q.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        VeskContinuousShape::fill(q, VeskContinuousShape::roundedRect(r, cornerRadius_), VeskGlassTokens::surface1());
        VeskContinuousShape::strokeInside(q, r, cornerRadius_, VeskGlassTokens::borderSubtle());
    }
    QPainter p(this);
    for (const QRect& r : event->region())
        p.drawImage(QRectF(r), plate_, QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio));
}
