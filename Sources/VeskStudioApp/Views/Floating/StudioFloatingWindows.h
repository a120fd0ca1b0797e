#pragma once

#include <QObject>

class FloatingControlPillController;
class FloatingNotchPrompterController;
class FullScreenAnnotationController;
class StudioViewModel;

// The three windows that float above other applications, made once by the application
// entry. Each follows its controller flag (isFloatingPillVisible,
// isNotchPrompterVisible, isFullScreenDrawVisible): shown when it turns true, hidden
// when it turns false; the teleprompter is shown again at every show of the
// controller, visible or not. The controller's shutdown hides them all and leaves
// the flags.
class StudioFloatingWindows : public QObject {
    Q_OBJECT
public:
    explicit StudioFloatingWindows(StudioViewModel& viewModel, QObject* parent = nullptr);
    ~StudioFloatingWindows() override;

    FloatingControlPillController& pill() const { return *pill_; }
    FloatingNotchPrompterController& prompter() const { return *prompter_; }
    FullScreenAnnotationController& drawing() const { return *drawing_; }

    void hideAll();

private:
    StudioViewModel& vm_;
    FloatingControlPillController* pill_ = nullptr;
    FloatingNotchPrompterController* prompter_ = nullptr;
    FullScreenAnnotationController* drawing_ = nullptr;
};
