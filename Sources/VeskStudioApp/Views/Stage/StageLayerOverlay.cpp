/*
 * Keeps a private copy of the edited scene's visible layers, re-read on every scene, selection or
 * output signal, and hit-tests and paints them over the canvas. Pointer handling is a state
 * machine in `gesture_`: a hit moves it from none to pressed; a drift of one point starts moving
 * or resizing; a locked or vanished layer makes it refused; drawing mode bypasses all of this with
 * strokes. During a drag the live rectangle and guides go to the shared `CanvasInteractionState`
 * and to the pipeline's fast update; a release commits once. Escape, hiding, a lost grab,
 * deactivation and a mode switch all end a drag through `cancelGesture`.
 */
#include "StageLayerOverlay.h"

#include "CanvasInteractionState.h"
#include "StageLayerContextMenu.h"
#include "StudioRenderPipelineEngine.h"
#include "StudioViewModel.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskProductPalette.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

using StudioStagePresenter::ResizeCorner;

namespace {
// In widget points: a press that drifts less than this before release still counts as a click.
constexpr double minimumDragDistance = 1;
constexpr double guideThickness = 1.5;
// Distance from the layer box's bottom edge down to the bottom of the size label.
constexpr double labelDrop = 22;
} // namespace

StageLayerOverlay::StageLayerOverlay(StudioViewModel& viewModel, CanvasInteractionState& interaction, QColor accent,
                                     QColor coral, QWidget* parent)
    : QWidget(parent), vm_(viewModel), interaction_(interaction), accent_(accent), coral_(coral) {
    setObjectName(QStringLiteral("stageLayerOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    const auto layersChanged = [this] { refreshLayers(); };
    // Any change to the scenes, which scene is edited, the selection or the output re-reads the
    // layer copy.
    for (const auto* signal : {vm_.scenes.changeSignal(), vm_.activeSceneID.changeSignal(),
                               vm_.previewSceneID.changeSignal(), vm_.studioModeEnabled.changeSignal(),
                               vm_.selectedLayerID.changeSignal(), vm_.output.changeSignal()})
        connect(signal, &StudioPublishedSignal::changed, this, layersChanged);
    vm_.annotationDrawingEnabled.observe(this, [this] { refreshMode(); });
    vm_.language.observe(this, [this] { refreshMode(); });
    // These only change how the layers are shown, so a repaint is enough and the copy is left
    // alone.
    for (const auto* signal : {interaction_.liveRect.changeSignal(), interaction_.verticalGuideX.changeSignal(),
                               interaction_.horizontalGuideY.changeSignal(), interaction_.activeLayerID.changeSignal()})
        connect(signal, &StudioPublishedSignal::changed, this, qOverload<>(&QWidget::update));
    // Reads the current state once, so the overlay is right before any signal fires.
    refreshLayers();
    refreshMode();
}

// ---- what is shown ------------------------------------------------------------

void StageLayerOverlay::refreshLayers() {
    // With no editable scene, the scene id is empty and the list stays empty, so nothing can be
    // hit or painted.
    const auto scene = vm_.editableScene();
    sceneID_ = scene ? scene->id() : std::string();
    layers_.clear();
    if (scene)
        for (const auto& layer : scene->layers)
            if (layer.isVisible) layers_.push_back(layer);
    selectedID_ = vm_.selectedLayerID();
    resolution_ = vm_.output().resolution;
    // A gesture whose layer went away (an undo, a delete from the dock) ends here.
    if (gesture_ == Gesture::moving || gesture_ == Gesture::resizing || gesture_ == Gesture::pressed)
        if (!layerWithID(pressLayerID_)) cancelGesture();
    update();
}

void StageLayerOverlay::refreshMode() {
    // A mode switch first drops any move or resize. `cancelGesture` leaves a running stroke alone,
    // so the stroke is ended here before `gesture_` is cleared.
    const bool drawing = vm_.annotationDrawingEnabled();
    if (drawing != drawing_) {
        cancelGesture();
        if (gesture_ == Gesture::drawing) {
            vm_.endAnnotationStroke();
            gesture_ = Gesture::none;
        }
        drawing_ = drawing;
    }
    // Cursor and accessible name are set on every call because a language change also calls this.
    setCursor(drawing_ ? Qt::CrossCursor : Qt::ArrowCursor);
    setAccessibleName(QString::fromStdString(drawing_ ? vm_.text("Drawing pad", "Çizim alanı")
                                                      : vm_.text("Stage layers", "Sahne katmanları")));
    update();
}

// The returned pointer points into `layers_` and is only valid until the next `refreshLayers`.
const StudioSourceLayer* StageLayerOverlay::layerWithID(const std::string& id) const {
    for (const auto& layer : layers_)
        if (layer.id() == id) return &layer;
    return nullptr;
}

NormalizedLayerRect StageLayerOverlay::shownRect(const StudioSourceLayer& layer) const {
    // Only the layer being dragged shows the live rectangle; every other layer shows its stored
    // one.
    if (interaction_.activeLayerID() == layer.id() && interaction_.liveRect()) return *interaction_.liveRect();
    return layer.rect;
}

QColor StageLayerOverlay::frameColor(const StudioSourceLayer& layer) const {
    return layer.kind == StudioSourceKind::veskCam ? coral_ : accent_;
}

std::vector<StudioStagePresenter::HitBox> StageLayerOverlay::hitBoxes() const {
    std::vector<StudioStagePresenter::HitBox> boxes;
    boxes.reserve(layers_.size());
    const QSizeF canvas = size();
    // Boxes are built in `layers_` order, bottom first, so a hit's index maps straight back into
    // `layers_`. The flag is true only for the selected, unlocked layer, the one that `paintLayer`
    // draws handles on.
    for (const auto& layer : layers_)
        boxes.push_back({StudioStagePresenter::layerBox(shownRect(layer), canvas),
                         selectedID_ == layer.id() && !layer.isLocked});
    return boxes;
}

std::optional<QRectF> StageLayerOverlay::layerBox(const std::string& layerID) const {
    if (const auto* layer = layerWithID(layerID)) return StudioStagePresenter::layerBox(shownRect(*layer), size());
    return std::nullopt;
}

std::optional<QPointF> StageLayerOverlay::handleCentre(const std::string& layerID, ResizeCorner corner) const {
    const auto* layer = layerWithID(layerID);
    // Matches `paintLayer`: handles exist only on the selected layer, and not when it is locked.
    if (!layer || selectedID_ != layerID || layer->isLocked) return std::nullopt;
    return StudioStagePresenter::handleRect(StudioStagePresenter::layerBox(shownRect(*layer), size()), corner).center();
}

StudioPoint StageLayerOverlay::canvasPoint(QPointF point) const {
    // Normalises to the 0 to 1 range of the canvas; for example (480, 270) on a 960 by 540 widget
    // gives (0.5, 0.5). The max with 1 avoids dividing by zero while the widget has no size yet.
    return {point.x() / std::max(1.0, static_cast<double>(width())),
            point.y() / std::max(1.0, static_cast<double>(height()))};
}

// ---- gestures -----------------------------------------------------------------

void StageLayerOverlay::pointerPressed(QPointF point, Qt::MouseButton button) {
    // Only a left press from idle starts anything, so a second press during a gesture is ignored.
    if (button != Qt::LeftButton || gesture_ != Gesture::none) return;
    if (drawing_) {
        // A stroke begins only here: positions come in whole pixels, so a move back
        // to the press point is an ordinary point of the same stroke.
        gesture_ = Gesture::drawing;
        vm_.beginAnnotationStroke(canvasPoint(point));
        return;
    }
    const auto hit = StudioStagePresenter::hitTest(hitBoxes(), point);
    // A miss leaves `gesture_` at none, and `mousePressEvent` then ignores the event so it reaches
    // the parent.
    if (!hit) return;
    gesture_ = Gesture::pressed;
    pressPoint_ = point;
    pressLayerID_ = layers_[hit->index].id();
    pressCorner_ = hit->corner;
}

void StageLayerOverlay::pointerMoved(QPointF point) {
    switch (gesture_) {
    case Gesture::none: updateHoverCursor(point); return;
    case Gesture::drawing: vm_.appendAnnotationPoint(canvasPoint(point)); return;
    case Gesture::refused: return;
    case Gesture::pressed: {
        // The offset is always measured from the press point. For example, a press at (100, 100)
        // and a move to (100.6, 100.6) gives about 0.85, which is under the threshold, so the
        // press is still a click.
        const QPointF t = point - pressPoint_;
        if (std::hypot(t.x(), t.y()) < minimumDragDistance) return;
        const auto* layer = layerWithID(pressLayerID_);
        if (!layer) {
            gesture_ = Gesture::refused;
            return;
        }
        if (!pressCorner_ && layer->isLocked) {
            // A locked layer neither moves nor gets selected by a drag.
            gesture_ = Gesture::refused;
            return;
        }
        // The gesture starts and applies the same offset at once, so the move that crossed the
        // threshold is not lost.
        startGesture(*layer);
        continueGesture(t);
        return;
    }
    case Gesture::moving:
    // The offset from the press is applied to the start rectangle saved once, so rounding does not
    // build up over many moves.
    case Gesture::resizing: continueGesture(point - pressPoint_); return;
    }
}

void StageLayerOverlay::pointerReleased(QPointF, Qt::MouseButton button) {
    if (button != Qt::LeftButton) return;
    switch (gesture_) {
    case Gesture::drawing: vm_.endAnnotationStroke(); break;
    // Only a press that never became a drag reaches this case.
    case Gesture::pressed: vm_.selectLayer(pressLayerID_); break;   // a click selects, and only that
    case Gesture::moving:
    case Gesture::resizing: finishGesture(); break;
    case Gesture::none:
    case Gesture::refused: break;
    }
    // Every release returns to idle, including a refused gesture.
    gesture_ = Gesture::none;
}

void StageLayerOverlay::startGesture(const StudioSourceLayer& layer) {
    const std::string id = layer.id();
    if (pressCorner_) {
        gesture_ = Gesture::resizing;
        // The start rectangle is the stored one. Every later step is computed from it plus the
        // total offset.
        interaction_.resizeStartRect = layer.rect;
    } else {
        gesture_ = Gesture::moving;
        interaction_.dragStartRect = layer.rect;
        // A drag on another layer selects it and moves it in one gesture.
        if (vm_.selectedLayerID() != id) vm_.selectLayer(id);
    }
    // Set last: `shownRect` and the live label only follow the layer once this id is set.
    interaction_.activeLayerID.set(id);
}

void StageLayerOverlay::continueGesture(QPointF translation) {
    const auto* layer = layerWithID(pressLayerID_);
    // The layer vanished mid-drag; the gesture is cancelled and the pipeline's copy is restored.
    if (!layer) {
        cancelGesture();
        return;
    }
    const QSizeF canvas = size();
    NormalizedLayerRect rect = layer->rect;
    if (gesture_ == Gesture::moving) {
        const auto result = StudioStagePresenter::movedRect(*interaction_.dragStartRect, translation, canvas);
        rect = result.snappedRect();
        interaction_.liveRect.set(rect);
        interaction_.verticalGuideX.set(result.verticalGuideX());
        interaction_.horizontalGuideY.set(result.horizontalGuideY());
    } else {
        // Camera layers whose mask shape prefers a square frame resize as squares. The output
        // resolution is passed with the resize.
        const bool square = layer->kind == StudioSourceKind::veskCam && prefersSquareFrame(layer->cameraMaskShape);
        rect = StudioStagePresenter::resizedRect(*interaction_.resizeStartRect, *pressCorner_, translation, canvas,
                                                 square, resolution_);
        interaction_.liveRect.set(rect);
    }
    // Only the pipeline's copy moves while the button is down.
    vm_.renderPipeline().updateLayerRectFast(sceneID_, pressLayerID_, rect);
}

void StageLayerOverlay::finishGesture() {
    // Commits only if a live rectangle was set; then the shared gesture state is cleared.
    const auto rect = interaction_.liveRect();
    const std::string id = pressLayerID_;
    if (rect) vm_.commitLayerRectAfterDrag(id, *rect);
    interaction_.clearGesture();
}

bool StageLayerOverlay::cancelGesture() {
    // Only a move or resize counts as running. A pressed gesture returns to idle without any undo
    // work. A stroke is left for the caller to end.
    const bool running = gesture_ == Gesture::moving || gesture_ == Gesture::resizing;
    if (gesture_ != Gesture::drawing) gesture_ = Gesture::none;
    if (!running) return false;
    interaction_.clearGesture();
    // The pipeline's copy of the layer moved; put the stored scene back.
    vm_.discardUncommittedLayerMove();
    return true;
}

void StageLayerOverlay::updateHoverCursor(QPointF point) {
    if (drawing_) return;
    const auto hit = StudioStagePresenter::hitTest(hitBoxes(), point);
    Qt::CursorShape shape = Qt::ArrowCursor;
    // The top-left and bottom-right handles get the falling diagonal cursor, and the other two the
    // rising one. The body of an unlocked layer gets the move cursor, and anything else the arrow.
    // The cursor is set only when its shape changes.
    if (hit && hit->corner)
        shape = (*hit->corner == ResizeCorner::topLeft || *hit->corner == ResizeCorner::bottomRight) ? Qt::SizeFDiagCursor
                                                                                                  : Qt::SizeBDiagCursor;
    else if (hit && !layers_[hit->index].isLocked)
        shape = Qt::SizeAllCursor;
    if (cursor().shape() != shape) setCursor(shape);
}

// ---- Qt events --------------------------------------------------------------

void StageLayerOverlay::mousePressEvent(QMouseEvent* event) {
    pointerPressed(event->position(), event->button());
    // A left press that started nothing is passed on to the parent.
    if (event->button() == Qt::LeftButton && gesture_ == Gesture::none) event->ignore();
}

void StageLayerOverlay::mouseMoveEvent(QMouseEvent* event) { pointerMoved(event->position()); }

void StageLayerOverlay::mouseReleaseEvent(QMouseEvent* event) { pointerReleased(event->position(), event->button()); }

void StageLayerOverlay::contextMenuEvent(QContextMenuEvent* event) {
    // No menu while drawing or during a gesture. The menu deletes itself once closed, and `popup`
    // returns without waiting for a choice.
    if (drawing_ || gesture_ != Gesture::none) return;
    const auto hit = StudioStagePresenter::hitTest(hitBoxes(), event->pos());
    if (!hit) return;
    QMenu* menu = StageLayerContextMenu::build(vm_, interaction_, layers_[hit->index], this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void StageLayerOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && cancelGesture()) {
        // Escape ended a drag, so further moves are ignored until the button is released.
        gesture_ = Gesture::refused;   // the rest of this press does nothing
        return;
    }
    QWidget::keyPressEvent(event);
}

void StageLayerOverlay::hideEvent(QHideEvent* event) {
    // A hidden pad can no longer see the release, so any drag is dropped and any stroke is ended
    // here.
    cancelGesture();
    if (gesture_ == Gesture::drawing) vm_.endAnnotationStroke();
    gesture_ = Gesture::none;
    QWidget::hideEvent(event);
}

bool StageLayerOverlay::event(QEvent* event) {
    // The window system took the pointer away mid-gesture (a popup, a grab, the
    // window losing focus): nothing of the drag is kept.
    if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::WindowDeactivate) {
        cancelGesture();
        if (gesture_ == Gesture::drawing) {
            vm_.endAnnotationStroke();
            gesture_ = Gesture::none;
        }
    }
    return QWidget::event(event);
}

// ---- painting -----------------------------------------------------------------

void StageLayerOverlay::paintEvent(QPaintEvent*) {
    // In drawing mode the overlay paints nothing of its own.
    if (drawing_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto& layer : layers_) paintLayer(p, layer);
    // A second pass, so size labels sit above every layer's frame.
    for (const auto& layer : layers_)
        if (interaction_.activeLayerID() == layer.id())
            paintLiveLabel(p, layer, StudioStagePresenter::layerBox(shownRect(layer), size()));
    // Guides are drawn without antialiasing so they stay crisp. Their positions are normalised:
    // for example, a vertical guide at 0.5 on a 960-wide canvas is drawn at x 480.
    p.setRenderHint(QPainter::Antialiasing, false);
    const double W = width(), H = height();
    if (const auto gx = interaction_.verticalGuideX())
        p.fillRect(QRectF(W * *gx, 0, guideThickness, H), veskWithOpacity(VeskPalette::accentColor(VeskProductPalette::deepCyan), 0.92));
    if (const auto gy = interaction_.horizontalGuideY())
        p.fillRect(QRectF(0, H * *gy, W, guideThickness), veskWithOpacity(coral_, 0.92));
}

void StageLayerOverlay::paintLayer(QPainter& p, const StudioSourceLayer& layer) const {
    if (selectedID_ != layer.id()) return;   // unselected boxes show nothing
    const QRectF box = StudioStagePresenter::layerBox(shownRect(layer), size());
    const QColor color = frameColor(layer);
    const bool round = layer.kind == StudioSourceKind::veskCam && layer.cameraMaskShape == CameraMaskShape::circle;
    // A circle camera mask gets a radius of half the box's shorter side, so its frame is a circle.
    // Every other frame gets a radius of 5.
    const double radius = round ? std::min(box.width(), box.height()) / 2 : 5;
    QPen dashed(color, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    dashed.setDashPattern({3, 2});   // 6 on, 4 off at a width of 2
    dashed.setMiterLimit(10);
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    // The path is inset by 1 and its radius reduced by 1, so the 2-wide pen stays inside the box.
    p.drawPath(VeskContinuousShape::roundedRect(box.adjusted(1, 1, -1, -1), std::max(0.0, radius - 1)));
    // Locked layers get the dashed frame but no handles.
    if (layer.isLocked) return;
    for (ResizeCorner corner : StudioStagePresenter::allCorners) {
        const QRectF h = StudioStagePresenter::handleRect(box, corner);
        // Each handle is a soft shadow reaching 3 points past the handle, then a white disc, then
        // a coloured ring inset by 1.1 so the 2.2 pen stays inside the disc.
        QRadialGradient shadow(h.center(), h.width() / 2 + 3);
        shadow.setColorAt(0.6, QColor(0, 0, 0, 115));
        shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawEllipse(h.adjusted(-3, -3, 3, 3));
        p.setBrush(Qt::white);
        p.drawEllipse(h);
        p.setPen(QPen(color, 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(h.adjusted(1.1, 1.1, -1.1, -1.1));
    }
}

void StageLayerOverlay::paintLiveLabel(QPainter& p, const StudioSourceLayer& layer, const QRectF& box) const {
    const QString label = QString::fromStdString(StudioStagePresenter::liveLabel(shownRect(layer), resolution_));
    const QFont font = VeskFonts::monospace(10, QFont::Bold);
    const QFontMetricsF fm(font);
    // The capsule is the text width plus 14 by the text height plus 6. It is centred under the box
    // with its bottom 22 below the box, so a 20-high capsule starts 2 below the box.
    const QSizeF size(fm.horizontalAdvance(label) + 14, fm.height() + 6);
    const QRectF capsule(box.center().x() - size.width() / 2, box.bottom() + labelDrop - size.height(), size.width(),
                         size.height());
    VeskContinuousShape::fill(p, VeskContinuousShape::capsule(capsule), QColor(0, 0, 0, 199));
    VeskContinuousShape::strokeCapsuleInside(p, capsule, veskWithOpacity(frameColor(layer), 0.8));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(capsule, Qt::AlignCenter, label);
}
