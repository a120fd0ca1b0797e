/*
 * Builds the companion camera sheet and keeps it current: three cards (companion status, shared
 * lower third, teleprompter) whose controls hand every action to the view model and whose contents
 * are redrawn from it. Observers registered at the end of the constructor rerun the refresh
 * methods when their view-model values change. refreshTexts runs on a language change and once at
 * construction; it resets every localized string and then calls the other four refreshes. The
 * status chips and script rows are painted by hand and skip work when given an equal value, and
 * script rows are reused, being made or discarded only when their count changes.
 */
#include "VeskCamIntegrationSheetView.h"

#include "StudioObserve.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "StudioViewModel.h"
#include "TeleprompterRemoteCommand.h"
#include "VeskChoiceGroup.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassCard.h"
#include "VeskGlassTokens.h"
#include "VeskPrimaryButtonStyle.h"
#include "VeskOutsideText.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using StudioShellStyle::qs;
namespace P = CompanionSheetPresenter;

namespace {

// Diameter of a status chip's dot; sizeHint and paintEvent both use it, so measured size and
// drawing agree.
constexpr double kDot = 7;

// Clicks on a label reach the check box it names.
class ClickForwarder : public QObject {
public:
    // Keeps a non-owning pointer to the button it clicks, so that button must live at least as
    // long as the filter.
    ClickForwarder(QAbstractButton* target, QObject* parent) : QObject(parent), target_(target) {}

protected:
    // Only a left-button release acts, and it is consumed so the label never handles it; presses,
    // other buttons and all other events pass through. click() toggles the target and emits
    // clicked, which is the signal the sheet's handler listens to.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            target_->click();
            return true;
        }
        return false;
    }

private:
    QAbstractButton* target_;
};

// An empty symbol leaves the button text-only, as for the WPM buttons whose titles are set right
// after creation.
VeskGlassButtonStyle* glassButton(const QString& symbol, QWidget* parent) {
    auto* button = new VeskGlassButtonStyle(QString(), false, parent);
    if (!symbol.isEmpty()) button->setSymbol(symbol);
    return button;
}

} // namespace

// ---- CompanionStatusChip ----------------------------------------------------------

CompanionStatusChip::CompanionStatusChip(QWidget* parent) : QWidget(parent) {
    // A fixed policy keeps the chip at exactly its sizeHint, which setChip asks the layout to
    // recompute through updateGeometry.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CompanionStatusChip::setChip(const P::StatusChip& chip) {
    // An equal chip returns early, so repeated refreshes cause no relayout or repaint; otherwise
    // the accessible name reads title and state joined by a colon, as in "T: S".
    if (chip == chip_) return;
    chip_ = chip;
    setAccessibleName(qs(chip.title + ": " + chip.text));
    updateGeometry();
    update();
}

// Width is the dot, a 6-point gap and the wider of the two text lines, plus 10 on each side;
// height is both lines with a 1-point gap plus 6 above and below. For example a title 40 wide over
// a state 30 wide gives ceil(7 + 6 + 40 + 20) = 73.
QSize CompanionStatusChip::sizeHint() const {
    const QFontMetricsF title(VeskFonts::interface(10)), text(VeskFonts::monospace(10, QFont::Bold));
    const double w = kDot + 6 + std::max(title.horizontalAdvance(qs(chip_.title)), text.horizontalAdvance(qs(chip_.text)));
    const double h = title.height() + 1 + text.height();
    return {static_cast<int>(std::ceil(w + 20)), static_cast<int>(std::ceil(h + 12))};
}

// Draws the rounded plate, then the dot vertically centred at x = 10, then the title and the state
// stacked from y = 6; the fonts and offsets match sizeHint, so a change to one needs the same
// change in the other.
void CompanionStatusChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(r, 9), VeskGlassTokens::surface2());
    const QFont titleFont = VeskFonts::interface(10), textFont = VeskFonts::monospace(10, QFont::Bold);
    const QFontMetricsF title(titleFont), text(textFont);
    const double x = 10;
    p.setPen(Qt::NoPen);
    // The dot takes the success colour when the chip reports ok and the warning colour otherwise.
    p.setBrush(chip_.ok ? VeskGlassTokens::success() : VeskGlassTokens::warning());
    p.drawEllipse(QRectF(x, r.center().y() - kDot / 2, kDot, kDot));
    const double tx = x + kDot + 6, top = 6;
    p.setFont(titleFont);
    p.setPen(VeskGlassTokens::textMuted());
    p.drawText(QRectF(tx, top, r.width() - tx - 10, title.height()), Qt::AlignLeft | Qt::AlignVCenter, qs(chip_.title));
    p.setFont(textFont);
    p.setPen(Qt::white);
    p.drawText(QRectF(tx, top + title.height() + 1, r.width() - tx - 10, text.height()), Qt::AlignLeft | Qt::AlignVCenter,
               qs(chip_.text));
}

// ---- TeleprompterScriptRow --------------------------------------------------------

TeleprompterScriptRow::TeleprompterScriptRow(QColor coral, QWidget* parent) : QAbstractButton(parent), coral_(coral) {
    setCursor(Qt::PointingHandCursor);
    // Rows stretch across the list's width but keep their hinted height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TeleprompterScriptRow::setRow(const P::ScriptRow& row) {
    // An equal row returns early; otherwise the text, accessible name and checked state are
    // updated to follow it.
    if (row == row_) return;
    row_ = row;
    veskSetOutsideButtonText(this, qs(row.title));
    setAccessibleName(qs(row.title));
    // The chosen script is the one a screen reader hears as chosen.
    studioHoldCheckedState(this, row.selected, true);
    updateGeometry();
    update();
}

QSize TeleprompterScriptRow::sizeHint() const {
    const QFontMetricsF title(VeskFonts::interface(12.5, QFont::DemiBold)), preview(VeskFonts::interface(10));
    // Height is 9 of padding, the title line, a 2-point gap, the preview line and 9 more; the 320
    // width is only a preference, since the policy is Expanding.
    return {320, static_cast<int>(std::ceil(9 + title.height() + 2 + preview.height() + 9))};
}

// The row may shrink to 120 wide because paintEvent elides the title and preview to whatever width
// is left.
QSize TeleprompterScriptRow::minimumSizeHint() const { return {120, sizeHint().height()}; }

void TeleprompterScriptRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The whole row is dimmed while it is held down.
    if (isDown()) p.setOpacity(0.85);
    const QRectF r(rect());
    // A selected row gets a coral tint and a stronger coral border; others get the plain surface
    // and the subtle border.
    VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(r, 9),
                              row_.selected ? veskWithOpacity(coral_, 0.24) : VeskGlassTokens::surface1());
    VeskContinuousShape::strokeInside(p, r, 9,
                                      row_.selected ? veskWithOpacity(coral_, 0.75) : VeskGlassTokens::borderSubtle());
    const QFont titleFont = VeskFonts::interface(12.5, QFont::DemiBold), previewFont = VeskFonts::interface(10);
    const QFont countFont = VeskFonts::monospace(10);
    const QFontMetricsF title(titleFont), preview(previewFont), count(countFont);
    const QString words = qs(row_.wordCount);
    const double countW = count.horizontalAdvance(words);
    // The text column is the row width less 9 of padding on each side, the word count's width and
    // a 12-point gap, clamped at zero. For a 300-wide row with a 40-wide count that leaves 300 -
    // 18 - 40 - 12 = 230.
    const double textW = std::max(0.0, r.width() - 18 - countW - 12);
    p.setFont(titleFont);
    p.setPen(VeskGlassTokens::textPrimary());
    p.drawText(QRectF(9, 9, textW, title.height()), Qt::AlignLeft | Qt::AlignVCenter,
               title.elidedText(qs(row_.title), Qt::ElideRight, textW));
    p.setFont(previewFont);
    p.setPen(VeskGlassTokens::textSecondary());
    p.drawText(QRectF(9, 9 + title.height() + 2, textW, preview.height()), Qt::AlignLeft | Qt::AlignVCenter,
               preview.elidedText(qs(row_.preview), Qt::ElideRight, textW));
    p.setFont(countFont);
    p.setPen(VeskGlassTokens::textMuted());
    // The word count is right-aligned 9 from the right edge and centred over the full row height.
    p.drawText(QRectF(r.width() - 9 - countW, 0, countW + 1, r.height()), Qt::AlignRight | Qt::AlignVCenter, words);
}

// ---- the sheet ----------------------------------------------------------------------

VeskCamIntegrationSheetView::VeskCamIntegrationSheetView(StudioViewModel& viewModel, QColor coral, QWidget* parent)
    : StudioSheetDialog(VeskProductPalette::deepCoral, parent), vm_(viewModel), coral_(coral) {
    setObjectName(QStringLiteral("veskCamSheet"));
    // Both the close button and Escape tell the view model that this sheet is closed.
    setOnClose([this] { vm_.closeSheet(StudioSheet::veskCam); });

    // Companion status.
    auto* status = studioSheetCard(14, this);
    auto* statusTitleRow = new QHBoxLayout();
    statusTitle_ = studioSheetCardTitle(QStringLiteral("camera.aperture"), coral_, status);
    statusTitleRow->addWidget(statusTitle_, 1);
    check_ = glassButton(QStringLiteral("arrow.clockwise"), status);
    // Check only asks for a new status; the chips change when the status observer fires.
    connect(check_, &QAbstractButton::clicked, this, [this] { vm_.refreshVeskCamBridgeStatus(); });
    statusTitleRow->addWidget(check_);
    status->contentLayout()->addLayout(statusTitleRow);
    auto* chipRow = new QHBoxLayout();
    chipRow->setSpacing(12);
    // refreshStatus fills these three chips by position.
    for (int i = 0; i < 3; ++i) {
        auto* chip = new CompanionStatusChip(status);
        chipRow->addWidget(chip);
        chips_.push_back(chip);
    }
    chipRow->addStretch(1);
    status->contentLayout()->addLayout(chipRow);
    auto* controls = new QHBoxLayout();
    controls->setSpacing(8);
    autoSync_ = new StudioCheckBox(status);
    // clicked carries the new checked state; the view model's value comes back through the
    // auto-sync observer, which sets the box without emitting a click.
    connect(autoSync_, &QAbstractButton::clicked, this, [this](bool on) {
        vm_.setAutoSyncVeskCam(on);
    });
    controls->addWidget(autoSync_, 0, Qt::AlignVCenter);
    // The label wraps when the row is narrow (Turkish is long); a click on it toggles.
    autoSyncLabel_ = studioSheetLabel(10, VeskGlassTokens::textSecondary(), status);
    autoSyncLabel_->setWordWrap(true);
    autoSyncLabel_->setCursor(Qt::PointingHandCursor);
    // The filter is parented to the label, so it is deleted together with the label.
    autoSyncLabel_->installEventFilter(new ClickForwarder(autoSync_, autoSyncLabel_));
    controls->addWidget(autoSyncLabel_, 1);
    pull_ = glassButton(QStringLiteral("arrow.down.circle.fill"), status);
    connect(pull_, &QAbstractButton::clicked, this, [this] { vm_.pullSettingsFromVeskCam(true); });
    push_ = glassButton(QStringLiteral("arrow.up.circle.fill"), status);
    connect(push_, &QAbstractButton::clicked, this, [this] { vm_.pushSettingsToVeskCam(); });
    open_ = new VeskPrimaryButtonStyle(QString(), status);
    open_->setSymbol(QStringLiteral("arrow.up.forward.app"));
    connect(open_, &QAbstractButton::clicked, this, [this] { vm_.launchCompanionVeskCam(); });
    controls->addWidget(pull_);
    controls->addWidget(push_);
    controls->addWidget(open_);
    status->contentLayout()->addLayout(controls);
    column()->addWidget(status);

    // The shared lower third: each keystroke runs the look chain (no undo step).
    auto* lowerThird = studioSheetCard(14, this);
    lowerThirdTitle_ = studioSheetCardTitle(QStringLiteral("person.text.rectangle"), VeskGlassTokens::textPrimary(),
                                            lowerThird);
    lowerThird->contentLayout()->addWidget(lowerThirdTitle_);
    auto* fields = new QHBoxLayout();
    fields->setSpacing(10);
    name_ = studioSheetTextField(QString(), lowerThird);
    role_ = studioSheetTextField(QString(), lowerThird);
    // textEdited fires only for the user's own edits, not for setText in refreshLowerThird, so
    // putting the model's text back never feeds another update; each edit copies the text into a
    // std::string.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        vm_.updateVeskCamAdjustments([value = text.toStdString()](CameraAdjustments& a) { a.lowerThirdName = value; });
    });
    connect(role_, &QLineEdit::textEdited, this, [this](const QString& text) {
        vm_.updateVeskCamAdjustments([value = text.toStdString()](CameraAdjustments& a) { a.lowerThirdTitle = value; });
    });
    fields->addWidget(name_, 1);
    fields->addWidget(role_, 1);
    lowerThird->contentLayout()->addLayout(fields);
    column()->addWidget(lowerThird);

    // Teleprompter.
    auto* prompter = studioSheetCard(14, this);
    auto* prompterTitleRow = new QHBoxLayout();
    prompterTitle_ = studioSheetCardTitle(QStringLiteral("text.viewfinder"), coral_, prompter);
    prompterTitleRow->addWidget(prompterTitle_, 1);
    pace_ = studioSheetLabel(10, coral_, prompter, QFont::Bold, true);
    pace_->setObjectName(QStringLiteral("prompterPace"));
    prompterTitleRow->addWidget(pace_);
    prompter->contentLayout()->addLayout(prompterTitleRow);
    auto* commands = new QHBoxLayout();
    commands->setSpacing(8);
    playPause_ = new VeskPrimaryButtonStyle(QString(), prompter);
    playPause_->setSymbol(QStringLiteral("playpause.fill"));
    connect(playPause_, &QAbstractButton::clicked, this,
            [this] { vm_.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::toggle()); });
    rewind_ = glassButton(QStringLiteral("backward.end.fill"), prompter);
    connect(rewind_, &QAbstractButton::clicked, this,
            [this] { vm_.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::reset()); });
    slower_ = glassButton(QString(), prompter);
    // Slower and faster have fixed titles that refreshTexts leaves as they are.
    studioSheetSetButtonText(slower_, QStringLiteral("−10 WPM"));
    connect(slower_, &QAbstractButton::clicked, this,
            [this] { vm_.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::wpmDown(10)); });
    faster_ = glassButton(QString(), prompter);
    studioSheetSetButtonText(faster_, QStringLiteral("+10 WPM"));
    connect(faster_, &QAbstractButton::clicked, this,
            [this] { vm_.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::wpmUp(10)); });
    notch_ = glassButton(QStringLiteral("eye.slash"), prompter);
    // Shows or hides the top-of-screen prompter according to the view model's current state; the
    // button's title and active look then follow through the prompter observer.
    connect(notch_, &QAbstractButton::clicked, this, [this] {
        if (vm_.isNotchPrompterVisible()) vm_.hideNotchPrompterOverlay();
        else vm_.showNotchPrompterOverlay();
    });
    for (QWidget* w : std::initializer_list<QWidget*>{playPause_, rewind_, slower_, faster_}) commands->addWidget(w);
    commands->addStretch(1);
    commands->addWidget(notch_);
    prompter->contentLayout()->addLayout(commands);
    // Starts empty; refreshScripts adds the rows here and to the choice group.
    scriptList_ = new QVBoxLayout();
    scriptList_->setSpacing(10);
    scriptChoice_ = new VeskChoiceGroup(prompter);
    prompter->contentLayout()->addLayout(scriptList_);
    column()->addWidget(prompter);
    // The stretch keeps the cards at the top when the sheet is taller than its content.
    column()->addStretch(1);

    // Each observer reruns its refresh whenever any of the view-model values listed after it
    // changes.
    studioObserve(this, [this] { refreshStatus(); }, vm_.veskCamBridgeStatus);
    studioObserve(this, [this] { refreshLowerThird(); }, vm_.veskCamAdjustments);
    studioObserve(this, [this] { studioSheetSetChecked(autoSync_, vm_.autoSyncVeskCam()); }, vm_.autoSyncVeskCam);
    studioObserve(this, [this] { refreshPrompter(); }, vm_.veskCamTeleprompterSettings, vm_.isNotchPrompterVisible);
    studioObserve(this, [this] { refreshScripts(); }, vm_.veskCamScripts, vm_.selectedScriptID);
    studioObserve(this, [this] { refreshTexts(); }, vm_.language);
    // One refreshTexts call fills every card; the auto-sync box, which refreshTexts does not set,
    // is set on its own.
    refreshTexts();
    studioSheetSetChecked(autoSync_, vm_.autoSyncVeskCam());
}

void VeskCamIntegrationSheetView::showEvent(QShowEvent* event) {
    StudioSheetDialog::showEvent(event);
    // Each showing asks the companion again.
    vm_.refreshVeskCamBridgeStatus();
}

// Resets every localized string for the current language, including accessible names that repeat a
// label or placeholder, then runs the other four refreshes because their texts also depend on the
// language.
void VeskCamIntegrationSheetView::refreshTexts() {
    const VeskLanguage l = vm_.language();
    setTitles(qs(P::title(l)), qs(P::subtitle(l)));
    setCloseText(qs(vm_.text("Close", "Kapat")));
    const auto texts = P::texts(l);
    statusTitle_->setContent(QStringLiteral("camera.aperture"), qs(texts.statusTitle));
    studioSheetSetButtonText(check_, qs(texts.check));
    autoSyncLabel_->setText(qs(texts.autoSync));
    autoSync_->setAccessibleName(qs(texts.autoSync));
    studioSheetSetButtonText(pull_, qs(texts.pull));
    studioSheetSetButtonText(push_, qs(texts.push));
    studioSheetSetButtonText(open_, qs(texts.open));
    lowerThirdTitle_->setContent(QStringLiteral("person.text.rectangle"), qs(texts.lowerThirdTitle));
    name_->setPlaceholderText(qs(texts.namePlaceholder));
    name_->setAccessibleName(qs(texts.namePlaceholder));
    role_->setPlaceholderText(qs(texts.rolePlaceholder));
    role_->setAccessibleName(qs(texts.rolePlaceholder));
    prompterTitle_->setContent(QStringLiteral("text.viewfinder"), qs(texts.prompterTitle));
    studioSheetSetButtonText(playPause_, qs(texts.playPause));
    studioSheetSetButtonText(rewind_, qs(texts.rewind));
    refreshStatus();
    refreshLowerThird();
    refreshPrompter();
    refreshScripts();
}

void VeskCamIntegrationSheetView::refreshStatus() {
    const auto chips = P::statusChips(vm_.veskCamBridgeStatus(), vm_.language());
    // Chips are filled by position from the presenter's list; if that list is shorter than three,
    // the remaining chips keep what they showed before.
    for (std::size_t i = 0; i < chips.size(); ++i) chips_[i]->setChip(chips[i]);
}

void VeskCamIntegrationSheetView::refreshLowerThird() {
    // Only a text that differs is put back, so typing keeps its cursor.
    const CameraAdjustments& look = vm_.veskCamAdjustments();
    // The comparison is made in std::string form, the same form in which edits are stored.
    if (name_->text().toStdString() != look.lowerThirdName) name_->setText(qs(look.lowerThirdName));
    if (role_->text().toStdString() != look.lowerThirdTitle) role_->setText(qs(look.lowerThirdTitle));
}

void VeskCamIntegrationSheetView::refreshPrompter() {
    // The pace text comes from the words-per-minute setting, and the notch button's title and
    // active state come from whether the prompter is visible.
    pace_->setText(qs(P::paceText(vm_.veskCamTeleprompterSettings().wordsPerMinute)));
    const auto notch = P::notchButton(vm_.isNotchPrompterVisible(), vm_.language());
    studioSheetSetButtonText(notch_, qs(notch.title));
    notch_->setActive(notch.active);
}

// Rows are reconciled by count: surplus rows are discarded from the end, missing ones are
// appended, and then every row is refilled in order. Going from 5 scripts to 3, for example,
// discards the last two rows and refills the first three, and setRow skips any row whose data is
// unchanged.
void VeskCamIntegrationSheetView::refreshScripts() {
    const auto rows = P::scriptRows(vm_.veskCamScripts(), vm_.selectedScriptID());
    // Rows are kept and filled again; only the count changes the widgets.
    while (scriptRows_.size() > rows.size()) {
        TeleprompterScriptRow* row = scriptRows_.back();
        scriptRows_.pop_back();
        studioDiscard(row);
    }
    while (scriptRows_.size() < rows.size()) {
        // New rows are parented to the widget that holds the list layout.
        auto* row = new TeleprompterScriptRow(coral_, scriptList_->parentWidget());
        scriptChoice_->add(row);
        // The row's data is read when it is clicked, so a reused row selects the script it shows
        // now; the script is selected in the view model first, then its remote ID is sent to the
        // companion.
        connect(row, &QAbstractButton::clicked, this, [this, row] {
            const std::string id = row->row().id;
            vm_.selectScript(id);
            vm_.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::selectScript(P::remoteScriptID(id)));
        });
        scriptList_->addWidget(row);
        scriptRows_.push_back(row);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) scriptRows_[i]->setRow(rows[i]);
}
