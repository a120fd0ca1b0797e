/*
 * Draws a capsule button holding a globe and the current language's short code. It owns a menu
 * built once with a system entry, a separator and one checkable action per language. A shared
 * VeskLanguagePickerState holds the follow-system flag, and refreshMenu() derives every check and
 * the system label from that flag and language_. Showing the button, opening the menu, changing
 * the flag or setting a language all refresh the menu. A choice goes through the state to the
 * owner's handler, and the owner reports the result back through setLanguage().
 */
#include "VeskLanguageMenuButton.h"

#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskSymbols.h"
#include "VeskText.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

namespace {

// Horizontal and vertical padding, the gap between globe and code, and the point size shared by
// the globe and the code text.
constexpr double kPadH = 8, kPadV = 4, kSpacing = 4, kPoints = 11;

QString shortCodeText(VeskLanguage language) {
    auto code = language.shortCode();
    return QString::fromUtf8(code.data(), static_cast<int>(code.size()));
}

QFont codeFont() { return VeskFonts::interface(kPoints, QFont::DemiBold); }

} // namespace

// The state and menu are created with this button as parent, so they are destroyed along with it.
VeskLanguageMenuButton::VeskLanguageMenuButton(VeskLanguage language,
                                               VeskLanguagePickerState::SelectHandler onSelect, QWidget* parent)
    : QAbstractButton(parent),
      language_(language),
      onSelect_(std::move(onSelect)),
      state_(new VeskLanguagePickerState(this)),
      menu_(new QMenu(this)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(QString::fromStdString(veskText("Language", "Dil", std::nullopt, language_)));
    setAccessibleName(toolTip());
    connect(this, &QAbstractButton::clicked, this, &VeskLanguageMenuButton::openMenu);
    // A flag change from any source, including syncFromDefaults(), updates the checks.
    connect(state_, &VeskLanguagePickerState::followingSystemChanged, this, [this] { refreshMenu(); });
    buildMenu();
}

void VeskLanguageMenuButton::setLanguage(VeskLanguage language) {
    language_ = language;
    setToolTip(QString::fromStdString(veskText("Language", "Dil", std::nullopt, language_)));
    setAccessibleName(toolTip());
    // The code's width can change with the language, so the size hint is invalidated as well as
    // the painting.
    updateGeometry();
    update();
    refreshMenu();
}

// Refreshed on each call, so callers see checks that match the current flag and language.
QMenu* VeskLanguageMenuButton::menu() {
    refreshMenu();
    return menu_;
}

// Made once: the actions outlive every choice (a handler may run while its action
// is still delivering the trigger).
void VeskLanguageMenuButton::buildMenu() {
    // Created first with an empty title, this entry is always actions().front(), which refreshMenu
    // relies on; its localized label is set there.
    QAction* system = menu_->addAction(QString());
    system->setCheckable(true);
    connect(system, &QAction::triggered, this, [this] {
        state_->chooseSystem(onSelect_);
        refreshMenu();
    });
    menu_->addSeparator();
    for (VeskLanguage lang : VeskLanguage::sortedCases()) {
        QAction* action = menu_->addAction(QString::fromStdString(lang.displayName()));
        action->setCheckable(true);
        auto raw = lang.rawValue();
        // The raw value is stored on the action so refreshMenu can map the action back to its
        // language.
        action->setData(QString::fromUtf8(raw.data(), static_cast<int>(raw.size())));
        connect(action, &QAction::triggered, this, [this, lang] {
            state_->chooseLanguage(lang, onSelect_);
            refreshMenu();
        });
    }
    refreshMenu();
}

// When the system entry is checked, every language entry is unchecked. Otherwise only the entry
// whose raw value parses to language_ is checked.
void VeskLanguageMenuButton::refreshMenu() {
    const auto actions = menu_->actions();
    if (actions.isEmpty()) return;
    // The label names the resolved system language and is worded in language_, so it is rebuilt on
    // each refresh.
    actions.front()->setText(VeskLanguagePickerState::systemMenuLabel(language_));
    actions.front()->setChecked(state_->isFollowingSystem());
    for (QAction* action : actions) {
        if (action == actions.front() || action->isSeparator()) continue;
        // The separator is skipped above, so this runs only on actions that carry a raw value.
        auto lang = VeskLanguage::fromRawValue(action->data().toString().toStdString());
        action->setChecked(!state_->isFollowingSystem() && lang && *lang == language_);
    }
}

void VeskLanguageMenuButton::openMenu() {
    // Re-reads the stored preference first, because it may have changed elsewhere since the last
    // show.
    state_->syncFromDefaults();
    refreshMenu();
    // The menu opens below the button, aligned to its bottom-left corner.
    menu_->popup(mapToGlobal(QPoint(0, height())));
}

void VeskLanguageMenuButton::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    state_->syncFromDefaults();
    refreshMenu();
}

QSize VeskLanguageMenuButton::sizeHint() const {
    QFontMetricsF metrics(codeFont());
    // Width is the padding, globe, gap, code advance and padding again; with a code advance of 14
    // this is 8 + 11 + 4 + 14 + 8 = 45. Height is the font height (at least 11) plus 4 above and
    // below, and both are rounded up.
    double width = kPadH + kPoints + kSpacing + metrics.horizontalAdvance(shortCodeText(language_)) + kPadH;
    double height = kPadV + std::max<double>(kPoints, metrics.height()) + kPadV;
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void VeskLanguageMenuButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF bounds = QRectF(rect());
    // The capsule is filled first and the hairline is stroked inside its bounds, so the border is
    // not clipped by the widget edge.
    VeskContinuousShape::fill(p, VeskContinuousShape::capsule(bounds), VeskGlassTokens::surface2());
    VeskContinuousShape::strokeCapsuleInside(p, bounds, VeskGlassTokens::borderSubtle(), 1.0);

    // Globe and code centred as one row.
    QFontMetricsF metrics(codeFont());
    QString code = shortCodeText(language_);
    double rowWidth = kPoints + kSpacing + metrics.horizontalAdvance(code);
    double x = bounds.center().x() - rowWidth / 2;
    // In right-to-left layouts the globe and code swap ends while the row stays centred.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The globe takes the first 11 points of the centred row in left-to-right layouts and the last
    // 11 in right-to-left ones.
    QRectF globe(rtl ? x + rowWidth - kPoints : x, bounds.center().y() - kPoints / 2, kPoints, kPoints);
    VeskSymbols::draw(p, QStringLiteral("globe"), globe, kPoints, VeskGlassTokens::textPrimary());
    // The text rect is one point wider than the measured advance.
    QRectF text(rtl ? x : x + kPoints + kSpacing, bounds.top(), metrics.horizontalAdvance(code) + 1, bounds.height());
    p.setFont(codeFont());
    p.setPen(VeskGlassTokens::textPrimary());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, code);
}
