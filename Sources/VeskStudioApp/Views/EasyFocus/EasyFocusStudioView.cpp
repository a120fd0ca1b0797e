/*
 * EasyFocusStudioView lays out a single-column workspace: a canvas stage on top, a
 * sideways-scrolling row of effect, persona and audio-preset pills, and a bottom row holding a
 * scene strip and an action deck. Each part is filled by its own refresh method, which
 * studioObserve ties to the view-model values it reads; the constructor also runs each one once.
 * Buttons call view-model actions directly and do not change the widgets themselves; the next
 * refresh does that. Two width passes react to viewport resizes through the event filter:
 * applyPillCompactLevel decides how many pill labels to drop, and fitSceneCards hands spare width
 * to scene cards whose names need it. StudioSceneCard paints one scene tile.
 */
#include "EasyFocusStudioView.h"

#include "AudioMixerEngine.h"
#include "StudioObserve.h"
#include "StudioShellSlots.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "StudioViewModel.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassCard.h"
#include "VeskGlassTokens.h"
#include "VeskPrimaryButtonStyle.h"
#include "VeskSymbols.h"
#include "VeskOutsideText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using StudioEasyFocusPresenter::PillKind;
using StudioShellStyle::qs;
using StudioShellText::text;

namespace {

// The area is frameless and transparent with both bars off. Because the widget is resizable, the
// content stretches to the viewport width and its trailing stretch can push items left. A caller
// can turn a bar back on afterwards, as the scene strip does.
QScrollArea* makeHorizontalScroll(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    // Its controls take focus, not the row around them (a stop with no name, and a
    // ring drawn round the whole row).
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    studioWheelScrollsSideways(scroll);
    return scroll;
}

// A pill that is on gets the tint at 36% alpha as fill, an 85% tint border and a white symbol. A
// pill that is off keeps the neutral surface and subtle border and shows only its symbol in the
// tint. The tint is copied before its alpha changes, so the caller's colour is left as it was.
StudioChipLook pillLook(bool on, const QColor& tint) {
    StudioChipLook look;
    look.font = VeskFonts::interface(11, QFont::DemiBold);
    look.symbolPoints = 11;
    look.textColor = Qt::white;
    look.symbolColor = on ? QColor(Qt::white) : tint;
    QColor fill = tint, border = tint;
    fill.setAlphaF(0.36f);
    border.setAlphaF(0.85f);
    look.fill = on ? fill : VeskGlassTokens::surface1();
    look.border = on ? border : VeskGlassTokens::borderSubtle();
    look.paddingH = 10;
    look.paddingV = 6;
    return look;
}

// This look has no side padding and a small top and bottom, for the bare mic and system toggles in
// the deck.
StudioChipLook plainLook(double symbolPoints) {
    StudioChipLook look;
    look.font = VeskFonts::interface(10.5, QFont::DemiBold);
    look.symbolPoints = symbolPoints;
    look.spacing = 4;
    look.paddingH = 0;
    look.paddingV = 2;
    return look;
}

// refreshDeck calls this on every update. Text and geometry change only when the label really
// differs, so an unchanged button never forces a relayout.
void setGlass(VeskGlassButtonStyle* b, const QString& symbol, const QString& label, const QString& tip, bool active) {
    b->setActive(active);
    b->setSymbol(symbol);
    if (b->text() != label) {
        b->setText(label);
        b->updateGeometry();
    }
    b->setToolTip(tip);
    // Named by what it does: a label may be a figure (the replay's "12s").
    b->setAccessibleName(tip.isEmpty() ? label : tip);
}

} // namespace

// ---- StudioSceneCard -------------------------------------------------------

StudioSceneCard::StudioSceneCard(QColor accent, QWidget* parent) : QAbstractButton(parent), accent_(std::move(accent)) {
    setCursor(Qt::PointingHandCursor);
    // The height stays fixed at 64, while fitSceneCards later widens cards past baseWidth with
    // setFixedWidth.
    setFixedSize(baseWidth, 64);
}

// The width is the name's advance plus 9 px padding on each side plus 1, rounded up, and never
// under baseWidth. For example, an advance of 80.3 gives 80.3 + 18 + 1 = 99.3, which rounds up to
// 100.
int StudioSceneCard::neededWidth() const {
    // Measured in the chosen card's bolder face, so choosing a scene moves nothing.
    const QFontMetricsF fm(VeskFonts::interface(11.5, QFont::Bold));
    return std::max(baseWidth, static_cast<int>(std::ceil(fm.horizontalAdvance(qs(card_.name)) + 2 * 9 + 1)));
}

void StudioSceneCard::setCard(const StudioEasyFocusPresenter::SceneCard& card) {
    // Equal data returns at once, so a refresh that changes nothing does not reset the text, the
    // name or the checked state, and does not repaint.
    if (card == card_) return;
    card_ = card;
    veskSetOutsideButtonText(this, qs(card.name));
    setAccessibleName(qs(card.name));
    studioHoldCheckedState(this, card.isActive, true);
    update();
}

// A pressed card is drawn at 78% opacity. An active card gets an accent fill, a 1.5 px border and
// a success-coloured symbol. Inside a 9 px inset, the 16 px top band holds the symbol and a
// right-aligned shortcut hint, and the name sits 4 px below that band.
void StudioSceneCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.setOpacity(0.78);
    const QRectF r(rect());
    QColor fill = accent_, border = accent_;
    fill.setAlphaF(0.32f);
    border.setAlphaF(0.85f);
    VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(r, 10),
                              card_.isActive ? fill : VeskGlassTokens::surface1());
    VeskContinuousShape::strokeInside(p, r, 10, card_.isActive ? border : VeskGlassTokens::borderSubtle(),
                                      card_.isActive ? 1.5 : 1.0);
    const QRectF content = r.adjusted(9, 9, -9, -9);
    VeskSymbols::draw(p, qs(card_.symbol), QRectF(content.left(), content.top(), 16, 16), 13,
                      card_.isActive ? VeskGlassTokens::success() : accent_);
    if (card_.shortcutHint) {
        p.setFont(VeskFonts::monospace(9));
        p.setPen(VeskGlassTokens::textMuted());
        p.drawText(QRectF(content.left() + 20, content.top(), content.width() - 20, 16), Qt::AlignRight | Qt::AlignVCenter,
                   qs(*card_.shortcutHint));
    }
    // The active card's bold face matches the one neededWidth measures. Only an inactive name, in
    // the lighter face, can be narrower than the width it was given.
    const QFont nameFont = VeskFonts::interface(11.5, card_.isActive ? QFont::Bold : QFont::Medium);
    const QFontMetricsF fm(nameFont);
    p.setFont(nameFont);
    p.setPen(Qt::white);
    // Names wider than the content are cut with an ellipsis, which covers cards that fitSceneCards
    // could not widen enough.
    p.drawText(QRectF(content.left(), content.top() + 16 + 4, content.width(), fm.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fm.elidedText(qs(card_.name), Qt::ElideRight, content.width()));
}

// ---- the workspace ---------------------------------------------------------

EasyFocusStudioView::EasyFocusStudioView(StudioViewModel& viewModel, QWidget* parent, QColor accent, QColor coral)
    : QWidget(parent), vm_(viewModel), accent_(accent.isValid() ? accent : StudioShellText::accent()),
      coral_(coral.isValid() ? coral : StudioShellText::coral()) {
    // An invalid accent or coral falls back to the StudioShellText colour in the initialiser list
    // above.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    // The stage is made with the controller alone: its own default colours.
    StudioShellSlots::StageOptions stageOptions;
    stageOptions.accent = StudioShellText::accent();
    stageOptions.coral = StudioShellText::coral();
    stage_ = StudioShellSlots::makeCanvasStage(vm_, stageOptions, this);
    // A stretch of 1 gives the stage all spare height; the pill row and the bottom row keep their
    // fixed heights.
    column->addWidget(stage_, 1);
    column->addWidget(buildPillRow());
    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(12);
    bottom->addWidget(buildSceneStrip(), 1);
    bottom->addWidget(buildActionDeck());
    column->addLayout(bottom);

    // Each refresh is bound to the values it reads, so a change only redraws the parts that depend
    // on it. The language feeds several of them.
    studioObserve(this, [this] { refreshPills(); }, vm_.veskCamAdjustments, vm_.scenes, vm_.activeSceneID,
                  vm_.previewSceneID, vm_.studioModeEnabled, vm_.isCursorZoomEnabled, vm_.isFullScreenDrawVisible,
                  vm_.isScreenCaptureActive, vm_.isVeskCamLive, vm_.isMicrophoneActive, vm_.language);
    studioObserve(this, [this] { refreshPersonaPills(); }, vm_.personaMode, vm_.soundPads, vm_.isNotchPrompterVisible,
                  vm_.keystrokeHUDEnabled, vm_.language);
    studioObserve(this, [this] { refreshScenes(); }, vm_.scenes, vm_.activeSceneID);
    studioObserve(this, [this] { refreshDeck(); }, vm_.audio, vm_.isRecording, vm_.isRecordingPaused,
                  vm_.isFinalizingRecording, vm_.recordingCountdownRemaining, vm_.recordingElapsedSeconds, vm_.output,
                  vm_.healthMetrics, vm_.streamSnapshot, vm_.language);
    studioObserve(this, [this] { refreshMeters(); }, vm_.audioMeters, vm_.audio);
    studioObserve(this, [this] { retitle(); }, vm_.language);
    // Each part is filled once from current values. retitle comes first so the menus and titles
    // exist before the pills are measured.
    retitle();
    refreshPills();
    refreshPersonaPills();
    refreshScenes();
    refreshDeck();
    refreshMeters();
}

QWidget* EasyFocusStudioView::buildPillRow() {
    auto* card = new VeskGlassCard(9, 12, this);
    pillCard_ = card;
    auto* content = new QWidget();
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    oneClick_ = new VeskPrimaryButtonStyle(QString(), content);
    connect(oneClick_, &QAbstractButton::clicked, this, [this] { vm_.quickStartAllCaptureSources(); });
    row->addWidget(oneClick_);
    row->addWidget(new StudioDivider(Qt::Vertical, 20, content));
    // refreshPills indexes these chips by the position of each entry effectPills returns, so that
    // list must never hold more than these six.
    const PillKind kinds[] = {PillKind::centerStage, PillKind::aiBlur, PillKind::camShape,
                              PillKind::greenScreen, PillKind::cursorZoom, PillKind::screenDraw};
    for (const PillKind kind : kinds) {
        auto* pill = new StudioChip(content);
        connect(pill, &QAbstractButton::clicked, this, [this, kind] { pillClicked(kind, {}); });
        effectPills_.push_back(pill);
        row->addWidget(pill);
    }
    row->addWidget(new StudioDivider(Qt::Vertical, 20, content));
    // Persona pills get a nested layout of their own so refreshPersonaPills can replace them
    // without disturbing the rest of the row.
    personaRow_ = new QHBoxLayout();
    personaRow_->setSpacing(8);
    row->addLayout(personaRow_);
    row->addWidget(new StudioDivider(Qt::Vertical, 20, content));
    audioPreset_ = new StudioChip(content);
    StudioChipLook look;
    look.font = VeskFonts::interface(11.5, QFont::DemiBold);
    look.symbolPoints = 11.5;
    look.paddingH = 10;
    look.paddingV = 6;
    look.fill = VeskGlassTokens::surface2();
    audioPreset_->setLook(look);
    audioMenu_ = StudioShellStyle::makeMenu(this);
    audioPreset_->setMenu(audioMenu_);
    row->addWidget(audioPreset_);
    // The trailing stretch keeps the pills packed at the left when the row is wider than they
    // need.
    row->addStretch(1);
    auto* scroll = makeHorizontalScroll(content, card);
    pillScroll_ = scroll;
    // The viewport gets its width only once the layout has run (after this view's
    // own resize when it is first shown): the labels are decided again then.
    scroll->viewport()->installEventFilter(this);
    // With both bars off, the scroll takes exactly the content's height, so it neither grows nor
    // clips.
    scroll->setFixedHeight(content->sizeHint().height());
    card->contentLayout()->addWidget(scroll);
    return card;
}

QWidget* EasyFocusStudioView::buildSceneStrip() {
    auto* card = new VeskGlassCard(10, 14, this);
    stripCard_ = card;
    card->setFixedHeight(bottomRowHeight);
    card->contentLayout()->setSpacing(7);
    auto* header = new QHBoxLayout();
    stripTitle_ = new StudioSymbolLabel(card);
    stripTitle_->setStyle(VeskFonts::interface(11.5, QFont::Bold), 11.5, VeskGlassTokens::textSecondary(), 5);
    header->addWidget(stripTitle_, 1);
    templates_ = new StudioChip(card);
    StudioChipLook look;
    look.font = VeskFonts::interface(10.5, QFont::DemiBold);
    look.symbolPoints = 10.5;
    look.textColor = accent_;
    look.symbolColor = accent_;
    look.paddingH = 2;
    look.paddingV = 1;
    templates_->setLook(look);
    templatesMenu_ = StudioShellStyle::makeMenu(this);
    templates_->setMenu(templatesMenu_);
    header->addWidget(templates_);
    card->contentLayout()->addLayout(header);

    // Scene cards go in at index sceneCards_.size(), in front of the New Scene tile, so the tile
    // always stays last, followed by the stretch.
    auto* content = new QWidget();
    sceneRow_ = new QHBoxLayout(content);
    sceneRow_->setContentsMargins(0, 0, 0, 0);
    sceneRow_->setSpacing(8);
    newScene_ = new StudioChip(content);
    StudioChipLook tile;
    tile.font = VeskFonts::interface(10.5, QFont::Medium);
    tile.symbolPoints = 16;
    tile.textColor = VeskGlassTokens::textSecondary();
    tile.symbolColor = VeskGlassTokens::textSecondary();
    tile.vertical = true;
    tile.spacing = 4;
    // At 64 px tall the tile matches the scene cards, and the strip's fixed height depends on
    // that.
    tile.fixedSize = QSize(84, 64);
    tile.radius = 10;
    tile.border = VeskGlassTokens::borderSubtle();
    tile.dashedBorder = true;
    newScene_->setLook(tile);
    connect(newScene_, &QAbstractButton::clicked, this, [this] { vm_.createNewScene(); });
    sceneRow_->addWidget(newScene_);
    sceneRow_->addStretch(1);
    auto* scroll = makeHorizontalScroll(content, card);
    sceneScroll_ = scroll;
    // Cards widen into spare room once the strip knows its width.
    scroll->viewport()->installEventFilter(this);
    // A thin bar under the cards shows that more scenes lie beyond the edge.
    card->contentLayout()->setSpacing(4);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(
        "QScrollArea { background: transparent; }"
        "QScrollBar:horizontal { background: transparent; height: 6px; margin: 0; }"
        "QScrollBar::handle:horizontal { background: rgba(255,255,255,0.26); border-radius: 2px; min-width: 24px;"
        " margin-top: 2px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }");
    // The 64 px cards plus the 6 px horizontal bar set in the style sheet above.
    scroll->setFixedHeight(64 + 6);
    card->contentLayout()->addWidget(scroll);
    return card;
}

QWidget* EasyFocusStudioView::buildActionDeck() {
    auto* card = new VeskGlassCard(10, 14, this);
    deckCard_ = card;
    // The stretches above and below the two rows centre them vertically in the fixed-height card.
    card->setFixedSize(actionDeckWidth, bottomRowHeight);
    card->contentLayout()->setSpacing(8);
    card->contentLayout()->addStretch(1);

    auto* audio = new QHBoxLayout();
    audio->setSpacing(10);
    mic_ = new StudioChip(card);
    system_ = new StudioChip(card);
    micMeter_ = new StudioLevelMeter(6, StudioLevelMeter::Shape::capsule, true, card);
    systemMeter_ = new StudioLevelMeter(6, StudioLevelMeter::Shape::capsule, true, card);
    duck_ = new StudioChip(card);
    StudioChipLook duck;
    duck.font = VeskFonts::monospace(8.5, QFont::Bold);
    duck.textColor = Qt::black;
    duck.paddingH = 5;
    duck.paddingV = 2;
    duck.fill = VeskGlassTokens::warning();
    duck_->setLook(duck);
    duck_->setContent({}, QStringLiteral("DUCK"));
    duck_->makeStatusTag();
    // The tag stays hidden until refreshMeters sees auto-ducking active.
    duck_->hide();
    audio->addWidget(mic_);
    // Both meters take stretch 1, so they split the width the chips leave over.
    audio->addWidget(micMeter_, 1);
    audio->addWidget(system_);
    audio->addWidget(systemMeter_, 1);
    audio->addWidget(duck_);
    card->contentLayout()->addLayout(audio);
    connect(mic_, &QAbstractButton::clicked, this, [this] { toggleMute(true); });
    connect(system_, &QAbstractButton::clicked, this, [this] { toggleMute(false); });

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    record_ = new StudioChip(card);
    actions->addWidget(record_, 1);
    pause_ = new VeskGlassButtonStyle(QString(), false, card);
    // Only the pause button has a fixed size; refreshDeck hides it unless a recording is running.
    pause_->setFixedSize(34, 34);
    replay_ = new VeskGlassButtonStyle(QString(), false, card);
    chapter_ = new VeskGlassButtonStyle(QString(), false, card);
    live_ = new VeskGlassButtonStyle(QString(), false, card);
    for (auto* b : {pause_, replay_, chapter_, live_}) actions->addWidget(b);
    // Paused and live are states: their lit look is their checked state.
    pause_->setTogglesActive(true);
    live_->setTogglesActive(true);
    card->contentLayout()->addLayout(actions);
    card->contentLayout()->addStretch(1);

    connect(record_, &QAbstractButton::clicked, this, [this] { vm_.toggleRecordingWithCountdown(); });
    connect(pause_, &QAbstractButton::clicked, this, [this] { vm_.togglePauseRecording(); });
    connect(replay_, &QAbstractButton::clicked, this, [this] { vm_.saveInstantReplayClip(); });
    connect(chapter_, &QAbstractButton::clicked, this, [this] { vm_.addChapterMarker(std::nullopt, false); });
    connect(live_, &QAbstractButton::clicked, this, [this] { vm_.toggleLiveStreaming(); });
    return card;
}

void EasyFocusStudioView::retitle() {
    const VeskLanguage language = vm_.language();
    showAudioPreset();
    // Clearing removes the actions the menu created, along with their connections, so rebuilding
    // on every language change does not pile up duplicate handlers.
    audioMenu_->clear();
    for (const auto preset : {AudioProfilePreset::educatorVoice, AudioProfilePreset::gamerBalanced,
                              AudioProfilePreset::podcastClean})
        connect(audioMenu_->addAction(StudioShellStyle::menuText(text(language, labelEN(preset), labelTR(preset)))),
                &QAction::triggered, this, [this, preset] { vm_.applyAudioProfilePreset(preset); });

    stripTitle_->setContent(QStringLiteral("rectangle.stack.fill"), qs(StudioEasyFocusPresenter::stripTitle(language)));
    templates_->setContent(QStringLiteral("wand.and.stars"), qs(text(language, "Templates", "Şablonlar")));
    templatesMenu_->clear();
    for (const auto& item : StudioEasyFocusPresenter::templateItems(language))
        connect(templatesMenu_->addAction(StudioShellStyle::menuText(item.title)), &QAction::triggered, this,
                [this, persona = item.persona] { vm_.switchPersonaMode(persona, true); });
    newScene_->setContent(QStringLiteral("plus.circle"), qs(text(language, "New Scene", "Yeni Sahne")));
}

void EasyFocusStudioView::refreshPills() {
    const VeskLanguage language = vm_.language();
    const auto oneClick = StudioEasyFocusPresenter::oneClickButton(vm_.allCoreSourcesReady(), language);
    // The text and geometry are reset only when the label changes; an update with the same label
    // never forces a relayout.
    if (oneClick_->text() != qs(oneClick.label)) {
        oneClick_->setText(qs(oneClick.label));
        oneClick_->setAccessibleName(qs(oneClick.label));
        oneClick_->updateGeometry();
    }
    oneClick_->setSymbol(qs(oneClick.symbol));

    StudioEasyFocusPresenter::PillInputs in;
    in.autoFaceFraming = vm_.veskCamAdjustments->autoFaceFraming;
    in.portraitMode = vm_.veskCamAdjustments->portraitBackgroundMode;
    in.chromaKeyEnabled = vm_.isActiveSceneChromaKeyEnabled();
    in.cursorZoomEnabled = vm_.isCursorZoomEnabled();
    in.screenDrawVisible = vm_.isFullScreenDrawVisible();
    effectShown_ = StudioEasyFocusPresenter::effectPills(in, language);
    // Effect pills drop their labels only at level 2. Persona pills and the audio preset already
    // drop theirs at level 1. A dropped label becomes the tooltip.
    const bool iconOnly = pillCompact_ >= 2;
    for (std::size_t i = 0; i < effectShown_.size(); ++i) {
        const auto& pill = effectShown_[i];
        effectPills_[i]->setLook(pillLook(pill.isOn, pill.tint));
        effectPills_[i]->setContent(qs(pill.symbol), iconOnly ? QString() : qs(pill.label));
        effectPills_[i]->setToolTipText(iconOnly ? qs(pill.label) : QString());
        effectPills_[i]->setSpokenName(qs(pill.spokenName));
        effectPills_[i]->setSpokenDescription(qs(pill.spokenDescription));
        // The shape pill picks among shapes; the others switch an effect on and off.
        if (pill.kind != PillKind::camShape) effectPills_[i]->setCheckedState(pill.isOn);
    }
    // This may change the level and call refreshPills again. The second pass measures the same
    // widths and so returns without recursing further.
    applyPillCompactLevel();
}

void EasyFocusStudioView::refreshPersonaPills() {
    const auto pills = StudioEasyFocusPresenter::personaPills(vm_.personaMode(), vm_.isNotchPrompterVisible(),
                                                              vm_.keystrokeHUDEnabled(), vm_.soundPads(), vm_.language());
    // Pills count as the same only when kind and pad ID match at every position. In that case the
    // existing chips are updated in place and keep focus and hover.
    const bool sameKinds = pills.size() == personaShown_.size() &&
                           std::equal(pills.begin(), pills.end(), personaShown_.begin(), [](const auto& a, const auto& b) {
                               return a.kind == b.kind && a.padID == b.padID;
                           });
    std::vector<StudioChip*> old;
    std::ptrdiff_t focusedAt = -1;
    if (!sameKinds) {
        ++personaRebuilds_;
        // Focus on a pill goes to the one that takes its place.
        const auto focused = std::find_if(personaPills_.begin(), personaPills_.end(),
                                          [](const StudioChip* pill) { return pill->hasFocus(); });
        // This records the position of the focused chip, or -1 when none of the old chips has
        // focus.
        focusedAt = focused == personaPills_.end() ? -1 : focused - personaPills_.begin();
        old = std::exchange(personaPills_, {});
        for (const auto& p : pills) {
            auto* pill = new StudioChip(personaRow_->parentWidget());
            connect(pill, &QAbstractButton::clicked, this, [this, kind = p.kind, pad = p.padID] { pillClicked(kind, pad); });
            personaRow_->addWidget(pill);
            personaPills_.push_back(pill);
        }
    }
    personaShown_ = pills;
    const bool iconOnly = pillCompact_ >= 1;
    for (std::size_t i = 0; i < pills.size(); ++i) {
        personaPills_[i]->setLook(pillLook(pills[i].isOn, pills[i].tint));
        personaPills_[i]->setContent(qs(pills[i].symbol), iconOnly ? QString() : qs(pills[i].label));
        personaPills_[i]->setToolTipText(iconOnly ? qs(pills[i].label) : QString());
        // A sound pad plays; the educator's pills switch a window on and off.
        if (pills[i].padID.empty()) personaPills_[i]->setCheckedState(pills[i].isOn);
    }
    // The new pill, named, takes the focus before the old ones go, so it passes
    // through no other control on the way.
    if (focusedAt >= 0 && !personaPills_.empty()) {
        // The heir is the chip at the same position, clamped to the last one. For example, focus
        // on the fourth of four pills, with two pills left, goes to the second.
        StudioChip* heir = personaPills_[std::min<std::size_t>(static_cast<std::size_t>(focusedAt), personaPills_.size() - 1)];
        // The new chip is shown first so it is visible when it takes the focus straight away.
        heir->show();
        heir->setFocus(Qt::OtherFocusReason);
    }
    for (StudioChip* pill : old) studioDiscard(pill);
    applyPillCompactLevel();
}

// The audio preset drops its label from level 1, like the persona pills, and keeps it as the
// tooltip.
void EasyFocusStudioView::showAudioPreset() {
    const QString label = qs(StudioEasyFocusPresenter::audioPresetMenuTitle(vm_.language()));
    const bool iconOnly = pillCompact_ >= 1;
    audioPreset_->setContent(QStringLiteral("waveform.badge.magnifyingglass"), iconOnly ? QString() : label);
    audioPreset_->setToolTipText(iconOnly ? label : QString());
}

// The row is measured as it would look at the given level rather than as it looks now. Dividers
// and the one-click button count at their size hints. The pills count through
// StudioChip::widthFor, with or without labels. The result is the sum plus one spacing per counted
// item. The persona layout item and the stretch have no widget and are skipped in the first loop.
int EasyFocusStudioView::pillRowWidth(int level) const {
    const auto* row = static_cast<QHBoxLayout*>(pillScroll_->widget()->layout());
    int width = 0, items = 0;
    for (int i = 0; i < row->count(); ++i) {
        QWidget* w = row->itemAt(i)->widget();
        if (!w || w->isHidden()) continue;
        if (w == audioPreset_) continue;
        if (std::find(effectPills_.begin(), effectPills_.end(), w) != effectPills_.end()) continue;
        width += w->sizeHint().width();
        ++items;
    }
    for (std::size_t i = 0; i < effectShown_.size() && i < effectPills_.size(); ++i, ++items)
        width += StudioChip::widthFor(effectPills_[i]->look(), qs(effectShown_[i].symbol),
                                      level >= 2 ? QString() : qs(effectShown_[i].label));
    for (std::size_t i = 0; i < personaShown_.size() && i < personaPills_.size(); ++i, ++items)
        width += StudioChip::widthFor(personaPills_[i]->look(), qs(personaShown_[i].symbol),
                                      level >= 1 ? QString() : qs(personaShown_[i].label));
    width += StudioChip::widthFor(audioPreset_->look(), audioPreset_->symbol(),
                                  level >= 1 ? QString() : qs(StudioEasyFocusPresenter::audioPresetMenuTitle(vm_.language())));
    ++items;
    return width + row->spacing() * items;
}

// The level is the lowest that fits the viewport, falling back to 2. For example, with room 900,
// level 0 measuring 950 and level 1 measuring 820, the level is 1. Nothing is reapplied unless the
// level changes.
void EasyFocusStudioView::applyPillCompactLevel() {
    // This guard covers calls that arrive before buildPillRow has set these members.
    if (!pillScroll_ || !audioPreset_) return;
    const int room = pillScroll_->viewport()->width();
    int level = 2;
    for (int l = 0; l < 2; ++l)
        if (pillRowWidth(l) <= room) {
            level = l;
            break;
        }
    if (level == pillCompact_) return;
    pillCompact_ = level;
    refreshPills();
    refreshPersonaPills();
    showAudioPreset();
}

void EasyFocusStudioView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyPillCompactLevel();
}

// Only resizes of the two viewports matter here. The event is still passed on, so the filter
// blocks nothing.
bool EasyFocusStudioView::eventFilter(QObject* watched, QEvent* event) {
    if (pillScroll_ && watched == pillScroll_->viewport() && event->type() == QEvent::Resize) applyPillCompactLevel();
    if (sceneScroll_ && watched == sceneScroll_->viewport() && event->type() == QEvent::Resize) fitSceneCards();
    return QWidget::eventFilter(watched, event);
}

void EasyFocusStudioView::refreshScenes() {
    const auto cards = StudioEasyFocusPresenter::sceneCards(vm_.scenes(), vm_.activeSceneID());
    // Cards are reused by position. Only a change in count adds or removes cards, at the end, and
    // only that counts as a rebuild.
    if (cards.size() != sceneCards_.size()) {
        ++sceneRebuilds_;
        while (sceneCards_.size() > cards.size()) {
            studioDiscard(sceneCards_.back());
            sceneCards_.pop_back();
        }
        while (sceneCards_.size() < cards.size()) {
            auto* card = new StudioSceneCard(accent_, sceneRow_->parentWidget());
            sceneRow_->insertWidget(static_cast<int>(sceneCards_.size()), card);
            // The ID is read from the card at click time, so a reused card always selects the
            // scene it shows now.
            connect(card, &QAbstractButton::clicked, this, [this, card] { vm_.transitionProgramToScene(card->card().id); });
            sceneCards_.push_back(card);
        }
    }
    for (std::size_t i = 0; i < cards.size(); ++i) sceneCards_[i]->setCard(cards[i]);
    fitSceneCards();
    // The active scene is kept in view when it or the number of scenes changes.
    const std::pair<std::string, std::size_t> shown{vm_.activeSceneID(), cards.size()};
    // Scrolling happens only when the active ID or the count differs from the last time it
    // scrolled, so other refreshes leave the user's scroll position alone.
    if (shown == scrolledFor_) return;
    scrolledFor_ = shown;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (!cards[i].isActive) continue;
        studioScrollIntoView(sceneScroll_, sceneCards_[i]);
        // The last one brings the New Scene tile beside it along.
        if (i + 1 == cards.size()) studioScrollIntoView(sceneScroll_, newScene_);
    }
}

// The spare room is the viewport minus the tile, one gap per card and the base width of each card.
// With no spare room, every card stays at baseWidth.
void EasyFocusStudioView::fitSceneCards() {
    if (!sceneScroll_ || sceneCards_.empty()) return;
    const int count = static_cast<int>(sceneCards_.size());
    int room = sceneScroll_->viewport()->width() - newScene_->sizeHint().width() - sceneRow_->spacing() * count -
               StudioSceneCard::baseWidth * count;
    std::vector<int> widths(sceneCards_.size(), StudioSceneCard::baseWidth);
    std::vector<std::size_t> cut;
    for (std::size_t i = 0; i < sceneCards_.size(); ++i)
        if (sceneCards_[i]->neededWidth() > StudioSceneCard::baseWidth) cut.push_back(i);
    // Cards needing the least go first, and a stable sort keeps strip order among ties. Small
    // needs are met in full before the even share is worked out for the larger ones.
    std::stable_sort(cut.begin(), cut.end(), [this](std::size_t a, std::size_t b) {
        return sceneCards_[a]->neededWidth() < sceneCards_[b]->neededWidth();
    });
    // Each cut card takes what it needs, at most an even share of what is left.
    for (std::size_t k = 0; k < cut.size() && room > 0; ++k) {
        // For example, with room 90 and needs of 20, 60 and 100 over base: the shares are 30, then
        // 35, then 35. The cards grow by 20, 35 and 35, and no room is left.
        const int share = room / static_cast<int>(cut.size() - k);
        const int grow = std::min(sceneCards_[cut[k]]->neededWidth() - StudioSceneCard::baseWidth, share);
        widths[cut[k]] += grow;
        room -= grow;
    }
    for (std::size_t i = 0; i < sceneCards_.size(); ++i)
        if (sceneCards_[i]->width() != widths[i]) sceneCards_[i]->setFixedWidth(widths[i]);
}

void EasyFocusStudioView::refreshDeck() {
    const VeskLanguage language = vm_.language();
    const auto micLook = StudioEasyFocusPresenter::micButton(vm_.audio->micMuted);
    const auto sysLook = StudioEasyFocusPresenter::systemButton(vm_.audio->systemAudioMuted, language);
    StudioChipLook mic = plainLook(12);
    mic.symbolColor = micLook.color;
    mic_->setLook(mic);
    mic_->setContent(qs(micLook.symbol), qs(micLook.label));
    // Switches named like the mixer's, apart from the toolbar's capture chip.
    mic_->setSpokenName(qs(text(language, "Microphone on", "Mikrofon açık")));
    // Checked means not muted, so the switch reads as on while sound passes.
    mic_->setCheckedState(!vm_.audio->micMuted);
    micMeter_->setAccessibleName(qs(text(language, "Microphone level", "Mikrofon seviyesi")));
    StudioChipLook sys = plainLook(12);
    sys.symbolColor = sysLook.color;
    system_->setLook(sys);
    system_->setContent(qs(sysLook.symbol), qs(sysLook.label));
    system_->setSpokenName(qs(text(language, "System audio on", "Sistem sesi açık")));
    system_->setCheckedState(!vm_.audio->systemAudioMuted);
    systemMeter_->setAccessibleName(qs(text(language, "System audio level", "Sistem sesi seviyesi")));

    const bool recording = vm_.isRecording();
    const auto look = StudioEasyFocusPresenter::deckRecordButton(vm_.recordingCountdownRemaining(), recording,
                                                                 vm_.recordingElapsedSeconds(), language);
    record_->setLook(StudioShellStyle::recordButtonLook(look.symbolColor, look.textColor, look.fill, 10, 9));
    record_->setContent(qs(look.symbol), qs(look.label));
    record_->setSpokenName(qs(look.spokenName));
    record_->setSpokenDescription(qs(look.spokenDescription));
    // While the recording is saved the button waits rather than being disabled: a
    // disabled control would lose the keyboard focus, which must stay on it.
    record_->setWaiting(vm_.isFinalizingRecording());

    // Pause is shown only while recording; its symbol switches to play while paused.
    pause_->setVisible(recording);
    setGlass(pause_, vm_.isRecordingPaused() ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"), {},
             qs(text(language, "Pause / Resume Recording", "Kaydı Duraklat / Devam Et")), vm_.isRecordingPaused());
    setGlass(replay_, QStringLiteral("bolt.circle.fill"),
             qs(StudioEasyFocusPresenter::replayLabel(vm_.healthMetrics->replayBufferedSeconds())),
             qs(text(language, "Save Instant Replay Clip (⌥⌘R)", "Anlık Klip Kaydet (⌥⌘R)")),
             vm_.output->replayBufferEnabled);
    setGlass(chapter_, QStringLiteral("bookmark.fill"), {},
             qs(text(language, "Mark YouTube Chapter (⌥⌘B)", "YouTube Bölüm Damgası (⌥⌘B)")), false);
    setGlass(live_, QStringLiteral("antenna.radiowaves.left.and.right"), {},
             qs(text(language, "Go Live (RTMP)", "Canlı Yayın (RTMP)")), vm_.streamSnapshot->isLive);
}

void EasyFocusStudioView::refreshMeters() {
    const AudioMeterSnapshot& meters = vm_.audioMeters();
    // The muted flag goes to shownLevel with the measured level, so a muted channel's meter can
    // differ from the raw reading.
    micMeter_->setFraction(StudioEasyFocusPresenter::shownLevel(vm_.audio->micMuted, meters.micLevel()));
    systemMeter_->setFraction(StudioEasyFocusPresenter::shownLevel(vm_.audio->systemAudioMuted, meters.systemLevel()));
    duck_->setVisible(meters.isAutoDuckingActive());
}

void EasyFocusStudioView::toggleMute(bool microphone) {
    if (microphone) vm_.toggleMicrophoneMute();
    else vm_.toggleSystemAudioMute();
}

void EasyFocusStudioView::toggleFaceFraming() {
    // One write of the look, then the camera chain: source, render state, the
    // companion store while auto sync is on, the project. No undo step, no toast.
    vm_.updateVeskCamAdjustments([](CameraAdjustments& a) { a.autoFaceFraming = !a.autoFaceFraming; });
}

void EasyFocusStudioView::pillClicked(PillKind kind, const std::string& padID) {
    switch (kind) {
    case PillKind::centerStage: toggleFaceFraming(); break;
    case PillKind::aiBlur: vm_.cycleVeskCamPortraitBlur(); break;
    case PillKind::camShape: vm_.cycleActiveVeskCamShape(); break;
    case PillKind::greenScreen: vm_.toggleActiveSceneChromaKey(); break;
    case PillKind::cursorZoom: vm_.toggleLiveCursorZoom(); break;
    case PillKind::screenDraw: vm_.toggleFullScreenDrawOverlay(); break;
    // The teleprompter pill shows or hides the prompter depending on whether it is visible right
    // now.
    case PillKind::teleprompter:
        if (vm_.isNotchPrompterVisible()) vm_.hideNotchPrompterOverlay();
        else vm_.showNotchPrompterOverlay();
        break;
    case PillKind::keyHUD: vm_.toggleKeystrokeHUD(); break;
    case PillKind::soundPad:
        // Every pad whose ID matches is played. A pad that no longer exists matches nothing, and
        // the click does nothing.
        for (const auto& pad : vm_.soundPads())
            if (pad.id() == padID) vm_.audioMixer().playSoundPad(pad);
        break;
    }
}
