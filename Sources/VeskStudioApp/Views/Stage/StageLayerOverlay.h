#pragma once

#include "StudioSourceLayer.h"
#include "StudioStagePresenter.h"

#include <QColor>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class StudioViewModel;
struct CanvasInteractionState;

// The editing layer of an interactive stage pane, lying exactly over its canvas. One
// widget draws every layer box, handle, size label and snap guide and hit-tests them
// in reverse drawing order (the top layer first). A click selects, a drag moves, a
// corner handle resizes, a secondary click opens the layer's menu. While a move or
// resize runs only the render pipeline's copy of the layer changes; the controller
// takes the rectangle once, when the button is released, as one undo step.
//
// While drawing on the stage is on, the same widget is the drawing pad instead: a
// press begins a stroke, a move extends it, a release ends it, and no layer reacts.
class StageLayerOverlay : public QWidget {
    Q_OBJECT
public:
    StageLayerOverlay(StudioViewModel& viewModel, CanvasInteractionState& interaction, QColor accent, QColor coral,
                      QWidget* parent = nullptr);

    bool isDrawingPad() const { return drawing_; }
    // The box of a visible layer of the edited scene in this widget's coordinates.
    std::optional<QRectF> layerBox(const std::string& layerID) const;
    // The centre of one of the selected layer's handles, when it shows handles.
    std::optional<QPointF> handleCentre(const std::string& layerID, StudioStagePresenter::ResizeCorner corner) const;
    // Ends a running gesture without committing it (the pipeline gets the stored state
    // back). Returns whether one was running.
    bool cancelGesture();

    // The handlers a pointer event runs, in canvas points; also what tests and
    // benchmarks drive to measure them without the window system.
    void pointerPressed(QPointF point, Qt::MouseButton button);
    void pointerMoved(QPointF point);
    void pointerReleased(QPointF point, Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    enum class Gesture { none, pressed, moving, resizing, refused, drawing };

    void refreshLayers();
    void refreshMode();
    std::vector<StudioStagePresenter::HitBox> hitBoxes() const;
    const StudioSourceLayer* layerWithID(const std::string& id) const;
    NormalizedLayerRect shownRect(const StudioSourceLayer& layer) const;
    QColor frameColor(const StudioSourceLayer& layer) const;
    StudioPoint canvasPoint(QPointF point) const;
    void startGesture(const StudioSourceLayer& layer);
    void continueGesture(QPointF translation);
    void finishGesture();
    void updateHoverCursor(QPointF point);
    void paintLayer(QPainter& painter, const StudioSourceLayer& layer) const;
    void paintLiveLabel(QPainter& painter, const StudioSourceLayer& layer, const QRectF& box) const;

    StudioViewModel& vm_;
    CanvasInteractionState& interaction_;
    QColor accent_;
    QColor coral_;

    // The edited scene as last published: its id and its visible layers, bottom first.
    std::string sceneID_;
    std::vector<StudioSourceLayer> layers_;
    std::optional<std::string> selectedID_;
    CanvasResolutionPreset resolution_ = CanvasResolutionPreset::fullHD1080;
    bool drawing_ = false;

    Gesture gesture_ = Gesture::none;
    QPointF pressPoint_;
    std::string pressLayerID_;
    std::optional<StudioStagePresenter::ResizeCorner> pressCorner_;
};
