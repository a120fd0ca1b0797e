/*
 * Paints two views of one virtual-memory summary: a header pill and a gauge card. Each turns its
 * summary into a presentation model when constructed and on setSummary, then draws only from that
 * model. The card computes a complete Layout from a width in layoutFor, and sizing, resize
 * handling, button placement and painting all call it, so they never disagree. Its action buttons
 * are real child widgets, rebuilt on every present and positioned from the layout; the title,
 * badges, two gauges and four stat pills are painted.
 */
#include "VeskVirtualMemoryBadgeView.h"

#include "VeskContinuousShape.h"
#include "VeskFlowLayout.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassTokens.h"
#include "VeskSymbols.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Card padding, corner radius and section gap; minimum gauge width before two gauge columns, and
// minimum pill width and gap used to choose pill columns.
constexpr double kPad = 14, kRadius = 13, kRowGap = 10;
constexpr double kGaugeMin = 260, kGaugeGap = 14, kPillMin = 155, kPillGap = 8;

// A painted capsule label: its width is the text advance plus inset on each side and its height
// the font height plus 4, so an advance of 40 with inset 7 gives 54 wide.
struct Badge {
    QString text;
    QFont font;
    double inset;
    QColor fill, ink;
    QSizeF size() const {
        QFontMetricsF fm(font);
        return {fm.horizontalAdvance(text) + inset * 2, fm.height() + 4};
    }
};

} // namespace

// MARK: - Header pill

VeskVirtualMemoryHeaderPill::VeskVirtualMemoryHeaderPill(VeskVirtualMemorySummary summary, VeskLanguage language,
                                                         std::function<void()> onTap, QWidget* parent)
    : QPushButton(parent), summary_(std::move(summary)), language_(language), onTap_(std::move(onTap)) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(VeskFonts::monospace(11, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A supplied tap action replaces the default, which launches the suite's RAM app.
    connect(this, &QPushButton::clicked, this, [this] {
        if (onTap_) onTap_();
        else VeskSuiteApp(VeskSuiteApp::veskRAM).launch();   // nothing visible when it is not installed
    });
    // The text is set here, before any size hint is asked for.
    present();
}

void VeskVirtualMemoryHeaderPill::setSummary(VeskVirtualMemorySummary summary) {
    summary_ = std::move(summary);
    present();
}

void VeskVirtualMemoryHeaderPill::present() {
    // Text, tooltip and accessible strings all come from the fresh model; updateGeometry is needed
    // because the width follows the title.
    model_ = veskPresentVirtualMemoryPill(summary_, language_);
    setText(q(model_.title));
    setToolTip(q(model_.toolTip));
    setAccessibleName(text());
    setAccessibleDescription(toolTip());
    updateGeometry();
    update();
}

QSize VeskVirtualMemoryHeaderPill::sizeHint() const {
    QFontMetricsF fm(font());
    // The terms mirror paintEvent: 9 left pad, 6 dot, 5 gap, 12 symbol, 5 gap, text, 9 right pad;
    // text 80 wide gives a 126-pixel pill.
    const double w = 9 + 6 + 5 + 12 + 5 + fm.horizontalAdvance(text()) + 9;
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(fm.height() + 8)));
}

void VeskVirtualMemoryHeaderPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pressed pill is drawn dimmed as press feedback.
    if (isDown()) p.setOpacity(0.78);
    const QRectF r(rect());
    const QColor tint = model_.tint;
    VeskContinuousShape::fill(p, VeskContinuousShape::capsule(r), veskWithOpacity(tint, 0.20));
    VeskContinuousShape::strokeCapsuleInside(p, r, veskWithOpacity(tint, 0.45));
    // x steps through the same dot, symbol and gap widths that sizeHint adds up.
    double x = 9;
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(QRectF(x, r.center().y() - 3, 6, 6));
    x += 6 + 5;
    VeskSymbols::draw(p, q(model_.symbol), QRectF(x, 0, 12, r.height()), 10, tint);
    x += 12 + 5;
    p.setFont(font());
    p.setPen(tint);
    // The title is elided to the space left, so a pill narrower than its hint still ends cleanly.
    p.drawText(QRectF(x, 0, r.width() - x - 9, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, r.width() - x - 9));
}

// MARK: - Gauge card

struct VeskVirtualMemoryGaugeCard::Layout {
    bool stacked = false;
    std::vector<QRectF> flowItems;   // title row, then badges
    QRectF flowBounds;
    std::vector<QRectF> buttons;
    int gaugeColumns = 1;
    bool gaugeTwoLines = false;   // title above the value when one line cannot hold both
    std::array<QRectF, 2> gauges;
    int pillColumns = 1;
    std::array<QRectF, 4> pills;
    double height = 0;
};

namespace {

QFont titleFont() { return VeskFonts::interface(13, QFont::Bold); }
QFont captionBold() { return VeskFonts::interface(11, QFont::Bold); }
// Must match the pill painting: 7 top inset, label, 2 gap, value, then 2 plus detail only when a
// detail exists, and 7 bottom inset.
double pillHeight(bool withDetail) {
    const double label = QFontMetricsF(VeskFonts::interface(9.5)).height();
    const double value = QFontMetricsF(VeskFonts::monospace(10.5, QFont::Bold)).height();
    const double detail = QFontMetricsF(VeskFonts::monospace(9)).height();
    return 7 + label + 2 + value + (withDetail ? 2 + detail : 0) + 7;
}

// The state badge is always first, then live and capacity when present; painting pairs badge i
// with flowItems[i + 1], so this order must stay the same as in layoutFor.
std::vector<Badge> badgesOf(const VeskVirtualMemoryCardModel& m) {
    std::vector<Badge> out;
    out.push_back({q(m.stateBadge), VeskFonts::monospace(9.5, QFont::Bold), 7, veskWithOpacity(m.statusColor, 0.22), m.statusColor});
    if (m.showsLiveBadge)
        out.push_back({q(m.liveBadge), VeskFonts::interface(9.5, QFont::DemiBold), 6,
                       veskWithOpacity(VeskGlassTokens::success(), 0.18), VeskGlassTokens::success()});
    if (m.capacityBadge)
        out.push_back({q(*m.capacityBadge), VeskFonts::monospace(9.5, QFont::DemiBold), 6, VeskGlassTokens::surface2(),
                       VeskGlassTokens::textSecondary()});
    return out;
}

QSizeF titleSize(const VeskVirtualMemoryCardModel& m) {
    QFontMetricsF fm(titleFont());
    // 16 for the symbol plus 6 gap, matching the 22-pixel text offset in paintEvent; height is at
    // least the symbol's 16.
    return {16 + 6 + fm.horizontalAdvance(q(m.title)), std::max(fm.height(), 16.0)};
}

} // namespace

VeskVirtualMemoryGaugeCard::VeskVirtualMemoryGaugeCard(VeskVirtualMemorySummary summary, VeskLanguage language,
                                                       QColor accentColor, VeskSuiteApp sourceApp,
                                                       std::function<void(const std::string&)> onFeedback,
                                                       QWidget* parent)
    : QWidget(parent),
      summary_(std::move(summary)),
      language_(language),
      accent_(accentColor),
      sourceApp_(sourceApp),
      onFeedback_(std::move(onFeedback)) {
    // Width stretches; height comes from heightForWidth through minimumSizeHint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    present();
}

void VeskVirtualMemoryGaugeCard::setSummary(VeskVirtualMemorySummary summary) {
    summary_ = std::move(summary);
    present();
}

void VeskVirtualMemoryGaugeCard::present() {
    // The model depends on whether the RAM app is installed, so the button set can change between
    // presents.
    model_ = veskPresentVirtualMemoryCard(summary_, language_, accent_,
                                          VeskSuiteAppStateCache::isInstalled(VeskSuiteApp::veskRAM));
    // The old buttons are scheduled for deletion and the list is emptied, so buttons_ holds only
    // this model's buttons, in model order, which placeButtons pairs with layout rectangles by
    // index.
    for (auto& [id, b] : buttons_) b->deleteLater();
    buttons_.clear();
    for (const auto& bm : model_.buttons) {
        auto* b = new VeskGlassButtonStyle(q(bm.title), bm.active, this);
        b->setSymbol(q(bm.symbol));
        b->setFont(VeskFonts::interface(11, QFont::Bold));
        b->setAccessibleName(b->text());
        // The action is copied into the handler so each button keeps its own command after the
        // loop moves on.
        const VeskSuiteAction action = bm.action;
        connect(b, &QPushButton::clicked, this, [this, action] {
            bool delivered = false;
            // veskSendSuiteAction reports delivery through the flag; feedback is raised only on
            // delivery with non-empty success text.
            veskSendSuiteAction(action, sourceApp_, language_, &delivered);
            // Only a delivered command is confirmed; Disk Lab has no confirmation.
            if (delivered && !action.successText.empty() && onFeedback_) onFeedback_(action.successText);
        });
        // Buttons are shown explicitly because the card may already be visible when they are
        // created.
        b->show();
        buttons_.emplace_back(bm.id, b);
    }
    updateGeometry();
    placeButtons();
    update();
}

// Linear search by id; returns null when no current button has that id.
QPushButton* VeskVirtualMemoryGaugeCard::button(const std::string& id) const {
    for (const auto& [bid, b] : buttons_)
        if (bid == id) return b;
    return nullptr;
}

int VeskVirtualMemoryGaugeCard::gaugeColumns() const { return layoutFor(width()).gaugeColumns; }

// Lays out top to bottom: a title row with buttons, the gauges, then the pills, advancing y and
// adding kRowGap between sections; the final y plus padding is the height.
VeskVirtualMemoryGaugeCard::Layout VeskVirtualMemoryGaugeCard::layoutFor(double width) const {
    Layout l;
    // Inner width never drops below 1, so later divisions stay positive.
    const double inner = std::max(1.0, width - kPad * 2);
    std::vector<QSizeF> flow{titleSize(model_)};
    for (const auto& b : badgesOf(model_)) flow.push_back(b.size());
    std::vector<QSizeF> buttonSizes;
    double buttonsW = 0, buttonsH = 0;
    for (const auto& [id, b] : buttons_) {
        const QSize s = b->sizeHint();
        buttonSizes.emplace_back(s);
        // Button widths add up with 6 between them; 80 and 90 give 176.
        buttonsW += s.width() + (buttonsW > 0 ? 6 : 0);
        buttonsH = std::max(buttonsH, static_cast<double>(s.height()));
    }
    const QSizeF oneLine = VeskFlowLayout::measure(flow, std::nullopt, 7, 5);
    double y = kPad;
    // Stacking happens only when buttons exist and the unwrapped title row plus 8 plus the buttons
    // overflow; with inner 500, row 300 and buttons 176, 484 fits, while inner 450 stacks.
    l.stacked = !buttonSizes.empty() && oneLine.width() + 8 + buttonsW > inner;
    if (!l.stacked) {
        // Title flow and buttons share one row, each centred vertically in it.
        const double rowH = std::max(oneLine.height(), buttonsH);
        l.flowBounds = QRectF(kPad, y + (rowH - oneLine.height()) / 2, inner - (buttonsW > 0 ? buttonsW + 8 : 0),
                              oneLine.height());
        l.flowItems = VeskFlowLayout::place(flow, l.flowBounds, 7, 5);
        // Buttons are right-aligned to the inner edge.
        double bx = kPad + inner - buttonsW;
        for (const auto& s : buttonSizes) {
            l.buttons.emplace_back(bx, y + (rowH - s.height()) / 2, s.width(), s.height());
            bx += s.width() + 6;
        }
        y += rowH;
    } else {
        // In stacked mode the title and badges wrap within the full inner width and the buttons
        // take the rows below, 8 lower.
        const QSizeF wrapped = VeskFlowLayout::measure(flow, inner, 7, 5);
        l.flowBounds = QRectF(kPad, y, inner, wrapped.height());
        l.flowItems = VeskFlowLayout::place(flow, l.flowBounds, 7, 5);
        y += wrapped.height() + 8;
        // A narrow card wraps its buttons rather than cutting the last one off.
        const QSizeF buttonsBox = VeskFlowLayout::measure(buttonSizes, inner, 6, 6);
        l.buttons = VeskFlowLayout::place(buttonSizes, QRectF(kPad, y, inner, buttonsBox.height()), 6, 6);
        y += buttonsBox.height();
    }
    y += kRowGap;

    // Two gauge columns need inner ≥ 534; a card 562 wide has inner 534, so gauges are (534 − 14)
    // / 2 = 260 wide.
    l.gaugeColumns = inner >= kGaugeMin * 2 + kGaugeGap ? 2 : 1;
    const double gw = (inner - (l.gaugeColumns - 1) * kGaugeGap) / l.gaugeColumns;
    const double lineH = std::ceil(QFontMetricsF(captionBold()).height());
    l.gaugeTwoLines = false;
    // If either gauge's title, 8 gap and value overflow its width, both gauges switch to two lines
    // so they stay the same height.
    for (const VeskGaugeBarModel* g : {&model_.physical, &model_.virtualArea})
        if (QFontMetricsF(captionBold()).horizontalAdvance(q(g->title)) + 8 +
                QFontMetricsF(VeskFonts::monospace(10.5, QFont::DemiBold)).horizontalAdvance(q(g->valueText)) >
            gw)
            l.gaugeTwoLines = true;
    // One or two caption lines, 5 spacing and the 6-pixel track.
    const double gaugeH = lineH * (l.gaugeTwoLines ? 2 : 1) + 5 + 6;
    for (int i = 0; i < 2; ++i)
        l.gauges[static_cast<size_t>(i)] =
            QRectF(kPad + (i % l.gaugeColumns) * (gw + kGaugeGap), y + (i / l.gaugeColumns) * (gaugeH + 10), gw, gaugeH);
    y += (l.gaugeColumns == 2 ? 1 : 2) * gaugeH + (l.gaugeColumns == 2 ? 0 : 10) + kRowGap;

    // Columns are as many 155-wide pills as fit with 8 gaps, between 1 and 4; inner 534 gives
    // floor(542 / 163) = 3, so two rows with pills (534 − 16) / 3 ≈ 172.7 wide.
    l.pillColumns = std::clamp(static_cast<int>(std::floor((inner + kPillGap) / (kPillMin + kPillGap))), 1, 4);
    const double pw = (inner - (l.pillColumns - 1) * kPillGap) / l.pillColumns;
    const int rows = (4 + l.pillColumns - 1) / l.pillColumns;
    std::vector<double> rowHeights(static_cast<size_t>(rows), 0);
    // A row is as tall as its tallest pill, so one pill with detail enlarges its whole row.
    for (int i = 0; i < 4; ++i)
        rowHeights[static_cast<size_t>(i / l.pillColumns)] =
            std::max(rowHeights[static_cast<size_t>(i / l.pillColumns)],
                     pillHeight(model_.pills[static_cast<size_t>(i)].detail.has_value()));
    double rowY = y;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < l.pillColumns; ++c) {
            const int i = r * l.pillColumns + c;
            if (i < 4) l.pills[static_cast<size_t>(i)] = QRectF(kPad + c * (pw + kPillGap), rowY, pw, rowHeights[static_cast<size_t>(r)]);
        }
        // Gaps are added only between rows, not after the last.
        rowY += rowHeights[static_cast<size_t>(r)] + (r + 1 < rows ? kPillGap : 0);
    }
    l.height = std::ceil(rowY + kPad);
    return l;
}

int VeskVirtualMemoryGaugeCard::heightForWidth(int width) const { return static_cast<int>(layoutFor(width).height); }
// The preferred size is the layout at a width of 720.
QSize VeskVirtualMemoryGaugeCard::sizeHint() const { return QSize(720, heightForWidth(720)); }
// The height a layout must keep depends on the width the card has now: a fixed
// answer for the narrowest width would hold a wide card far taller than it needs.
QSize VeskVirtualMemoryGaugeCard::minimumSizeHint() const {
    // Before the card has a real width, the 720 of the preferred size stands in for it; the
    // minimum width is 300.
    const int w = testAttribute(Qt::WA_Resized) || isVisible() ? width() : sizeHint().width();
    return QSize(300, heightForWidth(std::max(w, 300)));
}

void VeskVirtualMemoryGaugeCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a width change alters the height, so only then is a new geometry requested; buttons are
    // re-placed on every resize.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
    placeButtons();
}

void VeskVirtualMemoryGaugeCard::placeButtons() {
    const Layout l = layoutFor(width());
    stacked_ = l.stacked;
    // Buttons and rectangles are paired by index, stopping at the shorter list.
    for (size_t i = 0; i < buttons_.size() && i < l.buttons.size(); ++i)
        buttons_[i].second->setGeometry(l.buttons[i].toAlignedRect());
}

void VeskVirtualMemoryGaugeCard::paintEvent(QPaintEvent*) {
    // Painting recomputes the same layout, so it always matches where the buttons were placed.
    const Layout l = layoutFor(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF card(rect());
    VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(card, kRadius), VeskGlassTokens::surface1());
    VeskContinuousShape::strokeInside(p, card, kRadius, VeskGlassTokens::borderSubtle());

    // Title and badges.
    if (!l.flowItems.empty()) {
        // The first flow item is the title row; the badges follow it.
        const QRectF t = l.flowItems[0];
        VeskSymbols::draw(p, "externaldrive.badge.timemachine", QRectF(t.left(), t.top(), 16, t.height()), 13,
                          model_.statusColor);
        p.setFont(titleFont());
        p.setPen(VeskGlassTokens::textPrimary());
        p.drawText(QRectF(t.left() + 22, t.top(), t.width() - 22, t.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   q(model_.title));
        const auto badges = badgesOf(model_);
        for (size_t i = 0; i < badges.size() && i + 1 < l.flowItems.size(); ++i) {
            const QRectF r = l.flowItems[i + 1];
            // Each badge is centred vertically in its slot at its own height.
            const QRectF b(r.left(), r.center().y() - badges[i].size().height() / 2, r.width(), badges[i].size().height());
            VeskContinuousShape::fill(p, VeskContinuousShape::capsule(b), badges[i].fill);
            p.setFont(badges[i].font);
            p.setPen(badges[i].ink);
            p.drawText(b, Qt::AlignCenter, badges[i].text);
        }
    }

    // Gauges.
    const VeskGaugeBarModel* bars[2] = {&model_.physical, &model_.virtualArea};
    for (int i = 0; i < 2; ++i) {
        const QRectF r = l.gauges[static_cast<size_t>(i)];
        const auto& g = *bars[i];
        const double lineH = std::ceil(QFontMetricsF(captionBold()).height());
        QFontMetricsF valueFm(VeskFonts::monospace(10.5, QFont::DemiBold));
        const QString value = q(g.valueText);
        // The value is at most the gauge width, right-aligned and elided from the left so its end
        // stays visible.
        const double valueW = std::min(valueFm.horizontalAdvance(value), r.width());
        // In two-line mode the value drops to the second line.
        const double valueTop = l.gaugeTwoLines ? r.top() + lineH : r.top();
        p.setFont(VeskFonts::monospace(10.5, QFont::DemiBold));
        p.setPen(VeskGlassTokens::textPrimary());
        p.drawText(QRectF(r.right() - valueW, valueTop, valueW, lineH), Qt::AlignVCenter | Qt::AlignRight,
                   valueFm.elidedText(value, Qt::ElideLeft, valueW));
        p.setFont(captionBold());
        p.setPen(VeskGlassTokens::textSecondary());
        // On one line the title takes what is left after the value and 8 gap, never negative; on
        // two lines it takes the full width.
        const double titleW = l.gaugeTwoLines ? r.width() : std::max(0.0, r.width() - valueW - 8);
        p.drawText(QRectF(r.left(), r.top(), titleW, lineH), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(captionBold()).elidedText(q(g.title), Qt::ElideRight, titleW));
        // A 6-pixel track along the bottom; the fill is drawn only when its computed width is
        // positive and fades to 55% opacity toward its end.
        const QRectF track(r.left(), r.bottom() - 6, r.width(), 6);
        VeskContinuousShape::fill(p, VeskContinuousShape::capsule(track), QColor(255, 255, 255, 20));
        const double fw = veskProgressFillWidth(g.fraction, track.width(), 4);
        if (fw > 0) {
            const QRectF fill(track.left(), track.top(), fw, track.height());
            QLinearGradient grad(fill.topLeft(), fill.topRight());
            grad.setColorAt(0, g.tint);
            grad.setColorAt(1, veskWithOpacity(g.tint, 0.55));
            p.fillPath(VeskContinuousShape::capsule(fill), grad);
        }
    }

    // Stat pills.
    for (int i = 0; i < 4; ++i) {
        const auto& pm = model_.pills[static_cast<size_t>(i)];
        const QRectF r = l.pills[static_cast<size_t>(i)];
        VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(r, 8), VeskGlassTokens::surface1());
        // These insets match pillHeight's 7 vertical and the 9 horizontal padding.
        const QRectF in = r.adjusted(9, 7, -9, -7);
        double y = in.top();
        const QFont labelFont = VeskFonts::interface(9.5);
        const double labelH = QFontMetricsF(labelFont).height();
        p.setFont(labelFont);
        p.setPen(VeskGlassTokens::textMuted());
        p.drawText(QRectF(in.left(), y, in.width(), labelH), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(labelFont).elidedText(q(pm.label), Qt::ElideRight, in.width()));
        y += labelH + 2;
        // The value may shrink to 80 % before it is cut.
        QFont valueFont = VeskFonts::monospace(10.5, QFont::Bold);
        const QString value = q(pm.value);
        // Tries 10.5 down to 8.5 in 0.25 steps until the value fits; the small tolerance keeps
        // float steps from stopping one short, and if none fits the last size is used and elided.
        for (double size = 10.5; size >= 10.5 * 0.8 - 1e-9; size -= 0.25) {
            valueFont = VeskFonts::monospace(size, QFont::Bold);
            if (QFontMetricsF(valueFont).horizontalAdvance(value) <= in.width()) break;
        }
        // The line height stays that of the full-size font, so a shrunken value keeps the row
        // height pillHeight reserved.
        const double valueH = QFontMetricsF(VeskFonts::monospace(10.5, QFont::Bold)).height();
        p.setFont(valueFont);
        p.setPen(pm.tint);
        p.drawText(QRectF(in.left(), y, in.width(), valueH), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(valueFont).elidedText(value, Qt::ElideRight, in.width()));
        y += valueH + 2;
        // Space for a detail is reserved whenever one exists, but only a non-empty detail is
        // drawn, elided in the middle.
        if (pm.detail && !pm.detail->empty()) {
            const QFont detailFont = VeskFonts::monospace(9);
            p.setFont(detailFont);
            p.setPen(VeskGlassTokens::textSecondary());
            p.drawText(QRectF(in.left(), y, in.width(), QFontMetricsF(detailFont).height()),
                       Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetricsF(detailFont).elidedText(q(*pm.detail), Qt::ElideMiddle, in.width()));
        }
    }
}
