/*
 * Builds the pill, teleprompter and drawing controllers once as children of this object and keeps
 * each window in step with its view-model flag through observers. The teleprompter differs: its
 * flag observer only hides it, while showing comes from each notchPrompterShown signal and from
 * construction, reading the teleprompter settings afresh every time. hideAll hides all three
 * windows and leaves the flags as they are.
 */
#include "StudioFloatingWindows.h"

#include "FloatingControlPillController.h"
#include "FloatingNotchPrompterController.h"
#include "FullScreenAnnotationController.h"
#include "StudioViewModel.h"
#include "VeskAppActivationDelegate.h"

#include <QPointer>

StudioFloatingWindows::StudioFloatingWindows(StudioViewModel& viewModel, QObject* parent)
    : QObject(parent), vm_(viewModel) {
    pill_ = new FloatingControlPillController(vm_, [] { VeskAppActivationDelegate::bringStudioWindowToFront(); }, this);
    prompter_ = new FloatingNotchPrompterController(vm_, this);
    // Escape or the palette's ESC closed the overlay: the flag follows.
    QPointer<StudioFloatingWindows> self(this);
    drawing_ = new FullScreenAnnotationController(
        vm_, [self] {
            if (self) self->vm_.hideFullScreenDrawOverlay();
        },
        this);

    auto followPill = [this] {
        if (vm_.isFloatingPillVisible()) pill_->show();
        else pill_->hide();
    };
    // The teleprompter is shown at every show, not only when its flag turns on.
    auto showPrompter = [this] { prompter_->show(vm_.veskCamTeleprompterSettings()); };
    // Showing is left to showPrompter, so a show always carries the current teleprompter settings.
    auto followPrompter = [this] {
        if (!vm_.isNotchPrompterVisible()) prompter_->hide();
    };
    auto followDrawing = [this] {
        // The mode and colour are read at each show, so the overlay opens with the tool and colour
        // that are current then.
        if (vm_.isFullScreenDrawVisible()) drawing_->show(vm_.activeAnnotationMode(), vm_.annotationColorHex());
        else drawing_->hide();
    };
    vm_.isFloatingPillVisible.observe(this, std::function<void()>(followPill));
    vm_.isNotchPrompterVisible.observe(this, std::function<void()>(followPrompter));
    vm_.isFullScreenDrawVisible.observe(this, std::function<void()>(followDrawing));
    connect(&vm_, &StudioViewModel::floatingWindowsShouldHide, this, &StudioFloatingWindows::hideAll);
    connect(&vm_, &StudioViewModel::notchPrompterShown, this, showPrompter);
    // Brings each window to its flag's value at construction.
    if (vm_.isFloatingPillVisible()) followPill();
    if (vm_.isNotchPrompterVisible()) showPrompter();
    if (vm_.isFullScreenDrawVisible()) followDrawing();
}

StudioFloatingWindows::~StudioFloatingWindows() = default;

void StudioFloatingWindows::hideAll() {
    pill_->hide();
    prompter_->hide();
    drawing_->hide();
}
