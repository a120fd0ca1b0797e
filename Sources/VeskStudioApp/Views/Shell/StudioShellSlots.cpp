// The views of other areas, behind the shell's slots. Replace a body when its view
// lands; keep the signatures.
#include "StudioShellSlots.h"

#include "InspectorAndToolsPanelView.h"
#include "StudioCanvasStageView.h"
#include "StudioFloatingWindows.h"
#include "StudioSheets.h"
#include "StudioViewModel.h"

namespace StudioShellSlots {

QWidget* makeCanvasStage(StudioViewModel& viewModel, const StageOptions& options, QWidget* parent) {
    // The stage's "Cam Style" chip opens the camera appearance popover.
    StudioSheets::installCameraPopover();
    return new StudioCanvasStageView(viewModel, options.accent, options.coral, options.coordinateSpace, parent);
}

QWidget* makeInspectorPanel(StudioViewModel& viewModel, const QColor& accent, const QColor& coral, QWidget* parent) {
    return new InspectorAndToolsPanelView(viewModel, accent, coral, InspectorAndToolsPanelView::defaultPalette(), parent);
}

QDialog* makeSheet(Sheet sheet, StudioViewModel& viewModel, const QColor& accent, const QColor& coral,
                   QWidget* parent) {
    return StudioSheets::make(sheet, viewModel, accent, coral, parent);
}

void installFloatingWindows(StudioViewModel& viewModel, QObject* owner) { new StudioFloatingWindows(viewModel, owner); }

} // namespace StudioShellSlots
