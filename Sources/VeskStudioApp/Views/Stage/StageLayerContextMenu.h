#pragma once

#include "StudioSourceLayer.h"

class QMenu;
class QWidget;
class StudioViewModel;
struct CanvasInteractionState;

// The menu of one layer of the stage: camera shape for camera layers, placement,
// stacking order, lock, shadow, duplicate, hide and delete. Built from the layer as it
// was when the menu opened (so the lock and shadow labels say what the layer was);
// every item finds the layer again by its id when chosen.
namespace StageLayerContextMenu {

QMenu* build(StudioViewModel& viewModel, CanvasInteractionState& interaction, const StudioSourceLayer& layer,
             QWidget* parent);

} // namespace StageLayerContextMenu
