#pragma once

#include <QColor>
#include <QWidget>

#include <memory>

class QLabel;
class StageCameraQuickBar;
class StageCanvas;
class StageLayerOverlay;
class StudioCanvasView;
class StudioFrameSurface;
class StudioViewModel;
class VeskPrimaryButtonStyle;
struct CanvasInteractionState;

// One picture of the stage: a title row (badge, title, and on the interactive pane a
// hint) over a dark area in which the canvas sits fitted to the output's aspect. The
// canvas shows the frame surface and, on the interactive pane, the editing layer, the
// camera quick bar and the one-click call to action; every pane shows the
// pre-recording countdown and takes dropped image files.
class StagePane : public QWidget {
    Q_OBJECT
public:
    StagePane(StudioViewModel& viewModel, CanvasInteractionState& interaction, std::shared_ptr<StudioFrameSurface> surface,
              bool interactive, QColor accent, QColor coral, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setBadgeColor(const QColor& color);
    QString title() const;
    QColor badgeColor() const { return badgeColor_; }
    bool isInteractive() const { return interactive_; }

    StageCanvas* canvas() const { return canvas_; }
    QWidget* canvasArea() const { return area_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* hintLabel() const { return hintLabel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void retitle();
    // The hint shows only beside the whole title, at the title row's end; it never
    // widens the pane, so the studio row's two panes share the width evenly.
    void fitHint();

    StudioViewModel& vm_;
    bool interactive_;
    QColor badgeColor_;
    QWidget* badge_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* hintLabel_ = nullptr;
    QWidget* area_ = nullptr;
    StageCanvas* canvas_ = nullptr;
};

// The canvas of a pane, exactly the fitted size: the frame view at the back, then the
// editing layer, the quick bar, the countdown and the call to action, and the border
// on top. It is the pane's drop target for local image files.
class StageCanvas : public QWidget {
    Q_OBJECT
public:
    StageCanvas(StudioViewModel& viewModel, CanvasInteractionState& interaction, std::shared_ptr<StudioFrameSurface> surface,
                bool interactive, QColor accent, QColor coral, QWidget* parent = nullptr);

    StudioCanvasView* frameView() const { return frameView_; }
    StageLayerOverlay* overlay() const { return overlay_; }   // null on a display-only pane
    StageCameraQuickBar* quickBar() const { return quickBar_; }
    QWidget* countdownOverlay() const { return countdown_; }
    VeskPrimaryButtonStyle* callToAction() const { return callToAction_; }

    // The border's look, from highest priority: a file drag hovers (success, 2.5),
    // drawing on the interactive pane (coral 0.85, 2.5), otherwise subtle 1.
    QColor borderColor() const;
    double borderWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refreshOverlays();
    void retitle();
    void placeCallToAction();

    StudioViewModel& vm_;
    CanvasInteractionState& interaction_;
    bool interactive_;
    QColor accent_;
    QColor coral_;
    StudioCanvasView* frameView_ = nullptr;
    StageLayerOverlay* overlay_ = nullptr;
    StageCameraQuickBar* quickBar_ = nullptr;
    QWidget* countdown_ = nullptr;
    QLabel* countdownNumber_ = nullptr;
    QWidget* cancelCountdown_ = nullptr;
    VeskPrimaryButtonStyle* callToAction_ = nullptr;
    QWidget* frame_ = nullptr;
};
