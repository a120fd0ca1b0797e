/*
 * Turns the model from veskPresentSuiteStrip into a row of capsule chips inside a frameless scroll
 * area whose scroll bars are both hidden. Every rebuild builds a fresh row and swaps it in;
 * setInputs and setLanguage store their values and then rebuild. A click on a chip calls press,
 * which sends that chip's action and hands the resulting text to onFeedback. When the model is not
 * visible, the strip hides itself and fixes its height at zero. Chip sizes come from font metrics
 * with the same padding and symbol constants that paintEvent uses, so the two must change
 * together.
 */
#include "VeskSuiteQuickActionsStrip.h"

#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskSymbols.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// The caption: the grid symbol and "Suite Actions" in the muted text colour.
class Caption : public QWidget {
public:
    explicit Caption(QString text) : text_(std::move(text)) {
        // The caption takes no clicks, so mouse events go to whatever lies beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The width is a 12 px symbol column, a 5 px gap, the text and 2 px of slack: a 80 px text
    // gives ceil(99) = 99. The height is never less than 14.
    QSize sizeHint() const override {
        QFontMetricsF fm(VeskFonts::interface(10.5, QFont::Bold));
        return QSize(static_cast<int>(std::ceil(12 + 5 + fm.horizontalAdvance(text_) + 2)),
                     static_cast<int>(std::ceil(std::max(fm.height(), 14.0))));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = VeskGlassTokens::textMuted();
        // The symbol sits in the 12 px column, and the text starts at 17 (12 + 5), which matches
        // the arithmetic in sizeHint.
        VeskSymbols::draw(p, "square.grid.2x2.fill", QRectF(0, 0, 12, height()), 10, c);
        p.setFont(VeskFonts::interface(10.5, QFont::Bold));
        p.setPen(c);
        p.drawText(QRectF(17, 0, width() - 17, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }

private:
    QString text_;
};

} // namespace

// MARK: - Chip

VeskSuiteChip::VeskSuiteChip(const VeskSuiteChipModel& m, bool compact, QWidget* parent)
    : QPushButton(QString::fromStdString(m.title), parent),
      id_(m.id),
      symbol_(QString::fromStdString(m.symbol)),
      tint_(m.tint),
      emphasized_(m.emphasized),
      compact_(compact) {
    // The help text becomes both the tooltip and the accessible description, and the title becomes
    // the accessible name.
    setToolTip(QString::fromStdString(m.helpText));
    setAccessibleName(text());
    setAccessibleDescription(toolTip());
    setCursor(Qt::PointingHandCursor);
    // Compact chips use 10 pt instead of 11 pt, which feeds the metrics that sizeHint uses.
    setFont(VeskFonts::interface(compact ? 10 : 11, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFlat(true);
}

// The width is both paddings, the symbol, a 5 px gap and the text. For a compact chip with 50 px
// of text that is 16 + 9.5 + 5 + 50 = 80.5, which rounds up to 81. The height is both vertical
// paddings plus the larger of the font height and symbol + 2. minimumSizeHint returns this same
// size, so a layout never squeezes a chip.
QSize VeskSuiteChip::sizeHint() const {
    QFontMetricsF fm(font());
    const double padX = compact_ ? 8 : 10, padY = compact_ ? 4 : 5;
    const double symbol = compact_ ? 9.5 : 10.5;
    const double w = padX * 2 + symbol + 5 + fm.horizontalAdvance(text());
    const double h = padY * 2 + std::max(fm.height(), symbol + 2);
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

void VeskSuiteChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity applies to the whole painter, so the fill, the stroke and the text all dim
    // together while the chip is pressed.
    if (isDown()) p.setOpacity(0.78);
    const QRectF r = QRectF(rect());
    // An emphasized chip gets a 30% fill, a 65% stroke and white ink. A plain chip gets a 14%
    // fill, a 32% stroke and ink in its own tint.
    VeskContinuousShape::fill(p, VeskContinuousShape::capsule(r), veskWithOpacity(tint_, emphasized_ ? 0.30 : 0.14));
    VeskContinuousShape::strokeCapsuleInside(p, r, veskWithOpacity(tint_, emphasized_ ? 0.65 : 0.32));
    const QColor ink = emphasized_ ? QColor(Qt::white) : tint_;
    const double padX = compact_ ? 8 : 10;
    const double symbol = compact_ ? 9.5 : 10.5;
    VeskSymbols::draw(p, symbol_, QRectF(padX, 0, symbol, r.height()), symbol, ink);
    p.setFont(font());
    p.setPen(ink);
    // The text box begins after the left padding, the symbol and the gap, and its width also
    // leaves room for the right padding.
    p.drawText(QRectF(padX + symbol + 5, 0, r.width() - padX * 2 - symbol - 5, r.height()),
               Qt::AlignVCenter | Qt::AlignLeft, text());
}

// MARK: - Strip

VeskSuiteQuickActionsStrip::VeskSuiteQuickActionsStrip(VeskSuiteApp currentApp,
                                                       std::optional<VeskVirtualMemorySummary> vm,
                                                       std::optional<VeskKillLiveStatus> kill, VeskLanguage language,
                                                       bool compact, std::function<void(const std::string&)> onFeedback,
                                                       QWidget* parent)
    : QWidget(parent),
      currentApp_(currentApp),
      vm_(std::move(vm)),
      kill_(std::move(kill)),
      language_(language),
      compact_(compact),
      onFeedback_(std::move(onFeedback)) {
    // The outer layout has zero margins, so the scroll area fills the strip exactly.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    // The selector also reaches the viewport's child, which is the row, so that both are
    // transparent and the strip's own fill shows through.
    scroll_->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    outer->addWidget(scroll_);
    // The width expands with the host, and the height stays fixed because rebuild sets it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The first build runs here, so model_, row_ and the fixed height all exist before the strip
    // is first shown.
    rebuild();
}

void VeskSuiteQuickActionsStrip::setInputs(std::optional<VeskVirtualMemorySummary> vm,
                                           std::optional<VeskKillLiveStatus> kill) {
    vm_ = std::move(vm);
    kill_ = std::move(kill);
    rebuild();
}

void VeskSuiteQuickActionsStrip::setLanguage(VeskLanguage language) {
    language_ = language;
    rebuild();
}

void VeskSuiteQuickActionsStrip::rebuild() {
    // The model is rebuilt from the stored inputs, so the chips, their titles and visibility all
    // follow the latest setInputs and setLanguage.
    model_ = veskPresentSuiteStrip(currentApp_, vm_, kill_, language_, compact_);
    auto* row = new QWidget;
    row->setAttribute(Qt::WA_TranslucentBackground);
    rowLayout_ = new QHBoxLayout(row);
    rowLayout_->setSpacing(compact_ ? 6 : 8);
    if (compact_) rowLayout_->setContentsMargins(2, 0, 2, 0);
    else rowLayout_->setContentsMargins(14, 7, 14, 7);
    if (!model_.caption.empty()) rowLayout_->addWidget(new Caption(QString::fromStdString(model_.caption)));
    for (const auto& m : model_.chips) {
        auto* chip = new VeskSuiteChip(m, compact_);
        // The lambda copies the chip model, so press still has a valid action after a later
        // rebuild replaces model_.
        connect(chip, &QPushButton::clicked, this, [this, m] { press(m); });
        rowLayout_->addWidget(chip, 0, Qt::AlignVCenter);
    }
    rowLayout_->addStretch(1);
    // A chip may be mid-click when its host rebuilds the strip: the old row goes later.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(row);
    row_ = row;
    // Nothing installed: no room taken.
    setVisible(model_.isVisible);
    // The height is the new row's preferred height. For a full strip that includes the 7 px top
    // and bottom margins.
    setFixedHeight(model_.isVisible ? row->sizeHint().height() : 0);
    updateGeometry();
    update();
}

// Only the current row is searched; a row that is waiting for deleteLater is not. The first chip
// with a matching id is returned.
QPushButton* VeskSuiteQuickActionsStrip::chip(const std::string& id) const {
    if (!row_) return nullptr;
    for (auto* c : row_->findChildren<VeskSuiteChip*>())
        if (c->id() == id) return c;
    return nullptr;
}

QSize VeskSuiteQuickActionsStrip::sizeHint() const {
    if (!model_.isVisible || !row_) return QSize(0, 0);
    return row_->sizeHint();
}

void VeskSuiteQuickActionsStrip::paintEvent(QPaintEvent*) {
    // Compact strips and hidden strips paint no background. A full strip fills its rect with
    // surface1.
    if (compact_ || !model_.isVisible) return;
    QPainter(this).fillRect(rect(), VeskGlassTokens::surface1());
}

void VeskSuiteQuickActionsStrip::press(const VeskSuiteChipModel& chip) {
    // The whole send runs here, on the main thread; the strip changes none of its values.
    const std::string text = veskSendSuiteAction(chip.action, currentApp_, language_);
    // A strip without a callback still sends the command; it just drops the text.
    if (onFeedback_) onFeedback_(text);
}
