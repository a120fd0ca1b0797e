#pragma once

// Scenes and layers for tests of the stage and the inspector (header-only).
//
//   StudioSceneTesting::Studio s;                  // the real controller, manual clock
//   auto cam = s.add(StudioSourceKind::veskCam, {0.6, 0.6, 0.3, 0.3});
//   s.select(cam);

#include "AudioMixerEngine.h"
#include "StudioPublishedTestWriter.h"
#include "StudioViewModel.h"
#include "StudioViewModelTesting.h"
#include "VeskUUID.h"

#include <stdexcept>
#include <string>

namespace StudioSceneTesting {

inline StudioSourceLayer makeLayer(StudioSourceKind kind, NormalizedLayerRect rect, const std::string& name = "Layer",
                                   bool locked = false) {
    return StudioSourceLayer(VeskUUID::make(), name, kind, rect, true, locked, 1, 0, 0, 0xA98BFF, false,
                             LayerFitMode::aspectFit, std::nullopt, std::nullopt, std::nullopt,
                             CameraMaskShape::roundedRect, true, ChromaKeyConfig::greenScreen, "", "", 0xA98BFF,
                             StudioBackdropTheme::deepViolet, std::nullopt, 300);
}

// The real controller over one scene of its own, with a clock the test moves.
struct Studio {
    StudioViewModelTesting::ManualClock clock;
    StudioViewModelOptions options = StudioViewModelTesting::options(&clock);
    StudioViewModel vm{options};
    std::string sceneID;

    explicit Studio(const std::string& sceneName = "Main") {
        StudioScene scene(VeskUUID::make(), sceneName, "rectangle.stack.fill", StudioPersonaMode::educator, {});
        sceneID = scene.id();
        testSet(vm.scenes, {scene});
        testSet(vm.activeSceneID, sceneID);
        testSet(vm.previewSceneID, sceneID);
        testSet(vm.selectedLayerID, std::nullopt);
        vm.syncRenderPipelineState();
    }

    // Appends a layer to scene `index` (the first by default) and returns its id.
    std::string add(StudioSourceLayer layer, std::size_t index = 0) {
        const std::string id = layer.id();
        testModify(vm.scenes, [&](auto& scenes) { scenes.at(index).layers.push_back(std::move(layer)); });
        vm.syncRenderPipelineState();
        return id;
    }
    std::string add(StudioSourceKind kind, NormalizedLayerRect rect, const std::string& name = "Layer",
                    bool locked = false) {
        return add(makeLayer(kind, rect, name, locked));
    }
    // A second scene; returns its id.
    std::string addScene(const std::string& name) {
        StudioScene scene(VeskUUID::make(), name, "rectangle.stack.fill", StudioPersonaMode::educator, {});
        const std::string id = scene.id();
        testModify(vm.scenes, [&](auto& scenes) { scenes.push_back(std::move(scene)); });
        return id;
    }
    void select(const std::string& id) { testSet(vm.selectedLayerID, id); }
    // Pads and alert sounds play nothing: for tests that press them without holding the
    // rig's sound lock (the null sink is shared with the tests that listen to it).
    void silencePads() {
        testModify(vm.audio, [](AudioMixerSettings& a) { a.soundboardVolume = 0; });
        vm.audioMixer().updateSettings(vm.audio());
    }

    const StudioSourceLayer& layer(const std::string& id) const {
        for (const auto& scene : vm.scenes())
            for (const auto& l : scene.layers)
                if (l.id() == id) return l;
        throw std::runtime_error("no layer " + id);
    }
    bool has(const std::string& id) const {
        for (const auto& scene : vm.scenes())
            for (const auto& l : scene.layers)
                if (l.id() == id) return true;
        return false;
    }
    std::filesystem::path projectFile() const { return StudioViewModelTesting::projectFile(options); }
};

} // namespace StudioSceneTesting
