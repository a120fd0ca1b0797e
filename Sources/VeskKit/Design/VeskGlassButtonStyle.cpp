/*
 * A push button drawn as a rounded glass plate, with an active state of its own that picks the
 * plate's colours. setActive keeps that state in step with a VeskChoiceGroup's chosen member or,
 * for a toggle button, with the checked state. nextCheckState does nothing, so a click never flips
 * the state itself. sizeHint and paintEvent lay out the same row: a square symbol one font-height
 * wide, a 5 px gap, then the label.
 */
#include "VeskGlassButtonStyle.h"

#include "VeskChoiceGroup.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskSymbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSignalBlocker>

#include <cmath>

namespace {
constexpr double kSymbolGap = 5;
}

VeskGlassButtonStyle::VeskGlassButtonStyle(const QString& text, bool isActive, QWidget* parent)
    : QPushButton(text, parent), active_(isActive) {
    setFont(VeskFonts::interface(12.5, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void VeskGlassButtonStyle::setActive(bool active) {
    // The group or checked state is brought in line even when active_ already matches; only the
    // repaint is skipped.
    if (VeskChoiceGroup::of(this)) {
        VeskChoiceGroup::setChosen(this, active);
    } else if (isCheckable() && isChecked() != active) {
        // Blocked so that syncing the checked state does not emit toggled back to the owner.
        const QSignalBlocker quiet(this);
        setChecked(active);
    }
    if (active == active_) return;
    active_ = active;
    update();
}

void VeskGlassButtonStyle::setTogglesActive(bool toggles) {
    setCheckable(toggles);
    if (toggles) {
        const QSignalBlocker quiet(this);
        setChecked(active_);
    }
}

void VeskGlassButtonStyle::setSymbol(const QString& symbolName) {
    symbol_ = symbolName;
    updateGeometry();
    update();
}

void VeskGlassButtonStyle::setSymbolColor(const std::optional<QColor>& color) {
    if (color == symbolColor_) return;
    symbolColor_ = color;
    update();
}

void VeskGlassButtonStyle::setContentAlignment(Qt::Alignment alignment) {
    alignment_ = alignment & Qt::AlignHorizontal_Mask;
    update();
}

QSize VeskGlassButtonStyle::sizeHint() const {
    QFontMetricsF fm(font());
    double w = fm.horizontalAdvance(text());
    // Example: with a symbol, a 40 px label in a font 16 px high needs 40+16+5=61, and the padding
    // brings it to 83×28.
    if (!symbol_.isEmpty()) w += fm.height() + (text().isEmpty() ? 0 : kSymbolGap);
    return QSize(static_cast<int>(std::ceil(w + 2 * kHorizontalPadding)),
                 static_cast<int>(std::ceil(fm.height() + 2 * kVerticalPadding)));
}

bool VeskGlassButtonStyle::hitButton(const QPoint& pos) const {
    // Presses in the rounded-off corners miss the button.
    return VeskContinuousShape::roundedRect(rect(), kCornerRadius).contains(pos);
}

void VeskGlassButtonStyle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Disabled takes precedence over pressed.
    p.setOpacity(!isEnabled() ? kDisabledOpacity : isDown() ? kPressedOpacity : 1.0);
    const QRectF r = rect();
    VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(r, kCornerRadius),
                              active_ ? VeskGlassTokens::surface3() : VeskGlassTokens::surface2());
    VeskContinuousShape::strokeInside(p, r, kCornerRadius,
                                      active_ ? VeskGlassTokens::borderStrong() : VeskGlassTokens::borderSubtle());
    QRectF content = r.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    QFontMetricsF fm(font());
    const bool leading = alignment_.testFlag(Qt::AlignLeft);
    if (!symbol_.isEmpty()) {
        const double side = fm.height();
        // Symbol and label are centred as one group, clamped to the content width.
        const double total = std::min(content.width(), side + (text().isEmpty() ? 0 : kSymbolGap + fm.horizontalAdvance(text())));
        const double x = leading ? content.left() : content.center().x() - total / 2;
        VeskSymbols::draw(p, symbol_, QRectF(x, content.center().y() - side / 2, side, side), side * 0.95,
                          symbolColor_.value_or(VeskGlassTokens::textPrimary()));
        content.setLeft(x + side + kSymbolGap);
        // The label keeps only what is left after the symbol and gap. The +1 here and in the
        // elision width give one pixel of slack before the label is cut with an ellipsis.
        content.setWidth(total - side - kSymbolGap + 1);
    }
    p.setFont(font());
    p.setPen(VeskGlassTokens::textPrimary());
    p.drawText(content, (leading ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter) | Qt::TextSingleLine,
               fm.elidedText(text(), Qt::ElideRight, content.width() + 1));
}
