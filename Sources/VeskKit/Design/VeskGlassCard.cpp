#include "VeskGlassCard.h"

#include "VeskContinuousShape.h"
#include "VeskGlassTokens.h"

#include <QLayout>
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
    update();
}

void VeskGlassCard::applyPadding() {
    const int m = static_cast<int>(std::lround(std::max(0.0, padding_)));
    layout_->setContentsMargins(m, m, m, m);
}

void VeskGlassCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF r = rect();
    VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(r, cornerRadius_), VeskGlassTokens::surface1());
    VeskContinuousShape::strokeInside(p, r, cornerRadius_, VeskGlassTokens::borderSubtle());
}
