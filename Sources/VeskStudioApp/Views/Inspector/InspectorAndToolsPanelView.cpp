/*
 * Builds the inspector card: a row of four tab buttons made from the tabInfo table, a divider, and
 * a scroll area holding one page for the selected tab. A tab click only asks the view model to
 * select that tab. The selectedInspectorTab observer then calls showTab, which marks the matching
 * button and builds a fresh page in place of the old one. A language change runs retitle, then
 * showTab. retitle indexes tabInfo by the position in tabs_, which holds because the constructor
 * appends the buttons in table order.
 */
#include "InspectorAndToolsPanelView.h"

#include "InspectorControls.h"
#include "InspectorSourceBody.h"
#include "InspectorToolBodies.h"
#include "StudioShellWidgets.h"
#include "StudioViewModel.h"
#include "VeskChoiceGroup.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskSymbols.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// One row per tab: its symbol name, the two label texts handed to vm_.text, and whether the button
// takes the coral tint instead of the accent.
struct TabInfo {
    StudioInspectorTab tab;
    const char* symbol;
    const char* en;
    const char* tr;
    bool coral;
};
constexpr TabInfo tabInfo[] = {
    {StudioInspectorTab::source, "slider.vertical.3", "Source", "Kaynak", false},
    {StudioInspectorTab::veskCam, "camera.aperture", "VeskCam", "VeskCam", true},
    {StudioInspectorTab::educator, "graduationcap.fill", "Teach", "Eğitim", false},
    {StudioInspectorTab::gamer, "gamecontroller.fill", "Gamer", "Oyuncu", false},
};

// Makes the scroll area transparent and frameless. The vertical bar is 8 px wide, with a rounded
// handle in the strong border colour. Its arrow buttons are hidden by giving the add and sub lines
// a height of 0.
QString scrollStyle() {
    return QStringLiteral("QScrollArea { background: transparent; border: none; }"
                          "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
                          "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px; }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(VeskGlassTokens::borderStrong().name(QColor::HexArgb));
}

} // namespace

// ---- tab button -------------------------------------------------------------------

InspectorTabButton::InspectorTabButton(const QString& symbol, QColor tint, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), tint_(tint) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(VeskFonts::interface(10, QFont::Medium));
}

void InspectorTabButton::setSelected(bool selected) {
    selected_ = selected;
    studioHoldCheckedState(this, selected, true);
    setFont(VeskFonts::interface(10, selected ? QFont::Bold : QFont::Medium));
    update();
}

QSize InspectorTabButton::sizeHint() const {
    const QFontMetricsF fm(font());
    // The height stacks the 15 px symbol, a 3 px gap, one text line and 12 px of padding; a 13 px
    // font line gives 43. The width is the label plus 8 px.
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(text()) + 8)), static_cast<int>(std::ceil(15 + 3 + fm.height() + 12))};
}

// A minimum width of 30 lets the four tabs shrink below their labels' width; paintEvent elides the
// label instead.
QSize InspectorTabButton::minimumSizeHint() const { return {30, sizeHint().height()}; }

void InspectorTabButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A held press dims the whole tab, plate and ink, to 78%.
    p.setOpacity(isDown() ? 0.78 : 1.0);
    const QRectF r = rect();
    VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(r, 8),
                              selected_ ? veskWithOpacity(tint_, 0.32) : VeskGlassTokens::surface1());
    if (selected_) VeskContinuousShape::strokeInside(p, r, 8, veskWithOpacity(tint_, 0.75));
    const QColor ink = selected_ ? QColor(Qt::white) : VeskGlassTokens::textSecondary();
    const QFontMetricsF fm(font());
    // Centres the symbol-plus-label block vertically. The label's top at top + 18 is the 15 px
    // symbol plus the 3 px gap.
    const double top = (r.height() - (15 + 3 + fm.height())) / 2;
    VeskSymbols::draw(p, symbol_, QRectF(0, top, r.width(), 15), 11.5 * 1.15, ink);
    p.setFont(font());
    p.setPen(ink);
    p.drawText(QRectF(2, top + 18, r.width() - 4, fm.height()), Qt::AlignCenter,
               fm.elidedText(text(), Qt::ElideRight, r.width() - 4));
}

// ---- panel ------------------------------------------------------------------------

std::vector<std::uint32_t> InspectorAndToolsPanelView::defaultPalette() {
    // Six swatches used for every colour row unless the constructor is given another list.
    return {0xFF5D9E, 0x38E8FF, 0x3EE6A8, 0xFFB84D, 0xA98BFF, 0xFFFFFF};
}

InspectorAndToolsPanelView::InspectorAndToolsPanelView(StudioViewModel& viewModel, QColor accent, QColor coral,
                                                       std::vector<std::uint32_t> colorPaletteHex, QWidget* parent)
    : VeskGlassCard(12, 14, parent), vm_(viewModel), accent_(accent), coral_(coral), palette_(std::move(colorPaletteHex)) {
    setObjectName(QStringLiteral("inspectorPanel"));
    contentLayout()->setSpacing(10);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(4);
    auto* tabChoice = new VeskChoiceGroup(this);
    // Buttons are appended in tabInfo order, so tabs_[i] pairs with tabInfo[i]; retitle depends on
    // this.
    for (const TabInfo& info : tabInfo) {
        auto* button = new InspectorTabButton(QString::fromLatin1(info.symbol), info.coral ? coral_ : accent_, this);
        tabChoice->add(button);
        // The click does not mark the button itself; the mark follows when the view model's
        // selected tab changes and showTab runs.
        connect(button, &QAbstractButton::clicked, this, [this, tab = info.tab] { vm_.selectInspectorTab(tab); });
        bar->addWidget(button);
        tabs_.emplace_back(info.tab, button);
    }
    contentLayout()->addLayout(bar);
    contentLayout()->addWidget(inspectorDivider(this));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("inspectorScroll"));
    // A resizable widget makes the page follow the viewport's width, and with the horizontal bar
    // off only vertical scrolling remains.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(scrollStyle());
    scroll_->viewport()->setAutoFillBackground(false);
    contentLayout()->addWidget(scroll_, 1);

    vm_.selectedInspectorTab.observe(this, [this] { showTab(); });
    // Rebuilding the page makes the body again, so it is built in the new language.
    vm_.language.observe(this, [this] {
        retitle();
        showTab();
    });
    retitle();
    showTab();
}

// Returns null for a tab that has no button.
InspectorTabButton* InspectorAndToolsPanelView::tabButton(StudioInspectorTab tab) const {
    for (const auto& [t, b] : tabs_)
        if (t == tab) return b;
    return nullptr;
}

void InspectorAndToolsPanelView::retitle() {
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const QString label = QString::fromStdString(vm_.text(tabInfo[i].en, tabInfo[i].tr));
        tabs_[i].second->setText(label);
        tabs_[i].second->setAccessibleName(label);
    }
}

void InspectorAndToolsPanelView::showTab() {
    const StudioInspectorTab tab = vm_.selectedInspectorTab();
    for (const auto& [t, b] : tabs_) b->setSelected(t == tab);
    // A new page is built on every call; body_ then points into it.
    auto* page = new QWidget;
    page->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 2, 0);
    column->setSpacing(12);
    // The Source and Teach bodies get the palette for their colour rows. VeskCam gets the coral
    // tint, and the other bodies get the accent.
    switch (tab) {
    case StudioInspectorTab::source: body_ = new InspectorSourceBody(vm_, accent_, palette_, page); break;
    case StudioInspectorTab::veskCam: body_ = new InspectorVeskCamBody(vm_, coral_, page); break;
    case StudioInspectorTab::educator: body_ = new InspectorTeachBody(vm_, accent_, palette_, page); break;
    case StudioInspectorTab::gamer: body_ = new InspectorGamerBody(vm_, accent_, page); break;
    }
    column->addWidget(body_);
    column->addStretch(1);
    // The old page goes with its observers; nothing of it is left behind.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(page);
    // QScrollArea::setWidget turns auto-fill on for the widget it receives, so auto-fill is
    // switched off again afterwards to keep the card's glass visible.
    page->setAutoFillBackground(false);
}
