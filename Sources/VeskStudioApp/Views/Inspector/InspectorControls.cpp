/*
 * Implements the inspector's small controls. Section titles, toggles, icon buttons and colour
 * swatches are painted here by hand. The slider row maps a double range onto integer knob
 * positions from 0 to steps, and free functions build dividers, captions and glass or primary
 * buttons. Edits leave through edited() from the slider row and picked() from a swatch click.
 * Values set from code go through early returns or QSignalBlocker, so neither edited() nor the
 * toggle's own signals fire for them.
 */
#include "InspectorControls.h"

#include "StudioColorNames.h"
#include "StudioShellWidgets.h"
#include "VeskAccessibility.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassTokens.h"
#include "VeskPrimaryButtonStyle.h"
#include "VeskProductPalette.h"
#include "VeskSymbols.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

// HexArgb keeps the alpha channel, so translucent tokens stay translucent in the style sheets.
QString colorCSS(const QColor& c) { return c.name(QColor::HexArgb); }

// The handle is 14 px over a 4 px groove, and its -5 px margin centres it, since (14 - 4) / 2 = 5.
// On focus, the 2 px border around a 10 px box keeps the knob 14 px wide.
QString sliderStyle() {
    const QColor accent = VeskPalette::accentColor(VeskProductPalette::deepViolet);
    return QStringLiteral("QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: %1; }"
                          "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %2; }"
                          "QSlider::handle:horizontal { width: 14px; height: 14px; margin: -5px 0; border-radius: 7px;"
                          " background: white; }"
                          "QSlider::handle:horizontal:focus { border: 2px solid %2; width: 10px; height: 10px; }")
        .arg(colorCSS(VeskGlassTokens::surface3()), colorCSS(accent));
}

// One colour circle of a swatch row.
class Swatch : public QAbstractButton {
public:
    // Each swatch is a fixed 18 px circle.
    Swatch(std::uint32_t hex, QWidget* parent) : QAbstractButton(parent), hex_(hex) {
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
    }
    // studioHoldCheckedState runs on every call; a repaint happens only when the mark changes.
    void setMarked(bool marked) {
        studioHoldCheckedState(this, marked, true);
        if (marked == marked_) return;
        marked_ = marked;
        update();
    }
    bool marked() const { return marked_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        p.setPen(Qt::NoPen);
        p.setBrush(veskColor(hex_));
        p.drawEllipse(r);
        // A marked swatch gets a 2.5 px ring, the rest a 0.6 px hairline. The ellipse is inset by
        // half the pen width (1.25 px for 2.5) so the whole stroke stays inside the 18 px box.
        const double ring = marked_ ? 2.5 : 0.6;
        p.setPen(QPen(Qt::white, ring));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    }
    // Overridden empty, so a click never flips the check state; the mark comes only from
    // setMarked.
    void nextCheckState() override {}

private:
    std::uint32_t hex_;
    bool marked_ = false;
};

} // namespace

// ---- section title ----------------------------------------------------------------

InspectorSectionTitle::InspectorSectionTitle(const QString& symbol, QColor tint, QWidget* parent)
    : QWidget(parent), symbol_(symbol), tint_(tint) {
    setFont(VeskFonts::interface(12.5, QFont::Bold));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void InspectorSectionTitle::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    // The size hint depends on the text, so layouts are told to ask again.
    updateGeometry();
    update();
}

QSize InspectorSectionTitle::sizeHint() const {
    const QFontMetricsF fm(font());
    // The width is the symbol square (one font line), a 6 px gap and the text; the height is one
    // line plus 2 px.
    return {static_cast<int>(std::ceil(fm.height() + 6 + fm.horizontalAdvance(text_))), static_cast<int>(std::ceil(fm.height() + 2))};
}

// A minimum width of 40 lets the title shrink, and paintEvent then elides the text.
QSize InspectorSectionTitle::minimumSizeHint() const { return {40, sizeHint().height()}; }

void InspectorSectionTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF fm(font());
    const double side = fm.height();
    // The symbol sits in a square one font line high, centred vertically.
    VeskSymbols::draw(p, symbol_, QRectF(0, (height() - side) / 2, side, side), side * 0.95, tint_);
    p.setFont(font());
    p.setPen(tint_);
    const QRectF text(side + 6, 0, width() - side - 6, height());
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text_, Qt::ElideRight, text.width()));
}

// ---- slider row -------------------------------------------------------------------

InspectorSliderRow::InspectorSliderRow(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    label_->setFont(VeskFonts::interface(11));
    label_->setStyleSheet(QStringLiteral("color: %1;").arg(colorCSS(VeskGlassTokens::textSecondary())));
    value_ = new QLabel(this);
    value_->setFont(VeskFonts::monospace(10.5));
    value_->setStyleSheet(QStringLiteral("color: %1;").arg(colorCSS(VeskGlassTokens::textPrimary())));
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(label_, 1);
    top->addWidget(value_, 0);
    column->addLayout(top);
    slider_ = new QSlider(Qt::Horizontal, this);
    // The knob has 1001 integer positions, from 0 to steps. An arrow press moves it 10 (1% of the
    // range) and a page step moves it 100 (10%).
    slider_->setRange(0, steps);
    studioWheelNeedsFocus(slider_);
    slider_->setSingleStep(steps / 100);
    slider_->setPageStep(steps / 10);
    slider_->setStyleSheet(sliderStyle());
    slider_->setMinimumHeight(18);
    column->addWidget(slider_);
    // Buddying the label hands focus to the slider through the label's mnemonic.
    label_->setBuddy(slider_);
    // Applied once so the accessible range matches the default range of 0 to 1 before any
    // setRange.
    setShownScale(1);
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        // Maps the position back into the range: with a range of 0 to 200, position 250 reports
        // 50. setValue blocks this signal, so it fires only for a person's movement.
        emit edited(lowest_ + (highest_ - lowest_) * position / static_cast<double>(steps));
    });
}

void InspectorSliderRow::setLabel(const QString& label) {
    label_->setText(label);
    slider_->setAccessibleName(label);
}

void InspectorSliderRow::setShownScale(double scale) {
    shownScale_ = scale;
    VeskAccessibility::setShownValue(slider_, shownScale_ * lowest_, shownScale_ * highest_, value_);
}

void InspectorSliderRow::setValueText(const QString& text) {
    // Repeating the same text leaves the label untouched.
    if (value_->text() != text) value_->setText(text);
}

void InspectorSliderRow::setRange(double lowest, double highest) {
    lowest_ = lowest;
    highest_ = highest;
    // Reapplied so the accessible range follows the new bounds in the current units.
    setShownScale(shownScale_);
}

void InspectorSliderRow::setValue(double value) {
    // Non-finite values, and an empty or inverted range, leave the knob where it is; the latter
    // also keeps the division below from running on a zero width.
    if (!std::isfinite(value) || highest_ <= lowest_) return;
    // With a range of 0 to 2, a value of 0.5 gives a fraction of 0.25 and position 250. A value of
    // 3 clamps to 1, which is position 1000.
    const double fraction = std::clamp((value - lowest_) / (highest_ - lowest_), 0.0, 1.0);
    const int position = static_cast<int>(std::lround(fraction * steps));
    // While the knob is held, values coming back from the model do not pull it away from the
    // person's drag.
    if (slider_->value() == position || slider_->isSliderDown()) return;   // never under the person's hand
    // Blocking signals keeps valueChanged, and with it edited(), from firing for this move.
    const QSignalBlocker quiet(slider_);
    slider_->setValue(position);
}

double InspectorSliderRow::sliderValue() const {
    // Can differ from the last setValue by rounding to 1/1000 of the range.
    return lowest_ + (highest_ - lowest_) * slider_->value() / static_cast<double>(steps);
}

// ---- swatch row -------------------------------------------------------------------

InspectorSwatchRow::InspectorSwatchRow(std::vector<std::uint32_t> palette, VeskLanguage language, QWidget* parent)
    : QWidget(parent), palette_(std::move(palette)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    title_ = new QLabel(this);
    title_->setFont(VeskFonts::interface(11));
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(colorCSS(VeskGlassTokens::textSecondary())));
    column->addWidget(title_);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    // One swatch per palette entry, in order, so swatches_[i] pairs with palette_[i]; setSelected
    // relies on this.
    for (std::uint32_t hex : palette_) {
        auto* swatch = new Swatch(hex, this);
        // The colour name is fixed here, in the language given at construction.
        swatch->setAccessibleName(QString::fromStdString(StudioShellText::colorName(hex, language)));
        swatch->setToolTip(swatch->accessibleName());
        connect(swatch, &QAbstractButton::clicked, this, [this, hex] { emit picked(hex); });
        swatches_.push_back(swatch);
        row->addWidget(swatch);
    }
    row->addStretch(1);
    column->addLayout(row);
}

void InspectorSwatchRow::setTitle(const QString& title) { title_->setText(title); }

void InspectorSwatchRow::setSelected(std::uint32_t hex) {
    selected_ = hex;
    // Every swatch whose colour equals hex is marked, so duplicate colours are all marked. A
    // colour not in the palette marks none, though selected_ still keeps it. The cast relies on
    // every entry having been made as a Swatch above.
    for (std::size_t i = 0; i < swatches_.size(); ++i) static_cast<Swatch*>(swatches_[i])->setMarked(palette_[i] == hex);
}

// ---- toggle -----------------------------------------------------------------------

InspectorToggle::InspectorToggle(const QString& symbol, QFont font, QColor onColor, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), onColor_(onColor) {
    // Checkable, so a click toggles the switch and reports it; setOn changes the state silently.
    setCheckable(true);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void InspectorToggle::setOn(bool on) {
    if (isChecked() == on) return;
    // Blocks toggled, so a state set from code is not reported as a person's change.
    const QSignalBlocker quiet(this);
    setChecked(on);
    update();
}

QSize InspectorToggle::sizeHint() const {
    const QFontMetricsF fm(font());
    // The width adds the optional symbol square and its 6 px gap, the text, an 8 px gap and the 32
    // px track (10 + 34 in all, leaving 2 px spare). The height is the larger of one line and the
    // 18 px track, plus 4 px.
    const double symbol = symbol_.isEmpty() ? 0 : fm.height() + 6;
    return {static_cast<int>(std::ceil(symbol + fm.horizontalAdvance(text()) + 10 + 34)),
            static_cast<int>(std::ceil(std::max(fm.height(), 18.0) + 4))};
}

QSize InspectorToggle::minimumSizeHint() const { return {80, sizeHint().height()}; }

void InspectorToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF fm(font());
    double x = 0;
    if (!symbol_.isEmpty()) {
        const double side = fm.height();
        VeskSymbols::draw(p, symbol_, QRectF(0, (height() - side) / 2, side, side), side * 0.95, VeskGlassTokens::textPrimary());
        x = side + 6;
    }
    // The 32 by 18 px track sits at the right edge, centred vertically. The label gets the width
    // left of it, less 8 px.
    const QRectF track(width() - 32, (height() - 18) / 2.0, 32, 18);
    p.setFont(font());
    p.setPen(VeskGlassTokens::textPrimary());
    const QRectF label(x, 0, track.left() - 8 - x, height());
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text(), Qt::ElideRight, label.width()));
    const bool on = isChecked();
    VeskContinuousShape::fill(p, VeskContinuousShape::capsule(track), on ? onColor_ : VeskGlassTokens::surface3());
    VeskContinuousShape::strokeCapsuleInside(p, track, VeskGlassTokens::borderSubtle());
    const double knob = 14;
    // The 14 px knob sits 2 px inside the track: on the right when on (at width - 16), on the left
    // when off.
    const QRectF dot(on ? track.right() - knob - 2 : track.left() + 2, track.top() + 2, knob, knob);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(dot);
}

// ---- icon button ------------------------------------------------------------------

InspectorIconButton::InspectorIconButton(const QString& symbol, double points, QColor color, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), points_(points), color_(color) {
    setCursor(Qt::PointingHandCursor);
    // WA_Hover makes the button repaint on mouse enter and leave, so the hover opacity below takes
    // effect.
    setAttribute(Qt::WA_Hover);
}

QSize InspectorIconButton::sizeHint() const {
    // The side is the symbol's size with headroom: 12 points give ceil(16.2) + 4 = 21 px.
    const int side = static_cast<int>(std::ceil(points_ * 1.35)) + 4;
    return {side, side};
}

void InspectorIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn at 60% while pressed, 100% under the mouse and 90% at rest.
    p.setOpacity(isDown() ? 0.6 : underMouse() ? 1.0 : 0.9);
    VeskSymbols::draw(p, symbol_, QRectF(rect()), points_ * 1.15, color_);
}

// ---- helpers ----------------------------------------------------------------------

QWidget* inspectorDivider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(colorCSS(VeskGlassTokens::borderSubtle())));
    return line;
}

QLabel* inspectorCaption(const QString& text, double points, QColor color, QWidget* parent, bool bold) {
    auto* label = new QLabel(text, parent);
    // Plain text, so the caption is never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(VeskFonts::interface(points, bold ? QFont::Bold : QFont::Normal));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colorCSS(color)));
    return label;
}

VeskGlassButtonStyle* inspectorGlassButton(const QString& text, QWidget* parent, const char* symbol, bool wide) {
    auto* b = new VeskGlassButtonStyle(text, false, parent);
    if (symbol) b->setSymbol(QString::fromLatin1(symbol));
    b->setAccessibleName(text);
    // When wide, the button stretches across its row; otherwise it keeps its own size policy.
    if (wide) b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

VeskGlassButtonStyle* inspectorIconButton(const char* symbol, const QString& help, QWidget* parent) {
    auto* b = new VeskGlassButtonStyle(QString(), false, parent);
    b->setSymbol(QString::fromLatin1(symbol));
    b->setToolTip(help);
    b->setAccessibleName(help);
    return b;
}

VeskPrimaryButtonStyle* inspectorPrimaryButton(const QString& text, const char* symbol, QWidget* parent) {
    auto* b = new VeskPrimaryButtonStyle(text, parent);
    b->setSymbol(QString::fromLatin1(symbol));
    b->setAccessibleName(text);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}
