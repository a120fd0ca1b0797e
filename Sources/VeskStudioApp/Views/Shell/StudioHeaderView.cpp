/*
 * Builds the studio header row and keeps it in step with the view model. The constructor lays out
 * the identity block (brand mark, title, version badge, pills, subtitle), the layout plate, the
 * persona chips and the action buttons, then observes view-model fields so that refresh and
 * refreshPills rewrite texts, looks and visibility. neededWidth measures every part itself for a
 * compact level from 0 to 4. applyCompactLevel picks the first level that fits, fixes the
 * identity's width and moves the pill row between the title row and the identity column. refresh
 * ends by calling applyCompactLevel, which calls refresh again only when the level or the pill
 * placement changed; that second pass returns early.
 */
#include "StudioHeaderView.h"

#include "StreamPlatformPreset.h"
#include "StudioObserve.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "StudioViewModel.h"
#include "VeskAppVersion.h"
#include "VeskBrandMark.h"
#include "VeskChoiceGroup.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassTokens.h"
#include "VeskVersionBadgeButton.h"
#include "VeskOutsideText.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using StudioShellPresenter::HeaderAction;
using StudioShellStyle::qs;

namespace {

// The rounded plate behind the layout switch.
class SwitchPlate : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fill and inner stroke share the 9 px radius, and the stroke is drawn inside the rect so it
    // is not clipped at the widget's edge.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(QRectF(rect()), 9), VeskGlassTokens::surface1());
        VeskContinuousShape::strokeInside(p, QRectF(rect()), 9, VeskGlassTokens::borderSubtle());
    }
};

// Tints a whole pill from one colour: bold white monospace text, a dot in the colour, and the
// colour again as fill at alpha 0.26 and border at alpha 0.75.
StudioChipLook pillLook(const QColor& color) {
    StudioChipLook look;
    look.font = VeskFonts::monospace(10, QFont::Bold);
    look.textColor = Qt::white;
    look.dot = color;
    look.spacing = 5;
    look.paddingH = 8;
    look.paddingV = 3;
    QColor fill = color, border = color;
    fill.setAlphaF(0.26f);
    border.setAlphaF(0.75f);
    look.fill = fill;
    look.border = border;
    return look;
}

// Pills start hidden; refreshPillContent decides when each one shows.
StudioChip* makePill(QWidget* parent) {
    auto* pill = new StudioChip(parent);
    pill->makeStatusTag();
    pill->hide();
    return pill;
}

} // namespace

StudioHeaderView::StudioHeaderView(StudioViewModel& viewModel, QWidget* parent) : QWidget(parent), vm_(viewModel) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    // Identity.
    identity_ = new QWidget(this);
    auto* identity = new QHBoxLayout(identity_);
    identity->setContentsMargins(0, 0, 0, 0);
    identity->setSpacing(10);
    identity->addWidget(new VeskBrandMark(25, VeskBrandMarkStyle::currentApp(), identity_));
    auto* column = new QVBoxLayout();
    identityColumn_ = column;
    column->setSpacing(1);
    titleRow_ = new QWidget(identity_);
    auto* titles = new QHBoxLayout(titleRow_);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(7);
    auto* title = new QLabel(QStringLiteral("VeskStudio"), titleRow_);
    titleLabel_ = title;
    title->setFont(VeskFonts::interface(16, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.96);"));
    titles->addWidget(title);
    pillRow_ = new QWidget(titleRow_);
    auto* pills = new QHBoxLayout(pillRow_);
    pills->setContentsMargins(0, 0, 0, 0);
    pills->setSpacing(7);
    recordingPill_ = makePill(pillRow_);
    livePill_ = makePill(pillRow_);
    pills->addWidget(recordingPill_);
    pills->addWidget(livePill_);
    titles->addWidget(pillRow_);
    titles->addStretch(1);
    column->addWidget(titleRow_);
    subtitle_ = new StudioSymbolLabel(identity_);
    subtitle_->setStyle(VeskFonts::interface(10.5), 0, VeskGlassTokens::textSecondary(), 0);
    // As tall as the pills that take its place, so the header keeps its height.
    recordingPill_->setLook(pillLook(VeskGlassTokens::danger()));
    // The sample text is only there to measure the pill's height. The pill stays hidden until
    // refreshPillContent rewrites it for a real recording.
    recordingPill_->setContent({}, QStringLiteral("REC 00:00"));
    subtitle_->setMinimumHeight(recordingPill_->sizeHint().height());
    column->addWidget(subtitle_);
    identity->addLayout(column, 1);
    identity_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(identity_);
    // The two flexible spaces take what is left; with no room they go first, then
    // the subtitle is cut, then the compact levels take the labels.
    row->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // versionBadge_ is still null here, so nothing is removed. The badge goes in at index 1 of the
    // title row, between the title and the pill row.
    rebuildVersionBadge();

    // Layout switch.
    auto* plate = new SwitchPlate(this);
    layoutPlate_ = plate;
    auto* plateRow = new QHBoxLayout(plate);
    plateRow->setContentsMargins(3, 3, 3, 3);
    plateRow->setSpacing(3);
    // Index i here must match index i of StudioShellPresenter::layoutSwitch, which refresh uses to
    // label and check the same buttons.
    const StudioInterfaceLayout layouts[] = {StudioInterfaceLayout::easyFocus, StudioInterfaceLayout::proWorkbench};
    auto* layoutChoice = new VeskChoiceGroup(plate);
    for (int i = 0; i < 2; ++i) {
        layoutButtons_[i] = new StudioChip(plate);
        layoutChoice->add(layoutButtons_[i]);
        plateRow->addWidget(layoutButtons_[i]);
        connect(layoutButtons_[i], &QAbstractButton::clicked, this,
                [this, layout = layouts[i]] { vm_.setInterfaceLayout(layout); });
    }
    row->addWidget(plate, 0, Qt::AlignVCenter);

    // Persona switch.
    auto* personas = new QHBoxLayout();
    personas->setSpacing(4);
    // The order must match StudioShellPresenter::personaSwitch, which refresh reads by the same
    // index.
    const StudioPersonaMode modes[] = {StudioPersonaMode::educator, StudioPersonaMode::gamer, StudioPersonaMode::hybrid};
    // Its own choice: beside the layout switch, the arrows never cross into it.
    auto* personaChoice = new VeskChoiceGroup(this);
    for (int i = 0; i < 3; ++i) {
        personaButtons_[i] = new StudioChip(this);
        personaChoice->add(personaButtons_[i]);
        personas->addWidget(personaButtons_[i]);
        connect(personaButtons_[i], &QAbstractButton::clicked, this, [this, mode = modes[i]] { clickPersona(mode); });
    }
    row->addLayout(personas);
    row->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // Actions.
    auto* actions = new QHBoxLayout();
    actions->setSpacing(7);
    // The camera is a StudioChip and every other action is a glass button. neededWidth and refresh
    // static_cast by this same split, so an action's widget type must not change without changing
    // them too.
    for (const auto action : {HeaderAction::miniHUD, HeaderAction::studioMode, HeaderAction::camera,
                              HeaderAction::library, HeaderAction::deck, HeaderAction::settings}) {
        QAbstractButton* button = nullptr;
        if (action == HeaderAction::camera) {
            auto* chip = new StudioChip(this);
            button = chip;
        } else {
            auto* glass = new VeskGlassButtonStyle(QString(), false, this);
            // Mini HUD and Studio Mode are on or off, as they are drawn.
            if (action == HeaderAction::miniHUD || action == HeaderAction::studioMode) glass->setTogglesActive(true);
            button = glass;
        }
        // Tab focus only, so a mouse click does not pull keyboard focus onto the header.
        button->setFocusPolicy(Qt::TabFocus);
        actions->addWidget(button);
        actions_[action] = button;
        connect(button, &QAbstractButton::clicked, this, [this, action] { clickAction(action); });
    }
    row->addLayout(actions);

    // A change to any of these fields rebuilds the whole header.
    studioObserve(this, [this] { refresh(); }, vm_.language, vm_.interfaceLayout, vm_.personaMode,
                  vm_.isFloatingPillVisible, vm_.studioModeEnabled, vm_.isVeskCamLive, vm_.veskCamBridgeStatus,
                  vm_.isDeckServerRunning, vm_.streamSnapshot);
    // The recording fields change often, so they only rewrite the pills and recheck the compact
    // level.
    studioObserve(this, [this] { refreshPills(); }, vm_.isRecording, vm_.isRecordingPaused,
                  vm_.recordingElapsedSeconds);
    // Fills every text once so that the first layout pass measures real content.
    refresh();
}

namespace {
// Width of a glass button at 12.5 pt medium: the text's advance, plus a square icon one
// font-height wide and a 5 px gap when there is text, plus padding on both sides, rounded up. An
// icon-only button is fm.height() + 2 × kHorizontalPadding.
int glassWidth(const QString& symbol, const QString& text) {
    const QFontMetricsF fm(VeskFonts::interface(12.5, QFont::Medium));
    double w = text.isEmpty() ? 0 : fm.horizontalAdvance(text);
    if (!symbol.isEmpty()) w += fm.height() + (text.isEmpty() ? 0 : 5);
    return static_cast<int>(std::ceil(w + 2 * VeskGlassButtonStyle::kHorizontalPadding));
}
} // namespace

// 35999 seconds is 9 h 59 min 59 s. The 7 is the pill row's spacing between the two pills.
int StudioHeaderView::widestPills() const {
    // Both pills at their widest: paused past ten hours, live on the longest platform name.
    int live = 0;
    for (const auto platform : {StreamPlatformPreset::youtube, StreamPlatformPreset::twitch, StreamPlatformPreset::kick,
                                StreamPlatformPreset::facebook, StreamPlatformPreset::custom})
        live = std::max(live, StudioChip::widthFor(pillLook(VeskGlassTokens::success()), {},
                                                   qs(StudioShellPresenter::livePillText(displayName(platform)))));
    const int recording = StudioChip::widthFor(pillLook(VeskGlassTokens::danger()), {},
                                               qs(StudioShellPresenter::recordingPillText(true, 35999)));
    return recording + 7 + live;
}

// 25 is the brand mark, 10 the identity spacing and 7 the title row spacing. Example: a 110 px
// title and a 60 px badge give 177 for the titles, so level 4 returns 35 + 177 = 212.
int StudioHeaderView::identityWidth(int level) const {
    // The title row (with the pills up to level 1) and the whole subtitle; from level
    // 2 the pills stand in the subtitle's place. At the last level, the least the
    // window allows, the subtitle and the pills may be cut.
    const int titles = titleLabel_->sizeHint().width() + 7 + versionBadge_->sizeHint().width();
    // At level 4 the subtitle is left out of the measure, and the titles count as at least 120.
    if (level >= 4) return 25 + 10 + std::max(titles, 120);
    const int subtitle = static_cast<int>(std::ceil(
        QFontMetricsF(VeskFonts::interface(10.5)).horizontalAdvance(qs(StudioShellPresenter::subtitle(vm_.language())))));
    return 25 + 10 + std::max(level >= 2 ? titles : titles + 7 + widestPills(), subtitle);
}

// Worked constants: the plate's 6 is its 3 + 3 margins and the added 3 is the spacing between its
// two segments. 2 × 4 is the spacing between three personas, and 7 per gap is the spacing between
// action buttons. 5 × 12 is the row spacing between its six items (identity, spacer, plate,
// personas, spacer, actions).
int StudioHeaderView::neededWidth(int level) const {
    const VeskLanguage language = vm_.language();
    // Measured for every state the header can show (both pills, every action button),
    // so only the width and the language choose the level: starting a recording,
    // going live or switching the layout moves nothing. Measured from the parts
    // themselves: the layouts' own hints lag behind changes made in this same turn
    // of the event loop.
    int width = identityWidth(level);
    // A segment at the wider of its chosen (bolder) and idle looks: choosing another
    // layout or persona moves nothing either.
    const auto segment = [](QFont::Weight chosen, double paddingH, const std::string& symbol, const QString& label) {
        return std::max(StudioChip::widthFor(StudioShellStyle::switchSegmentLook(true, chosen, {}, {}, paddingH), qs(symbol), label),
                        StudioChip::widthFor(StudioShellStyle::switchSegmentLook(false, chosen, {}, {}, paddingH), qs(symbol), label));
    };
    int plate = 6;
    const auto layouts = StudioShellPresenter::layoutSwitch(vm_.interfaceLayout(), language);
    for (int i = 0; i < 2; ++i)
        plate += segment(QFont::Bold, 9, layouts[i].symbol, level >= 4 ? QString() : qs(layouts[i].label));
    width += plate + 3;
    const auto personas = StudioShellPresenter::personaSwitch(vm_.personaMode(), language);
    for (int i = 0; i < 3; ++i)
        width += segment(QFont::DemiBold, 8, personas[i].symbol, level >= 3 ? QString() : qs(personas[i].label));
    width += 2 * 4;
    // A default state, so the count covers every button the presenter lists for it, whether or not
    // it is shown now.
    StudioShellPresenter::HeaderState state;
    int shown = 0;
    for (const auto& b : StudioShellPresenter::headerButtons(state, language)) {
        ++shown;
        if (b.action == HeaderAction::camera) {
            const auto* chip = static_cast<StudioChip*>(actions_.at(b.action));
            // The camera chip keeps its label at every level, and its width comes from the look
            // refresh last gave it.
            width += StudioChip::widthFor(chip->look(), {}, qs(b.label));
        } else {
            width += glassWidth(qs(b.symbol), level >= 1 ? QString() : qs(b.label));
        }
    }
    width += 7 * std::max(0, shown - 1);
    return width + 5 * 12;
}

// The most compact level's need is the smallest width the header reports, so the window cannot
// squeeze it further.
QSize StudioHeaderView::minimumSizeHint() const { return QSize(neededWidth(4), QWidget::minimumSizeHint().height()); }

void StudioHeaderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyCompactLevel();
}

// Takes the first level whose needed width fits, or 4 when none does. Example: width 900 with
// needs of 1100, 950 and 880 for levels 0, 1 and 2 gives level 2.
void StudioHeaderView::applyCompactLevel() {
    int level = 4;
    for (int l = 0; l <= 4; ++l)
        if (neededWidth(l) <= width()) {
            level = l;
            break;
        }
    const bool anyPill = !recordingPill_->isHidden() || !livePill_->isHidden();
    // The pills move under the title only from level 2 and only while at least one pill is on.
    const bool below = level >= 2 && anyPill;
    // The identity keeps its widest width, so a pill coming or going moves nothing
    // (at the last level, the least the window allows, it takes what it gets).
    if (level < 4) {
        identity_->setFixedWidth(identityWidth(level));
    } else {
        identity_->setMinimumWidth(0);
        identity_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // Nothing more to do when the level is the same and the pill row already sits where `below`
    // wants it; a pill row not parented to titleRow_ is in the identity column.
    if (level == compactLevel_ && below == (pillRow_->parentWidget() != titleRow_)) return;
    compactLevel_ = level;
    // From level 2 the pills stand where the subtitle was.
    auto* titles = static_cast<QHBoxLayout*>(titleRow_->layout());
    // Re-parenting hides a widget in Qt, so the row is shown again after each move. Index 1 of the
    // column puts it between the title row and the subtitle, which hides.
    if (below && pillRow_->parentWidget() == titleRow_) {
        titles->removeWidget(pillRow_);
        pillRow_->setParent(identity_);
        identityColumn_->insertWidget(1, pillRow_, 0, Qt::AlignLeft);
        pillRow_->show();
        subtitle_->hide();
    } else if (!below && pillRow_->parentWidget() != titleRow_) {
        identityColumn_->removeWidget(pillRow_);
        pillRow_->setParent(titleRow_);
        // count() − 1 is the trailing stretch, so the row goes back just before it, after the
        // title and the badge.
        titles->insertWidget(titles->count() - 1, pillRow_);
        pillRow_->show();
        subtitle_->show();
    }
    // The labels shown depend on compactLevel_, so the texts are rewritten for the new level.
    refresh();
}

QWidget* StudioHeaderView::actionButton(HeaderAction action) const {
    const auto it = actions_.find(action);
    // Null for an action that has no button.
    return it == actions_.end() ? nullptr : it->second;
}

void StudioHeaderView::rebuildVersionBadge() {
    // The badge takes its language when made: a new language makes a new badge.
    auto* titles = static_cast<QHBoxLayout*>(titleRow_->layout());
    if (versionBadge_) {
        titles->removeWidget(versionBadge_);
        // deleteLater defers deletion until control returns to the event loop, rather than
        // destroying the badge inside this call.
        versionBadge_->deleteLater();
    }
    // refresh compares the language against this to know when to rebuild.
    badgeLanguage_ = vm_.language();
    versionBadge_ = new VeskVersionBadgeButton("VeskStudio", VeskAppVersion::current("1.0.0", "100"), nullptr,
                                               VeskProductPalette::deepViolet, badgeLanguage_, false, true, titleRow_);
    titles->insertWidget(1, versionBadge_);
}

void StudioHeaderView::refreshPills() {
    refreshPillContent();
    applyCompactLevel();
}

// A pill's text is rewritten only while it shows, so a hidden pill keeps its last content. The
// live pill turns warning-coloured with the connecting text only when isLive and isConnecting are
// both true; with isLive false it hides whatever isConnecting says.
void StudioHeaderView::refreshPillContent() {
    const bool recording = vm_.isRecording();
    if (recording) {
        recordingPill_->setLook(pillLook(VeskGlassTokens::danger()));
        recordingPill_->setContent({}, qs(StudioShellPresenter::recordingPillText(vm_.isRecordingPaused(),
                                                                                   vm_.recordingElapsedSeconds())));
    }
    recordingPill_->setVisible(recording);
    const RTMPStreamSnapshot& stream = vm_.streamSnapshot();
    if (stream.isLive && stream.isConnecting) {
        livePill_->setLook(pillLook(VeskGlassTokens::warning()));
        livePill_->setContent({}, qs(StudioShellPresenter::connectingPillText(stream.platformName, vm_.language())));
    } else if (stream.isLive) {
        livePill_->setLook(pillLook(VeskGlassTokens::success()));
        livePill_->setContent({}, qs(StudioShellPresenter::livePillText(stream.platformName)));
    }
    livePill_->setVisible(stream.isLive);
}

void StudioHeaderView::refresh() {
    const VeskLanguage language = vm_.language();
    // Rebuilt first, so the badge's width is right when applyCompactLevel measures below.
    if (language != badgeLanguage_) rebuildVersionBadge();
    const QString subtitle = qs(StudioShellPresenter::subtitle(language));
    subtitle_->setContent({}, subtitle);
    subtitle_->setToolTip(subtitle);
    refreshPillContent();

    QColor layoutFill = StudioShellText::accent(), personaFill = StudioShellText::accent();
    // A chosen layout is filled at alpha 0.38 and a chosen persona at 0.28. Idle layout segments
    // are transparent on the plate, while idle personas use surface1.
    layoutFill.setAlphaF(0.38f);
    personaFill.setAlphaF(0.28f);
    const auto layouts = StudioShellPresenter::layoutSwitch(vm_.interfaceLayout(), language);
    for (int i = 0; i < 2; ++i) {
        layoutButtons_[i]->setLook(StudioShellStyle::switchSegmentLook(layouts[i].isCurrent, QFont::Bold, layoutFill,
                                                                      Qt::transparent, 9));
        layoutButtons_[i]->setContent(qs(layouts[i].symbol), compactLevel_ >= 4 ? QString() : qs(layouts[i].label));
        layoutButtons_[i]->setToolTipText(qs(layouts[i].label));
        layoutButtons_[i]->setCheckedState(layouts[i].isCurrent, true);
    }
    const auto personas = StudioShellPresenter::personaSwitch(vm_.personaMode(), language);
    for (int i = 0; i < 3; ++i) {
        personaButtons_[i]->setLook(StudioShellStyle::switchSegmentLook(personas[i].isCurrent, QFont::DemiBold,
                                                                       personaFill, VeskGlassTokens::surface1(), 8));
        personaButtons_[i]->setContent(qs(personas[i].symbol), compactLevel_ >= 3 ? QString() : qs(personas[i].label));
        personaButtons_[i]->setToolTipText(qs(personas[i].label));
        personaButtons_[i]->setCheckedState(personas[i].isCurrent, true);
        // Told apart from the inspector's tab of the same name.
        personaButtons_[i]->setSpokenName(qs(personas[i].label + StudioShellText::text(language, " persona", " modu")));
    }

    // Filled from the view model, unlike the default state that neededWidth measures.
    StudioShellPresenter::HeaderState state;
    state.layout = vm_.interfaceLayout();
    state.isFloatingPillVisible = vm_.isFloatingPillVisible();
    state.studioModeEnabled = vm_.studioModeEnabled();
    state.isVeskCamLive = vm_.isVeskCamLive();
    state.isCompanionRunning = vm_.veskCamBridgeStatus->isAppRunning;
    state.isDeckServerRunning = vm_.isDeckServerRunning();
    state.isLive = vm_.streamSnapshot->isLive;
    for (const auto& b : StudioShellPresenter::headerButtons(state, language)) {
        QWidget* widget = actions_[b.action];
        widget->setVisible(b.isShown);
        // The camera takes the chip path and skips the glass-button code below, because the
        // static_cast there would not hold for it.
        if (b.action == HeaderAction::camera) {
            auto* chip = static_cast<StudioChip*>(widget);
            StudioChipLook look;
            look.font = VeskFonts::interface(12.5, QFont::Medium);
            look.textColor = VeskGlassTokens::textPrimary();
            look.radius = 8;
            look.paddingH = 11;
            look.paddingV = 6;
            look.fill = b.isActive ? VeskGlassTokens::surface3() : VeskGlassTokens::surface2();
            look.border = b.isActive ? VeskGlassTokens::borderStrong() : VeskGlassTokens::borderSubtle();
            look.dot = StudioShellPresenter::cameraDotColor(state.isVeskCamLive, state.isCompanionRunning);
            chip->setLook(look);
            chip->setContent({}, qs(b.label));
            // Told apart from the inspector's VeskCam tab: it opens the companion's sheet.
            chip->setSpokenName(qs(StudioShellText::text(language, "VeskCam Connection", "VeskCam Bağlantısı")));
            continue;
        }
        auto* button = static_cast<VeskGlassButtonStyle*>(widget);
        button->setActive(b.isActive);
        // Labels drop from level 1, the same threshold neededWidth uses.
        const QString shown = compactLevel_ >= 1 ? QString() : qs(b.label);
        // The text is set only when it changed; updateGeometry makes the layout ask for the new
        // size hint.
        if (button->text() != shown) {
            button->setText(shown);
            button->updateGeometry();
        }
        button->setSymbol(qs(b.symbol));
        // An icon-only button tells its text on hover; a shortcut tooltip wins.
        button->setToolTip(veskPlainToolTip(!b.tooltip.empty() ? qs(b.tooltip) : qs(b.label)));
        // An icon-only action with no label is read out by its tooltip instead.
        button->setAccessibleName(b.label.empty() ? qs(b.tooltip) : qs(b.label));
    }
    // New texts change the widths: the compact level may change with them.
    applyCompactLevel();
}

void StudioHeaderView::clickPersona(StudioPersonaMode persona) {
    vm_.switchPersonaMode(persona, false);
    // An inspector tab is selected only when the presenter maps this persona to one.
    if (const auto tab = StudioShellPresenter::inspectorTabForPersona(persona)) vm_.selectInspectorTab(*tab);
}

void StudioHeaderView::clickAction(HeaderAction action) {
    switch (action) {
    case HeaderAction::miniHUD: vm_.toggleFloatingControlPill(); break;
    case HeaderAction::studioMode: vm_.toggleStudioMode(); break;
    case HeaderAction::camera:
        vm_.showSheet(StudioSheet::veskCam);
        vm_.refreshVeskCamBridgeStatus();   // answers later, on the main thread
        break;
    case HeaderAction::library:
        vm_.showSheet(StudioSheet::library);
        // The sheet opens first and the library is refreshed after it.
        vm_.refreshMediaLibrary();
        break;
    case HeaderAction::deck: vm_.showSheet(StudioSheet::streamAndDeck); break;
    case HeaderAction::settings: vm_.showSheet(StudioSheet::settings); break;
    }
}
