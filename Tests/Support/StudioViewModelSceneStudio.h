/*
 * Builds a real StudioViewModel whose only scene is one the test lays out, with helpers to read
 * back its layers, undo count, toasts and saved project. layer() makes single layers; SceneStudio
 * wraps them in one scene that it makes both program and preview. The clock and options members
 * are declared before the controller, so they are built before it and outlive it, and the
 * controller's clock reads stay valid for its whole life.
 */
#pragma once

// A real controller with one program scene the test lays out (header-only; for the
// application's suites).
#include "StudioViewModel.h"
#include "StudioViewModelTesting.h"

#include "AudioMixerEngine.h"
#include "KeystrokeMonitorService.h"
#include "StudioFrameSurface.h"
#include "StudioPersistenceStore.h"
#include "StudioPublishedTestWriter.h"
#include "StudioRenderPipelineEngine.h"
#include "VeskTestSupport.h"
#include "VeskUUID.h"

#include <QCoreApplication>

#include <string>
#include <vector>

namespace StudioViewModelTesting {

// Only kind, name, rect and corner radius vary per call; each call takes a fresh id from
// VeskUUID::make, so layers built with the same name still have distinct ids.
inline StudioSourceLayer layer(StudioSourceKind kind, const std::string& name,
                               NormalizedLayerRect rect = NormalizedLayerRect(0.1, 0.1, 0.3, 0.3),
                               double cornerRadius = 0) {
    // Starts from the green-screen preset but disabled, so a layer is unkeyed unless a test turns
    // keying on.
    ChromaKeyConfig key = ChromaKeyConfig::greenScreen;
    key.enabled = false;
    return StudioSourceLayer(VeskUUID::make(), name, kind, rect, true, false, 1, cornerRadius, 0, 0xFFFFFF, false,
                             LayerFitMode::aspectFit, std::nullopt, std::nullopt, std::nullopt,
                             CameraMaskShape::roundedRect, true, key, "", "", 0xA98BFF,
                             StudioBackdropTheme::deepViolet, std::nullopt, 300);
}

// Five passes let events posted by earlier events run too; each pass handles events for at most 10
// ms.
inline void drain() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The controller with a single program scene holding `layers` (bottom first).
struct SceneStudio {
    ManualClock clock;
    StudioViewModelOptions options;
    StudioViewModel vm;

    // The layers are moved into the scene; watchStore is passed through to watchVeskCamStore and
    // is off by default.
    explicit SceneStudio(std::vector<StudioSourceLayer> layers = {}, bool watchStore = false)
        : options(makeOptions(&clock, watchStore)), vm(options) {
        StudioScene scene(VeskUUID::make(), "Main", "rectangle.stack.fill", StudioPersonaMode::educator,
                          std::move(layers));
        // The id is copied before the scene is moved into vm.scenes, because the moved-from scene
        // can no longer supply it.
        const std::string id = scene.id();
        testSet(vm.scenes, {std::move(scene)});
        testSet(vm.activeSceneID, id);
        testSet(vm.previewSceneID, id);
        // Starts with no selected layer and autoSyncVeskCam off; a test sets these itself when it
        // needs them.
        testSet(vm.selectedLayerID, std::nullopt);
        testSet(vm.autoSyncVeskCam, false);
    }

    // Static because it runs in the member initialiser list before vm exists; the clock address is
    // already valid because clock is constructed first.
    static StudioViewModelOptions makeOptions(ManualClock* clock, bool watchStore) {
        auto o = StudioViewModelTesting::options(clock);
        o.watchVeskCamStore = watchStore;
        return o;
    }

    // The constructor sets exactly one scene; if a test replaces the scene list, this reads
    // whichever scene is first.
    const std::vector<StudioSourceLayer>& layers() const { return vm.scenes().front().layers; }
    // A linear search by id; a missing id throws runtime_error naming it, so the test fails with
    // the id instead of returning a dangling reference.
    const StudioSourceLayer& find(const std::string& id) const {
        for (const auto& l : layers())
            if (l.id() == id) return l;
        throw std::runtime_error("no layer " + id);
    }
    std::int64_t undoSteps() const { return vm.undoHistory().undoCount(); }
    // A toast's text, then cleared so the next one is seen.
    std::string takeToast() {
        std::string t = vm.toastMessage().value_or("");
        testSet(vm.toastMessage, std::nullopt);
        return t;
    }
    // Pending saves are flushed first so the file reflects the latest state; readFile throws when
    // no project file was written.
    StudioPersistedProject savedProject() {
        vm.flushProjectSaves();
        return StudioPersistenceStore::decode(VeskTest::readFile(projectFile(options)));
    }
};

} // namespace StudioViewModelTesting
