/*
 * Paints the small custom controls of the floating windows and shapes opaque windows to their
 * outline. Each button keeps what it shows in its own members, and each setter returns early on an
 * unchanged value. A caller can therefore push the full state on every refresh, and only real
 * changes trigger a repaint or a new layout pass. Buttons that sit in a VeskChoiceGroup also
 * report their chosen state through the group, while their painted state stays in their own
 * member. All drawing happens in paintEvent, and pressed buttons dim to the shared pressedOpacity.
 */
#include "FloatingButtons.h"

#include "VeskChoiceGroup.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskOverlayWindow.h"
#include "VeskSymbols.h"
#include "VeskOutsideText.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace {
// Pressed buttons dim, as the glass buttons do.
constexpr double pressedOpacity = 0.78;
} // namespace

// ---- circle ----------------------------------------------------------------

FloatingCircleButton::FloatingCircleButton(Look look, int diameter, double symbolPoints, QWidget* parent)
    : QAbstractButton(parent), look_(look), diameter_(diameter), symbolPoints_(symbolPoints) {
    // Fixed to the diameter in both directions, so the painted ellipse is always a circle and no
    // layout can stretch it.
    setFixedSize(diameter, diameter);
    // Reachable with the Tab key, but a click does not take keyboard focus.
    setFocusPolicy(Qt::TabFocus);
}

void FloatingCircleButton::setSymbol(const QString& symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    update();
}

void FloatingCircleButton::setTint(const QColor& tint) {
    if (tint_ == tint) return;
    tint_ = tint;
    update();
}

void FloatingCircleButton::setActive(bool active) {
    // The group is told before the early return, so its chosen member stays in step even when
    // active_ already matches.
    if (VeskChoiceGroup::of(this)) VeskChoiceGroup::setChosen(this, active);
    if (active_ == active) return;
    active_ = active;
    update();
}

QSize FloatingCircleButton::sizeHint() const { return {diameter_, diameter_}; }

void FloatingCircleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.setOpacity(pressedOpacity);
    QColor fill, symbolColor;
    if (look_ == Look::pill) {
        fill = active_ ? veskWithOpacity(tint_, 0.28) : QColor(255, 255, 255, qRound(0.09 * 255));
        symbolColor = tint_;
    } else {
        fill = active_ ? QColor(Qt::white) : QColor(255, 255, 255, qRound(0.12 * 255));
        symbolColor = active_ ? QColor(Qt::black) : QColor(Qt::white);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // The ellipse fills the whole rect; because the size is fixed and square, this is the full
    // circle.
    p.drawEllipse(QRectF(rect()));
    VeskSymbols::draw(p, symbol_, QRectF(rect()), symbolPoints_, symbolColor);
}

// ---- label -----------------------------------------------------------------

FloatingLabelButton::FloatingLabelButton(Shape shape, QFont font, QMargins insets, QWidget* parent)
    : QAbstractButton(parent), shape_(shape), font_(std::move(font)), insets_(insets) {
    setFocusPolicy(Qt::TabFocus);
}

void FloatingLabelButton::setLabel(const QString& label) {
    if (label_ == label) return;
    label_ = label;
    veskSetOutsideButtonText(this, label);
    // A new label changes the width, so the geometry is recomputed as well as repainted.
    updateGeometry();
    update();
}

void FloatingLabelButton::setSymbol(const QString& symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    // A symbol adds its own slot (point size plus 4 px) to the size hint, so adding or removing
    // one needs a new layout.
    updateGeometry();
    update();
}

void FloatingLabelButton::setFill(const QColor& fill) {
    if (fill_ == fill) return;
    fill_ = fill;
    update();
}

void FloatingLabelButton::setFixedBox(QSize size) {
    // Kept so sizeHint returns it instead of measuring the content.
    fixed_ = size;
    setFixedSize(size);
}

QSize FloatingLabelButton::sizeHint() const {
    if (fixed_.isValid()) return fixed_;
    const QFontMetricsF fm(font_);
    double w = fm.horizontalAdvance(label_);
    // The symbol slot is the point size plus a 4 px gap. With a 10.5 pt font, a 40 px label and
    // insets of 9/9/5/5, the width is ceil(40 + 14.5) = 55, plus 18, giving 73.
    if (!symbol_.isEmpty()) w += font_.pointSizeF() + 4;
    return {static_cast<int>(std::ceil(w)) + insets_.left() + insets_.right(),
            static_cast<int>(std::ceil(fm.height())) + insets_.top() + insets_.bottom()};
}

void FloatingLabelButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (isDown()) p.setOpacity(pressedOpacity);
    const QRectF r(rect());
    const QPainterPath shape = shape_ == Shape::capsule ? VeskContinuousShape::capsule(r)
                                                        : VeskContinuousShape::roundedRect(r, 7);
    VeskContinuousShape::fill(p, shape, fill_);
    const QFontMetricsF fm(font_);
    const double symbolSide = symbol_.isEmpty() ? 0 : font_.pointSizeF() + 4;
    const double contentWidth = fm.horizontalAdvance(label_) + symbolSide;
    // The symbol and label are centred as one block: x starts half the combined width left of the
    // centre.
    double x = r.center().x() - contentWidth / 2;
    if (!symbol_.isEmpty()) {
        // The symbol box is as wide as the point size but drawn one point larger; the remaining 4
        // px of symbolSide is the gap before the text.
        VeskSymbols::draw(p, symbol_, QRectF(x, r.top(), font_.pointSizeF(), r.height()), font_.pointSizeF() + 1,
                          Qt::white);
        x += symbolSide;
    }
    p.setFont(font_);
    p.setPen(Qt::white);
    // The text box is the label's advance plus 1 px, so fractional widths are not clipped.
    p.drawText(QRectF(x, r.top(), contentWidth - symbolSide + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
               label_);
}

// ---- plain -----------------------------------------------------------------

FloatingPlainButton::FloatingPlainButton(double symbolPoints, int side, QWidget* parent)
    : QAbstractButton(parent), symbolPoints_(symbolPoints), side_(side) {
    setFixedSize(side, side);
    setFocusPolicy(Qt::TabFocus);
}

void FloatingPlainButton::setSymbol(const QString& symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    update();
}

QSize FloatingPlainButton::sizeHint() const { return {side_, side_}; }

void FloatingPlainButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (isDown()) p.setOpacity(pressedOpacity);
    // Drawn white over the full square, with no shape behind it.
    VeskSymbols::draw(p, symbol_, QRectF(rect()), symbolPoints_, Qt::white);
}

// ---- swatch ----------------------------------------------------------------

FloatingSwatchButton::FloatingSwatchButton(QColor color, QWidget* parent)
    : QAbstractButton(parent), color_(std::move(color)) {
    // Fixed at 16 px, the same as sizeHint.
    setFixedSize(16, 16);
    setFocusPolicy(Qt::TabFocus);
}

void FloatingSwatchButton::setSelected(bool selected) {
    // As in the circle button, the group hears of the choice before the unchanged-state return.
    if (VeskChoiceGroup::of(this)) VeskChoiceGroup::setChosen(this, selected);
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void FloatingSwatchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.setOpacity(pressedOpacity);
    const QRectF r(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(r);
    // The ring is inset by half the pen width, so the stroke stays inside the disc; when selected,
    // 2.2 px gives an inset of 1.1 px on each side.
    const double w = selected_ ? 2.2 : 0.5;
    p.setPen(QPen(Qt::white, w));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r.adjusted(w / 2, w / 2, -w / 2, -w / 2));
}

// ---- text ------------------------------------------------------------------

FloatingText::FloatingText(QFont font, QColor color, QWidget* parent)
    : QWidget(parent), font_(std::move(font)), color_(std::move(color)) {
    // Display only: mouse events pass to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FloatingText::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    // The accessible name follows the text, so a screen reader hears what is shown.
    setAccessibleName(text);
    updateGeometry();
    update();
}

void FloatingText::setCapsule(const QColor& fill, QMargins insets) {
    // There is no early return, so every call relayouts and repaints. A default, invalid QColor
    // means no capsule is drawn.
    fill_ = fill;
    insets_ = insets;
    updateGeometry();
    update();
}

QSize FloatingText::sizeHint() const {
    const QFontMetricsF fm(font_);
    // One pixel beyond the rounded-up advance keeps the full text from being elided by rounding.
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 1 + insets_.left() + insets_.right(),
            static_cast<int>(std::ceil(fm.height())) + insets_.top() + insets_.bottom()};
}

void FloatingText::setKeepsWhole(bool keep) {
    keepsWhole_ = keep;
    updateGeometry();
}

QSize FloatingText::minimumSizeHint() const {
    // A capsule or a figure keeps its text whole; a plain line may shrink to its ellipsis.
    if (fill_.isValid() || keepsWhole_) return sizeHint();
    const QFontMetricsF fm(font_);
    // A plain line may shrink down to the width of a lone ellipsis plus 1 px.
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(QStringLiteral("…")))) + 1,
            static_cast<int>(std::ceil(fm.height()))};
}

void FloatingText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r(rect());
    if (fill_.isValid()) VeskContinuousShape::fill(p, VeskContinuousShape::capsule(r), fill_);
    const QRectF inner = r.marginsRemoved(QMarginsF(insets_));
    const QFontMetricsF fm(font_);
    p.setFont(font_);
    p.setPen(color_);
    // Half a pixel of tolerance, so text that exactly fits is not cut.
    p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text_, Qt::ElideRight, inner.width() + 0.5));
}

// ---- divider ---------------------------------------------------------------

FloatingDivider::FloatingDivider(int height, QColor color, QWidget* parent) : QWidget(parent), color_(std::move(color)) {
    setFixedSize(1, height);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FloatingDivider::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), color_); }

// ---- window shape ----------------------------------------------------------

namespace FloatingWindowShape {

void fitOpaqueWindow(VeskOverlayWindow& window, const QPainterPath& outline) {
    // A translucent window draws its own see-through corners, so any earlier mask is removed
    // instead.
    if (window.isTranslucent()) {
        window.clearMask();
        return;
    }
    // The outline is flattened to a polygon with integer points, so the mask edge is stepped, not
    // antialiased.
    window.setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

} // namespace FloatingWindowShape
