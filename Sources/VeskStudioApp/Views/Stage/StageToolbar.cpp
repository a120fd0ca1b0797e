/*
 * Builds the stage toolbar: glass chips that toggle screen capture, camera, microphone, cursor
 * zoom and drawing, a chevron menu of capture targets, a drawing-tool picker, undo/redo and an
 * orientation switch. Each click goes straight to the view model or to the shared interaction
 * state. Their published change signals come back into refreshStates, refreshTools and
 * refreshUndo, and a language change comes back into retitle. The layout is placed by hand: plan
 * picks how many titles collapse and whether one or two rows fit, and arrange applies that plan.
 * The camera style popover follows the showCameraStylePopover flag through syncPopover, and
 * closing the popover lowers the flag again.
 */
#include "StageToolbar.h"

#include "CanvasInteractionState.h"
#include "StudioBottomOverlay.h"
#include "StudioShellWidgets.h"
#include "StudioStageText.h"
#include "StudioViewModel.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassInputField.h"
#include "VeskGlassTokens.h"
#include "VeskSymbols.h"
#include "VeskOutsideText.h"
#include "VeskSheetFrame.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace StageCameraPopover {
// Returns a reference to one function-local static, so assigning through it replaces the factory
// for every later call; the default builds no widget, and syncPopover then lowers the popover flag
// at once.
Factory& factory() {
    // The sheets' camera appearance popover replaces this default.
    static Factory f = [](StudioViewModel&, QWidget*) -> QWidget* { return nullptr; };
    return f;
}
} // namespace StageCameraPopover

namespace {

// The tool picker's item i stands for allTools[i]: the activated handler, refreshTools and retitle
// all map between index and mode through this array, so its order must match the order the items
// are added in.
constexpr PresentationOverlayMode allTools[] = {
    PresentationOverlayMode::fadingLaser,   PresentationOverlayMode::freehandPen,
    PresentationOverlayMode::arrowTool,     PresentationOverlayMode::highlightBox,
    PresentationOverlayMode::numberedStamp, PresentationOverlayMode::cursorSpotlight};

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A chip starts without a title; collapsible chips get theirs later through setChipTitle, so that
// applyChip can decide whether the title is shown.
VeskGlassButtonStyle* chip(QWidget* parent, const char* symbol) {
    auto* b = new VeskGlassButtonStyle(QString(), false, parent);
    b->setSymbol(QString::fromLatin1(symbol));
    return b;
}

// An icon-only control: its help text is its tooltip and its accessible name.
void setHelp(QWidget* w, const std::string& help) {
    w->setToolTip(qs(help));
    w->setAccessibleName(qs(help));
}

// The chevron that opens the capture-target menu: 22 x 24 on a faint plate.
class ChevronButton : public QPushButton {
public:
    explicit ChevronButton(QWidget* parent) : QPushButton(parent) {
        // itemWidth reads this button's width() directly, and the fixed size makes that value
        // valid even before the first layout pass.
        setFixedSize(22, 24);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Dims the whole chevron while it is pressed.
        p.setOpacity(isDown() ? 0.78 : 1.0);
        VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(rect(), 6), VeskGlassTokens::surface1());
        VeskContinuousShape::strokeInside(p, rect(), 6, VeskGlassTokens::borderSubtle());
        VeskSymbols::draw(p, QStringLiteral("chevron.down"), QRectF(rect()), 12, VeskGlassTokens::textSecondary());
    }
};

// The frame the camera popover hangs in. A press on the chip that opened it closes it
// without reaching the chip again (which would open it once more).
class PopoverFrame : public QWidget {
public:
    // As a Qt::Popup the frame is its own window that closes on a press outside it, and
    // WA_DeleteOnClose frees it then; the anchor is also its parent.
    PopoverFrame(QWidget* anchor, std::function<void()> closed)
        : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint), anchor_(anchor), closed_(std::move(closed)) {
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_TranslucentBackground);
        StudioBottomOverlay::showsToasts(this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        VeskSheetFrame::openOnContent(this, nullptr, [this] { return studioReadingOrder(this); });
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Qt replays a popup-closing press to the widget beneath it unless WA_NoMouseReplay is
        // set. The flag is set only when that press lands inside the anchor chip, so the chip's
        // click cannot raise the popover flag again.
        if (anchor_ && anchor_->rect().contains(anchor_->mapFromGlobal(event->globalPosition().toPoint())))
            setAttribute(Qt::WA_NoMouseReplay);
        QWidget::mousePressEvent(event);
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        // std::exchange empties closed_ before the call, so the callback runs at most once even if
        // the frame is hidden again.
        if (auto done = std::exchange(closed_, nullptr)) done();
    }
    // Tab reads the popover as the studio's windows do: a choice is one stop.
    bool focusNextPrevChild(bool next) override {
        // Falls back to Qt's own focus chain when the studio plan finds no next stop.
        return studioMoveFocus(StudioReadingPlan{this, nullptr, {}}, next) || QWidget::focusNextPrevChild(next);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(rect(), 14), QColor(24, 14, 44, 245));
        VeskContinuousShape::strokeInside(p, rect(), 14, VeskGlassTokens::borderStrong());
    }

private:
    QPointer<QWidget> anchor_;
    std::function<void()> closed_;
};


} // namespace

// Order matters: every widget and the collapsible_ list exist before any signal is connected, and
// retitle (which ends in refreshStates) fills in titles before refreshTools and refreshUndo settle
// which groups are visible.
StageToolbar::StageToolbar(StudioViewModel& viewModel, CanvasInteractionState& interaction, QWidget* parent)
    : QWidget(parent), vm_(viewModel), interaction_(interaction) {
    setObjectName(QStringLiteral("stageToolbar"));
    screenGroup_ = new QWidget(this);
    auto* screenGroup = new QHBoxLayout(screenGroup_);
    screenGroup->setContentsMargins(0, 0, 0, 0);
    screenGroup->setSpacing(3);
    screenChip_ = chip(screenGroup_, "display");
    // Calls the toggle with both optional arguments empty.
    connect(screenChip_, &QPushButton::clicked, this, [this] { vm_.toggleScreenCapture(std::nullopt, std::nullopt); });
    targetButton_ = new ChevronButton(screenGroup_);
    targetMenu_ = new QMenu(this);
    targetMenu_->setObjectName(QStringLiteral("captureTargetMenu"));
    // The menu is refilled each time it is about to open, so it lists the displays and windows
    // known at that moment.
    connect(targetMenu_, &QMenu::aboutToShow, this, [this] { rebuildTargetMenu(); });
    connect(targetButton_, &QPushButton::clicked, this,
            [this] { targetMenu_->popup(targetButton_->mapToGlobal(QPoint(0, targetButton_->height() + 2))); });
    screenGroup->addWidget(screenChip_);
    screenGroup->addWidget(targetButton_);

    cameraChip_ = chip(this, "camera.aperture");
    connect(cameraChip_, &QPushButton::clicked, this, [this] { vm_.toggleVeskCamFeed(); });
    styleChip_ = chip(this, "slider.horizontal.3");
    connect(styleChip_, &QPushButton::clicked, this,
            [this] { interaction_.showCameraStylePopover.set(!interaction_.showCameraStylePopover()); });
    micChip_ = chip(this, "mic");
    connect(micChip_, &QPushButton::clicked, this, [this] { vm_.toggleMicrophoneCapture(); });
    separator_ = new QWidget(this);
    separator_->setFixedSize(1, 18);
    // A plain QWidget paints a stylesheet background only with WA_StyledBackground, so without it
    // the separator would not show.
    separator_->setAttribute(Qt::WA_StyledBackground);
    separator_->setStyleSheet(QStringLiteral("background: %1;").arg(VeskGlassTokens::borderSubtle().name(QColor::HexArgb)));
    zoomChip_ = chip(this, "plus.magnifyingglass");
    connect(zoomChip_, &QPushButton::clicked, this, [this] { vm_.toggleLiveCursorZoom(); });
    screenDrawChip_ = chip(this, "scribble.variable");
    connect(screenDrawChip_, &QPushButton::clicked, this, [this] { vm_.toggleFullScreenDrawOverlay(); });
    drawChip_ = chip(this, "wand.and.stars");
    connect(drawChip_, &QPushButton::clicked, this,
            [this] { vm_.setAnnotationDrawingEnabled(!vm_.annotationDrawingEnabled()); });

    toolsGroup_ = new QWidget(this);
    auto* tools = new QHBoxLayout(toolsGroup_);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(6);
    toolPicker_ = new QComboBox(toolsGroup_);
    toolPicker_->setObjectName(QStringLiteral("drawingToolPicker"));
    toolPicker_->setFixedWidth(132);
    veskGlassComboBox(toolPicker_);
    // Items get empty text here and their int mode as data; retitle sets the text in the current
    // language.
    for (PresentationOverlayMode tool : allTools) toolPicker_->addItem(QString(), static_cast<int>(tool));
    connect(toolPicker_, &QComboBox::activated, this, [this](int index) {
        // QComboBox::activated fires only on a user choice, and the range check keeps the allTools
        // lookup in bounds.
        if (index >= 0 && index < static_cast<int>(std::size(allTools))) vm_.setActiveAnnotationMode(allTools[index]);
    });
    undoStroke_ = chip(toolsGroup_, "arrow.uturn.backward");
    connect(undoStroke_, &QPushButton::clicked, this, [this] { vm_.undoLastAnnotation(); });
    clearStrokes_ = chip(toolsGroup_, "trash");
    connect(clearStrokes_, &QPushButton::clicked, this, [this] { vm_.clearAnnotations(); });
    tools->addWidget(toolPicker_);
    tools->addWidget(undoStroke_);
    tools->addWidget(clearStrokes_);

    undoGroup_ = new QWidget(this);
    auto* undo = new QHBoxLayout(undoGroup_);
    undo->setContentsMargins(0, 0, 0, 0);
    undo->setSpacing(3);
    undoButton_ = chip(undoGroup_, "arrow.uturn.backward");
    connect(undoButton_, &QPushButton::clicked, this, [this] { vm_.undoSceneEdit(); });
    redoButton_ = chip(undoGroup_, "arrow.uturn.forward");
    connect(redoButton_, &QPushButton::clicked, this, [this] { vm_.redoSceneEdit(); });
    undo->addWidget(undoButton_);
    undo->addWidget(redoButton_);

    orientationChip_ = chip(this, "tv");
    connect(orientationChip_, &QPushButton::clicked, this,
            [this] { vm_.setCanvasResolutionPreset(StudioStageText::toggledOrientation(vm_.output().resolution)); });

    // These turn something on and off; their lit look is their checked state.
    for (VeskGlassButtonStyle* c : {screenChip_, cameraChip_, styleChip_, micChip_, zoomChip_, screenDrawChip_, drawChip_})
        c->setTogglesActive(true);

    // When the row is short of room, these give up their titles first, in this order
    // (the title stays as tooltip and accessible name): the three drawing chips
    // together, so they never mix icons and titles.
    for (VeskGlassButtonStyle* c : {screenDrawChip_, zoomChip_, drawChip_, styleChip_, micChip_, cameraChip_, screenChip_,
                                    orientationChip_})
        collapsible_.push_back({c, QString(), QString(), false,
                                // Told apart from the window's Zoom button, the easy-focus
                                // pills and the header's camera button.
                                c == zoomChip_ || c == screenDrawChip_ || c == cameraChip_});
    // Height-for-width lets the parent layout ask heightForWidth and grow the toolbar to two rows
    // when it is narrow; Maximum keeps it from growing taller than its hint.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // One shared handler: any of these changes re-derives every chip's title, symbol and lit
    // state.
    const auto states = [this] { refreshStates(); };
    for (const auto* signal :
         {vm_.isScreenCaptureActive.changeSignal(), vm_.activeCaptureDisplayID.changeSignal(),
          vm_.activeCaptureWindowID.changeSignal(), vm_.availableDisplays.changeSignal(),
          vm_.availableWindows.changeSignal(), vm_.isVeskCamLive.changeSignal(), vm_.isMicrophoneActive.changeSignal(),
          vm_.isCursorZoomEnabled.changeSignal(), vm_.isFullScreenDrawVisible.changeSignal(),
          vm_.annotationDrawingEnabled.changeSignal(), vm_.activeAnnotationMode.changeSignal(),
          vm_.output.changeSignal(), interaction_.showCameraStylePopover.changeSignal()})
        connect(signal, &StudioPublishedSignal::changed, this, states);
    // The tools group depends on drawing being on, on any strokes remaining, and on the active
    // mode the picker must show.
    for (const auto* signal : {vm_.annotationDrawingEnabled.changeSignal(), vm_.annotations.changeSignal(),
                               vm_.activeAnnotationMode.changeSignal()})
        connect(signal, &StudioPublishedSignal::changed, this, [this] { refreshTools(); });
    for (const auto* signal : {vm_.canUndo.changeSignal(), vm_.canRedo.changeSignal()})
        connect(signal, &StudioPublishedSignal::changed, this, [this] { refreshUndo(); });
    interaction_.showCameraStylePopover.observe(this, [this] { syncPopover(); });
    vm_.language.observe(this, [this] { retitle(); });
    retitle();
    refreshTools();
    refreshUndo();
}

// ---- layout -------------------------------------------------------------------
// One row when it fits, giving up chip titles in the order of collapsible_ (at most
// the first three); else two rows, the drawing tools, undo and orientation below.

namespace {
// The spacing between neighbouring items and between the two rows; rowWidth, itemWidth and arrange
// all use it, so the measured width matches the placed width.
constexpr int gap = 6;
// A single row may drop at most three titles: the first three entries of collapsible_, the drawing
// chips, so they collapse together.
constexpr int firstRowCollapseLimit = 3;
} // namespace

// Linear lookup; chips outside collapsible_ (undo, redo, stroke buttons) give null, and
// setChipTitle and setChipHelp then do nothing for them.
StageToolbar::Collapsible* StageToolbar::collapsibleFor(const QWidget* chip) {
    for (auto& item : collapsible_)
        if (item.chip == chip) return &item;
    return nullptr;
}

bool StageToolbar::isCollapsed(const VeskGlassButtonStyle* chip) const {
    for (const auto& item : collapsible_)
        if (item.chip == chip) return item.collapsed;
    return false;
}

// Returns early when the title is unchanged, because refreshStates runs on every observed change
// and would otherwise re-apply and re-arrange each time; a new title can change the chip's width,
// hence arrange.
void StageToolbar::setChipTitle(VeskGlassButtonStyle* chip, const std::string& title) {
    Collapsible* item = collapsibleFor(chip);
    const QString t = qs(title);
    if (!item || item->title == t) return;
    item->title = t;
    applyChip(*item);
    arrange();
}

// Help text never changes a chip's width, so no arrange follows.
void StageToolbar::setChipHelp(VeskGlassButtonStyle* chip, const std::string& help) {
    Collapsible* item = collapsibleFor(chip);
    if (!item) return;
    item->help = qs(help);
    applyChip(*item);
}

// Example: title "Zoom", help "Smooth Live Cursor Zoom". Expanded, the chip shows "Zoom" and its
// tooltip is the help alone. Collapsed, the chip shows no text and its tooltip becomes "Zoom —
// Smooth Live Cursor Zoom". The accessible name adds the help only for the chips flagged to be
// named with it.
void StageToolbar::applyChip(Collapsible& item) {
    const QString text = item.collapsed ? QString() : item.title;
    if (item.chip->text() != text) {
        veskSetOutsideButtonText(item.chip, text);   // the screen chip names the captured window
        // The chip's size hint changed with its text, so the geometry is invalidated.
        item.chip->updateGeometry();
    }
    item.chip->setAccessibleName(item.namedWithHelp && !item.help.isEmpty() ? item.title + QStringLiteral(" — ") + item.help
                                                                            : item.title);
    QString tip = item.help;
    if (item.collapsed) tip = item.help.isEmpty() ? item.title : item.title + QStringLiteral(" — ") + item.help;
    item.chip->setToolTip(veskPlainToolTip(tip));
}

// Width is measured rather than read from sizeHint, so plan can price a collapse that is not
// applied yet: font height stands for the icon square, padding sits on both sides, and a shown
// title adds its advance plus 5. Example: height 16, padding 8, title advance 30 gives 16 + 16 +
// 35 = 67.
int StageToolbar::chipWidth(const Collapsible& item, bool collapsed) const {
    const QFontMetricsF fm(item.chip->font());
    double w = fm.height() + 2 * VeskGlassButtonStyle::kHorizontalPadding;
    if (!collapsed && !item.title.isEmpty()) {
        double title = fm.horizontalAdvance(item.title);
        // The drawing chip keeps room for its wider title (on or off).
        if (item.chip == drawChip_)
            for (const bool on : {false, true})
                title = std::max(title, fm.horizontalAdvance(qs(StudioStageText::drawChipTitle(vm_.language(), on))));
        w += title + 5;
    }
    return static_cast<int>(std::ceil(w));
}

// The width `item` takes with the first `collapsed` chips of collapsible_ collapsed.
int StageToolbar::itemWidth(const QWidget* item, int collapsed) const {
    // A collapsible chip at index i counts as collapsed when i < collapsed; any other widget (the
    // separator, the undo buttons) uses its size hint.
    const auto chipAt = [&](const QWidget* chip) {
        for (int i = 0; i < static_cast<int>(collapsible_.size()); ++i)
            if (collapsible_[i].chip == chip) return chipWidth(collapsible_[i], i < collapsed);
        return chip->sizeHint().width();
    };
    // Group widths are added up from their parts; the 3 and 2 * gap match the spacing of the group
    // layouts (3, and 6 between the picker and the two stroke buttons).
    if (item == screenGroup_) return chipAt(screenChip_) + 3 + targetButton_->width();
    if (item == undoGroup_) return undoButton_->sizeHint().width() + 3 + redoButton_->sizeHint().width();
    if (item == toolsGroup_) return toolPicker_->width() + 2 * gap + undoStroke_->sizeHint().width() + clearStrokes_->sizeHint().width();
    return chipAt(item);
}

// A row is as tall as the taller of a chip and the tool picker.
int StageToolbar::rowHeight() const {
    int h = screenChip_->sizeHint().height();
    h = std::max(h, toolPicker_->sizeHint().height());
    return h;
}

std::vector<QWidget*> StageToolbar::captureItems() const { return {screenGroup_, cameraChip_, styleChip_, micChip_}; }

// With everyState true, hidden groups still count; plan passes true, so room for the tools and
// undo groups is always reserved, and showing them does not change the plan.
std::vector<QWidget*> StageToolbar::drawingItems(bool everyState) const {
    std::vector<QWidget*> items{zoomChip_, screenDrawChip_, drawChip_};
    if (everyState || !toolsGroup_->isHidden()) items.push_back(toolsGroup_);
    return items;
}

std::vector<QWidget*> StageToolbar::trailingItems(bool everyState) const {
    std::vector<QWidget*> items;
    if (everyState || !undoGroup_->isHidden()) items.push_back(undoGroup_);
    items.push_back(orientationChip_);
    return items;
}

// Item widths plus one gap between each pair of neighbours; an empty list gives 0. Example: three
// items of 40, 50 and 60 give 150 + 2 * 6 = 162.
int StageToolbar::rowWidth(const std::vector<QWidget*>& items, int collapsed) const {
    int w = 0;
    for (const QWidget* item : items) w += itemWidth(item, collapsed);
    return w + gap * static_cast<int>(items.empty() ? 0 : items.size() - 1);
}

// Tries a single row with 0 to 3 collapsed titles, then two rows with 0 to all collapsed, keeping
// the first that fits. The same count applies to both rows, and only rows carrying trailing items
// get the extra gap of slack. Example: width 700, full row 760, with one title given up 620: the
// plan is one collapsed title on one row. If nothing fits, every title is dropped on two rows.
StageToolbar::Plan StageToolbar::plan(int width) const {
    // One row: capture | drawing ... trailing. Two rows: the capture chips above, the
    // drawing chips with undo and orientation below.
    std::vector<QWidget*> one = captureItems();
    one.push_back(separator_);
    for (QWidget* item : drawingItems(true)) one.push_back(item);
    for (QWidget* item : trailingItems(true)) one.push_back(item);
    for (int k = 0; k <= firstRowCollapseLimit; ++k)
        if (rowWidth(one, k) + gap <= width) return {k, 1};
    std::vector<QWidget*> lower = drawingItems(true);
    for (QWidget* item : trailingItems(true)) lower.push_back(item);
    const int n = static_cast<int>(collapsible_.size());
    for (int k = 0; k <= n; ++k)
        if (rowWidth(captureItems(), k) <= width && rowWidth(lower, k) + gap <= width) return {k, 2};
    return {n, 2};
}

// Example with a row height of 24: one row is 24 tall, two rows are 2 * 24 + 6 = 54.
int StageToolbar::heightForWidth(int width) const {
    const int rows = plan(width).rows;
    return rows * rowHeight() + (rows - 1) * gap;
}

// The width wanted with every title shown on one row; the height follows the current width, not
// that ideal width.
QSize StageToolbar::sizeHint() const {
    std::vector<QWidget*> one = captureItems();
    one.push_back(separator_);
    for (QWidget* item : drawingItems(true)) one.push_back(item);
    for (QWidget* item : trailingItems(true)) one.push_back(item);
    return {rowWidth(one, 0) + gap, heightForWidth(width())};
}

QSize StageToolbar::minimumSizeHint() const {
    // Every title given up, on two rows: the wider of the two rows.
    const int n = static_cast<int>(collapsible_.size());
    std::vector<QWidget*> lower = drawingItems(true);
    for (QWidget* item : trailingItems(true)) lower.push_back(item);
    // Mirrors plan's last case: the capture row without slack, the lower row with one gap of
    // slack.
    return {std::max(rowWidth(captureItems(), n), rowWidth(lower, n) + gap), rowHeight()};
}

void StageToolbar::resizeEvent(QResizeEvent*) { arrange(); }

void StageToolbar::arrange() {
    // The guard stops re-entry while chips are re-titled and placed, since those changes can raise
    // resize and layout requests; nothing is placed before collapsible_ is filled.
    if (arranging_ || collapsible_.empty()) return;
    arranging_ = true;
    const Plan p = plan(width());
    for (int i = 0; i < static_cast<int>(collapsible_.size()); ++i) {
        Collapsible& item = collapsible_[i];
        const bool collapsed = i < p.collapsed;
        // Only chips whose collapsed state flips are re-applied.
        if (item.collapsed != collapsed) {
            item.collapsed = collapsed;
            applyChip(item);
        }
    }
    const int h = rowHeight();
    const auto place = [&](QWidget* item, int x, int row) {
        const int w = itemWidth(item, p.collapsed);
        // An item shorter than the row is centred in it: with a 28 px row, the 18 px separator
        // sits 5 px down.
        const int ih = std::min(h, item->sizeHint().height());
        item->setGeometry(x, row * (h + gap) + (h - ih) / 2, w, ih);
        return w;
    };
    int x = 0;
    for (QWidget* item : captureItems()) x += place(item, x, 0) + gap;
    const int lowerRow = p.rows - 1;
    // The separator divides capture from drawing only when they share one row.
    separator_->setVisible(lowerRow == 0);
    if (lowerRow == 0) x += place(separator_, x, 0) + gap;
    else x = 0;
    // Drawing items follow the separator on a single row, or start at the left edge of the second
    // row.
    for (QWidget* item : drawingItems()) x += place(item, x, lowerRow) + gap;
    // Trailing items are right-aligned: walking them from the last one, each is placed just left
    // of the one after it, so the orientation chip ends flush with the right edge.
    int right = width();
    const auto trailing = trailingItems();
    for (auto it = trailing.rbegin(); it != trailing.rend(); ++it) {
        right -= itemWidth(*it, p.collapsed);
        place(*it, right, lowerRow);
        right -= gap;
    }
    // The parent is asked to relayout only when the row count changes, because only then does
    // heightForWidth give a new answer; calling it on every pass could loop.
    if (rows_ != p.rows) {
        rows_ = p.rows;
        updateGeometry();
    }
    arranging_ = false;
}

// Only fixed texts are set here; the screen, camera, microphone, drawing and orientation titles
// depend on state and come from the closing refreshStates call.
void StageToolbar::retitle() {
    const auto t = [this](std::string_view en, std::string_view tr) { return vm_.text(en, tr); };
    setHelp(targetButton_, t("Pick Display or App/Game Window", "Ekran veya Uygulama/Oyun Penceresi Seç"));
    // Copies the accessible name that setHelp has just set, so it must come after that call.
    targetMenu_->setTitle(targetButton_->accessibleName());
    setChipTitle(styleChip_, t("Cam Style", "Kamera Ayarı"));
    setChipHelp(styleChip_, t("Camera Shape, Border, LUT, AI Blur & Green Screen",
                              "Kamera Şekli, Tipi, Çerçeve, LUT, AI Blur ve Yeşil Perde Ayarları"));
    setChipTitle(zoomChip_, t("Zoom", "Zoom"));
    setChipHelp(zoomChip_, t("Smooth Live Cursor Zoom (⌥⌘Z)", "Canlı Akıllı İmleç Zoom (⌥⌘Z)"));
    setChipHelp(cameraChip_, t("Camera Feed On / Off", "Kamera Görüntüsü Aç / Kapat"));
    setChipTitle(screenDrawChip_, t("Screen Draw", "Ekran Çiz"));
    setChipHelp(screenDrawChip_, t("Draw Over Any App on Screen (⌥⌘D)", "Tüm Ekran Üzerinde Canlı Çizim (⌥⌘D)"));
    setHelp(undoStroke_, t("Undo Last Stroke", "Son Çizgiyi Geri Al"));
    setHelp(clearStrokes_, t("Clear Drawing", "Çizimi Temizle"));
    setHelp(undoButton_, t("Undo Canvas Edit (⌘Z)", "Geri Al (⌘Z)"));
    setHelp(redoButton_, t("Redo Canvas Edit (⇧⌘Z)", "Yinele (⇧⌘Z)"));
    setChipHelp(orientationChip_, t("Switch 16:9 Landscape / 9:16 Shorts Canvas", "16:9 Yatay / 9:16 Shorts Sahne Oranı"));
    setHelp(toolPicker_, t("Drawing Tool", "Çizim Aracı"));
    // Item i is retitled for allTools[i], which holds because the items were added in that order.
    for (int i = 0; i < toolPicker_->count(); ++i)
        toolPicker_->setItemText(i, qs(StudioStageText::toolTitle(vm_.language(), allTools[i])));
    refreshStates();
}

void StageToolbar::refreshStates() {
    const VeskLanguage language = vm_.language();
    const bool capturing = vm_.isScreenCaptureActive();
    // The screen chip's title includes a summary of the current capture target as well as whether
    // capture is on.
    setChipTitle(screenChip_, StudioStageText::screenChipTitle(language, capturing, vm_.activeScreenTargetSummary()));
    screenChip_->setActive(capturing);
    setChipTitle(cameraChip_, StudioStageText::cameraChipTitle(language, vm_.isVeskCamLive()));
    cameraChip_->setActive(vm_.isVeskCamLive());
    styleChip_->setActive(interaction_.showCameraStylePopover());
    setChipTitle(micChip_, StudioStageText::microphoneChipTitle(language, vm_.isMicrophoneActive()));
    micChip_->setSymbol(vm_.isMicrophoneActive() ? QStringLiteral("mic.fill") : QStringLiteral("mic"));
    micChip_->setActive(vm_.isMicrophoneActive());
    zoomChip_->setActive(vm_.isCursorZoomEnabled());
    screenDrawChip_->setActive(vm_.isFullScreenDrawVisible());
    setChipTitle(drawChip_, StudioStageText::drawChipTitle(language, vm_.annotationDrawingEnabled()));
    // The drawing chip's icon follows the active annotation tool.
    drawChip_->setSymbol(QString::fromLatin1(symbolName(vm_.activeAnnotationMode())));
    drawChip_->setActive(vm_.annotationDrawingEnabled());
    const auto resolution = vm_.output().resolution;
    setChipTitle(orientationChip_, StudioStageText::orientationTitle(resolution));
    orientationChip_->setSymbol(isVertical(resolution) ? QStringLiteral("iphone") : QStringLiteral("tv"));
    orientationChip_->setActive(isVertical(resolution));
}

void StageToolbar::refreshTools() {
    const bool shown = vm_.annotationDrawingEnabled() || !vm_.annotations().empty();
    // isHidden() equal to shown means the visibility must flip; arrange then re-places the rows,
    // since the group's presence moves its neighbours.
    if (toolsGroup_->isHidden() == shown) {
        toolsGroup_->setVisible(shown);
        updateGeometry();
        arrange();
    }
    const auto mode = vm_.activeAnnotationMode();
    for (int i = 0; i < static_cast<int>(std::size(allTools)); ++i)
        if (allTools[i] == mode && toolPicker_->currentIndex() != i) {
            // Blocks the picker's signals so that matching the index to the model emits no change
            // notification.
            const QSignalBlocker quiet(toolPicker_);
            toolPicker_->setCurrentIndex(i);
        }
}

void StageToolbar::refreshUndo() {
    const bool shown = vm_.canUndo() || vm_.canRedo();
    // The undo group shows while either direction is available; each button is then enabled on its
    // own.
    if (undoGroup_->isHidden() == shown) {
        undoGroup_->setVisible(shown);
        updateGeometry();
        arrange();
    }
    undoButton_->setEnabled(vm_.canUndo());
    redoButton_->setEnabled(vm_.canRedo());
}

// Icons are drawn at the menu's device pixel ratio in its text colour, and the current display or
// window gets a check-mark icon instead of its usual one.
void StageToolbar::rebuildTargetMenu() {
    targetMenu_->clear();
    const auto t = [this](std::string_view en, std::string_view tr) { return qs(vm_.text(en, tr)); };
    const QColor ink = targetMenu_->palette().color(QPalette::WindowText);
    const auto icon = [&](const char* symbol) {
        return QIcon(QPixmap::fromImage(
            VeskSymbols::image(QString::fromLatin1(symbol), 16, ink, targetMenu_->devicePixelRatioF())));
    };
    targetMenu_->addSection(t("Displays", "Ekranlar"));
    const auto& displays = vm_.availableDisplays();
    // An empty list gets a disabled placeholder row, so the section never reads as blank.
    if (displays.empty()) targetMenu_->addAction(t("No displays detected", "Ekran bulunamadı"))->setEnabled(false);
    for (const auto& display : displays) {
        const bool current = vm_.activeCaptureDisplayID() == display.id;
        auto* action = targetMenu_->addAction(icon(current ? "checkmark.circle.fill" : "display"),
                                              qs(StudioStageText::displayMenuLabel(display)));
        // The display is captured by value, so choosing the row selects the one shown even if the
        // list has changed since the menu opened.
        connect(action, &QAction::triggered, this, [this, display] { vm_.selectDisplayCaptureTarget(display); });
    }
    targetMenu_->addSection(t("App & Game Windows", "Uygulama & Oyun Pencereleri"));
    const auto& windows = vm_.availableWindows();
    if (windows.empty()) targetMenu_->addAction(t("No capturable windows", "Yakalanabilir pencere yok"))->setEnabled(false);
    // At most windowMenuRowLimit windows are listed, in their given order.
    for (std::size_t i = 0; i < windows.size() && i < StudioStageText::windowMenuRowLimit; ++i) {
        const auto& window = windows[i];
        const bool current = vm_.activeCaptureWindowID() == window.id;
        auto* action = targetMenu_->addAction(icon(current ? "checkmark.circle.fill" : "macwindow"),
                                              qs(StudioStageText::windowMenuLabel(window)));
        connect(action, &QAction::triggered, this, [this, window] { vm_.selectWindowCaptureTarget(window); });
    }
    targetMenu_->addSeparator();
    auto* refresh = targetMenu_->addAction(
        icon("arrow.clockwise"),
        qs(StudioStageText::menuEscaped(vm_.text("Refresh Displays & Windows", "Ekran & Pencereleri Yenile"))));
    connect(refresh, &QAction::triggered, this, [this] { vm_.refreshShareableSources(); });
}

// The flag rules: lowered closes any open popover, and raised with one already open does nothing.
// Closing hides the frame, and its callback then clears popover_.
void StageToolbar::syncPopover() {
    const bool wanted = interaction_.showCameraStylePopover();
    if (!wanted) {
        if (popover_) popover_->close();
        return;
    }
    if (popover_) return;
    // The factory gets no parent; the content is reparented into the frame below.
    QWidget* content = StageCameraPopover::factory()(vm_, nullptr);
    if (!content) {
        // Nothing to show yet: the flag does not stay up for a popover that is not there.
        interaction_.showCameraStylePopover.set(false);
        return;
    }
    // Runs on every hide, including an outside click, so the pointer is cleared and the style chip
    // goes unlit however the popover was closed.
    auto* frame = new PopoverFrame(styleChip_, [this] {
        popover_ = nullptr;
        interaction_.showCameraStylePopover.set(false);
    });
    frame->setObjectName(QStringLiteral("cameraStylePopover"));
    // What a screen reader calls the popover: the chip that opened it.
    frame->setWindowTitle(styleChip_->accessibleName());
    content->setParent(frame);
    frame->layout()->addWidget(content);
    // The frame is sized before it is placed, so its width is known when centring it.
    frame->adjustSize();
    const QPoint below = styleChip_->mapToGlobal(QPoint(styleChip_->width() / 2, styleChip_->height() + 6));
    // Centres the popover under the style chip, 6 px below its bottom edge.
    frame->move(below.x() - frame->width() / 2, below.y());
    popover_ = frame;
    frame->show();
}
