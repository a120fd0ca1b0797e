/*
 * Builds the scenes-and-sources column from three glass cards: scene rows in a capped scroll list,
 * the editable scene's layers with a selection toolbar, and a transition style picker with a
 * duration slider. The row contents are computed by StudioDocksPresenter and pushed into reusable
 * row widgets through setRow, which ignores unchanged data. Row widgets are created or discarded
 * only when the number of rows changes. Four observers drive refreshScenes, refreshSources,
 * refreshTransition and retitle from the view model. Every click, key, menu choice and slider edit
 * goes back to the view model, and the rows change only when those refreshes run.
 */
#include "ScenesAndSourcesDockView.h"

#include "StudioObserve.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "VeskAccessibility.h"
#include "StudioViewModel.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassCard.h"
#include "VeskGlassTokens.h"
#include "VeskSymbols.h"
#include "VeskOutsideText.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

using StudioShellStyle::qs;
using StudioShellText::text;

namespace {

// The upper bound for the scene list's fixed height. refreshScenes sizes the list to fit its rows
// up to this value and lets it scroll beyond.
constexpr int kSceneListMaxHeight = 220;

// Because widgetResizable is set, the content follows the viewport width, so with horizontal
// scrolling off, rows are never wider than the card. The stylesheet gives a transparent track with
// a thin translucent 6 px handle and no arrow buttons.
QScrollArea* makeVerticalScroll(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setStyleSheet(
        "QScrollArea { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.22); border-radius: 3px; min-height: 20px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }");
    return scroll;
}

// One heading style for every card: points sets both the bold font size and the symbol size.
StudioSymbolLabel* cardTitle(QWidget* parent, double points) {
    auto* title = new StudioSymbolLabel(parent);
    title->setStyle(VeskFonts::interface(points, QFont::Bold), points, VeskGlassTokens::textPrimary(), 6);
    return title;
}

VeskGlassButtonStyle* iconButton(const QString& symbol, QWidget* parent) {
    auto* button = new VeskGlassButtonStyle(QString(), false, parent);
    button->setSymbol(symbol);
    return button;
}

// Sets the tooltip and accessible name together, so symbol-only buttons are announced by their
// tip.
void setTip(QWidget* w, const std::string& tip) {
    w->setToolTip(qs(tip));
    w->setAccessibleName(qs(tip));
}

} // namespace

// ---- StudioSceneRow --------------------------------------------------------

StudioSceneRow::StudioSceneRow(QWidget* parent) : QAbstractButton(parent) {
    // Scene rows stretch across the list's width but keep the fixed height from sizeHint.
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// An equal row returns early, so a refresh that changes nothing repaints nothing. The button's
// checked state mirrors whether this scene is on program.
void StudioSceneRow::setRow(const StudioDocksPresenter::SceneRow& row) {
    if (row == row_) return;
    row_ = row;
    veskSetOutsideButtonText(this, qs(row.name));
    setAccessibleName(qs(row.name));
    studioHoldCheckedState(this, row.isProgram, true);
    update();
}

// The height is 7 px of top padding, the name line, a 1 px gap, the badge line and 7 px of bottom
// padding, matching the insets and badge offset used in paintEvent. For example, a 16 px name line
// and a 12 px badge line give ceil(7+16+1+12+7) = 43 px. The width of 200 is only a preference,
// since the horizontal policy is Expanding.
QSize StudioSceneRow::sizeHint() const {
    const QFontMetricsF name(VeskFonts::interface(12, QFont::DemiBold));
    const QFontMetricsF badge(VeskFonts::monospace(9));
    return QSize(200, static_cast<int>(std::ceil(7 + name.height() + 1 + badge.height() + 7)));
}

// The row may narrow to 80 px but never gets shorter than its full height.
QSize StudioSceneRow::minimumSizeHint() const { return QSize(80, sizeHint().height()); }

void StudioSceneRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Dims the whole row while it is pressed, as press feedback.
    if (isDown()) p.setOpacity(0.78);
    const QRectF r(rect());
    VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(r, 9), row_.fill);
    VeskContinuousShape::strokeInside(p, r, 9, row_.border);
    const QRectF content = r.adjusted(9, 7, -9, -7);
    // The symbol sits in a 16×16 box centred vertically on the content. The name starts 8 px to
    // its right.
    VeskSymbols::draw(p, qs(row_.symbol), QRectF(content.left(), content.center().y() - 8, 16, 16), 12, row_.symbolColor);
    const double x = content.left() + 16 + 8;
    const double room = content.right() - x;
    // The name is heavier for a scene on program or preview. sizeHint always measures the DemiBold
    // weight, so the height is the same either way.
    const QFont nameFont = VeskFonts::interface(12, row_.isProgram || row_.isPreview ? QFont::DemiBold : QFont::Medium);
    const QFontMetricsF nameMetrics(nameFont);
    p.setFont(nameFont);
    p.setPen(VeskGlassTokens::textPrimary());
    // The name is elided to the room right of the symbol, so a long name ends in an ellipsis
    // instead of running past the rounded edge.
    p.drawText(QRectF(x, content.top(), room, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               nameMetrics.elidedText(qs(row_.name), Qt::ElideRight, room));
    // Badge line: shortcut, PGM, PRV.
    double bx = x;
    // The badge line starts 1 px below the name line, the same gap that sizeHint reserves.
    const double by = content.top() + nameMetrics.height() + 1;
    // Each badge draws at bx and then moves bx right by its width plus 4 px. So the shortcut, PGM
    // and PRV run left to right in that order, and an absent badge leaves no gap. The box height
    // is always the 9-point monospace line height, even for the 8.5-point tags.
    const auto badge = [&](const QString& t, const QFont& f, const QColor& c) {
        const QFontMetricsF fm(f);
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRectF(bx, by, fm.horizontalAdvance(t) + 1, QFontMetricsF(VeskFonts::monospace(9)).height()),
                   Qt::AlignLeft | Qt::AlignVCenter, t);
        bx += fm.horizontalAdvance(t) + 4;
    };
    if (row_.shortcut) badge(qs(*row_.shortcut), VeskFonts::monospace(9), VeskGlassTokens::textMuted());
    if (row_.isProgram) badge(QStringLiteral("PGM"), VeskFonts::monospace(8.5, QFont::Bold), VeskGlassTokens::success());
    if (row_.isPreview) badge(QStringLiteral("PRV"), VeskFonts::monospace(8.5, QFont::Bold), StudioShellText::cobalt());
}

// The row does not build a menu itself. It emits its scene id and the global position, so the dock
// can build the menu and pop it there.
void StudioSceneRow::contextMenuEvent(QContextMenuEvent* event) {
    emit contextMenuAsked(qs(row_.id), event->globalPos());
}

// ---- StudioSourceRow -------------------------------------------------------

StudioSourceRow::StudioSourceRow(QWidget* parent)
    : QWidget(parent), kind_(new StudioSymbolLabel(this)), name_(new StudioSymbolLabel(this)), eye_(new StudioChip(this)),
      lock_(new StudioChip(this)) {
    // Before anything makes its accessible interface: a selectable list item.
    VeskAccessibility::setSelectable(this, false);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab: Space or Enter selects, the menu key opens the layer's menu.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(7);
    // The kind symbol gets a fixed 15 px column. With the Ignored horizontal policy, the name can
    // shrink below its text width instead of forcing the row wider than the list.
    kind_->setFixedWidth(15);
    row->addWidget(kind_);
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(name_, 1);
    // The eye and lock chips share tight padding; the eye symbol is half a point larger.
    for (StudioChip* b : {eye_, lock_}) {
        StudioChipLook look;
        look.paddingH = 2;
        look.paddingV = 1;
        look.symbolPoints = b == eye_ ? 10.5 : 10;
        b->setLook(look);
        row->addWidget(b);
    }
    // Both toggles emit the id current at click time, so a row widget reused for another layer
    // reports that layer.
    connect(eye_, &QAbstractButton::clicked, this, [this] { emit visibilityToggled(qs(row_.id)); });
    connect(lock_, &QAbstractButton::clicked, this, [this] { emit lockToggled(qs(row_.id)); });
}

// The chip looks are copied from the chips and only their symbol colour is replaced, so the
// padding set in the constructor survives each update. Selection reaches assistive technology
// through setSelectable and shows visually as a DemiBold name.
void StudioSourceRow::setRow(const StudioDocksPresenter::SourceRow& row) {
    if (row == row_) return;
    row_ = row;
    kind_->setStyle(VeskFonts::interface(11.5), 11.5, row.symbolColor, 0);
    kind_->setContent(qs(row.symbol), {});
    name_->setStyle(VeskFonts::interface(11.5, row.isSelected ? QFont::DemiBold : QFont::Normal), 0, row.nameColor, 0);
    name_->setContent({}, qs(row.name));
    setAccessibleName(qs(row.name));
    VeskAccessibility::setSelectable(this, row.isSelected);
    StudioChipLook eye = eye_->look();
    eye.symbolColor = row.eyeColor;
    eye_->setLook(eye);
    eye_->setContent(qs(row.eyeSymbol), {});
    StudioChipLook lock = lock_->look();
    lock.symbolColor = row.lockColor;
    lock_->setLook(lock);
    lock_->setContent(qs(row.lockSymbol), {});
    eye_->setToolTipText(qs(row.visibilityName));
    eye_->setCheckedState(row.isVisible);
    lock_->setToolTipText(qs(row.lockName));
    lock_->setCheckedState(row.isLocked);
    update();
}

// The border is stroked only when it is not fully transparent. The focus ring is drawn on top,
// which is why focus in and out both call update.
void StudioSourceRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(r, 8), row_.fill);
    if (row_.border.alpha() > 0) VeskContinuousShape::strokeInside(p, r, 8, row_.border);
    if (hasFocus()) VeskContinuousShape::strokeInside(p, r, 8, VeskGlassTokens::borderStrong());
}

// Space, Return and Enter select the layer and are consumed. Any other key goes to the base
// handler.
void StudioSourceRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit selected(qs(row_.id));
        return;
    }
    QWidget::keyPressEvent(event);
}

void StudioSourceRow::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void StudioSourceRow::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// A left press selects at once, before release, and the press still reaches QWidget afterwards.
void StudioSourceRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit selected(qs(row_.id));
    QWidget::mousePressEvent(event);
}

void StudioSourceRow::contextMenuEvent(QContextMenuEvent* event) {
    emit contextMenuAsked(qs(row_.id), event->globalPos());
}

// ---- the dock --------------------------------------------------------------

ScenesAndSourcesDockView::ScenesAndSourcesDockView(StudioViewModel& viewModel, QColor accent, QWidget* parent)
    : QWidget(parent), vm_(viewModel), accent_(std::move(accent)) {
    // Only the sources card takes the column's spare height (stretch 1); the scenes and transition
    // cards keep their size.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(buildScenesCard());
    column->addWidget(buildSourcesCard(), 1);
    column->addWidget(buildTransitionCard());

    studioObserve(this, [this] { refreshScenes(); }, vm_.scenes, vm_.activeSceneID, vm_.previewSceneID,
                  vm_.studioModeEnabled);
    // Sources are refreshed on the same scene changes as the scene list and also when the selected
    // layer changes, since refreshSources reads both the editable scene and the selection.
    studioObserve(this, [this] { refreshSources(); }, vm_.scenes, vm_.activeSceneID, vm_.previewSceneID,
                  vm_.studioModeEnabled, vm_.selectedLayerID);
    studioObserve(this, [this] { refreshTransition(); }, vm_.transitionStyle, vm_.transitionDurationSeconds);
    studioObserve(this, [this] { retitle(); }, vm_.language);
    // Each part is filled once here; the observers cover later changes.
    retitle();
    refreshScenes();
    refreshSources();
    refreshTransition();
}

QWidget* ScenesAndSourcesDockView::buildScenesCard() {
    auto* card = new VeskGlassCard(12, 14, this);
    card->contentLayout()->setSpacing(10);
    auto* header = new QHBoxLayout();
    scenesTitle_ = cardTitle(card, 13);
    header->addWidget(scenesTitle_, 1);
    packButton_ = new StudioChip(card);
    StudioChipLook look;
    look.symbolPoints = 12;
    look.symbolColor = VeskGlassTokens::textSecondary();
    look.paddingH = 0;
    look.paddingV = 2;
    look.fixedSize = QSize(24, 24);
    packButton_->setLook(look);
    packButton_->setContent(QStringLiteral("wand.and.stars"), {});
    // The pack menu's entries are added in retitle, so they are rebuilt in the current language.
    packMenu_ = StudioShellStyle::makeMenu(this);
    packButton_->setMenu(packMenu_);
    header->addWidget(packButton_);
    newScene_ = iconButton(QStringLiteral("plus"), card);
    newScene_->setFont(VeskFonts::interface(12, QFont::Bold));
    connect(newScene_, &QAbstractButton::clicked, this, [this] { vm_.createNewScene(); });
    header->addWidget(newScene_);
    card->contentLayout()->addLayout(header);

    // The list widget is adopted by the scroll area in makeVerticalScroll. Its trailing stretch
    // keeps the rows packed at the top, and refreshScenes inserts new rows just before that
    // stretch.
    auto* list = new QWidget();
    sceneList_ = new QVBoxLayout(list);
    sceneList_->setContentsMargins(0, 0, 0, 0);
    sceneList_->setSpacing(6);
    sceneList_->addStretch(1);
    sceneScroll_ = makeVerticalScroll(list, card);
    card->contentLayout()->addWidget(sceneScroll_);
    return card;
}

QWidget* ScenesAndSourcesDockView::buildSourcesCard() {
    auto* card = new VeskGlassCard(12, 14, this);
    card->contentLayout()->setSpacing(10);
    auto* header = new QHBoxLayout();
    sourcesTitle_ = cardTitle(card, 13);
    header->addWidget(sourcesTitle_, 1);
    addButton_ = new StudioChip(card);
    StudioChipLook look;
    look.font = VeskFonts::interface(11.5, QFont::DemiBold);
    look.symbolPoints = 11.5;
    look.paddingH = 8;
    look.paddingV = 4;
    look.radius = 7;
    look.fill = VeskGlassTokens::surface2();
    addButton_->setLook(look);
    addMenu_ = StudioShellStyle::makeMenu(this);
    addButton_->setMenu(addMenu_);
    header->addWidget(addButton_);
    card->contentLayout()->addLayout(header);

    auto* list = new QWidget();
    sourceList_ = new QVBoxLayout(list);
    sourceList_->setContentsMargins(0, 0, 0, 0);
    sourceList_->setSpacing(5);
    sourceList_->addStretch(1);
    // Unlike the scene list, which gets a fixed height, the source scroll expands into the card's
    // spare height, with a 40 px floor.
    auto* scroll = makeVerticalScroll(list, card);
    scroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    scroll->setMinimumHeight(40);
    card->contentLayout()->addWidget(scroll, 1);

    // The bar's buttons act on the layer selected when they are clicked, and refreshSources hides
    // the bar when nothing is selected. The optional checks make a click without a selection do
    // nothing.
    selectionBar_ = new QWidget(card);
    auto* bar = new QHBoxLayout(selectionBar_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(6);
    forward_ = iconButton(QStringLiteral("arrow.up"), selectionBar_);
    backward_ = iconButton(QStringLiteral("arrow.down"), selectionBar_);
    trash_ = iconButton(QStringLiteral("trash"), selectionBar_);
    bar->addWidget(forward_);
    bar->addWidget(backward_);
    bar->addStretch(1);
    bar->addWidget(trash_);
    // Forward passes +1 to moveLayer and backward passes -1, the same steps the source context
    // menu uses.
    connect(forward_, &QAbstractButton::clicked, this, [this] {
        if (const auto id = vm_.selectedLayerID()) vm_.moveLayer(*id, 1);
    });
    connect(backward_, &QAbstractButton::clicked, this, [this] {
        if (const auto id = vm_.selectedLayerID()) vm_.moveLayer(*id, -1);
    });
    connect(trash_, &QAbstractButton::clicked, this, [this] {
        if (const auto id = vm_.selectedLayerID()) vm_.deleteLayer(*id);
    });
    card->contentLayout()->addWidget(selectionBar_);
    return card;
}

QWidget* ScenesAndSourcesDockView::buildTransitionCard() {
    auto* card = new VeskGlassCard(12, 14, this);
    card->contentLayout()->setSpacing(8);
    auto* header = new QHBoxLayout();
    transitionTitle_ = cardTitle(card, 12);
    header->addWidget(transitionTitle_, 1);
    duration_ = new QLabel(card);
    duration_->setFont(VeskFonts::monospace(10.5));
    QPalette palette = duration_->palette();
    palette.setColor(QPalette::WindowText, accent_);
    duration_->setPalette(palette);
    header->addWidget(duration_);
    card->contentLayout()->addLayout(header);
    picker_ = new QComboBox(card);
    StudioShellStyle::styleComboBox(picker_);
    // Four blank entries are added here and named in retitle. Entry i stands for the i-th
    // SceneTransitionStyle in VeskEnumNames, and the handlers index that list from 0 to 3.
    for (int i = 0; i < 4; ++i) picker_->addItem(QString());
    // Read with the card's title: a screen reader names a combo box by its entry.
    transitionTitle_->setBuddy(picker_);
    // activated fires only on a user's choice, not on the programmatic setCurrentIndex in
    // refreshTransition, so applying the model's value does not write it back.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        vm_.setTransitionStyle(VeskEnumNames<SceneTransitionStyle>::values[static_cast<std::size_t>(index)].first);
    });
    card->contentLayout()->addWidget(picker_);
    // The duration ranges from 0.1 to 1.0 seconds, and each edit is sent straight to the view
    // model.
    slider_ = new StudioSlider(0.1, 1.0, card);
    connect(slider_, &StudioSlider::edited, this, [this](double seconds) {
        vm_.setTransitionDurationSeconds(seconds);
    });
    card->contentLayout()->addWidget(slider_);
    // Read as the label shows it, in milliseconds.
    slider_->setShownUnits(1000, duration_);
    return card;
}

void ScenesAndSourcesDockView::retitle() {
    const VeskLanguage language = vm_.language();
    scenesTitle_->setContent(QStringLiteral("rectangle.stack.fill"), qs(text(language, "Scenes", "Sahneler")));
    setTip(packButton_, text(language, "Starter Scene Packs", "Hazır Sahne Paketleri"));
    // Both menus are cleared and refilled on every language change, because their item titles are
    // translated.
    packMenu_->clear();
    for (const auto& item : StudioDocksPresenter::packItems(language)) {
        QAction* action = packMenu_->addAction(QIcon(QPixmap::fromImage(VeskSymbols::image(qs(item.symbol), 14, Qt::white, 2))),
                                               StudioShellStyle::menuText(item.title));
        connect(action, &QAction::triggered, this,
                [this, persona = item.persona] { vm_.switchPersonaMode(persona, true); });
    }
    setTip(newScene_, text(language, "New Scene", "Yeni Sahne"));

    sourcesTitle_->setContent(QStringLiteral("square.3.layers.3d"), qs(text(language, "Sources", "Kaynaklar")));
    addButton_->setContent(QStringLiteral("plus"), qs(text(language, "Add", "Ekle")));
    addMenu_->clear();
    for (const auto& item : StudioDocksPresenter::addSourceItems(language)) {
        QAction* action = addMenu_->addAction(QIcon(QPixmap::fromImage(VeskSymbols::image(qs(item.symbol), 14, Qt::white, 2))),
                                              StudioShellStyle::menuText(item.title));
        // The source kind is captured by value, so each action adds the kind it was built for.
        connect(action, &QAction::triggered, this, [this, kind = item.kind] { vm_.addSource(kind); });
    }
    setTip(forward_, text(language, "Bring layer forward", "Katmanı yukarı taşı"));
    setTip(backward_, text(language, "Send layer backward", "Katmanı aşağı taşı"));
    setTip(trash_, text(language, "Delete selected source", "Seçili kaynağı sil"));

    transitionTitle_->setContent(QStringLiteral("sparkles"), qs(text(language, "Scene Transition", "Sahne Geçişi")));
    // Items are renamed by index in the same order used to fill the combo, from each style's
    // English and Turkish labels.
    for (int i = 0; i < 4; ++i) {
        const auto style = VeskEnumNames<SceneTransitionStyle>::values[static_cast<std::size_t>(i)].first;
        picker_->setItemText(i, qs(text(language, labelEN(style), labelTR(style))));
    }
    picker_->setAccessibleName(qs(text(language, "Scene Transition", "Sahne Geçişi")));
    slider_->setAccessibleName(qs(text(language, "Transition Duration", "Geçiş Süresi")));
}

void ScenesAndSourcesDockView::refreshScenes() {
    const auto rows = StudioDocksPresenter::sceneRows(vm_.scenes(), vm_.activeSceneID(), vm_.previewSceneID(),
                                                      vm_.studioModeEnabled());
    // Rows are reused. Only a change in count creates or removes widgets, tallied in
    // sceneRebuilds_; otherwise the existing rows are repopulated in place. Removal takes widgets
    // from the end, and new rows go in at index size, just above the stretch.
    if (rows.size() != sceneRows_.size()) {
        ++sceneRebuilds_;
        while (sceneRows_.size() > rows.size()) {
            studioDiscard(sceneRows_.back());
            sceneRows_.pop_back();
        }
        while (sceneRows_.size() < rows.size()) {
            auto* row = new StudioSceneRow(sceneList_->parentWidget());
            sceneList_->insertWidget(static_cast<int>(sceneRows_.size()), row);
            // The click reads row->row().id when it fires, so the captured widget stays correct
            // after setRow gives it another scene.
            connect(row, &QAbstractButton::clicked, this, [this, row] { vm_.selectScene(row->row().id); });
            connect(row, &StudioSceneRow::contextMenuAsked, this, [this](const QString& id, const QPoint& at) {
                // Each menu is built on demand and deletes itself on close, through
                // WA_DeleteOnClose.
                sceneContextMenu(id)->popup(at);
            });
            sceneRows_.push_back(row);
        }
    }
    // setRow skips unchanged rows, so only the rows whose data changed are repainted.
    for (std::size_t i = 0; i < rows.size(); ++i) sceneRows_[i]->setRow(rows[i]);
    // The list grows with its rows up to 220 and scrolls beyond.
    int content = 0;
    for (auto* row : sceneRows_) content += row->sizeHint().height();
    // Spacing counts only the gaps between rows. For example, three 43 px rows with 6 px spacing
    // give 129 + 12 = 141 px, under the 220 cap. With no rows, the clamp keeps the height at 1.
    content += std::max(0, static_cast<int>(sceneRows_.size()) - 1) * sceneList_->spacing();
    sceneScroll_->setFixedHeight(std::clamp(content, 1, kSceneListMaxHeight));
    // The program scene (then the preview, which edits go to) is kept in view when
    // either or the number of scenes changes.
    const auto shown = std::make_tuple(vm_.activeSceneID(), vm_.previewSceneID(), rows.size());
    // An unchanged program, preview and count returns early, so ordinary refreshes leave the
    // user's scroll position alone.
    if (shown == scrolledFor_) return;
    scrolledFor_ = shown;
    // The program row is scrolled to first and the preview row last, so the preview gets the final
    // say on the position when both exist.
    for (bool preview : {false, true})
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (preview ? rows[i].isPreview : rows[i].isProgram) studioScrollIntoView(sceneScroll_, sceneRows_[i]);
}

QMenu* ScenesAndSourcesDockView::sceneContextMenu(const QString& sceneID) {
    const VeskLanguage language = vm_.language();
    QMenu* menu = StudioShellStyle::makeMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::string id = sceneID.toStdString();
    connect(menu->addAction(qs(text(language, "Duplicate Scene", "Sahneyi Çoğalt"))), &QAction::triggered, this,
            [this, id] { vm_.duplicateScene(id); });
    // Delete is offered only when there are at least two scenes, so this menu cannot remove the
    // last scene.
    if (vm_.scenes().size() >= 2)
        connect(menu->addAction(qs(text(language, "Delete Scene", "Sahneyi Sil"))), &QAction::triggered, this,
                [this, id] { vm_.deleteScene(id); });
    return menu;
}

void ScenesAndSourcesDockView::refreshSources() {
    // Rows come from the editable scene and the selected layer. The same reuse-by-count scheme as
    // the scene list applies, with rebuilds tallied in sourceRebuilds_.
    const auto rows = StudioDocksPresenter::sourceRows(vm_.editableScene(), vm_.selectedLayerID(), vm_.language());
    if (rows.size() != sourceRows_.size()) {
        ++sourceRebuilds_;
        while (sourceRows_.size() > rows.size()) {
            studioDiscard(sourceRows_.back());
            sourceRows_.pop_back();
        }
        while (sourceRows_.size() < rows.size()) {
            auto* row = new StudioSourceRow(sourceList_->parentWidget());
            sourceList_->insertWidget(static_cast<int>(sourceRows_.size()), row);
            // Selecting also switches the inspector to the tab for the layer's kind, found by
            // matching the id in the editable scene. Nothing switches when there is no editable
            // scene or no layer has that id.
            connect(row, &StudioSourceRow::selected, this, [this, row](const QString&) {
                const auto& r = row->row();
                vm_.selectLayer(r.id);
                const auto scene = vm_.editableScene();
                if (!scene) return;
                for (const auto& layer : scene->layers)
                    if (layer.id() == r.id) vm_.selectInspectorTab(StudioDocksPresenter::inspectorTabForKind(layer.kind));
            });
            // Visibility and lock share toggleLayerFlag; true picks visibility and false picks the
            // lock.
            connect(row, &StudioSourceRow::visibilityToggled, this, [this](const QString& id) { toggleLayerFlag(id, true); });
            connect(row, &StudioSourceRow::lockToggled, this, [this](const QString& id) { toggleLayerFlag(id, false); });
            connect(row, &StudioSourceRow::contextMenuAsked, this, [this](const QString& id, const QPoint& at) {
                sourceContextMenu(id)->popup(at);
            });
            sourceRows_.push_back(row);
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) sourceRows_[i]->setRow(rows[i]);
    // The selection toolbar shows only while a layer is selected.
    selectionBar_->setVisible(vm_.selectedLayerID().has_value());
}

QMenu* ScenesAndSourcesDockView::sourceContextMenu(const QString& layerID) {
    const VeskLanguage language = vm_.language();
    QMenu* menu = StudioShellStyle::makeMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The id is converted once, and each lambda keeps its own copy.
    const std::string id = layerID.toStdString();
    connect(menu->addAction(qs(text(language, "Bring Forward", "Öne Getir"))), &QAction::triggered, this,
            [this, id] { vm_.moveLayer(id, 1); });
    connect(menu->addAction(qs(text(language, "Send Backward", "Arkaya Gönder"))), &QAction::triggered, this,
            [this, id] { vm_.moveLayer(id, -1); });
    menu->addSeparator();
    connect(menu->addAction(qs(text(language, "Remove Source", "Kaynağı Sil"))), &QAction::triggered, this,
            [this, id] { vm_.deleteLayer(id); });
    return menu;
}

// Only the visibility flag or the lock flag is toggled, chosen by the bool, and the QString id is
// converted for the view model.
void ScenesAndSourcesDockView::toggleLayerFlag(const QString& layerID, bool visibility) {
    if (visibility) vm_.toggleLayerVisible(layerID.toStdString());
    else vm_.toggleLayerLocked(layerID.toStdString());
}

void ScenesAndSourcesDockView::refreshTransition() {
    // The style's enum value is used directly as the combo index. This relies on the enum's order
    // matching the VeskEnumNames order used to fill and name the entries.
    const std::size_t index = static_cast<std::size_t>(vm_.transitionStyle());
    if (picker_->currentIndex() != static_cast<int>(index)) {
        // The blocker keeps the combo's signals quiet while it is set from the model.
        const QSignalBlocker quiet(picker_);
        picker_->setCurrentIndex(static_cast<int>(index));
    }
    const double seconds = vm_.transitionDurationSeconds();
    // The label always shows the model's duration, even while the slider is being dragged.
    duration_->setText(qs(StudioDocksPresenter::transitionDurationText(seconds)));
    // While the user drags, the slider already shows the value.
    if (!slider_->isSliderDown()) slider_->setValueQuietly(seconds);
}
