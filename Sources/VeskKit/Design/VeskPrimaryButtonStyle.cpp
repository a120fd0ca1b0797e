/*
 * Draws a push button entirely by hand: a rounded near-white plate with an optional symbol square
 * and a label. The pressed and released signals drive a property animation on pressProgress, and
 * each animated value passes through setPressProgress, which clamps it and schedules a repaint.
 * paintEvent reads the scale and plate opacity derived from that progress. sizeHint and paintEvent
 * share the same 14×7 padding and symbol gap, so a button at its size hint lays out its content
 * exactly.
 */
#include "VeskPrimaryButtonStyle.h"

#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskSymbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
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
    // Clamping keeps the scale within 0.98 to 1 and the plate opacity within 0.82 to 0.96 whatever
    // value arrives.
    pressProgress_ = std::clamp(progress, 0.0, 1.0);
    update();
}

void VeskPrimaryButtonStyle::animateTo(double target) {
    // A release that arrives mid-press stops the running animation and reverses from the current
    // value instead of jumping to the end first.
    animation_.stop();
    animation_.setStartValue(pressProgress_);
    animation_.setEndValue(target);
    animation_.start();
}

namespace {
constexpr double kSymbolGap = 5;
}

void VeskPrimaryButtonStyle::setSymbol(const QString& symbolName) {
    // An unchanged name skips the relayout and the repaint.
    if (symbolName == symbol_) return;
    symbol_ = symbolName;
    // The size hint depends on the symbol, so the layout must ask for it again.
    updateGeometry();
    update();
}

QSize VeskPrimaryButtonStyle::sizeHint() const {
    QFontMetricsF fm(font());
    double w = fm.horizontalAdvance(text());
    // The symbol takes a square the height of the font, plus the gap only when there is a label
    // beside it.
    if (!symbol_.isEmpty()) w += fm.height() + (text().isEmpty() ? 0 : kSymbolGap);
    // The extra 28 and 14 are the 14 and 7 pixels of padding on each side. For a 60-wide label, a
    // font height of 16 and a symbol, this gives 60 + 16 + 5 + 28 = 109 by 30.
    return QSize(static_cast<int>(std::ceil(w + 28)), static_cast<int>(std::ceil(fm.height() + 14)));
}

bool VeskPrimaryButtonStyle::hitButton(const QPoint& pos) const {
    // A click in a cut-off corner outside the rounded shape does not count as a hit.
    return VeskContinuousShape::roundedRect(rect(), kCornerRadius).contains(pos);
}

void VeskPrimaryButtonStyle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(kDisabledOpacity);
    const QRectF r = rect();
    const double s = currentScale();
    // The scale is applied about the centre, so the pressed plate shrinks evenly towards the
    // middle.
    p.translate(r.center());
    p.scale(s, s);
    p.translate(-r.center());
    VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(r, kCornerRadius),
                              veskColor(0xFFFFFF, currentPlateOpacity()));
    p.setFont(font());
    p.setPen(veskColor(0x000000, 0.9));
    QFontMetricsF fm(font());
    QRectF content = r.adjusted(14, 7, -14, -7);
    const double side = symbol_.isEmpty() ? 0 : fm.height();
    // Room is the width left for the label once the symbol square and the gap are taken.
    const double room = content.width() - (symbol_.isEmpty() ? 0 : side + kSymbolGap);
    // A button given the height of two lines wraps a label that does not fit on one.
    const bool wraps = fm.horizontalAdvance(text()) > room && content.height() >= 2 * fm.lineSpacing();
    if (!symbol_.isEmpty()) {
        // A wrapped label is as wide as its widest wrapped line; a single line is at most the room
        // and is elided later.
        const double textWidth = wraps ? fm.boundingRect(QRectF(0, 0, room, content.height()), Qt::TextWordWrap, text()).width()
                                       : std::min(fm.horizontalAdvance(text()), room);
        const double total = side + (text().isEmpty() ? 0 : kSymbolGap + textWidth);
        // The symbol and label are centred together as one group.
        const double x = content.center().x() - total / 2;
        VeskSymbols::draw(p, symbol_, QRectF(x, content.center().y() - side / 2, side, side), side * 0.95,
                          veskColor(0x000000, 0.9));
        content.setLeft(x + side + kSymbolGap);
        // The extra pixel keeps rounding from eliding a label that only just fits.
        content.setWidth(textWidth + 1);
    }
    if (wraps)
        p.drawText(content, Qt::AlignCenter | Qt::TextWordWrap, text());
    else
        p.drawText(content, Qt::AlignCenter | Qt::TextSingleLine,
                   fm.elidedText(text(), Qt::ElideRight, content.width() + 1));
}
