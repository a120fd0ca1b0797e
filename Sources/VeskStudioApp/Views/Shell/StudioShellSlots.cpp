// The views of other areas, behind the shell's slots. Replace a body when its view
// lands; keep the signatures.
#include "StudioShellSlots.h"

#include "StudioCanvasView.h"
#include "StudioFloatingWindows.h"
#include "StudioSheets.h"
#include "StudioViewModel.h"
#include "VeskGlassCard.h"

namespace StudioShellSlots {

QWidget* makeCanvasStage(StudioViewModel& viewModel, const StageOptions&, QWidget* parent) {
    // The program picture, letterboxed, until the stage view exists.
    auto* view = new StudioCanvasView(viewModel.programSurface(), parent);
    view->setObjectName(QStringLiteral("studioCanvasStage"));
    view->setAccessibleName(QStringLiteral("Program"));
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    view->setMinimumSize(160, 90);
    return view;
}

QWidget* makeInspectorPanel(StudioViewModel&, const QColor&, const QColor&, QWidget* parent) {
    auto* card = new VeskGlassCard(12, 14, parent);
    card->setObjectName(QStringLiteral("inspectorPanel"));
    return card;
}

QDialog* makeSheet(Sheet sheet, StudioViewModel& viewModel, const QColor& accent, const QColor& coral,
                   QWidget* parent) {
    return StudioSheets::make(sheet, viewModel, accent, coral, parent);
}

void installFloatingWindows(StudioViewModel& viewModel, QObject* owner) { new StudioFloatingWindows(viewModel, owner); }

} // namespace StudioShellSlots
