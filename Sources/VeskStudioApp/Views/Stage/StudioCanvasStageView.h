#pragma once

#include "CanvasInteractionState.h"
#include "VeskGlassCard.h"

#include <QColor>
#include <QRect>
#include <QString>

#include <memory>

class QLabel;
class StagePane;
class StageToolbar;
class StudioViewModel;
class VeskPrimaryButtonStyle;

// The studio's central editing and monitoring surface: a glass card with the stage
// toolbar over either one live pane (the program) or, in studio mode in the
// workbench, the preview pane, the TRANSITION column and the program pane. Only the
// pane that shows the scene being edited takes edits; the program pane of studio mode
// only shows. It owns the state of a gesture in progress, which dies with the view.
class StudioCanvasStageView : public VeskGlassCard {
    Q_OBJECT
public:
    StudioCanvasStageView(StudioViewModel& viewModel, QColor accent, QColor coral,
                          QString coordinateSpace = QStringLiteral("studioCanvasStage"), QWidget* parent = nullptr);
    ~StudioCanvasStageView() override;

    CanvasInteractionState& interaction() { return interaction_; }
    StageToolbar* toolbar() const { return toolbar_; }
    // The pane that takes edits (the single pane, or the preview pane in studio mode).
    StagePane* interactivePane() const { return interactivePane_; }
    // The display-only program pane of studio mode, else null.
    StagePane* programPane() const { return programPane_; }
    bool showsStudioRow() const { return programPane_ != nullptr; }
    static constexpr int transitionColumnWidth = 82;
    VeskPrimaryButtonStyle* transitionButton() const { return transitionButton_; }
    QLabel* transitionCaption() const { return transitionCaption_; }
    const QString& coordinateSpace() const { return coordinateSpace_; }
    // Where an overlay may lie without hiding a control, in this view's coordinates:
    // the picture below its title, or in studio mode the stage's room below the row.
    QRect overlayArea() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildPanes();
    // Studio mode's row is as tall as its panes' canvases need at their width (at most
    // the stage's height), so the pictures sit in no tall empty well.
    void fitStudioRow();
    void retitle();
    void refreshBadges();

    StudioViewModel& vm_;
    QColor accent_;
    QColor coral_;
    QString coordinateSpace_;
    CanvasInteractionState interaction_;
    StageToolbar* toolbar_ = nullptr;
    QWidget* panes_ = nullptr;
    QWidget* row_ = nullptr;   // the panes' row: panes_ itself, or in studio mode its child
    StagePane* interactivePane_ = nullptr;
    StagePane* programPane_ = nullptr;
    VeskPrimaryButtonStyle* transitionButton_ = nullptr;
    QLabel* transitionCaption_ = nullptr;
    bool studioRow_ = false;
    bool singlePaneShowsPreview_ = false;
};
