// The controller's state, start-up, snapshot, save and housekeeping, on the real
// services in a private XDG tree.
#include "StudioViewModel.h"
#include "StudioViewModelTesting.h"

#include "AudioMixerEngine.h"
#include "StudioPersistenceStore.h"
#include "StudioPublishedTestWriter.h"
#include "StudioRenderPipelineEngine.h"
#include "VeskAppLogger.h"
#include "VeskCamBridgeService.h"
#include "VeskTestSupport.h"
#include "VeskUUID.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <filesystem>

namespace fs = std::filesystem;
using namespace StudioViewModelTesting;

namespace {

// Copies the green-screen preset and sets only its enabled flag from chroma. Every layer gets the
// same rect, so the tests tell layers apart by name.
StudioSourceLayer layer(StudioSourceKind kind, const std::string& name = "Layer", bool chroma = false) {
    ChromaKeyConfig key = ChromaKeyConfig::greenScreen;
    key.enabled = chroma;
    return StudioSourceLayer(VeskUUID::make(), name, kind, NormalizedLayerRect(0.1, 0.1, 0.3, 0.3), true, false, 1, 0,
                             0, 0xFFFFFF, false, LayerFitMode::aspectFit, std::nullopt, std::nullopt, std::nullopt,
                             CameraMaskShape::roundedRect, true, key, "", "", 0xA98BFF,
                             StudioBackdropTheme::deepViolet, std::nullopt, 300);
}

// Each call gives a new scene id, so two scenes built with the same name still differ.
StudioScene scene(const std::string& name, std::vector<StudioSourceLayer> layers) {
    return StudioScene(VeskUUID::make(), name, "rectangle.stack.fill", StudioPersonaMode::educator, std::move(layers));
}

// Starts from the store's defaults and replaces only the scene list and the two ids. Every other
// saved field keeps its default value.
StudioPersistedProject projectWith(std::vector<StudioScene> scenes, std::optional<std::string> active,
                                   std::optional<std::string> preview) {
    StudioPersistedProject p = StudioPersistedProject::defaults();
    p.scenes = std::move(scenes);
    p.activeSceneID = std::move(active);
    p.previewSceneID = std::move(preview);
    return p;
}

// Saves through the real store into the options' project folder. The ASSERT ends only this helper
// on failure, not the calling test.
void writeProject(const StudioViewModelOptions& o, const StudioPersistedProject& p) {
    StudioPersistenceStore store(o.projectDirectory);
    ASSERT_TRUE(store.save(p).ok);
}

// Decodes the bytes on disk, so it shows what was actually written rather than the controller's
// memory.
StudioPersistedProject readProject(const StudioViewModelOptions& o) {
    return StudioPersistenceStore::decode(VeskTest::readFile(projectFile(o)));
}

// Processes the main thread's queued hops.
void drainMainThread() {
    // Five passes of up to 10 ms each, so an answer that queues another hop still gets handled
    // within the call.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Collects the files whose names contain ".unreadable-", which is how a project moved aside at
// start-up is recognised.
std::vector<fs::path> movedAside(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".unreadable-") != std::string::npos) out.push_back(entry.path());
    return out;
}

} // namespace

// ---- derived accessors -----------------------------------------------------

TEST(StudioViewModelAccessors, EmptyListStaleIdsStudioModeAndCameraLayers) {
    // With no scenes, every derived accessor is empty, including the chroma flag.
    StudioViewModel vm(options());

    // No scenes at all.
    testSet(vm.scenes, {});
    EXPECT_FALSE(vm.activeScene());
    EXPECT_FALSE(vm.previewScene());
    EXPECT_FALSE(vm.editableScene());
    EXPECT_FALSE(vm.selectedLayer());
    EXPECT_FALSE(vm.primaryVeskCamLayer());
    EXPECT_FALSE(vm.isActiveSceneChromaKeyEnabled());

    // A program id that names no scene: the first scene is on air, with no index.
    const auto cameraLow = layer(StudioSourceKind::veskCam, "low", true);
    const auto text = layer(StudioSourceKind::lowerThird, "text");
    const auto cameraHigh = layer(StudioSourceKind::veskCam, "high", false);
    const StudioScene a = scene("A", {layer(StudioSourceKind::gradientBackdrop), cameraLow, text, cameraHigh});
    const StudioScene b = scene("B", {layer(StudioSourceKind::displayCapture)});
    testSet(vm.scenes, {a, b});
    // An active id that names no scene has no index, but activeScene still falls back to the first
    // scene.
    testSet(vm.activeSceneID, VeskUUID::make());
    EXPECT_FALSE(vm.activeSceneIndex());
    EXPECT_EQ(vm.activeScene()->id(), a.id());

    // Studio mode with a preview id that names no scene: edits land on the program.
    testSet(vm.activeSceneID, b.id());
    // In studio mode a preview id that names no scene falls back to the program scene B. Edits
    // then land on B, and B has no camera layer.
    testSet(vm.studioModeEnabled, true);
    testSet(vm.previewSceneID, VeskUUID::make());
    EXPECT_EQ(vm.previewScene()->id(), b.id());
    EXPECT_EQ(vm.editableScene()->id(), b.id());
    EXPECT_FALSE(vm.primaryVeskCamLayer());

    // The camera layer a styling control acts on.
    testSet(vm.previewSceneID, a.id());
    struct Case {
        std::optional<std::string> selected;
        std::string primary;
    };
    const Case cases[] = {
        {cameraHigh.id(), "high"},    // a selected camera layer wins over a lower one
        {text.id(), "low"},           // a selected other layer: the bottom-most camera
        {std::nullopt, "low"},        // no selection: the same
        {VeskUUID::make(), "low"},    // a stale selection: the same
    };
    for (const Case& c : cases) {
        testSet(vm.selectedLayerID, c.selected);
        ASSERT_TRUE(vm.primaryVeskCamLayer());
        EXPECT_EQ(vm.primaryVeskCamLayer()->name, c.primary);
        // The chroma flag always reads the bottom-most camera layer.
        EXPECT_TRUE(vm.isActiveSceneChromaKeyEnabled());
    }
    testSet(vm.selectedLayerID, text.id());
    EXPECT_EQ(vm.selectedLayer()->name, "text");
    // Leaving studio mode makes B the edited scene. The selected id names no layer in B, so
    // selectedLayer is empty.
    testSet(vm.studioModeEnabled, false);   // now the program scene B is edited: it lacks the layer
    EXPECT_FALSE(vm.selectedLayer());
}

// ---- published fields -----------------------------------------------------

TEST(StudioPublished, NotifiesOnlyOnChangeAndForgetsDestroyedObservers) {
    // set and modify return whether the value changed, and only a change notifies. Going from 1 to
    // 1 gives no call, so calls is 2 and the last value seen is 2 + 5 = 7.
    StudioViewState<int> field(1);
    int calls = 0, seen = 0;
    {
        QObject context;
        field.observe(&context, [&](const int& v) {
            ++calls;
            seen = v;
        });
        EXPECT_FALSE(field.set(1));
        EXPECT_TRUE(field.set(2));
        EXPECT_TRUE(field.modify([](int& v) { v += 5; }));
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(seen, 7);
    }
    // The observer was tied to context, which is destroyed at the closing brace. The change to 3
    // still happens but calls nobody.
    EXPECT_TRUE(field.set(3));   // the context is gone: nobody is called
    EXPECT_EQ(calls, 2);
}

// Whether code outside the controller can write a field of type F.
template <typename F, typename = void>
struct WritableOutside : std::false_type {};
// The specialisation exists only if calling set with a ValueType compiles from outside the class.
// Otherwise the primary template's false is used.
template <typename F>
struct WritableOutside<F, std::void_t<decltype(std::declval<F&>().set(std::declval<typename F::ValueType>()))>>
    : std::true_type {};
// Same detection as WritableOutside, but for modify with a lambda that takes the value by
// reference.
template <typename F, typename = void>
struct ModifiableOutside : std::false_type {};
// Chosen only when modify is reachable from outside the class.
template <typename F>
struct ModifiableOutside<F, std::void_t<decltype(std::declval<F&>().modify([](typename F::ValueType&) {}))>>
    : std::true_type {};

// The static_asserts are checked at compile time: the controller's fields refuse outside writes,
// while a plain StudioViewState accepts both set and modify.
TEST(StudioPublished, OnlyTheControllerWritesItsFieldsAndAViewWritesItsOwnState) {
    // A view that writes a controller field does not compile.
    static_assert(!WritableOutside<decltype(StudioViewModel::isRecording)>::value);
    static_assert(!ModifiableOutside<decltype(StudioViewModel::scenes)>::value);
    static_assert(WritableOutside<StudioViewState<bool>>::value);
    static_assert(ModifiableOutside<StudioViewState<int>>::value);

    auto o = options();
    StudioViewModel vm(o);
    int shown = 0;
    QObject context;
    // The observer counts only notifications that turn the sheet on, so closing it adds nothing to
    // shown.
    vm.sheetShown(StudioSheet::settings).observe(&context, [&](const bool& on) { shown += on ? 1 : 0; });
    vm.showSheet(StudioSheet::settings);
    EXPECT_TRUE(vm.showSettingsSheet());
    EXPECT_EQ(shown, 1);
    vm.closeSheet(StudioSheet::settings);
    EXPECT_FALSE(vm.showSettingsSheet());
    EXPECT_FALSE(vm.showLibrarySheet());
}

// ---- start-up --------------------------------------------------------------

TEST(StudioViewModelStartup, WithoutAProjectTheEducatorPackAndTheCompanionLook) {
    // The block makes the bridge write the companion's look before the controller exists, then
    // ends, destroying the bridge before start-up.
    auto o = options();
    {
        // The companion's store holds its own look.
        VeskCamBridgeService bridge(o.veskCamStoreDirectory, VeskAppLogger::shared("VeskStudio"));
        CameraAdjustments look;
        look.lowerThirdName = "Ada Lovelace";
        look.exposureEV = 0.5;
        ASSERT_TRUE(bridge.pushToVeskCamStore(look));
    }
    StudioViewModel vm(o);
    EXPECT_EQ(vm.personaMode(), StudioPersonaMode::educator);
    EXPECT_EQ(vm.interfaceLayout(), StudioInterfaceLayout::easyFocus);
    EXPECT_EQ(vm.performanceMode(), StudioPerformanceMode::balanced);
    EXPECT_EQ(vm.recordingCountdownSeconds(), 3);
    // With no project, the educator pack gives 4 scenes. The program is the first, the preview the
    // second, and the selection the program's top layer.
    ASSERT_EQ(vm.scenes().size(), 4u);
    EXPECT_EQ(vm.activeSceneID(), vm.scenes()[0].id());
    EXPECT_EQ(vm.previewSceneID(), vm.scenes()[1].id());
    EXPECT_EQ(vm.selectedLayerID(), vm.scenes()[0].layers.back().id());
    EXPECT_EQ(vm.veskCamAdjustments().lowerThirdName, "Ada Lovelace");
    EXPECT_EQ(vm.veskCamAdjustments().exposureEV, 0.5);
    EXPECT_EQ(vm.soundPads().size(), SoundPadItem::defaultPads().size());
    EXPECT_FALSE(vm.veskCamScripts().empty());
    EXPECT_EQ(vm.selectedScriptID(), vm.veskCamScripts().front().id);
    EXPECT_FALSE(vm.toastMessage());
    // Nothing captures and nothing is written until the user does something.
    EXPECT_FALSE(vm.isScreenCaptureActive() || vm.isVeskCamLive() || vm.isMicrophoneActive());
    // Even after a flush no file exists: start-up by itself saves nothing.
    vm.flushProjectSaves();
    EXPECT_FALSE(fs::exists(projectFile(o)));
    // The first snapshot reached the pipeline.
    const auto state = vm.renderPipeline().currentState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->programScene.id(), vm.activeSceneID());
}

TEST(StudioViewModelStartup, AnUndecodableProjectIsMovedAsideShownOnceAndNeverOverwritten) {
    auto o = options();
    const std::string garbage = "{\"scenes\": [ this is not json";
    // Writes bytes that do not decode into the place where the project file is expected.
    VeskTest::writeFile(projectFile(o), garbage);
    std::vector<std::string> toasts;
    {
        StudioViewModel vm(o);
        // The starter pack, with a single error toast naming where the old file went.
        EXPECT_EQ(vm.scenes().size(), 4u);
        ASSERT_TRUE(vm.toastMessage());
        EXPECT_TRUE(vm.toastIsError());
        // Exactly one ".unreadable-" file is left in the folder. The toast names that file, and
        // its bytes match what was written.
        const auto aside = movedAside(*o.projectDirectory);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_NE(vm.toastMessage()->find(aside[0].filename().string()), std::string::npos) << *vm.toastMessage();
        EXPECT_EQ(VeskTest::readFile(aside[0]), garbage);

        QObject context;
        // The observer is attached after start-up, so any later toast, including a repeat of the
        // load error, is collected.
        vm.toastMessage.observe(&context, [&](const std::optional<std::string>& t) {
            if (t) toasts.push_back(*t);
        });
        // The first edit writes a new file; the user's bytes stay where they were put.
        vm.setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
        vm.flushProjectSaves();
        drainMainThread();
        EXPECT_EQ(readProject(o).interfaceLayout, StudioInterfaceLayout::proWorkbench);
        EXPECT_EQ(VeskTest::readFile(aside[0]), garbage);
    }
    // If a toast was collected, the failure message prints the first one.
    EXPECT_TRUE(toasts.empty()) << "the unreadable project was reported again: " << toasts.front();
    // The next start loads the new file quietly.
    StudioViewModel again(o);
    EXPECT_FALSE(again.toastMessage());
    EXPECT_EQ(again.interfaceLayout(), StudioInterfaceLayout::proWorkbench);
}

TEST(StudioViewModelStartup, AnUnreadableCompanionStoreIsToldAndLeftAsItIs) {
    auto o = options();
    // The companion's settings file in the store folder, filled below with bytes that do not
    // decode.
    const auto store = *o.veskCamStoreDirectory / "veskcam-store.json";
    const std::string garbage = "{\"camera\": [ not json";
    VeskTest::writeFile(store, garbage);
    // A missing store is the companion not installed yet: nothing to tell.
    auto quiet = options();
    StudioViewModel fresh(quiet);
    EXPECT_FALSE(fresh.toastMessage());

    StudioViewModel vm(o);
    ASSERT_TRUE(vm.toastMessage());
    EXPECT_TRUE(vm.toastIsError());
    // rfind from position 0 checks only that the message starts with this text.
    EXPECT_EQ(vm.toastMessage()->rfind("VeskCam's settings file could not be read: ", 0), 0u) << *vm.toastMessage();
    // After the failed read, the look equals the one from a start with no store at all.
    EXPECT_EQ(vm.veskCamAdjustments(), fresh.veskCamAdjustments()) << "the defaults stand in";
    EXPECT_EQ(VeskTest::readFile(store), garbage);
}

TEST(StudioViewModelStartup, SavedIdsAreRepairedAndPortsClampedOnlyInTheAddress) {
    const StudioScene one = scene("One", {layer(StudioSourceKind::gradientBackdrop), layer(StudioSourceKind::veskCam)});
    const StudioScene two = scene("Two", {layer(StudioSourceKind::displayCapture)});
    struct Case {
        std::vector<StudioScene> scenes;
        std::optional<std::string> active, preview;
        std::int64_t port;
        std::string expectedActive, expectedPreview, portText;
    };
    // Stale ids fall back to the first scene for the program and the second for the preview. With
    // one scene, the preview falls back to that same scene. The port is kept as saved but shown
    // clamped: 80 appears as 1024 and 70000 as 65535.
    const Case cases[] = {
        {{one, two}, VeskUUID::make(), VeskUUID::make(), 80, one.id(), two.id(), ":1024"},
        {{one}, one.id(), VeskUUID::make(), 70000, one.id(), one.id(), ":65535"},
        {{one, two}, two.id(), one.id(), 8795, two.id(), one.id(), ":8795"},
        {{one, two}, std::nullopt, std::nullopt, 1024, one.id(), two.id(), ":1024"},
    };
    for (const Case& c : cases) {
        auto o = options();
        auto p = projectWith(c.scenes, c.active, c.preview);
        p.deckServerPort = c.port;
        writeProject(o, p);
        StudioViewModel vm(o);
        EXPECT_EQ(vm.activeSceneID(), c.expectedActive);
        EXPECT_EQ(vm.previewSceneID(), c.expectedPreview);
        EXPECT_EQ(vm.deckServerPort(), c.port) << "the saved port is kept";
        const std::string& url = vm.deckServerURL();
        // Compares only the end of the address with the expected port text, so the host part may
        // be anything.
        EXPECT_EQ(url.substr(url.size() - c.portText.size()), c.portText) << url;
        EXPECT_EQ(url.rfind("http://", 0), 0u);
    }
}

TEST(StudioViewModelStartup, EmptyListsFallBackAndALookIsKeptWithoutAutoSync) {
    auto o = options();
    // An empty scene list, an empty pad list, auto sync off and a saved look are all written to
    // disk before start.
    auto p = projectWith({}, std::nullopt, std::nullopt);
    p.personaMode = StudioPersonaMode::gamer;
    p.soundPads = {};
    p.autoSyncVeskCam = false;
    p.veskCamAdjustments.lowerThirdName = "Saved Name";
    p.studioModeEnabled = true;
    writeProject(o, p);
    StudioViewModel vm(o);
    // The empty scene list is replaced by the four-scene pack of the stored gamer persona. The
    // empty pad list is replaced by the default pads.
    ASSERT_EQ(vm.scenes().size(), 4u);
    EXPECT_EQ(vm.scenes()[0].personaTag, StudioPersonaMode::gamer) << "the stored persona's pack";
    EXPECT_EQ(vm.soundPads(), SoundPadItem::defaultPads());
    EXPECT_EQ(vm.veskCamAdjustments().lowerThirdName, "Saved Name");
    EXPECT_FALSE(vm.veskCamScripts().empty()) << "scripts still come from the companion";
    EXPECT_TRUE(vm.studioModeEnabled());
}

TEST(StudioViewModelStartup, PipelineRateIsTheLargerOfOutputAndProfile) {
    struct Case {
        std::int64_t output;
        StudioPerformanceMode mode;
        std::int64_t expected;
    };
    // Takes the larger of the output rate and the profile's rate. For example, 24 under ecoLowCPU
    // gives 30, and 30 under ultra60 gives 60.
    const Case cases[] = {{30, StudioPerformanceMode::ultra60, 60},
                          {60, StudioPerformanceMode::balanced, 60},
                          {24, StudioPerformanceMode::ecoLowCPU, 30},
                          {30, StudioPerformanceMode::balanced, 30}};
    for (const Case& c : cases)
        EXPECT_EQ(StudioViewModel::pipelineFrameRate(c.output, c.mode), c.expected) << c.output;
}

TEST(StudioViewModelStartup, TheChosenFrameRateIsRenderedUnderEveryProfile) {
    StudioViewModel vm(options());
    vm.setPerformanceMode(StudioPerformanceMode::ultra60);
    EXPECT_EQ(vm.renderPipeline().frameRate(), 60);
    // 30 FPS picked under Ultra Turbo renders at 30, not the profile's 60.
    ASSERT_TRUE(vm.updateOutputSettings([](BroadcastOutputSettings& o) { o.fps = 30; }));
    EXPECT_EQ(vm.output().fps, 30);
    EXPECT_EQ(vm.renderPipeline().frameRate(), 30);
    EXPECT_EQ(vm.performanceMode(), StudioPerformanceMode::ultra60) << "the profile stays as chosen";
    vm.setPerformanceMode(StudioPerformanceMode::balanced);
    ASSERT_TRUE(vm.updateOutputSettings([](BroadcastOutputSettings& o) { o.fps = 60; }));
    EXPECT_EQ(vm.renderPipeline().frameRate(), 60);
}

// ---- snapshot and save -----------------------------------------------------

TEST(StudioViewModelSnapshot, ThePipelineGetsEachKindOfEdit) {
    ManualClock clock;
    StudioViewModel vm(options(&clock));
    // Copies the pipeline's current snapshot on each call, so every check reads the latest push.
    auto state = [&] { return *vm.renderPipeline().currentState(); };
    const auto program = *vm.activeScene();
    const std::string movable = program.layers.back().id();

    // At start the selection is the program's top layer, so the new opacity shows on layers.back()
    // in the snapshot.
    vm.updateSelectedLayer(std::nullopt, [](StudioSourceLayer& l) { l.opacity = 0.4; });
    EXPECT_EQ(state().programScene.layers.back().opacity, 0.4);

    testSet(vm.transitionStyle, SceneTransitionStyle::fade);
    // A fade keeps the old program as the outgoing scene. The clock has not moved, so the start
    // time equals clock.now.
    vm.transitionProgramToScene(vm.scenes()[2].id());
    EXPECT_EQ(state().programScene.id(), vm.scenes()[2].id());
    ASSERT_TRUE(state().outgoingTransitionScene);
    EXPECT_EQ(state().outgoingTransitionScene->id(), program.id());
    EXPECT_EQ(state().transitionStartedAt, clock.now);

    vm.setCanvasResolutionPreset(CanvasResolutionPreset::verticalShorts1080);
    // The vertical preset sends a 1080 by 1920 canvas, taller than it is wide.
    EXPECT_EQ(state().canvasSize, (StudioSize{1080, 1920}));
    vm.setCanvasResolutionPreset(CanvasResolutionPreset::hd720);
    EXPECT_EQ(state().canvasSize, (StudioSize{1280, 720}));

    testSet(vm.studioModeEnabled, true);
    // In studio mode, selecting a scene changes the preview only; the program stays on scene 2.
    vm.selectScene(vm.scenes()[3].id());
    EXPECT_TRUE(state().studioModeEnabled);
    EXPECT_EQ(state().previewScene->id(), vm.scenes()[3].id());
    EXPECT_EQ(state().programScene.id(), vm.scenes()[2].id());
    // A preview id that names no scene sends the program scene as the preview.
    testSet(vm.previewSceneID, VeskUUID::make());
    // The stale preview id is set without an edit call, so the snapshot is pushed by hand.
    vm.syncRenderPipelineState();
    EXPECT_EQ(state().previewScene->id(), vm.scenes()[2].id());

    vm.triggerAlert(AlertStyleKind::question, "Q", "sub");
    ASSERT_EQ(state().activeAlerts.size(), 1u);
    EXPECT_EQ(state().activeAlerts[0].headline(), "Q");

    // Switching the layout to easy focus turns studio mode off in the same step.
    vm.setInterfaceLayout(StudioInterfaceLayout::easyFocus);
    EXPECT_FALSE(state().studioModeEnabled);
    (void)movable;

    // With no scenes nothing is pushed: the pipeline keeps the last snapshot.
    const auto before = state();
    // The scene list is emptied, then a push is requested; the snapshot must still equal the one
    // taken before.
    testSet(vm.scenes, {});
    vm.syncRenderPipelineState();
    EXPECT_EQ(state().programScene, before.programScene);
}

TEST(StudioViewModelSave, TheFileFollowsEditsAndAFailedSaveIsShownOncePerStreak) {
    auto o = options();
    StudioViewModel vm(o);
    int errorToasts = 0;
    QObject context;
    // Counts only error toasts; each new toast raises toastSequence, which fires this callback.
    vm.toastSequence.observe(&context, [&] {
        if (vm.toastIsError()) ++errorToasts;
    });

    testSet(vm.recordingCountdownSeconds, 9);   // the file keeps 0...5, the field 9
    // This call triggers the save that writes the project file read below.
    vm.switchPersonaMode(StudioPersonaMode::hybrid, false);
    vm.flushProjectSaves();
    drainMainThread();
    StudioPersistedProject saved = readProject(o);
    EXPECT_EQ(saved.personaMode, StudioPersonaMode::hybrid);
    EXPECT_EQ(saved.recordingCountdownSeconds, 5);
    EXPECT_EQ(vm.recordingCountdownSeconds(), 9);
    // The whole file equals makeProjectRecord, so the record is where the countdown is clamped
    // before writing.
    EXPECT_EQ(saved, vm.makeProjectRecord());

    // The folder becomes something no file can be written into (a plain file: this
    // holds for root too).
    const fs::path folder = *o.projectDirectory;
    // Swaps the project folder for a plain file with the same path, so every later save fails.
    fs::remove_all(folder);
    VeskTest::writeFile(folder, "in the way");
    // Three failed saves in a row, with durations 0.5, 1.5 and 2.5. The last one is what memory
    // keeps.
    for (int i = 0; i < 3; ++i) {
        testSet(vm.transitionDurationSeconds, 0.5 + i);
        vm.persistProject();
        vm.flushProjectSaves();
        drainMainThread();
    }
    EXPECT_EQ(errorToasts, 1) << "one message for the whole streak";
    EXPECT_TRUE(vm.toastIsError());
    EXPECT_NE(vm.toastMessage()->find("could not be saved"), std::string::npos);
    EXPECT_EQ(vm.transitionDurationSeconds(), 2.5) << "memory keeps the edit";

    // Recovery: the next save writes the newest state and ends the streak.
    fs::remove(folder);
    fs::create_directories(folder);
    vm.persistProject();
    vm.flushProjectSaves();
    drainMainThread();
    EXPECT_EQ(readProject(o).transitionDurationSeconds, 2.5);
    fs::remove_all(folder);
    // Blocks the folder again after the successful save, starting a second streak of failures.
    VeskTest::writeFile(folder, "in the way again");
    vm.persistProject();
    vm.flushProjectSaves();
    drainMainThread();
    EXPECT_EQ(errorToasts, 2) << "a new streak is shown again";
    fs::remove(folder);
}

// Each case runs one operation, then checks its own field in the file and that the whole file
// matches makeProjectRecord.
TEST(StudioViewModelSave, EachFlowsOneOperationChangesSyncsAndSaves) {
    auto o = options();
    StudioViewModel vm(o);
    struct Case {
        const char* name;
        std::function<void()> run;
        std::function<bool(const StudioPersistedProject&)> saved;
    };
    const std::vector<Case> cases{
        {"transition style", [&] { vm.setTransitionStyle(SceneTransitionStyle::cut); },
         [](const auto& p) { return p.transitionStyle == SceneTransitionStyle::cut; }},
        {"transition length", [&] { vm.setTransitionDurationSeconds(0.8); },
         [](const auto& p) { return p.transitionDurationSeconds == 0.8; }},
        {"auto sync", [&] { vm.setAutoSyncVeskCam(false); }, [](const auto& p) { return !p.autoSyncVeskCam; }},
        {"auto chapter", [&] { vm.setAutoChapterOnSceneSwitch(false); },
         [](const auto& p) { return !p.autoChapterOnSceneSwitch; }},
        {"countdown", [&] { vm.setRecordingCountdownSeconds(5); },
         [](const auto& p) { return p.recordingCountdownSeconds == 5; }},
        {"microphone mute", [&] { vm.toggleMicrophoneMute(); }, [](const auto& p) { return p.audio.micMuted; }},
        {"system mute", [&] { vm.toggleSystemAudioMute(); }, [](const auto& p) { return p.audio.systemAudioMuted; }},
        {"persona", [&] { vm.switchPersonaMode(StudioPersonaMode::gamer, false); },
         [](const auto& p) { return p.personaMode == StudioPersonaMode::gamer; }},
        {"ingest", [&] { vm.setCustomIngestURL("rtmp://127.0.0.1/live"); },
         [](const auto& p) { return p.streamDestination.customIngestURL == "rtmp://127.0.0.1/live"; }},
    };
    for (const Case& c : cases) {
        c.run();
        vm.flushProjectSaves();
        drainMainThread();
        const StudioPersistedProject saved = readProject(o);
        EXPECT_TRUE(c.saved(saved)) << c.name;
        EXPECT_EQ(saved, vm.makeProjectRecord()) << c.name;
    }
    EXPECT_TRUE(vm.audio->micMuted);
    // The mute reaches the mixer's settings as well as the saved record.
    EXPECT_TRUE(vm.audioMixer().settings().micMuted) << "the mixer has the whole record";

    // Studio mode lives in the workbench: from the easy layout it shows the workbench.
    vm.setInterfaceLayout(StudioInterfaceLayout::easyFocus);
    // From the easy layout, turning studio mode on also switches to the workbench. Turning it off
    // again leaves the workbench in place.
    vm.toggleStudioMode();
    EXPECT_EQ(vm.interfaceLayout(), StudioInterfaceLayout::proWorkbench);
    EXPECT_TRUE(vm.studioModeEnabled());
    vm.toggleStudioMode();
    EXPECT_EQ(vm.interfaceLayout(), StudioInterfaceLayout::proWorkbench);
    EXPECT_FALSE(vm.studioModeEnabled());
    vm.flushProjectSaves();
    EXPECT_EQ(readProject(o), vm.makeProjectRecord());
}

// Answers come back on the main thread and only while the context object given with the request
// still exists.
TEST(StudioViewModelIO, AViewsLookupIsAnsweredOnTheMainThreadWhileTheViewLives) {
    auto o = options();
    StudioViewModel vm(o);
    QObject staying;
    auto* leaving = new QObject;
    int ffmpegAnswers = 0, probeAnswers = 0, leavingAnswers = 0;
    const auto mainThread = QThread::currentThread();
    vm.lookUpFFmpeg("", &staying, [&](bool) {
        EXPECT_EQ(QThread::currentThread(), mainThread);
        ++ffmpegAnswers;
    });
    vm.checkCapturePermissions(&staying, [&](StudioViewModel::CapturePermissions found) {
        EXPECT_EQ(QThread::currentThread(), mainThread);
        EXPECT_FALSE(found[1]) << "no camera in an empty device folder";
        ++probeAnswers;
    });
    vm.lookUpFFmpeg("", leaving, [&](bool) { ++leavingAnswers; });
    vm.checkCapturePermissions(leaving, [&](StudioViewModel::CapturePermissions) { ++leavingAnswers; });
    // leaving is destroyed before either answer arrives, so its callbacks must never run.
    delete leaving;   // the sheet closed before the answers came
    ASSERT_TRUE(VeskTest::waitUntil([&] { return ffmpegAnswers == 1 && probeAnswers == 1; }, 30));
    // The queue is FIFO: the leaving view's answers were made before this one.
    int last = 0;
    // Answers are queued in order, so this later lookup's answer arriving means the leaving view's
    // answers had their turn first.
    vm.lookUpFFmpeg("", &staying, [&](bool) { ++last; });
    ASSERT_TRUE(VeskTest::waitUntil([&] { return last == 1; }, 30));
    EXPECT_EQ(leavingAnswers, 0);
}

TEST(StudioViewModelSave, TheNewestOfABurstReachesTheFile) {
    auto o = options();
    StudioViewModel vm(o);
    // 200 values from 0.01 to 2.00, each followed by a save request without waiting.
    for (int i = 1; i <= 200; ++i) {
        testSet(vm.transitionDurationSeconds, i / 100.0);
        vm.persistProject();
    }
    vm.flushProjectSaves();
    // The file holds 200 / 100 = 2.0, the newest value of the burst.
    EXPECT_EQ(readProject(o).transitionDurationSeconds, 2.0);
}

// ---- housekeeping, toast, banner --------------------------------------------

TEST(StudioViewModelHousekeeping, MeterQuantisation) {
    struct Case {
        double value, steps, expected;
    };
    // Values round to the nearest 1/steps, with halves going up. 0.31 * 50 = 15.5 gives 16/50 =
    // 0.32, while 0.309 * 50 = 15.45 gives 0.30. Likewise 0.875 * 20 = 17.5 gives 0.9. NaN gives
    // 0.
    const Case cases[] = {{0.31, 50, 0.32}, {0.309, 50, 0.30}, {0.01, 50, 0.02}, {0.0099, 50, 0.0},
                          {0.875, 20, 0.9}, {0.874, 20, 0.85}, {1.0, 50, 1.0},   {std::nan(""), 50, 0}};
    for (const Case& c : cases)
        EXPECT_NEAR(StudioViewModel::quantisedMeterValue(c.value, c.steps), c.expected, 1e-12) << c.value;
}

TEST(StudioViewModelHousekeeping, SteadyMicrophoneLevelsPublishOnce) {
    ManualClock clock;
    StudioViewModel vm(options(&clock));
    AudioMixerSettings mix = vm.audio();
    // The mic gain is fixed at 1 and ducking is off, so each block shown below depends only on its
    // samples.
    mix.autoDuckingEnabled = false;   // the system multiplier stays put
    mix.micGain = 1;
    vm.audioMixer().updateSettings(mix);
    int published = 0;
    QObject context;
    vm.audioMeters.observe(&context, [&] { ++published; });
    // An open gate shows three times the level: levels of 0.301...0.309 are all 0.30.
    for (const double shown : {0.301, 0.305, 0.309, 0.302}) {
        StudioPCMBuffer block;
        // A third of the shown level per sample, because the meter shows three times the level
        // while the gate is open.
        block.samples.assign(1024, static_cast<float>(shown / 3));
        vm.audioMixer().processIncomingMicBuffer(block, 1.0);
        vm.housekeepingTick();
    }
    EXPECT_EQ(published, 1);
    EXPECT_NEAR(vm.audioMeters().micLevel(), 0.30, 1e-9);
    EXPECT_TRUE(vm.audioMeters().isMicGateOpen());
}

TEST(StudioViewModelHousekeeping, AlertsExpireAfterTheirDurationAndLasersFade) {
    ManualClock clock;
    StudioViewModel vm(options(&clock));
    const auto start = clock.now;
    vm.triggerAlert(AlertStyleKind::subscriber, "A", "a");
    testSet(vm.annotations, {StudioCanvasAnnotation("L", PresentationOverlayMode::fadingLaser, {{0.1, 0.1}}, 0xFF0000, 4,
                                               std::nullopt, start),
                        StudioCanvasAnnotation("P", PresentationOverlayMode::freehandPen, {{0.2, 0.2}}, 0xFF0000, 4,
                                               std::nullopt, start)});
    vm.syncRenderPipelineState();

    // At 1.649 s both marks remain. At 1.65 s the laser is gone and the pen stays.
    clock.advance(1.649);
    vm.housekeepingTick();
    EXPECT_EQ(vm.annotations().size(), 2u);
    clock.advance(0.001);   // 1.65 s: the laser is gone, the pen stays
    vm.housekeepingTick();
    ASSERT_EQ(vm.annotations().size(), 1u);
    EXPECT_EQ(vm.annotations()[0].id(), "P");
    // The same tick also pushes the shorter annotation list to the pipeline.
    EXPECT_EQ(vm.renderPipeline().currentState()->annotations.size(), 1u);

    // Setting now directly instead of advancing puts the clock at exactly 4.2 s after the start.
    // The alert is still shown then and gone 1 ms later.
    clock.now = start + std::chrono::milliseconds(4200);   // exactly its duration: still shown
    vm.housekeepingTick();
    EXPECT_EQ(vm.activeAlerts().size(), 1u);
    clock.advance(0.001);
    vm.housekeepingTick();
    EXPECT_TRUE(vm.activeAlerts().empty());
    EXPECT_TRUE(vm.renderPipeline().currentState()->activeAlerts.empty());

    // The keystroke HUD off: its labels are left alone.
    testSet(vm.activeKeystrokes, {"Ctrl+S"});
    vm.housekeepingTick();
    EXPECT_EQ(vm.activeKeystrokes(), std::vector<std::string>{"Ctrl+S"});
}

TEST(StudioViewModelHousekeeping, ANewerToastOrBannerReplacesAndRestartsTheOlder) {
    ManualClock clock;
    StudioViewModel vm(options(&clock));
    vm.showToast("first", true);
    clock.advance(1);
    // A newer toast replaces the text and style, and its own 3 s timing starts from when it was
    // shown.
    vm.showToast("second", false);
    EXPECT_EQ(vm.toastMessage(), std::optional<std::string>("second"));
    EXPECT_FALSE(vm.toastIsError());
    // 2.5 s after the second toast it is still shown. At 3 s it hides, even though the first toast
    // would have ended earlier.
    clock.advance(2.5);   // 3.5 s after the first, 2.5 after the second
    vm.expireSelfHidingState();
    EXPECT_EQ(vm.toastMessage(), std::optional<std::string>("second"));
    clock.advance(0.5);
    vm.expireSelfHidingState();
    EXPECT_FALSE(vm.toastMessage());
    EXPECT_FALSE(vm.toastIsError()) << "the style stays";
    // An error toast also hides after 3 s, but the error style stays set once it is hidden.
    vm.showToast("error", true);
    clock.advance(3);
    vm.expireSelfHidingState();
    EXPECT_FALSE(vm.toastMessage());
    EXPECT_TRUE(vm.toastIsError()) << "the last style stays after hiding";

    // 3725.4 s is 1 h 2 min 5 s, shown as "1:02:05". 59.9 s is shown below as "00:59", with the
    // fraction dropped and no hour field.
    vm.showRecentExportBanner("/tmp/a.mp4", 3725.4, false, true);
    ASSERT_TRUE(vm.recentExportBanner());
    EXPECT_EQ(vm.recentExportBanner()->durationText, "1:02:05");
    const std::string firstID = vm.recentExportBanner()->id;
    clock.advance(5);
    vm.showRecentExportBanner("/tmp/b.mp4", 59.9, true, false);
    EXPECT_EQ(vm.recentExportBanner()->durationText, "00:59");
    // Each banner gets a new id, so a view can tell a replacement from the banner it showed
    // before.
    EXPECT_NE(vm.recentExportBanner()->id, firstID);
    // The banner's 9 s are counted from its own showing: it is still shown at 8.9 s and gone at
    // 9.0.
    clock.advance(8.9);
    vm.expireSelfHidingState();
    EXPECT_TRUE(vm.recentExportBanner());
    clock.advance(0.1);
    vm.expireSelfHidingState();
    EXPECT_FALSE(vm.recentExportBanner());
}

TEST(StudioViewModelHousekeeping, TheToastHidesByItselfOnTheRealClock) {
    // No clock is passed in, so the toast runs on real time. waitUntil polls until the toast hides
    // by itself.
    StudioViewModel vm(options());
    vm.showToast("hello", false);
    EXPECT_TRUE(VeskTest::waitUntil([&] { return !vm.toastMessage(); }, 30));
}
