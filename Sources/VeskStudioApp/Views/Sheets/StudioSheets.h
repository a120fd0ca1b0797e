#pragma once

#include "StudioShellSlots.h"

class QDialog;
class QWidget;
class StudioViewModel;

namespace StudioSheets {

// The dialog of one of the studio window's sheets, made for the shell's presenter
// (which shows it window-modal and clears its flag when it closes).
QDialog* make(StudioShellSlots::Sheet sheet, StudioViewModel& viewModel, const QColor& accent, const QColor& coral,
              QWidget* parent);

// Makes the camera appearance popover the content the stage's "Cam Style" chip
// opens (the stage's popover factory). Idempotent.
void installCameraPopover();

} // namespace StudioSheets
