/*
 * Builds the stage card: the toolbar on top, then a panes widget that rebuildPanes throws away and
 * recreates whenever studio mode or the interface layout switches between the single-pane and the
 * three-column arrangement. In the three-column form the panes' row is a child widget that
 * fitStudioRow sizes by hand; it runs when the panes widget resizes (through the event filter) and
 * when the output changes. retitle and refreshBadges read the view model and write pane titles,
 * the transition caption and badge colours. They depend on the pane pointers that rebuildPanes has
 * just set, so rebuildPanes calls both last.
 */
#include "StudioCanvasStageView.h"

#include "StagePane.h"
#include "StageToolbar.h"
#include "StudioStagePresenter.h"
#include "StudioStageText.h"
#include "StudioViewModel.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskPrimaryButtonStyle.h"
#include "VeskProductPalette.h"
#include "VeskSymbols.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// TRANSITION: the primary plate with its symbol over the word.
class TransitionButton : public VeskPrimaryButtonStyle {
public:
    explicit TransitionButton(QWidget* parent) : VeskPrimaryButtonStyle(QString(), parent) {
        setFont(VeskFonts::interface(9.5, QFont::Bold));
    }
    // The width is the wider of the label and the 20-point symbol, plus 12. The height stacks the
    // symbol, a 4-point gap, one text line and 16 of padding. For example, a label 50 wide in a
    // font 13 high gives 62 by 53.
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        return {static_cast<int>(std::ceil(std::max(fm.horizontalAdvance(text()), 20.0) + 12)),
                static_cast<int>(std::ceil(20 + 4 + fm.height() + 16))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        // Scaling about the centre keeps the plate in place as its current scale changes, instead
        // of shrinking it toward the top-left corner.
        p.translate(r.center());
        p.scale(currentScale(), currentScale());
        p.translate(-r.center());
        VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(r, kCornerRadius),
                                  veskColor(0xFFFFFF, currentPlateOpacity()));
        const QFontMetricsF fm(font());
        // Centres the symbol-and-word block vertically; the word is drawn 24 below the block's
        // top, which is the 20-point symbol plus the 4-point gap that sizeHint also counts.
        const double top = (r.height() - (20 + 4 + fm.height())) / 2;
        const QColor ink = veskColor(0x000000, 0.9);
        VeskSymbols::draw(p, QStringLiteral("arrow.right.circle.fill"), QRectF(0, top, r.width(), 20), 20, ink);
        p.setFont(font());
        p.setPen(ink);
        p.drawText(QRectF(0, top + 24, r.width(), fm.height()), Qt::AlignCenter, text());
    }
};

} // namespace

StudioCanvasStageView::StudioCanvasStageView(StudioViewModel& viewModel, QColor accent, QColor coral,
                                             QString coordinateSpace, QWidget* parent)
    : VeskGlassCard(12, 14, parent), vm_(viewModel), accent_(accent), coral_(coral),
      coordinateSpace_(std::move(coordinateSpace)) {
    setObjectName(QStringLiteral("canvasStage"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    contentLayout()->setSpacing(10);
    // The toolbar shares the interaction state that every pane gets, and it is built only once;
    // only the panes below it are rebuilt.
    toolbar_ = new StageToolbar(vm_, interaction_, this);
    contentLayout()->addWidget(toolbar_);
    rebuildPanes();

    // rebuildPanes returns early when the arrangement is unchanged, so these signals can fire
    // freely.
    const auto layout = [this] { rebuildPanes(); };
    for (const auto* signal : {vm_.studioModeEnabled.changeSignal(), vm_.interfaceLayout.changeSignal()})
        connect(signal, &StudioPublishedSignal::changed, this, layout);
    const auto titles = [this] { retitle(); };
    for (const auto* signal : {vm_.scenes.changeSignal(), vm_.activeSceneID.changeSignal(),
                               vm_.previewSceneID.changeSignal(), vm_.language.changeSignal(),
                               vm_.transitionStyle.changeSignal()})
        connect(signal, &StudioPublishedSignal::changed, this, titles);
    for (const auto* signal : {vm_.isRecording.changeSignal(), vm_.streamSnapshot.changeSignal()})
        connect(signal, &StudioPublishedSignal::changed, this, [this] { refreshBadges(); });
    // A new resolution changes the aspect ratio and therefore the row's height; outside studio
    // mode fitStudioRow returns at once.
    vm_.output.observe(this, [this] { fitStudioRow(); });
}

StudioCanvasStageView::~StudioCanvasStageView() = default;

void StudioCanvasStageView::rebuildPanes() {
    const bool studioRow = vm_.studioModeEnabled() && vm_.interfaceLayout() == StudioInterfaceLayout::proWorkbench;
    // With studio mode on, edits go to the preview scene; a single pane (the easy-focus
    // layout) then shows that scene too, so what is dragged is what is seen.
    const bool singleShowsPreview = !studioRow && vm_.studioModeEnabled();
    // On the first call panes_ is null, so it always builds; after that it rebuilds only when one
    // of the two flags flips.
    if (panes_ && studioRow == studioRow_ && singleShowsPreview == singlePaneShowsPreview_) return;
    studioRow_ = studioRow;
    singlePaneShowsPreview_ = singleShowsPreview;
    // A gesture in progress belongs to the panes that are going away.
    interaction_.clearGesture();
    // removeWidget comes first so the layout stops placing the old widget. deleteLater defers its
    // destruction until control is back in the event loop, after the code now on the stack has
    // returned.
    if (panes_) {
        contentLayout()->removeWidget(panes_);
        panes_->hide();
        panes_->deleteLater();
    }
    // Cleared so that nothing touches the old panes; a null programPane_ is also what marks the
    // single-pane form for the other methods.
    interactivePane_ = nullptr;
    programPane_ = nullptr;
    transitionButton_ = nullptr;
    transitionCaption_ = nullptr;

    panes_ = new QWidget(this);
    panes_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Studio mode's row is placed inside the stage's room by fitStudioRow, not by a
    // layout: a margin or an alignment would feed back into the stage's size.
    row_ = studioRow ? new QWidget(panes_) : panes_;
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    if (!studioRow) {
        // The single pane is the one that takes edits, so it shows the preview surface when studio
        // mode sends edits there, and the program surface otherwise.
        interactivePane_ = new StagePane(vm_, interaction_, singleShowsPreview ? vm_.previewSurface() : vm_.programSurface(),
                                         true, accent_, coral_, row_);
        row->addWidget(interactivePane_, 1);
    } else {
        interactivePane_ = new StagePane(vm_, interaction_, vm_.previewSurface(), true, accent_, coral_, row_);
        auto* column = new QWidget(row_);
        column->setObjectName(QStringLiteral("transitionColumn"));
        // fitStudioRow subtracts the same constant, so the column must keep exactly this width.
        column->setFixedWidth(transitionColumnWidth);
        auto* stack = new QVBoxLayout(column);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(10);
        stack->addStretch(1);
        transitionButton_ = new TransitionButton(column);
        transitionButton_->setObjectName(QStringLiteral("transitionButton"));
        // The preview scene is read when the button is clicked, not when it is connected, so the
        // transition always goes to the current preview.
        connect(transitionButton_, &QPushButton::clicked, this,
                [this] { vm_.transitionProgramToScene(vm_.previewSceneID()); });
        stack->addWidget(transitionButton_, 0, Qt::AlignHCenter);
        transitionCaption_ = new QLabel(column);
        transitionCaption_->setFont(VeskFonts::monospace(9.5));
        transitionCaption_->setAlignment(Qt::AlignCenter);
        transitionCaption_->setWordWrap(true);
        transitionCaption_->setStyleSheet(
            QStringLiteral("color: %1;").arg(VeskGlassTokens::textSecondary().name(QColor::HexArgb)));
        stack->addWidget(transitionCaption_);
        stack->addStretch(1);
        programPane_ = new StagePane(vm_, interaction_, vm_.programSurface(), false, accent_, coral_, row_);
        row->addWidget(interactivePane_, 1);
        row->addWidget(column, 0);
        row->addWidget(programPane_, 1);
    }
    contentLayout()->addWidget(panes_, 1);
    if (studioRow) {
        // No layout of panes_ manages the row, so the row's minimum has to be copied onto panes_
        // by hand, or the stage could shrink below its controls.
        panes_->setMinimumSize(row_->minimumSizeHint());
        panes_->installEventFilter(this);
        fitStudioRow();
    }
    retitle();
    refreshBadges();
}

bool StudioCanvasStageView::eventFilter(QObject* watched, QEvent* event) {
    // Acts only on resizes of the current panes widget, and only in studio mode.
    if (watched == panes_ && event->type() == QEvent::Resize && programPane_) fitStudioRow();
    return VeskGlassCard::eventFilter(watched, event);
}

void StudioCanvasStageView::fitStudioRow() {
    if (!programPane_ || !panes_) return;
    // The row spans the stage's room and is as tall as its pictures need at their
    // width, at most the room's height; what is left stays below it.
    const int spacing = row_->layout()->spacing();
    // Two panes share what is left after the column and two gaps. For example, 1000 wide with
    // spacing 10 gives (1000 − 82 − 20) / 2 = 449 per pane.
    const int paneWidth = (panes_->width() - transitionColumnWidth - 2 * spacing) / 2;
    const double aspect = aspectRatio(vm_.output().resolution);
    const int title = interactivePane_->layout()->itemAt(0)->sizeHint().height() + interactivePane_->layout()->spacing();
    // The picture's height is its inner width divided by the aspect ratio, with the margins added
    // back above and below.
    const double canvas = (paneWidth - 2 * StudioStagePresenter::canvasMargin) / aspect + 2 * StudioStagePresenter::canvasMargin;
    // The height is at least the row's own minimum and at most the room's height; whatever is left
    // below the row becomes the overlay area.
    const int needed = std::max(row_->minimumSizeHint().height(), title + static_cast<int>(std::ceil(canvas)));
    row_->setGeometry(0, 0, panes_->width(), std::min(panes_->height(), needed));
}

QRect StudioCanvasStageView::overlayArea() const {
    if (programPane_) {
        // Studio mode: below the row, where the stage is left empty.
        return QRect(panes_->mapTo(this, QPoint(0, row_->height())), QSize(panes_->width(), panes_->height() - row_->height()));
    }
    // The picture, below its title row.
    const int top = interactivePane_->titleLabel()->geometry().bottom() + 1;
    return QRect(interactivePane_->mapTo(this, QPoint(0, top)),
                 QSize(interactivePane_->width(), interactivePane_->height() - top));
}

// Follows the three arrangements rebuildPanes makes; a missing scene passes an empty name.
void StudioCanvasStageView::retitle() {
    const VeskLanguage language = vm_.language();
    const auto active = vm_.activeScene();
    const auto preview = vm_.previewScene();
    const std::string activeName = active ? active->name : std::string();
    const std::string previewName = preview ? preview->name : std::string();
    if (programPane_) {
        interactivePane_->setTitle(QString::fromStdString(StudioStageText::previewTitle(language, previewName)));
        programPane_->setTitle(QString::fromStdString(StudioStageText::programTitle(language, activeName)));
        const QString transition = QString::fromStdString(vm_.text("TRANSITION", "GEÇİŞ"));
        transitionButton_->setText(transition);
        transitionButton_->setAccessibleName(transition);
        // sizeHint depends on the word, which changes with the language, so the layout is asked to
        // measure again.
        transitionButton_->updateGeometry();
        transitionCaption_->setText(
            QString::fromStdString(StudioStageText::transitionCaption(language, vm_.transitionStyle())));
    } else if (singlePaneShowsPreview_) {
        interactivePane_->setTitle(QString::fromStdString(StudioStageText::previewTitle(language, previewName)));
    } else {
        interactivePane_->setTitle(QString::fromStdString(StudioStageText::liveStageTitle(language, activeName)));
    }
}

// In studio mode the preview badge is cobalt and the program badge shows danger. The single pane
// shows cobalt when it shows the preview; otherwise it turns to danger while recording or live,
// and to the accent colour when neither.
void StudioCanvasStageView::refreshBadges() {
    const QColor cobalt = VeskPalette::accentColor(VeskProductPalette::deepCobalt);
    if (programPane_) {
        interactivePane_->setBadgeColor(cobalt);
        programPane_->setBadgeColor(VeskGlassTokens::danger());
    } else if (singlePaneShowsPreview_) {
        interactivePane_->setBadgeColor(cobalt);
    } else {
        const bool onAir = vm_.isRecording() || vm_.streamSnapshot().isLive;
        interactivePane_->setBadgeColor(onAir ? VeskGlassTokens::danger() : accent_);
    }
}
