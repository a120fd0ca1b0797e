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

// The in-place items (lock, shadow, hide): checkpoint, change, sync, save on the layer
// `id` of the edited scene; nothing when it is not there.
void toggleLocked(StudioViewModel& viewModel, const std::string& id);
void toggleShadow(StudioViewModel& viewModel, const std::string& id);
void hide(StudioViewModel& viewModel, const std::string& id);

} // namespace StageLayerContextMenu
