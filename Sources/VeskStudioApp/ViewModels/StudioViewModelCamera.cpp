// The camera layer's look and shape: the camera adjustments chain, the portrait
// effect, the mask shape and the chroma key.
#include "StudioViewModel.h"

#include "CameraMaskShape.h"
#include "VeskAppLogger.h"
#include "VeskCamBridgeService.h"
#include "VeskCamSourceService.h"

#include <algorithm>

namespace {
// Drives the camera look and the camera layer's mask shape and chroma key from view-model
// commands. A change to the look goes into veskCamAdjustments first. runVeskCamAdjustmentsChain
// then hands the look to the camera source and resyncs the render pipeline. When auto-sync is on,
// it also queues a write to the VeskCam store on ioQueue_, and it ends by persisting the project.
// Shape and chroma-key changes go through editLayer, using the id of a layer in the editable
// scene. nextCase returns the value after the current one in VeskEnumNames<E>::values, wraps from
// the last to the first, and gives the first for a value that is not listed.
template <typename E>
E nextCase(E current) {
    const auto& values = VeskEnumNames<E>::values;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i].first == current) return values[(i + 1) % values.size()].first;
    return values.front().first;
}
} // namespace

void StudioViewModel::runVeskCamAdjustmentsChain() {
    // The look is copied once here, so the camera source and the queued store write receive the
    // same values even if veskCamAdjustments changes before the worker runs.
    const CameraAdjustments look = veskCamAdjustments();
    veskCamSource_->updateAdjustments(look);
    syncRenderPipelineState();
    if (autoSyncVeskCam()) {
        // The store is a file: written on the worker queue, latest look last.
        ioWork(*ioQueue_, [bridge = veskCamBridge_.get(), look] { return bridge->pushToVeskCamStore(look); },
               [this](bool pushed) {
                   // A failed write is only logged. The look, the camera source and the saved
                   // project are not rolled back.
                   if (!pushed) logger_->warn("The camera look could not be written to the VeskCam store.", "veskcam-bridge");
               });
    }
    persistProject();
}

void StudioViewModel::cycleVeskCamPortraitBlur() {
    veskCamAdjustments.modify(
        [](CameraAdjustments& a) { a.portraitBackgroundMode = nextCase(a.portraitBackgroundMode); });
    runVeskCamAdjustmentsChain();
    // The mode is read back after the chain has run, so the toast names the mode that was just
    // applied.
    const PortraitBackgroundMode mode = veskCamAdjustments->portraitBackgroundMode;
    showToast(text(std::string("AI Portrait: ") + labelEN(mode), std::string("AI Portre: ") + labelTR(mode)), false);
}

void StudioViewModel::cycleActiveVeskCamShape() {
    const auto camera = primaryVeskCamLayer();
    if (!camera) return;
    const CameraMaskShape shape = nextCase(camera->cameraMaskShape);
    applyCameraShape(shape, camera->id());
    showToast(text(std::string("Camera Shape: ") + labelEN(shape), std::string("Kamera Şekli: ") + labelTR(shape)), false);
}

void StudioViewModel::applyCameraShape(CameraMaskShape shape, std::string layerID) {
    // Only the mask shape changes; the corner radius and the frame stay as they are. editLayer's
    // result is ignored, so an unknown id does nothing and gives no feedback.
    editLayer(std::move(layerID), [shape](auto& layers, std::size_t i) { layers[i].cameraMaskShape = shape; });
}

void StudioViewModel::toggleActiveSceneChromaKey() {
    const auto index = editableSceneIndex();
    if (!index) return;
    const auto& layers = scenes()[*index].layers;
    // Only the first veskCam layer in the scene's layer order is toggled. With no editable scene
    // or no camera layer, nothing changes and no toast is shown.
    const auto camera = std::find_if(layers.begin(), layers.end(),
                                     [](const StudioSourceLayer& l) { return l.kind == StudioSourceKind::veskCam; });
    if (camera == layers.end()) return;
    bool on = false;
    editLayer(camera->id(), [&on](auto& list, std::size_t i) {
        list[i].chromaKey.enabled = !list[i].chromaKey.enabled;
        // The new state is captured inside the edit, so the toast reports the flag as it is after
        // the flip.
        on = list[i].chromaKey.enabled;
    });
    // The key runs in the CPU compositor: the toast names no GPU.
    showToast(on ? text("Green Screen Chroma Key ON.", "Yeşil Perde (Chroma Key) AÇIK.")
                 : text("Green Screen Chroma Key OFF.", "Yeşil Perde KAPALI."),
              false);
}
