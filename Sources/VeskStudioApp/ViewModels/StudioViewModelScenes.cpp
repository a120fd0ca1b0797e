// The scene list, the program switch with its transition, persona packs and the
// canvas format.
#include "StudioViewModel.h"

#include "VeskUUID.h"

#include <algorithm>

namespace {
// Manages the scene list and which scene is on air or in preview. selectScene either sets the
// preview scene in studio mode or calls transitionProgramToScene. That call records the outgoing
// scene and start time for a blended transition, sets the active scene, and adds a chapter marker
// while recording when auto-chapters are on. Creating, duplicating, deleting and persona packs
// edit the scenes property, the last two inside runEdit with an EditSteps kind (undoable, drawn or
// saved). selectScene, transitionProgramToScene and duplicateScene ignore an unknown ID.
bool holds(const std::vector<StudioScene>& scenes, const std::string& id) {
    return std::any_of(scenes.begin(), scenes.end(), [&](const StudioScene& s) { return s.id() == id; });
}

std::optional<std::string> topLayerID(const std::optional<StudioScene>& scene) {
    // The last layer counts as the top one and is the default selection.
    if (!scene || scene->layers.empty()) return std::nullopt;
    return scene->layers.back().id();
}

StudioSourceLayer newSceneLayer(std::string name, StudioSourceKind kind, NormalizedLayerRect rect, bool locked,
                                double cornerRadius, double borderWidth, std::uint32_t borderColor, LayerFitMode fit,
                                StudioBackdropTheme theme) {
    // Starts from the green-screen preset with keying switched off, so it can be enabled later
    // without being set up.
    ChromaKeyConfig chroma = ChromaKeyConfig::greenScreen;
    chroma.enabled = false;
    return StudioSourceLayer(VeskUUID::make(), std::move(name), kind, rect, true, locked, 1, cornerRadius, borderWidth,
                             borderColor, false, fit, std::nullopt, std::nullopt, std::nullopt,
                             CameraMaskShape::roundedRect, true, chroma, "", "", 0xA98BFF, theme, std::nullopt, 300);
}

std::pair<const char*, const char*> personaWord(StudioPersonaMode persona) {
    switch (persona) {
    case StudioPersonaMode::educator: return {"Educator", "Eğitimci"};
    case StudioPersonaMode::gamer: return {"Gamer", "Oyuncu"};
    case StudioPersonaMode::hybrid: return {"Pro Studio", "Pro Stüdyo"};
    }
    // Reached only by a value outside the three cases, and falls back to educator.
    return {"Educator", "Eğitimci"};
}
} // namespace

void StudioViewModel::selectScene(std::string id) {
    if (!holds(scenes(), id)) return;
    // In studio mode, selecting changes only the preview and leaves the program untouched.
    if (studioModeEnabled()) {
        previewSceneID.set(id);
        selectedLayerID.set(topLayerID(previewScene()));
        syncRenderPipelineState();
    } else {
        transitionProgramToScene(id);
    }
    persistProject();
}

void StudioViewModel::transitionProgramToScene(std::string id) {
    // Choosing the scene already on air does nothing, so no transition restarts.
    if (id == activeSceneID()) return;
    const auto& list = scenes();
    const auto it = std::find_if(list.begin(), list.end(), [&](const StudioScene& s) { return s.id() == id; });
    if (it == list.end()) return;
    const std::string sceneName = it->name;
    // A switch during a transition blends from what is on air at this moment.
    const auto outgoing = activeScene();
    // A cut, or no scene on air, clears any pending transition state.
    if (transitionStyle() != SceneTransitionStyle::cut && outgoing) {
        transitionOutgoingScene_ = outgoing;
        transitionStartedAt_ = now();
    } else {
        transitionOutgoingScene_.reset();
        transitionStartedAt_.reset();
    }
    activeSceneID.set(id);
    // In studio mode the selection follows the preview, so it is left alone here.
    if (!studioModeEnabled()) selectedLayerID.set(topLayerID(activeScene()));
    // The chapter is named after the incoming scene.
    if (isRecording() && autoChapterOnSceneSwitch()) addChapterMarker(sceneName, true);
    syncRenderPipelineState();
    persistProject();
}

void StudioViewModel::createNewScene() {
    const bool gamer = personaMode() == StudioPersonaMode::gamer;
    // The number is the count plus 1, so with 3 scenes the new one is "Scene 4". Names can repeat
    // after a delete.
    const std::string number = std::to_string(scenes().size() + 1);
    std::vector<StudioSourceLayer> layers;
    layers.push_back(newSceneLayer(text("Studio Backdrop", "Stüdyo Zemin"), StudioSourceKind::gradientBackdrop,
                                   NormalizedLayerRect::fullCanvas, true, 0, 0, 0xA98BFF, LayerFitMode::aspectFit,
                                   gamer ? StudioBackdropTheme::cyberNeon : StudioBackdropTheme::deepViolet));
    layers.push_back(newSceneLayer("VeskCam AI", StudioSourceKind::veskCam, NormalizedLayerRect::bottomRightBubble,
                                   false, 24, 4, 0xF472D0, LayerFitMode::aspectFill, StudioBackdropTheme::deepViolet));
    StudioScene scene(VeskUUID::make(), text("Scene " + number, "Sahne " + number),
                      gamer ? "gamecontroller.fill" : "rectangle.stack.fill", personaMode(), std::move(layers));
    const std::string id = scene.id();
    scenes.modify([&](auto& list) { list.push_back(std::move(scene)); });
    selectScene(id);
    persistProject();
}

void StudioViewModel::duplicateScene(std::string id) {
    const auto& list = scenes();
    const auto it = std::find_if(list.begin(), list.end(), [&](const StudioScene& s) { return s.id() == id; });
    if (it == list.end()) return;
    std::vector<StudioSourceLayer> layers;
    // Each layer gets a new ID and keeps every other field, so the copy shares no layer IDs with
    // the original.
    for (const auto& layer : it->layers) {
        layers.push_back(layer);
        StudioSourceLayer& copy = layers.back();
        copy = StudioSourceLayer(VeskUUID::make(), copy.name, copy.kind, copy.rect, copy.isVisible, copy.isLocked,
                                 copy.opacity, copy.cornerRadius, copy.borderWidth, copy.borderColorHex,
                                 copy.shadowEnabled, copy.fitMode, copy.displayID, copy.windowID, copy.windowTitleHint,
                                 copy.cameraMaskShape, copy.syncWithVeskCamStore, copy.chromaKey, copy.primaryText,
                                 copy.secondaryText, copy.accentHex, copy.backdropTheme, copy.mediaFilePath,
                                 copy.timerDurationSeconds);
    }
    // "Intro" becomes "Intro Copy". The icon and persona tag are carried over.
    StudioScene copy(VeskUUID::make(), it->name + " Copy", it->iconSymbol, it->personaTag, std::move(layers));
    const std::string copyID = copy.id();
    scenes.modify([&](auto& l) { l.push_back(std::move(copy)); });
    selectScene(copyID);
    persistProject();
}

void StudioViewModel::deleteScene(std::string id) {
    if (scenes().size() < 2) return;   // the last scene stays
    runEdit(EditSteps::undoable(), [&] {
        scenes.modify([&](auto& list) { std::erase_if(list, [&](const StudioScene& s) { return s.id() == id; }); });
        // The size check above guarantees that a scene remains. It replaces a deleted active or
        // preview scene, and the selection moves to the editable scene's top layer.
        const std::string first = scenes().front().id();
        if (activeSceneID() == id) activeSceneID.set(first);
        if (previewSceneID() == id) previewSceneID.set(first);
        selectedLayerID.set(topLayerID(editableScene()));
    });
}

void StudioViewModel::switchPersonaMode(StudioPersonaMode persona, bool loadStarterPack) {
    // A pack replaces every scene, so the user's list is kept as an undo step.
    runEdit(loadStarterPack ? EditSteps::undoable() : EditSteps::drawn(), [&] {
        personaMode.set(persona);
        // Without a pack, only the persona mode changes.
        if (!loadStarterPack) return;
        const CameraAdjustments& look = veskCamAdjustments();
        auto pack = StudioPresetFactory::defaultScenes(persona, language(), look.lowerThirdName, look.lowerThirdTitle);
        const std::string first = pack.front().id();
        // With a one-scene pack, preview and program show the same scene.
        const std::string second = pack.size() > 1 ? pack[1].id() : first;
        const auto top = pack.front().layers.empty() ? std::nullopt
                                                     : std::optional<std::string>(pack.front().layers.back().id());
        scenes.set(std::move(pack));
        activeSceneID.set(first);
        previewSceneID.set(second);
        selectedLayerID.set(top);
        const auto [en, tr] = personaWord(persona);
        showToast(text(std::string("Loaded ") + en + " scene pack.", std::string(tr) + " sahne paketi yüklendi."),
                  false);
    });
}

void StudioViewModel::toggleStudioMode() {
    runEdit(EditSteps::drawn(), [&] {
        // Every toggle, on or off, also forces the pro workbench layout.
        interfaceLayout.set(StudioInterfaceLayout::proWorkbench);
        studioModeEnabled.set(!studioModeEnabled());
    });
}

void StudioViewModel::setTransitionStyle(SceneTransitionStyle style) {
    runEdit(EditSteps::saved(), [&] { transitionStyle.set(style); });
}

void StudioViewModel::setTransitionDurationSeconds(double seconds) {
    runEdit(EditSteps::saved(), [&] { transitionDurationSeconds.set(seconds); });
}

void StudioViewModel::setCanvasResolutionPreset(CanvasResolutionPreset preset) {
    // The canvas format cannot change while recording or streaming live.
    if (isRecording() || streamSnapshot->isLive) {
        showToast(text("Stop recording/stream before changing canvas aspect ratio.",
                       "Tuval oranını değiştirmek için önce kaydı/yayını durdurun."),
                  true);
        return;
    }
    runEdit(EditSteps::drawn(), [&] { output.modify([preset](auto& o) { o.resolution = preset; }); });
    showToast(text(std::string("Canvas format: ") + label(preset), std::string("Sahne formatı: ") + label(preset)),
              false);
}
