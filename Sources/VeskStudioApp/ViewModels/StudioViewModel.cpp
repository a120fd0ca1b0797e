// Start-up and wiring: the services in their order, the saved project and the
// companion store, the render pipeline and its surfaces, the engine callbacks.
#include "StudioViewModel.h"

#include "AudioMixerEngine.h"
#include "KeystrokeMonitorService.h"
#include "ReplayBufferEngine.h"
#include "SceneCompositorEngine.h"
#include "ScreenSourceCaptureService.h"
#include "StudioDeckRemoteProtocol.h"
#include "StudioDeckRemoteServer.h"
#include "StudioDisplayText.h"
#include "StudioFrameSurface.h"
#include "StudioOutputGraph.h"
#include "StudioPersistenceStore.h"
#include "StudioProjectWriter.h"
#include "StudioRenderPipelineEngine.h"
#include "StudioVideoRecorder.h"
#include "VeskAppLogger.h"
#include "VeskCamBridgeService.h"
#include "VeskCamSourceService.h"
#include "VeskGlobalHotkeyManager.h"
#include "VeskJSON.h"
#include "VeskLaunchAtLogin.h"
#include "VeskSerialQueue.h"

#include <algorithm>

namespace {
constexpr const char* lifecycleCategory = "lifecycle";
constexpr std::int64_t replayWindowSeconds = 30;
constexpr std::int64_t replayMemoryBytes = 251'658'240;

std::uint16_t clampedDeckPort(std::int64_t port) {
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(port, 1024, 65535));
}

bool holdsScene(const std::vector<StudioScene>& scenes, const std::optional<std::string>& id) {
    return id && std::any_of(scenes.begin(), scenes.end(), [&](const StudioScene& s) { return s.id() == *id; });
}
} // namespace

StudioViewModel::StudioViewModel(StudioViewModelOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    if (!options_.now) options_.now = [] { return Clock::now(); };
    if (!options_.diskSpace) options_.diskSpace = [] { return StudioLibraryService::currentDiskSpaceStatus(); };
    if (!options_.cameraList) {
        options_.cameraList = [folders = options_.cameraFolders] {
            return CameraCaptureService::availableCameras(folders);
        };
    }
    if (!options_.renderClock) options_.renderClock = StudioRenderClock::system();

    // Start values that depend on nothing loaded.
    diskSpace.set(options_.diskSpace());
    language.set(VeskLanguage::current());
    launchAtLogin.set(VeskLaunchAtLogin::isEnabled());

    // The services, in order.
    logger_ = &VeskAppLogger::shared("VeskStudio");
    persistence_ = std::make_unique<StudioPersistenceStore>(options_.projectDirectory);
    compositor_ = std::make_shared<SceneCompositorEngine>();
    screenCapture_ = std::make_shared<ScreenSourceCaptureService>(*logger_);
    veskCamSource_ = std::make_shared<VeskCamSourceService>(
        *logger_, std::make_unique<CameraCaptureService>(*logger_, nullptr, options_.cameraFolders));
    audioMixer_ = std::make_shared<AudioMixerEngine>(*logger_);
    recorder_ = std::make_shared<StudioVideoRecorder>(*logger_);
    replayBuffer_ = std::make_shared<ReplayBufferEngine>(replayWindowSeconds, replayMemoryBytes, *logger_);
    rtmpPublisher_ = std::make_shared<RTMPStreamPublisher>(*logger_);
    veskCamBridge_ = std::make_unique<VeskCamBridgeService>(options_.veskCamStoreDirectory, *logger_);
    deckServer_ = std::make_shared<StudioDeckRemoteServer>(*logger_, deckServerLimits());
    keystrokeMonitor_ = std::make_unique<KeystrokeMonitorService>();
    hotkeyManager_ = std::make_unique<VeskGlobalHotkeyManager>("VeskStudio");
    chapterEngine_ = ChapterMarkerEngine();

    ioQueue_ = std::make_unique<VeskSerialQueue>("com.brennark.veskstudio.controller-io");
    deviceQueue_ = std::make_unique<VeskSerialQueue>("com.brennark.veskstudio.controller-devices");
    finalizeQueue_ = std::make_unique<VeskSerialQueue>("com.brennark.veskstudio.recording-finalize");
    replayQueue_ = std::make_unique<VeskSerialQueue>("com.brennark.veskstudio.replay-save");
    companionQueue_ = std::make_unique<VeskSerialQueue>("com.brennark.veskstudio.companion");
    soundQueue_ = std::make_unique<VeskSerialQueue>("com.brennark.veskstudio.soundboard");
    projectWriter_ = std::make_unique<StudioProjectWriter>(*persistence_, [this, weak = lifeToken()](bool ok,
                                                                                                     std::string error) {
        hopToMain(weak, [this, ok, error = std::move(error)] { handleSaveResult(ok, error); });
    });

    // The companion store once, then the saved project.
    const VeskCamBridgeService::PullResult companion = veskCamBridge_->pullReportingStatus();
    const VeskCamLiveSyncSnapshot store =
        checkedCompanionValues(companion.snapshot, CameraAdjustments{}, TeleprompterSettings{});
    StudioPersistenceStore::LoadResult loaded = persistence_->loadProject();

    // The outputs, the pipeline that sends them the picture, the master sound that
    // reaches them beside it, and the pipeline's two surfaces.
    outputGraph_ = std::make_unique<StudioOutputGraph>(
        StudioProgramOutputs{recorder_, rtmpPublisher_, replayBuffer_, deckServer_},
        [logger = logger_](std::int64_t dropped) {
            logger->error("Master sound hand-off fell behind: " + std::to_string(dropped) + " blocks lost so far.",
                          "audio");
        });
    renderPipeline_ = std::make_unique<StudioRenderPipelineEngine>(compositor_, screenCapture_, veskCamSource_,
                                                                   outputGraph_->outputs(), options_.renderClock);
    outputGraph_->takeSoundFrom(audioMixer_->masterBus());
    programSurface_ = StudioFrameSurface::make();
    previewSurface_ = StudioFrameSurface::make();

    // Scenes, ids and the saved fields; the rest of the store.
    applyLoadedState(loaded.project, store);

    // Stream status and the phone page's address (the key is looked up off
    // the main thread: the keyring answers over D-Bus).
    streamSnapshot.set(rtmpPublisher_->snapshot(streamDestination->customFFmpegPath));
    deckServerURL.set(StudioDeckRemoteProtocol::buildRemoteURL(clampedDeckPort(deckServerPort()), std::nullopt));

    // The loaded settings into the services.
    veskCamSource_->updateAdjustments(veskCamAdjustments());
    audioMixer_->updateSettings(audio());
    replayBuffer_->configure(output->replayBufferEnabled, static_cast<int>(output->replayBufferSeconds));

    // Frames go straight to the surfaces, on the render queue.
    renderPipeline_->onProgramImage = [surface = programSurface_](const QImage& image, StudioSize canvas,
                                                                  const auto& changes) {
        surface->submit(image, canvas, changes);
    };
    renderPipeline_->onPreviewImage = [surface = previewSurface_](const QImage& image, StudioSize canvas,
                                                                  const auto& changes) {
        surface->submit(image, canvas, changes);
    };
    renderPipeline_->onTransitionCompleted = [this, weak = lifeToken()] {
        hopToMain(weak, [this] {
            transitionOutgoingScene_.reset();
            transitionStartedAt_.reset();
            syncRenderPipelineState();
        });
    };

    // Engine callbacks, hotkeys, the first snapshot.
    configureCallbacks();
    if (options_.registerHotkeys) registerStudioHotkeys();
    syncRenderPipelineState();

    // The frame clock.
    startRenderPipeline(pipelineFrameRate(output->fps, performanceMode()));

    // Timers, the companion watch, the quit hook.
    if (options_.startTimers) startHousekeepingAndTelemetryTimers();
    if (options_.watchVeskCamStore) startLiveVeskCamStoreWatcher();
    installGracefulShutdownHook();

    languageObservation_ = VeskObservation(veskLanguageDidChange, [this, weak = lifeToken()](const VeskNotification&) {
        hopToMain(weak, [this] { language.set(VeskLanguage::current()); });
    });

    // Discovery after construction: devices, displays and windows, the companion,
    // and whether the platform has a stream key.
    refreshSavedStreamKeyState();
    if (options_.discoverSourcesAtStart) {
        hopToMain(lifeToken(), [this] {
            refreshShareableSources();
            refreshVeskCamBridgeStatus();
        });
    }

    // The start-up line; this build renders on the processor.
    logger_->info(std::string("VeskStudio CPU render pipeline started (layout=") + VeskJSON::rawValue(interfaceLayout()) +
                      ", perf=" + VeskJSON::rawValue(performanceMode()) + ")",
                  lifecycleCategory);

    // The project's message comes last: it says more about what the user sees.
    if (companion.status == CamScriptStore::LoadStatus::unreadable) reportUnreadableCompanionStore(companion.error);
    if (loaded.status == StudioPersistenceStore::LoadStatus::unreadable) reportUnreadableProject(loaded);
}

StudioViewModel::~StudioViewModel() {
    life_.reset();
    // The pipeline's callbacks stay as they are: a tick may be running them. They hold
    // only the surfaces and the weak token, and the pipeline's own destruction waits
    // for the tick in progress.
    renderPipeline_->stop();
    // Work in flight finishes before the services it uses go.
    soundQueue_.reset();
    companionQueue_.reset();
    replayQueue_.reset();
    finalizeQueue_.reset();
    deviceQueue_.reset();
    ioQueue_.reset();
    projectWriter_.reset();
}

void StudioViewModel::applyLoadedState(const std::optional<StudioPersistedProject>& project,
                                       const VeskCamLiveSyncSnapshot& store) {
    const VeskLanguage lang = language();
    const CameraAdjustments& look = store.cameraAdjustments;

    // The scene list.
    std::vector<StudioScene> list;
    if (!project) list = StudioPresetFactory::defaultScenes(StudioPersonaMode::educator, lang, look.lowerThirdName,
                                                            look.lowerThirdTitle);
    else if (!project->scenes.empty()) list = project->scenes;
    else list = StudioPresetFactory::defaultScenes(project->personaMode, lang, look.lowerThirdName,
                                                   look.lowerThirdTitle);

    // Program and preview ids (a pack is never empty, so a first scene exists).
    const std::string programID =
        project && holdsScene(list, project->activeSceneID) ? *project->activeSceneID : list.front().id();
    std::string previewID = programID;
    if (project && holdsScene(list, project->previewSceneID)) previewID = *project->previewSceneID;
    else if (list.size() >= 2) previewID = list[1].id();

    // The saved fields.
    if (project) {
        personaMode.set(project->personaMode);
        interfaceLayout.set(project->interfaceLayout);
        performanceMode.set(project->performanceMode);
        recordingCountdownSeconds.set(project->recordingCountdownSeconds);
        studioModeEnabled.set(project->studioModeEnabled);
        transitionStyle.set(project->transitionStyle);
        transitionDurationSeconds.set(project->transitionDurationSeconds);
        output.set(project->output);
        audio.set(project->audio);
        streamDestination.set(project->streamDestination);
        if (!project->soundPads.empty()) soundPads.set(project->soundPads);
        autoSyncVeskCam.set(project->autoSyncVeskCam);
        autoChapterOnSceneSwitch.set(project->autoChapterOnSceneSwitch);
        deckServerPort.set(project->deckServerPort);
    }
    scenes.set(std::move(list));
    activeSceneID.set(programID);
    previewSceneID.set(previewID);
    std::optional<std::string> top;
    if (const auto program = activeScene(); program && !program->layers.empty()) top = program->layers.back().id();
    selectedLayerID.set(top);
    veskCamAdjustments.set(!project || project->autoSyncVeskCam ? look : project->veskCamAdjustments);

    // The rest of the companion store.
    veskCamScripts.set(store.scripts);
    selectedScriptID.set(store.scripts.empty() ? std::nullopt : std::optional<std::string>(store.scripts.front().id));
    veskCamTeleprompterSettings.set(store.teleprompterSettings);
}

void StudioViewModel::reportUnreadableCompanionStore(const std::string& error) {
    // The file is left as it is; a later push refuses to write over it.
    logger_->error("VeskCam store could not be read at start-up (" + error + "); using the default camera look and "
                       "teleprompter settings.",
                   "veskcam-bridge");
    showToast(text("VeskCam's settings file could not be read: " + error +
                       ". The studio started with the default camera look and teleprompter settings.",
                   "VeskCam ayar dosyası okunamadı: " + error +
                       ". Stüdyo varsayılan kamera görünümü ve teleprompter ayarlarıyla açıldı."),
              true);
}

void StudioViewModel::reportUnreadableProject(const StudioPersistenceStore::LoadResult& loaded) {
    const std::string kept = loaded.movedAsidePath ? loaded.movedAsidePath->filename().string() : std::string();
    logger_->error("Project file could not be read (" + loaded.error + ")" +
                       (kept.empty() ? std::string("; it could not be moved aside.") : "; kept as " + kept + "."),
                   "storage");
    if (kept.empty()) {
        showToast(text("Your project file could not be read and was left as it is. Changes are not saved until it "
                       "can be moved aside.",
                       "Proje dosyanız okunamadı ve olduğu gibi bırakıldı. Kenara taşınana kadar değişiklikler "
                       "kaydedilmez."),
                  true);
        return;
    }
    showToast(text("Your project file could not be read. It was kept as " + kept +
                       " and the studio started from the starter scenes.",
                   "Proje dosyanız okunamadı. " + kept +
                       " olarak saklandı ve stüdyo başlangıç sahneleriyle açıldı."),
              true);
}

std::string StudioViewModel::text(std::string_view en, std::string_view tr) const {
    return StudioDisplayText::text(language(), en, tr);
}

StudioViewModel::Clock::time_point StudioViewModel::now() const { return options_.now(); }

std::weak_ptr<int> StudioViewModel::lifeToken() const { return life_; }
