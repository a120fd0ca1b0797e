// The derived accessors through which every flow finds what it acts on.
#include "StudioViewModel.h"

#include <algorithm>

namespace {
std::optional<std::size_t> indexOf(const std::vector<StudioScene>& scenes, const std::string& id) {
    for (std::size_t i = 0; i < scenes.size(); ++i)
        if (scenes[i].id() == id) return i;
    return std::nullopt;
}

const StudioSourceLayer* firstCameraLayer(const StudioScene& scene) {
    for (const auto& layer : scene.layers)
        if (layer.kind == StudioSourceKind::veskCam) return &layer;
    return nullptr;
}
} // namespace

// Gives nullopt when the active id names no scene. activeScene below covers that case with its own
// fallback.
std::optional<std::size_t> StudioViewModel::activeSceneIndex() const { return indexOf(scenes(), activeSceneID()); }

// If the active id is stale, the first scene is used instead, so this is empty only when there are
// no scenes at all. The result is a copy of the scene.
std::optional<StudioScene> StudioViewModel::activeScene() const {
    const auto& list = scenes();
    if (const auto index = activeSceneIndex()) return list[*index];
    if (list.empty()) return std::nullopt;
    return list.front();
}

std::optional<StudioScene> StudioViewModel::previewScene() const {
    // If the preview id names no scene, this falls back to activeScene(), and so to the first
    // scene when the active id is stale too.
    if (const auto index = indexOf(scenes(), previewSceneID())) return scenes()[*index];
    return activeScene();
}

std::string StudioViewModel::editableSceneID() const {
    const auto index = editableSceneIndex();
    // An empty string means the scene list is empty, because editableSceneIndex returns a value
    // whenever at least one scene exists.
    return index ? scenes()[*index].id() : std::string();
}

std::optional<std::size_t> StudioViewModel::editableSceneIndex() const {
    // The preview scene in studio mode; otherwise, and whenever the preview id names
    // no scene, the program scene the stage shows, so an edit never silently lands
    // nowhere.
    if (studioModeEnabled())
        if (const auto preview = indexOf(scenes(), previewSceneID())) return preview;
    if (const auto program = activeSceneIndex()) return program;
    // This uses the same first-scene fallback as activeScene, so editing and the stage agree when
    // the active id is stale.
    if (!scenes().empty()) return 0;
    return std::nullopt;
}

std::optional<StudioScene> StudioViewModel::editableScene() const {
    if (const auto index = editableSceneIndex()) return scenes()[*index];
    return std::nullopt;
}

// The selection is searched only in the editable scene. An id that belongs to a layer in another
// scene gives nullopt, not that layer.
std::optional<StudioSourceLayer> StudioViewModel::selectedLayer() const {
    const auto& selected = selectedLayerID();
    if (!selected) return std::nullopt;
    const auto scene = editableScene();
    if (!scene) return std::nullopt;
    for (const auto& layer : scene->layers)
        if (layer.id() == *selected) return layer;
    return std::nullopt;
}

std::optional<StudioSourceLayer> StudioViewModel::primaryVeskCamLayer() const {
    // A selected camera layer wins. If the selected layer is not a camera, that does not block the
    // fallback to the scene's first veskCam layer.
    if (auto selected = selectedLayer(); selected && selected->kind == StudioSourceKind::veskCam) return selected;
    const auto scene = editableScene();
    if (!scene) return std::nullopt;
    if (const auto* camera = firstCameraLayer(*scene)) return *camera;
    return std::nullopt;
}

bool StudioViewModel::allCoreSourcesReady() const {
    return isScreenCaptureActive() && isVeskCamLive() && isMicrophoneActive();
}

bool StudioViewModel::isActiveSceneChromaKeyEnabled() const {
    // This reads the editable scene, which is the preview in studio mode, and only the first
    // camera layer's chroma key counts.
    const auto scene = editableScene();
    if (!scene) return false;
    const auto* camera = firstCameraLayer(*scene);
    return camera && camera->chromaKey.enabled;
}

StudioSize StudioViewModel::canvasPixelSize(CanvasResolutionPreset resolution) { return pixelSize(resolution); }
