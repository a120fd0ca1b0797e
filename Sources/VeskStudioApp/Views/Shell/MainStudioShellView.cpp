/*
 * Builds the studio window's content as one column: the header bar holding the header view, a
 * divider, a host whose single workspace child is rebuilt whenever the view model's interface
 * layout changes, another divider, and the telemetry bar. The bottom overlay and the sheet
 * presenter hang off the shell. The overlay asks the shell for the current stage's free area in
 * shell coordinates, and for the control that takes focus back. The shell filters each new stage's
 * moves and resizes, and handles its own resizes, so the overlay is laid out again. Tab order
 * comes from a reading plan, the first show focuses the main action, and the ground is painted
 * only where it is exposed.
 */
#include "MainStudioShellView.h"

#include "BroadcastControlsDockView.h"
#include "EasyFocusStudioView.h"
#include "PostExportActionCard.h"
#include "StudioBottomOverlay.h"
#include "StudioCanvasStageView.h"
#include "StagePane.h"
#include "StudioHeaderView.h"
#include "StudioSheetPresenter.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "StudioTelemetryBar.h"
#include "StudioViewModel.h"
#include "StudioWorkbenchView.h"
#include "VeskFeedbackService.h"
#include "VeskFonts.h"
#include "VeskGroundBackground.h"
#include "VeskPrimaryButtonStyle.h"
#include "VeskTitlebarModifiers.h"
#include "VeskWindowControls.h"
#include "VeskToastBanner.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

MainStudioShellView::MainStudioShellView(StudioViewModel& viewModel, QWidget* parent)
    : QWidget(parent), vm_(viewModel) {
    // paintEvent covers every exposed rectangle with the ground image, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    headerBar_ = new VeskUnifiedHeaderBar(52, 16, 8, Qt::transparent, this);
    header_ = new StudioHeaderView(vm_, headerBar_);
    headerBar_->contentLayout()->addWidget(header_);
    column->addWidget(headerBar_);
    column->addWidget(new StudioDivider(Qt::Horizontal, 0, this));

    workspaceHost_ = new QWidget(this);
    workspaceHost_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* hostLayout = new QVBoxLayout(workspaceHost_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the workspace all spare height, while the header, the dividers and the
    // telemetry bar keep their hints.
    column->addWidget(workspaceHost_, 1);

    column->addWidget(new StudioDivider(Qt::Horizontal, 0, this));
    telemetry_ = new StudioTelemetryBar(vm_, this);
    column->addWidget(telemetry_);

    overlay_ = new StudioBottomOverlay(vm_, this);
    // Worked out on each call, so it follows whichever stage the current workspace has. Before
    // showLayout has run, workspace_ is null and an empty QRect comes back. mapTo turns
    // stage-local coordinates into shell ones: an area at (10,20) in a stage placed at (0,53)
    // becomes (10,73).
    overlay_->setFreeArea([this] {
        auto* stage = qobject_cast<StudioCanvasStageView*>(workspaceStage());
        if (!stage) return QRect();
        const QRect area = stage->overlayArea();
        return QRect(stage->mapTo(this, area.topLeft()), area.size());
    });
    // Focus in the saved card when it leaves goes to the record control.
    overlay_->setFocusReturn([this] { return recordControl(); });
    sheets_ = new StudioSheetPresenter(vm_, this);

    // A feedback button may find no browser: the address is on the clipboard, and the
    // toast says where to go.
    feedbackObservation_ = VeskObservation(VeskFeedbackService::veskFeedbackFormOpened, [this](const VeskNotification& n) {
        // A missing "url" gives an empty address and a missing "opened" gives false, so an
        // incomplete notice shows the no-browser text.
        const std::string url = n.userInfo.value("url", std::string());
        const bool opened = n.userInfo.value("opened", false);
        const VeskLanguage language = vm_.language();
        // The second argument, !opened, marks the toast as an error only when no browser opened.
        vm_.showToast(opened ? StudioShellText::text(language, "Feedback form opening in your browser. Address copied: ",
                                                     "Geri bildirim formu tarayıcıda açılıyor. Adres kopyalandı: ") + url
                             : StudioShellText::text(language, "No browser could be opened. Address copied: ",
                                                     "Tarayıcı açılamadı. Adres kopyalandı: ") + url,
                      !opened);
    });
    vm_.language.observe(this, [this](const VeskLanguage& language) { headerBar_->windowControls()->setLanguage(language); });
    // Applied at once as well, so the window controls are labelled even before any language change
    // is observed.
    headerBar_->windowControls()->setLanguage(vm_.language());
    vm_.interfaceLayout.observe(this, [this](const StudioInterfaceLayout& layout) { showLayout(layout); });
    // The direct call builds the first workspace; the observer rebuilds it on later changes.
    showLayout(vm_.interfaceLayout());
}

void MainStudioShellView::showLayout(StudioInterfaceLayout layout) {
    // The first call always builds, because workspace_ is still null, even when the layout equals
    // the default easyFocus.
    if (workspace_ && layout == workspaceLayout_) return;
    const bool switching = workspace_ != nullptr;
    QWidget* focused = QApplication::focusWidget();
    // Focus is moved only when a workspace is being replaced and focus is nowhere or inside the
    // old one; focus in the header or a sheet is left alone.
    const bool focusGoes = switching && (!focused || workspace_->isAncestorOf(focused));
    // The workspace is made anew for each layout; the header and the bar stay.
    if (workspace_) {
        // The old workspace is taken out of the layout and hidden at once, so it leaves the screen
        // and the focus chain. deleteLater postpones its destruction to the event loop, so a
        // handler still running inside it never meets a deleted widget.
        workspaceHost_->layout()->removeWidget(workspace_);
        workspace_->hide();
        workspace_->deleteLater();
    }
    workspaceLayout_ = layout;
    if (layout == StudioInterfaceLayout::easyFocus) workspace_ = new EasyFocusStudioView(vm_, workspaceHost_);
    else workspace_ = new StudioWorkbenchView(vm_, workspaceHost_);
    workspaceHost_->layout()->addWidget(workspace_);
    workspace_->show();
    // The overlays sit on the stage, so they follow it.
    if (QWidget* stage = workspaceStage()) stage->installEventFilter(this);
    // Overlays stay above the new workspace.
    if (auto* card = overlay_ ? static_cast<QWidget*>(overlay_->shownCard()) : nullptr) card->parentWidget()->raise();
    if (auto* toast = overlay_ ? static_cast<QWidget*>(overlay_->shownToast()) : nullptr) toast->parentWidget()->raise();
    // Focus that lived in the old workspace stays with the switch just used, not on
    // whatever the chain reaches first.
    if (focusGoes) header_->layoutButton(layout == StudioInterfaceLayout::easyFocus ? 0 : 1)->setFocus(Qt::OtherFocusReason);
}

// In easy focus, Record once all core sources are ready, else 1-Click Ready. In the workbench, the
// interactive pane's call to action while it isn't hidden, else the broadcast dock's Record
// button. Null when none exist.
QWidget* MainStudioShellView::mainAction() const {
    if (auto* easy = qobject_cast<EasyFocusStudioView*>(workspace_)) {
        if (vm_.allCoreSourcesReady()) return easy->recordButton();
        return easy->oneClickButton();
    }
    if (auto* bench = qobject_cast<StudioWorkbenchView*>(workspace_)) {
        if (auto* stage = qobject_cast<StudioCanvasStageView*>(bench->stage()))
            if (StagePane* pane = stage->interactivePane()) {
                QWidget* call = pane->canvas() ? pane->canvas()->callToAction() : nullptr;
                // isHidden checks only the widget's own flag, so this works at first show, before
                // its ancestors are visible.
                if (call && !call->isHidden()) return call;
            }
        if (auto* dock = qobject_cast<BroadcastControlsDockView*>(bench->broadcastDock())) return dock->recordButton();
    }
    return nullptr;
}

// The overlay's focus return uses this when a card leaves; null when the workspace has no record
// control.
QWidget* MainStudioShellView::recordControl() const {
    if (auto* easy = qobject_cast<EasyFocusStudioView*>(workspace_)) return easy->recordButton();
    if (auto* bench = qobject_cast<StudioWorkbenchView*>(workspace_))
        if (auto* dock = qobject_cast<BroadcastControlsDockView*>(bench->broadcastDock())) return dock->recordButton();
    return nullptr;
}

StudioReadingPlan MainStudioShellView::readingPlan() const {
    // The window's own buttons come first on screen but last by keyboard: the first
    // key a person presses must never close the studio. The saved card is read where
    // it stands, at the top of the stage.
    StudioReadingPlan plan{const_cast<MainStudioShellView*>(this), headerBar_->windowControls(), {}};
    if (PostExportActionCard* card = overlay_ ? overlay_->shownCard() : nullptr)
        if (QWidget* stage = workspaceStage()) plan.readWithin.emplace_back(card->parentWidget(), stage);
    return plan;
}

std::vector<QWidget*> MainStudioShellView::focusOrder() const { return studioReadingOrder(readingPlan()); }

bool MainStudioShellView::focusNextPrevChild(bool next) {
    // Qt's own chain runs only when studioMoveFocus reports that it moved nothing.
    return studioMoveFocus(readingPlan(), next) || QWidget::focusNextPrevChild(next);
}

void MainStudioShellView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show places focus; later shows, such as after a minimise, keep the person's
    // focus.
    if (focusPlaced_) return;
    focusPlaced_ = true;
    if (QWidget* action = mainAction()) action->setFocus(Qt::OtherFocusReason);
}

void MainStudioShellView::placeMenuBar(QMenuBar* menuBar) {
    // Reparented before insertion; index 0 places it ahead of the header view in the header bar's
    // content row.
    menuBar->setParent(headerBar_);
    menuBar->setFont(VeskFonts::interface(12, QFont::Medium));
    menuBar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    menuBar->setStyleSheet(
        "QMenuBar { background: transparent; color: rgba(255,255,255,0.72); spacing: 2px; }"
        "QMenuBar::item { background: transparent; padding: 4px 7px; border-radius: 6px; }"
        "QMenuBar::item:selected, QMenuBar::item:pressed { background: rgba(255,255,255,0.10);"
        " color: rgba(255,255,255,0.96); }");
    headerBar_->contentLayout()->insertWidget(0, menuBar, 0, Qt::AlignVCenter);
}

void MainStudioShellView::paintEvent(QPaintEvent* event) {
    // Only what needs painting: a meter's repaint exposes a few pixels of ground.
    QPainter p(this);
    // The full ground is rendered at widget size and device pixel ratio on each paint, but only
    // the region's rectangles are copied out.
    const QImage ground = VeskGroundBackground::render(size(), VeskProductPalette::deepViolet, devicePixelRatioF());
    const double ratio = ground.devicePixelRatio();
    for (const QRect& r : event->region()) {
        // The image is in device pixels: at ratio 2, a logical 10×4 rectangle at (100,50) reads
        // the 20×8 block at (200,100).
        const QRectF source(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio);
        p.drawImage(QRectF(r), ground, source);
    }
}

QWidget* MainStudioShellView::workspaceStage() const {
    if (auto* easy = qobject_cast<EasyFocusStudioView*>(workspace_)) return easy->stage();
    if (auto* bench = qobject_cast<StudioWorkbenchView*>(workspace_)) return bench->stage();
    return nullptr;
}

bool MainStudioShellView::eventFilter(QObject* watched, QEvent* event) {
    // Only the current stage counts; any other watched object falls through untouched.
    if (overlay_ && watched == workspaceStage() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        overlay_->relayout();
    return QWidget::eventFilter(watched, event);
}

void MainStudioShellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Also reached while the overlay is being made (it lays the shell out to place a
    // toast that was already up).
    if (overlay_) overlay_->relayout();
}
