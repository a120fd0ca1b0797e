#pragma once

#include "AudioInputDeviceDescriptor.h"
#include "AudioMeterSnapshot.h"
#include "AudioMixerSettings.h"
#include "AudioProfilePreset.h"
#include "BroadcastAlertEvent.h"
#include "BroadcastOutputSettings.h"
#include "CameraAdjustments.h"
#include "CameraDeviceDescriptor.h"
#include "CanvasResolutionPreset.h"
#include "ChapterMarker.h"
#include "ChapterMarkerEngine.h"
#include "PresentationOverlayMode.h"
#include "RTMPStreamPublisher.h"
#include "RecentExportBannerInfo.h"
#include "SceneTransitionStyle.h"
#include "SoundPadItem.h"
#include "StreamDestinationConfig.h"
#include "StudioCanvasAnnotation.h"
#include "StudioCaptureTargets.h"
#include "StudioHealthMetrics.h"
#include "StudioInspectorTab.h"
#include "StudioInterfaceLayout.h"
#include "StudioLibraryService.h"
#include "StudioPerformanceMode.h"
#include "StudioPersistenceStore.h"
#include "StudioPersonaMode.h"
#include "StudioPresetFactory.h"
#include "StudioPublished.h"
#include "StudioRenderStateSnapshot.h"
#include "StudioScene.h"
#include "StudioSceneHistorySnapshot.h"
#include "StudioUndoHistoryStack.h"
#include "StudioVideoRecorder.h"
#include "StudioViewModelOptions.h"
#include "TeleprompterScript.h"
#include "TeleprompterSettings.h"
#include "VeskCamBridgeStatus.h"
#include "VeskCamLiveSyncSnapshot.h"
#include "VeskLanguage.h"
#include "VeskMainThread.h"
#include "VeskNotificationCenter.h"
#include "VeskSerialQueue.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AudioMixerEngine;
class KeystrokeMonitorService;
class QTimer;
class ReplayBufferEngine;
class SceneCompositorEngine;
class ScreenSourceCaptureService;
class StudioDeckRemoteServer;
class StudioFrameSurface;
class StudioProjectWriter;
class StudioRenderPipelineEngine;
class VeskAppLogger;
class VeskCamBridgeService;
class VeskCamSourceService;
class VeskGlobalHotkeyManager;
struct StudioPersistedProject;

// The studio's one controller: created once by the application entry, handed to every
// view, alive until the process ends. It owns every engine service and the two frame
// surfaces, holds all interface state as published fields, and runs the studio's
// flows.
//
// Threads: every field and operation belongs to the main thread. Services report on
// their own threads; what they report reaches the fields only through a hop to the
// main thread that does nothing once the controller is gone. Work that waits on I/O
// (the keyring, the recorder's stop, clip saves, library scans, capture starts, the
// project file) runs on the controller's worker queues and reports back the same way.
//
// Conventions for everyone who adds to it:
//  - A published field is written with set()/modify(); views subscribe with observe().
//  - After a change, call syncRenderPipelineState() when the render snapshot carries
//    it and persistProject() when the project file stores it (sync first).
//  - An edit of scenes or layers runs checkpoint, change, sync, save.
//  - Every user-visible text is an English/Turkish pair: text(en, tr).
//  - Failures and confirmations go through showToast().
//  - Each flow keeps its operations in its own section below and its own source file.
class StudioViewModel : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    explicit StudioViewModel(StudioViewModelOptions options = {}, QObject* parent = nullptr);
    ~StudioViewModel() override;
    StudioViewModel(const StudioViewModel&) = delete;
    StudioViewModel& operator=(const StudioViewModel&) = delete;

    // =====================================================================
    // Published state. Fields marked "saved" are what the project file keeps.
    // =====================================================================

    // ---- Project setup (saved) ----
    StudioPublished<StudioPersonaMode> personaMode{StudioPersonaMode::educator};
    StudioPublished<StudioInterfaceLayout> interfaceLayout{StudioInterfaceLayout::easyFocus};
    StudioPublished<StudioPerformanceMode> performanceMode{StudioPerformanceMode::balanced};
    StudioPublished<std::int64_t> recordingCountdownSeconds{3};

    // ---- Scenes (saved, except the selection) ----
    StudioPublished<std::vector<StudioScene>> scenes;
    StudioPublished<std::string> activeSceneID;    // program (on air)
    StudioPublished<std::string> previewSceneID;   // edited in studio mode
    StudioPublished<std::optional<std::string>> selectedLayerID;
    StudioPublished<bool> studioModeEnabled{false};
    StudioPublished<SceneTransitionStyle> transitionStyle{SceneTransitionStyle::fade};
    StudioPublished<double> transitionDurationSeconds{0.35};

    // ---- Output, audio, stream, pads (saved) ----
    StudioPublished<BroadcastOutputSettings> output{BroadcastOutputSettings::studioDefaults()};
    StudioPublished<AudioMixerSettings> audio{AudioMixerSettings::studioDefaults()};
    StudioPublished<StreamDestinationConfig> streamDestination{StreamDestinationConfig::studioDefaults()};
    StudioPublished<std::vector<SoundPadItem>> soundPads{SoundPadItem::defaultPads()};

    // ---- Capture sources and devices ----
    StudioPublished<std::vector<StudioDisplayTarget>> availableDisplays;
    StudioPublished<std::vector<StudioWindowTarget>> availableWindows;
    StudioPublished<std::vector<CameraDeviceDescriptor>> availableCameras;
    StudioPublished<std::vector<AudioInputDeviceDescriptor>> availableMicrophones;
    StudioPublished<std::optional<std::string>> selectedCameraID;
    StudioPublished<std::optional<std::uint32_t>> activeCaptureDisplayID;
    StudioPublished<std::optional<std::uint32_t>> activeCaptureWindowID;
    StudioPublished<bool> isScreenCaptureActive{false};
    StudioPublished<bool> isVeskCamLive{false};
    StudioPublished<bool> isMicrophoneActive{false};

    // ---- Undo ----
    StudioPublished<bool> canUndo{false};
    StudioPublished<bool> canRedo{false};

    // ---- Companion camera and teleprompter ----
    StudioPublished<CameraAdjustments> veskCamAdjustments;   // saved
    StudioPublished<bool> autoSyncVeskCam{true};            // saved
    StudioPublished<VeskCamBridgeStatus> veskCamBridgeStatus;
    StudioPublished<std::vector<TeleprompterScript>> veskCamScripts;
    StudioPublished<std::optional<std::string>> selectedScriptID;
    StudioPublished<TeleprompterSettings> veskCamTeleprompterSettings;
    StudioPublished<bool> isNotchPrompterVisible{false};
    StudioPublished<bool> isNotchPrompterScrolling{false};
    StudioPublished<double> notchPrompterOffset{0};

    // ---- Drawing, cursor zoom, countdown overlay, keystrokes ----
    StudioPublished<bool> annotationDrawingEnabled{false};
    StudioPublished<bool> isFullScreenDrawVisible{false};
    StudioPublished<bool> isCursorZoomEnabled{false};
    StudioPublished<double> cursorZoomFactor{1.9};
    StudioPublished<PresentationOverlayMode> activeAnnotationMode{PresentationOverlayMode::fadingLaser};
    StudioPublished<std::uint32_t> annotationColorHex{0xFF5D9E};
    StudioPublished<std::vector<StudioCanvasAnnotation>> annotations;
    StudioPublished<std::optional<StudioPoint>> spotlightPoint;
    StudioPublished<std::int64_t> nextStampNumber{1};
    StudioPublished<std::int64_t> countdownRemainingSeconds{300};
    StudioPublished<bool> isCountdownRunning{false};
    StudioPublished<bool> keystrokeHUDEnabled{false};
    StudioPublished<std::vector<std::string>> activeKeystrokes;

    // ---- Recording ----
    StudioPublished<bool> isRecording{false};
    StudioPublished<bool> isRecordingPaused{false};
    StudioPublished<bool> isFinalizingRecording{false};
    StudioPublished<std::int64_t> recordingCountdownRemaining{0};
    StudioPublished<double> recordingElapsedSeconds{0};
    StudioPublished<std::int64_t> recordedFrameCount{0};
    StudioPublished<std::int64_t> droppedFrameCount{0};
    StudioPublished<std::optional<std::filesystem::path>> lastSavedRecordingURL;

    // ---- Replay, chapters, export banner ----
    StudioPublished<std::optional<std::filesystem::path>> lastSavedReplayURL;
    StudioPublished<bool> isSavingReplay{false};
    StudioPublished<std::optional<RecentExportBannerInfo>> recentExportBanner;
    StudioPublished<std::vector<ChapterMarker>> chapters;
    StudioPublished<bool> autoChapterOnSceneSwitch{true};   // saved

    // ---- Live stream ----
    StudioPublished<RTMPStreamSnapshot> streamSnapshot;
    StudioPublished<bool> hasSavedStreamKey{false};
    StudioPublished<bool> isChangingLiveStream{false};   // a start or stop is on its way

    // ---- Meters, alerts, health ----
    StudioPublished<AudioMeterSnapshot> audioMeters{AudioMeterSnapshot(0, 0, false, 0, 0, 0, false, 1.0)};
    StudioPublished<std::vector<BroadcastAlertEvent>> activeAlerts;
    StudioPublished<StudioHealthMetrics> healthMetrics{
        StudioHealthMetrics(0, 0, 0, 0, 0, 0, std::nullopt, 0, 0, 0, false, false)};

    // ---- Phone remote ----
    StudioPublished<bool> isDeckServerRunning{false};
    StudioPublished<std::int64_t> deckServerPort{8795};   // saved
    StudioPublished<std::string> deckServerURL;

    // ---- Windows, library, sheets, app ----
    StudioPublished<bool> isFloatingPillVisible{false};
    StudioPublished<std::vector<StudioMediaItem>> libraryItems;
    StudioPublished<DiskSpaceStatus> diskSpace{DiskSpaceStatus(0)};
    StudioPublished<StudioInspectorTab> selectedInspectorTab{StudioInspectorTab::source};
    StudioPublished<bool> showVeskCamSheet{false};
    StudioPublished<bool> showStreamAndDeckSheet{false};
    StudioPublished<bool> showLibrarySheet{false};
    StudioPublished<bool> showSettingsSheet{false};
    StudioPublished<VeskLanguage> language{VeskLanguage::en};
    StudioPublished<bool> launchAtLogin{false};
    StudioPublished<std::optional<std::string>> toastMessage;
    StudioPublished<bool> toastIsError{false};
    StudioPublished<std::uint64_t> toastSequence{0};   // counts shown toasts, also a repeated text

    // =====================================================================
    // Derived accessors (main thread)
    // =====================================================================
    std::optional<std::size_t> activeSceneIndex() const;
    std::optional<StudioScene> activeScene() const;
    std::optional<StudioScene> previewScene() const;
    std::string editableSceneID() const;
    std::optional<std::size_t> editableSceneIndex() const;
    std::optional<StudioScene> editableScene() const;
    std::optional<StudioSourceLayer> selectedLayer() const;
    std::optional<StudioSourceLayer> primaryVeskCamLayer() const;
    bool allCoreSourcesReady() const;
    bool isActiveSceneChromaKeyEnabled() const;

    // The text of an English/Turkish pair in the published language, shortcut glyphs
    // shown as "Ctrl+Shift+Z".
    std::string text(std::string_view en, std::string_view tr) const;
    // The canvas size of an output resolution, in pixels.
    static StudioSize canvasPixelSize(CanvasResolutionPreset resolution);

    // =====================================================================
    // Services. Views call them directly only for immediate actions: fast layer
    // moves while dragging, sound pads, mixer levels, camera adjustments, QR codes.
    // =====================================================================
    VeskAppLogger& logger() const { return *logger_; }
    StudioPersistenceStore& persistence() const { return *persistence_; }
    StudioRenderPipelineEngine& renderPipeline() const { return *renderPipeline_; }
    ScreenSourceCaptureService& screenCapture() const { return *screenCapture_; }
    VeskCamSourceService& veskCamSource() const { return *veskCamSource_; }
    AudioMixerEngine& audioMixer() const { return *audioMixer_; }
    StudioVideoRecorder& recorder() const { return *recorder_; }
    ReplayBufferEngine& replayBuffer() const { return *replayBuffer_; }
    RTMPStreamPublisher& rtmpPublisher() const { return *rtmpPublisher_; }
    VeskCamBridgeService& veskCamBridge() const { return *veskCamBridge_; }
    StudioDeckRemoteServer& deckServer() const { return *deckServer_; }
    KeystrokeMonitorService& keystrokeMonitor() const { return *keystrokeMonitor_; }
    VeskGlobalHotkeyManager& hotkeyManager() const { return *hotkeyManager_; }
    const std::shared_ptr<StudioFrameSurface>& programSurface() const { return programSurface_; }
    const std::shared_ptr<StudioFrameSurface>& previewSurface() const { return previewSurface_; }
    const ChapterMarkerEngine& chapterEngine() const { return chapterEngine_; }
    const StudioUndoHistoryStack& undoHistory() const { return undoHistory_; }
    const StudioViewModelOptions& options() const { return options_; }
    Clock::time_point now() const;

    // =====================================================================
    // Render snapshot and project save
    // =====================================================================
    // Pushes one complete render-state snapshot; nothing when there are no scenes.
    void syncRenderPipelineState();
    // The snapshot syncRenderPipelineState() would push now.
    std::optional<StudioRenderStateSnapshot> makeRenderStateSnapshot() const;
    // Hands the whole project to the writer thread (the newest one wins); a failed
    // write is logged and shown once per streak of failures.
    void persistProject();
    // The project record persistProject() writes.
    StudioPersistedProject makeProjectRecord() const;
    // Waits until every save asked for so far has reached the disk (or failed).
    void flushProjectSaves();
    void setInterfaceLayout(StudioInterfaceLayout layout);

    // =====================================================================
    // Timers, housekeeping, toasts, banner, shutdown
    // =====================================================================
    static constexpr double housekeepingIntervalSeconds = 1.0 / 15.0;
    static constexpr double telemetryIntervalSeconds = 1.0;
    static constexpr double toastSeconds = 3.0;
    static constexpr double exportBannerSeconds = 9.0;
    static constexpr double laserLifetimeSeconds = 1.65;
    static constexpr double quitFinalizeWaitSeconds = 2.0;

    void startHousekeepingAndTelemetryTimers();
    void housekeepingTick();
    // Meter levels and peaks in steps of 1/50, the system multiplier in steps of 1/20.
    static double quantisedMeterValue(double value, double steps);
    static AudioMeterSnapshot quantisedMeters(const AudioMeterSnapshot& meters);
    void showToast(const std::string& message, bool isError);
    void showRecentExportBanner(const std::filesystem::path& url, double durationSeconds, bool isReplayClip,
                                bool hasChapters);
    // Clears the toast and the banner whose time has come (their timers call it).
    void expireSelfHidingState();
    // Runs performGracefulShutdown() when the application is about to quit.
    void installGracefulShutdownHook();
    // Stops the services in order and finishes an active recording within
    // quitFinalizeWaitSeconds. Runs once; later calls only repeat its answer: true
    // when nothing was left unfinished.
    bool performGracefulShutdown();
    bool hasShutDown() const { return hasShutDown_; }

    // =====================================================================
    // Layer editing and undo. Ids are taken by value: an id read out of `scenes`
    // would not survive the edit.
    // =====================================================================
    static constexpr double undoCoalesceWindowSeconds = 0.75;
    static constexpr std::int64_t undoDepth = 40;

    void recordUndoCheckpoint(const std::optional<std::string>& coalesceTag = std::nullopt);
    void undoSceneEdit();
    void redoSceneEdit();
    void fitLayerToCanvas(std::string id);
    void centerLayerOnCanvas(std::string id);
    void anchorLayer(std::string id, const std::string& anchor);
    void bringLayerToFront(std::string id);
    void sendLayerToBack(std::string id);
    void moveLayer(std::string id, int direction);
    void duplicateLayer(std::string id);
    void deleteLayer(std::string id);
    void commitLayerRectAfterDrag(std::string id, NormalizedLayerRect rect);
    void updateSelectedLayer(const std::optional<std::string>& undoTag,
                             const std::function<void(StudioSourceLayer&)>& mutation);
    void applyQuickLayoutSnap(StudioPresetFactory::QuickLayoutSnap snap);
    // The tag a continuous control passes while it is dragged or typed into, so the
    // whole gesture is one undo step: one per control and layer.
    static std::string controlUndoTag(std::string_view control, const std::string& layerID);

    // =====================================================================
    // Scenes, program switching, persona packs
    // =====================================================================
    void selectScene(std::string id);
    void transitionProgramToScene(std::string id);
    void createNewScene();
    void duplicateScene(std::string id);
    void deleteScene(std::string id);
    void switchPersonaMode(StudioPersonaMode persona, bool loadStarterPack);
    void setCanvasResolutionPreset(CanvasResolutionPreset preset);

    // =====================================================================
    // Recording
    // =====================================================================
    static constexpr std::int64_t criticalFreeBytes = DiskSpaceStatus::criticalBlockBytes;

    void toggleRecordingWithCountdown();
    void cancelRecordingCountdown();
    void startRecording();
    void togglePauseRecording();
    void stopRecording();

    // =====================================================================
    // Instant replay, chapters, live stream, stream keys, library
    // =====================================================================
    static constexpr std::size_t chapterTitleLimit = 120;

    void saveInstantReplayClip();
    void openRecordingsFolder();
    void openClipsFolder();
    void addChapterMarker(const std::optional<std::string>& title, bool isAuto);
    void copyYouTubeChaptersToClipboard();
    // Copies the chapter list saved beside `recording` (its own text sidecar), read
    // off the main thread; a sidecar that cannot be read is an error toast.
    void copyRecordingChaptersToClipboard(const std::filesystem::path& recording);
    void saveStreamKey(const std::string& key);
    void clearStreamKey();
    // Looks up (off the main thread) whether the selected platform has a key.
    void refreshSavedStreamKeyState();
    void toggleLiveStreaming();
    void openFileInVeskConvert(const std::filesystem::path& file);
    void refreshMediaLibrary();
    void deleteLibraryItem(const StudioMediaItem& item);
    // Control characters become spaces, runs of white space one space, and the title
    // is cut at chapterTitleLimit characters (whole UTF-8 characters).
    static std::string sanitizedChapterTitle(const std::string& title);

    // =====================================================================
    // Capture sources, devices, performance, health
    // =====================================================================
    void quickStartAllCaptureSources();
    void toggleScreenCapture(std::optional<std::uint32_t> displayID = std::nullopt,
                             std::optional<std::uint32_t> windowID = std::nullopt);
    void toggleVeskCamFeed();
    void toggleMicrophoneCapture();
    void selectMicrophoneDevice(const std::optional<std::string>& deviceID);
    void refreshShareableSources();
    void toggleLiveCursorZoom();
    void toggleLaunchAtLogin(bool enabled);
    void setPerformanceMode(StudioPerformanceMode mode);
    void applyAudioProfilePreset(AudioProfilePreset preset);
    void refreshStudioHealthMetrics();
    // The larger of the output's frame rate and the profile's.
    static std::int64_t pipelineFrameRate(std::int64_t outputFPS, StudioPerformanceMode mode);
    // Load average per core as a percentage, 0...100.
    static double cpuEstimatePercent(double oneMinuteLoad, long processorCount);
    static double memoryUsedPercent(std::int64_t totalBytes, std::int64_t usedBytes);
    static double readProcessCPUEstimate();

    // =====================================================================
    // Global hotkeys
    // =====================================================================
    void registerStudioHotkeys();
    // The ids the hotkey manager gave, none for a refused combination (in table order).
    const std::vector<std::optional<std::uint32_t>>& hotkeyRegistrations() const { return hotkeyIDs_; }

    // =====================================================================
    // Camera layer styling and camera look
    // =====================================================================
    // After veskCamAdjustments changed: the camera source, the render state, the
    // companion store (while auto sync is on; written off the main thread), the project.
    void runVeskCamAdjustmentsChain();
    void cycleVeskCamPortraitBlur();
    void cycleActiveVeskCamShape();
    void applyCameraShape(CameraMaskShape shape, std::string layerID);
    void toggleActiveSceneChromaKey();

    // =====================================================================
    // Companion camera sync and teleprompter
    // =====================================================================
    void showNotchPrompterOverlay();
    void hideNotchPrompterOverlay();
    void startLiveVeskCamStoreWatcher();
    void refreshVeskCamBridgeStatus();

    // =====================================================================
    // Phone remote
    // =====================================================================
    void configureDeckServerHandlers();

    // =====================================================================
    // Drawing, countdown overlay, keystroke HUD, alerts, sound pads
    // =====================================================================
    void toggleKeystrokeHUD();
    static constexpr std::size_t maxActiveAlerts = 4;
    static constexpr double alertSeconds = 4.2;
    // Raises one on-canvas alert (the newest four stay).
    void triggerAlert(AlertStyleKind kind, const std::string& headline, const std::string& subtitle);
    void clearAnnotations();

    // =====================================================================
    // Floating windows (their controllers follow the visibility flags)
    // =====================================================================
    void toggleFloatingControlPill();
    void toggleFullScreenDrawOverlay();

    // =====================================================================
    // Source templates, dropped images, capture targets
    // =====================================================================
    void addSource(StudioSourceKind kind);

signals:
    // Emitted by the shutdown where the floating windows must hide.
    void floatingWindowsShouldHide();

private:
    // ---- start-up and wiring ----
    void configureCallbacks();
    void applyLoadedState(const std::optional<StudioPersistedProject>& project, const VeskCamLiveSyncSnapshot& store);
    void reportUnreadableProject(const StudioPersistenceStore::LoadResult& loaded);

    // The weak handle every hop and callback holds instead of the controller.
    std::weak_ptr<int> lifeToken() const;
    // Runs `work` later on the main thread unless the controller is gone by then.
    // Callable from any thread; `work` may use the controller.
    template <typename F>
    static void hopToMain(std::weak_ptr<int> life, F&& work) {
        VeskMainThread::post([life = std::move(life), work = std::forward<F>(work)]() mutable {
            if (!life.expired()) work();
        });
    }

    // ---- snapshot and save ----
    void handleSaveResult(bool ok, const std::string& error);

    // ---- timers ----
    void armSelfHidingTimer();

    // ---- undo ----
    StudioSceneHistorySnapshot currentHistorySnapshot() const;
    void applyHistorySnapshot(const StudioSceneHistorySnapshot& snapshot);
    // Runs `edit` on the editable scene's layer `id` (index given) after a checkpoint.
    bool editLayer(std::string id, const std::function<void(std::vector<StudioSourceLayer>&, std::size_t)>& edit,
                   bool checkpointFirst = true);

    // Runs `work` on a worker queue and hands its result to `done` on the main thread
    // (nothing when the controller is gone by then).
    template <typename Work, typename Done>
    void ioWork(VeskSerialQueue& queue, Work work, Done done) {
        queue.post([weak = lifeToken(), work = std::move(work), done = std::move(done)]() mutable {
            auto result = work();
            hopToMain(weak, [done, result = std::move(result)]() mutable { done(std::move(result)); });
        });
    }

    // ---- recording ----
    struct StoppedRecording {
        std::optional<StudioRecordingResult> result;
        std::string error;                         // the recorder's, when result is absent
        std::size_t markerCount = 0;
        bool wroteChapters = false;                // both sidecar files are on disk
        std::optional<std::string> chapterError;   // why they are not
    };
    void handleRecordingStopped(const StoppedRecording& stopped);

    StudioViewModelOptions options_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);   // weak hops test it

    // Services, in the order they are made.
    VeskAppLogger* logger_ = nullptr;
    std::unique_ptr<StudioPersistenceStore> persistence_;
    std::shared_ptr<SceneCompositorEngine> compositor_;
    std::shared_ptr<ScreenSourceCaptureService> screenCapture_;
    std::shared_ptr<VeskCamSourceService> veskCamSource_;
    std::shared_ptr<AudioMixerEngine> audioMixer_;
    std::shared_ptr<StudioVideoRecorder> recorder_;
    std::shared_ptr<ReplayBufferEngine> replayBuffer_;
    std::shared_ptr<RTMPStreamPublisher> rtmpPublisher_;
    std::unique_ptr<VeskCamBridgeService> veskCamBridge_;
    std::shared_ptr<StudioDeckRemoteServer> deckServer_;
    std::unique_ptr<KeystrokeMonitorService> keystrokeMonitor_;
    std::unique_ptr<VeskGlobalHotkeyManager> hotkeyManager_;
    ChapterMarkerEngine chapterEngine_;
    std::unique_ptr<StudioRenderPipelineEngine> renderPipeline_;
    std::shared_ptr<StudioFrameSurface> programSurface_;
    std::shared_ptr<StudioFrameSurface> previewSurface_;

    // Undo.
    StudioUndoHistoryStack undoHistory_{undoDepth};
    std::optional<std::string> lastUndoCoalesceTag_;
    Clock::time_point lastUndoCoalesceAt_ = Clock::time_point::min();

    // Scene transitions.
    std::optional<StudioScene> transitionOutgoingScene_;
    std::optional<Clock::time_point> transitionStartedAt_;

    // Timers and self-hiding state.
    QTimer* housekeepingTimer_ = nullptr;
    QTimer* telemetryTimer_ = nullptr;
    QTimer* selfHidingTimer_ = nullptr;
    QTimer* recordingCountdownTimer_ = nullptr;
    std::optional<Clock::time_point> toastHidesAt_;
    std::optional<Clock::time_point> bannerHidesAt_;
    bool hasShutDown_ = false;
    bool shutdownFinished_ = true;
    bool shutdownHookInstalled_ = false;

    // Saves.
    std::unique_ptr<StudioProjectWriter> projectWriter_;
    bool saveFailureStreak_ = false;

    // Hotkeys.
    std::vector<std::optional<std::uint32_t>> hotkeyIDs_;

    VeskObservation languageObservation_;

    // Flows in flight.
    bool isStartingOrStoppingLive_ = false;

    // Worker queues; destroyed first, so no work outlives what it uses.
    std::unique_ptr<VeskSerialQueue> ioQueue_;        // keyring, library, discovery, companion, live start
    std::unique_ptr<VeskSerialQueue> deviceQueue_;    // capture, camera and microphone starts and stops
    std::unique_ptr<VeskSerialQueue> finalizeQueue_;  // recording stops, chapter files
    std::unique_ptr<VeskSerialQueue> replayQueue_;    // clip saves
};
