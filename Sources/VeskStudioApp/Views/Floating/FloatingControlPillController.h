#pragma once

#include "FloatingWindowsPresenter.h"
#include "VeskScreenLayout.h"

#include "VeskFloatingPanel.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class FloatingCircleButton;
class FloatingDivider;
class FloatingLabelButton;
class QHBoxLayout;
class StudioViewModel;
class VeskChoiceGroup;


// What the control pill shows: the recording state, the first four scenes and the
// buttons, read from the controller's published fields and kept in place (a change
// repaints what it touches). Every button calls a controller operation.
class FloatingControlPillContentView : public QWidget {
    Q_OBJECT
public:
    FloatingControlPillContentView(StudioViewModel& viewModel, std::function<void()> onReturnToStudio,
                                   QWidget* parent = nullptr);

    // For tests and the review: the controls as a person sees them.
    const std::vector<FloatingLabelButton*>& sceneChips() const { return chips_; }
    FloatingLabelButton* recordButton() const { return record_; }
    FloatingCircleButton* iconButton(FloatingWindowsPresenter::PillIcon icon) const;
    QString statusText() const { return statusText_; }
    QColor statusDotColor() const { return dotColor_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refreshStatus();
    void refreshChips();
    void refreshButtons();

    StudioViewModel& vm_;
    std::function<void()> onReturnToStudio_;
    QHBoxLayout* chipRow_ = nullptr;
    QWidget* status_ = nullptr;
    std::vector<FloatingLabelButton*> chips_;
    VeskChoiceGroup* chipChoice_ = nullptr;
    std::vector<FloatingWindowsPresenter::PillChip> chipState_;
    FloatingLabelButton* record_ = nullptr;
    std::vector<std::pair<FloatingWindowsPresenter::PillIcon, FloatingCircleButton*>> icons_;
    QString statusText_;
    QColor dotColor_;
};

// The pill's window: made on the first show, then only shown and hidden; it follows
// the controller's isFloatingPillVisible. Placed once, centred above the bottom of the
// primary screen; the user may drag it anywhere and it stays there, unless the screens
// change so that it meets none of them.
class FloatingControlPillController : public QObject {
    Q_OBJECT
public:
    FloatingControlPillController(StudioViewModel& viewModel, std::function<void()> onReturnToStudio,
                                  QObject* parent = nullptr);
    ~FloatingControlPillController() override;

    void show();
    void hide();
    // After screens were added, removed or resized: the pill is placed again when it
    // meets none of `screens`.
    void screensChanged(const std::vector<VeskScreen>& screens);

    VeskDraggableFloatingPanel* panel() const { return panel_; }
    FloatingControlPillContentView* content() const { return content_; }

private:
    VeskDraggableFloatingPanel* ensurePanel();

    StudioViewModel& vm_;
    std::function<void()> onReturnToStudio_;
    QPointer<VeskDraggableFloatingPanel> panel_;
    QPointer<FloatingControlPillContentView> content_;
};
