/*
 * Maps each sheet value to its dialog: the library, stream-and-deck and settings sheets get the
 * accent colour, the companion camera sheet gets the coral one. It also points the stage's popover
 * factory at the camera appearance popover.
 */
#include "StudioSheets.h"

#include "CameraAppearancePopoverView.h"
#include "MediaLibrarySheetView.h"
#include "StageToolbar.h"
#include "StreamAndDeckSheetView.h"
#include "StudioSettingsView.h"
#include "VeskCamIntegrationSheetView.h"

namespace StudioSheets {

QDialog* make(StudioShellSlots::Sheet sheet, StudioViewModel& viewModel, const QColor& accent, const QColor& coral,
              QWidget* parent) {
    using StudioShellSlots::Sheet;
    switch (sheet) {
    case Sheet::library: return new MediaLibrarySheetView(viewModel, accent, parent);
    case Sheet::veskCam: return new VeskCamIntegrationSheetView(viewModel, coral, parent);
    case Sheet::streamAndDeck: return new StreamAndDeckSheetView(viewModel, accent, parent);
    case Sheet::settings: return new StudioSettingsView(viewModel, accent, parent);
    }
    // Only a value that none of the four cases names gets here, and the caller then receives no
    // dialog.
    return nullptr;
}

void installCameraPopover() { StageCameraPopover::factory() = &CameraAppearancePopoverView::make; }

} // namespace StudioSheets
