#pragma once

#include "StudioInterfaceLayout.h"
#include "StudioShellWidgets.h"
#include "VeskNotificationCenter.h"

#include <QWidget>

#include <vector>

class QMenuBar;
class StudioBottomOverlay;
class StudioHeaderView;
class StudioSheetPresenter;
class StudioTelemetryBar;
class StudioViewModel;
class VeskUnifiedHeaderBar;

// The studio window's content: the ground, the header in the window's header bar, the
// workspace of the current layout (easy focus or pro workbench) between two
// dividers, the telemetry bar, the bottom overlay (post-export card or toast) and the
// four sheets. It keeps no studio state: everything comes from the controller.
class MainStudioShellView : public QWidget {
    Q_OBJECT
public:
    explicit MainStudioShellView(StudioViewModel& viewModel, QWidget* parent = nullptr);

    VeskUnifiedHeaderBar* headerBar() const { return headerBar_; }
    StudioHeaderView* header() const { return header_; }
    // The current workspace: an EasyFocusStudioView or a StudioWorkbenchView.
    QWidget* workspace() const { return workspace_; }
    StudioInterfaceLayout workspaceLayout() const { return workspaceLayout_; }
    StudioTelemetryBar* telemetryBar() const { return telemetry_; }
    StudioBottomOverlay* bottomOverlay() const { return overlay_; }
    StudioSheetPresenter* sheets() const { return sheets_; }

    // The control a keyboard user starts from: 1-Click Ready, or Record once the
    // sources are ready (the stage's call to action in the workbench).
    QWidget* mainAction() const;
    // The layout's record control (the action deck's or the broadcast dock's).
    QWidget* recordControl() const;
    // Every control Tab reaches, in reading order, the window's own buttons last.
    std::vector<QWidget*> focusOrder() const;

    // Puts the window's menu bar at the leading edge of the header, after the window
    // controls, in the header's look.
    void placeMenuBar(QMenuBar* menuBar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showLayout(StudioInterfaceLayout layout);
    StudioReadingPlan readingPlan() const;
    QWidget* workspaceStage() const;

    StudioViewModel& vm_;
    VeskUnifiedHeaderBar* headerBar_ = nullptr;
    StudioHeaderView* header_ = nullptr;
    QWidget* workspaceHost_ = nullptr;
    QWidget* workspace_ = nullptr;
    StudioInterfaceLayout workspaceLayout_ = StudioInterfaceLayout::easyFocus;
    StudioTelemetryBar* telemetry_ = nullptr;
    StudioBottomOverlay* overlay_ = nullptr;
    StudioSheetPresenter* sheets_ = nullptr;
    VeskObservation feedbackObservation_;
    bool focusPlaced_ = false;
};
