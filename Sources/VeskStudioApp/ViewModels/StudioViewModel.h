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
#include "StudioDeckCommand.h"
#include "StudioDeckState.h"
#include "StudioFrameDropWatch.h"
#include "StudioHealthMetrics.h"
#include "StudioInspectorTab.h"
#include "StudioInterfaceLayout.h"
#include "StudioLibraryService.h"
#include "StudioPerformanceMode.h"
#include "StudioPersistenceStore.h"
#include "StudioPersonaMode.h"
#include "StudioPresetFactory.h"
#include "StudioPublished.h"
#include "StudioRecordingFinish.h"
#include "StudioRenderStateSnapshot.h"
#include "StudioScene.h"
#include "StudioSheet.h"
#include "StudioSceneHistorySnapshot.h"
#include "StudioUndoHistoryStack.h"
#include "StudioVideoRecorder.h"
#include "StudioViewModelOptions.h"
#include "TeleprompterRemoteCommand.h"
#include "TeleprompterScript.h"
#include "TeleprompterSettings.h"
#include "VeskCamBridgeStatus.h"
#include "VeskCamLiveSyncSnapshot.h"
#include "VeskLANServer.h"
#include "VeskLanguage.h"
#include "VeskMainThread.h"
#include "VeskNotificationCenter.h"
#include "VeskSerialQueue.h"

#include <QList>
#include <QPointer>
#include <QObject>
#include <QUrl>

#include <array>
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
class StudioOutputGraph;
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
//  - Only the controller writes a published field (set()/modify() are closed to
//    everyone else); views subscribe with observe() and change state through the
//    named operations below, one operation per flow whoever asks (views, pill, tray,
//    phone, hotkeys).
//  - An edit of saved or drawn state runs through runEdit(): checkpoint (scenes and
//    layers), change, sync, save.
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
    StudioPublished<std::int64_t> renderFrameRate{30};   // the rate the render pipeline runs at (30 or 60)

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
    void setRecordingCountdownSeconds(std::int64_t seconds);
    // The picker keeps the stored preference; the studio follows at once.
    void setLanguage(VeskLanguage newLanguage);

    // =====================================================================
    // Sheets and the inspector's tab
    // =====================================================================
    void showSheet(StudioSheet sheet);
    void closeSheet(StudioSheet sheet);
    const StudioPublished<bool>& sheetShown(StudioSheet sheet) const;
    void selectInspectorTab(StudioInspectorTab tab);
    // Screen, camera and sound access, probed off the main thread (each probe may take
    // a moment: a display to open, a sound server to ask); `done` gets them on the main
    // thread unless `context` is gone by then.
    using CapturePermissions = std::array<bool, 3>;   // screen, camera, microphone
    void checkCapturePermissions(QObject* context, std::function<void(CapturePermissions)> done);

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
    void selectLayer(std::optional<std::string> id);
    void toggleLayerVisible(std::string id);
    void toggleLayerLocked(std::string id);
    void toggleLayerShadow(std::string id);
    void hideLayer(std::string id);
    // A drag that ends without a commit: the pipeline's fast-moved copy of the layer
    // goes back to the stored scene.
    void discardUncommittedLayerMove();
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
    // Asks for a PNG, JPEG, HEIC or TIFF file (window-modal, returns at once) and gives
    // it to the selected layer; a cancelled dialog changes nothing.
    void pickImageFileForSelectedLayer();
    // The selected layer shows `file`; a name that is empty or has "Logo" in it becomes
    // the file's base name.
    void applyImageFileToSelectedLayer(const std::filesystem::path& file);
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
    // Studio mode lives in the workbench: turning it on or off shows the workbench.
    void toggleStudioMode();
    void setTransitionStyle(SceneTransitionStyle style);
    void setTransitionDurationSeconds(double seconds);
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
    // Removes every marker with this id from the recording's list.
    void deleteChapterMarker(const std::string& id);
    void copyYouTubeChaptersToClipboard();
    void setAutoChapterOnSceneSwitch(bool enabled);
    void dismissRecentExportBanner();
    // Copies the chapter list saved beside `recording` (its own text sidecar), read
    // off the main thread; a sidecar that cannot be read is an error toast. The
    // library's row confirms in its own words.
    enum class ChapterCopyOrigin { exportCard, library };
    void copyRecordingChaptersToClipboard(const std::filesystem::path& recording,
                                          ChapterCopyOrigin origin = ChapterCopyOrigin::exportCard);
    void saveStreamKey(const std::string& key);
    void clearStreamKey();
    // Looks up (off the main thread) whether the selected platform has a key.
    void refreshSavedStreamKeyState();
    void toggleLiveStreaming();
    // Each platform has its own key: choosing one asks the keyring about it again.
    void setStreamPlatform(StreamPlatformPreset platform);
    void setCustomIngestURL(std::string url);
    // Whether ffmpeg is found for `customPath` (empty: the usual places), looked up off
    // the main thread (it walks folders); `done` runs on the main thread unless
    // `context` is gone by then.
    void lookUpFFmpeg(std::string customPath, QObject* context, std::function<void(bool found)> done);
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
    // Uses this camera from now on; a running feed moves to it (off the main thread),
    // and when it cannot start there the feed is reported off.
    void selectCameraDevice(const std::string& id);
    // One edit of the output settings: the replay buffer takes the stored switch and
    // window, the render timer restarts when the frame rate changed, sync, save. No
    // undo step. An edit that changes the canvas size or the frame rate while a
    // recording or a live stream runs is refused with an error toast (false).
    bool updateOutputSettings(const std::function<void(BroadcastOutputSettings&)>& edit);
    // One edit of the mixer settings: the whole record to the mixer, then save.
    void updateAudioSettings(const std::function<void(AudioMixerSettings&)>& edit);
    void toggleMicrophoneCapture();
    void toggleMicrophoneMute();
    void toggleSystemAudioMute();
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
    // Camera layer styling and camera look. Layer writes find the layer again by id
    // in the editable scene and run checkpoint, change, sync, save; a look change runs
    // the camera adjustments chain (camera source, sync, companion push when auto sync
    // is on, save) and records no undo step.
    // =====================================================================
    // The mask shape and its corner radius on camera layer `layerID`; a circle or
    // hexagon then squares that layer's frame and a vertical pill makes it 9:16.
    void applyCameraShape(CameraMaskShape shape, std::string layerID);
    // Resizes and places the primary camera layer (see cameraPresetRect).
    void applyCameraPresetGeometry(std::optional<double> widthFraction, std::optional<double> aspectRatio,
                                   const std::optional<std::string>& anchor);
    // One edit of the primary camera layer; a continuous control passes its tag.
    void updatePrimaryVeskCamLayer(const std::optional<std::string>& undoTag,
                                   const std::function<void(StudioSourceLayer&)>& mutation);
    // Writes the camera look and runs the camera adjustments chain.
    void updateVeskCamAdjustments(const std::function<void(CameraAdjustments&)>& mutation);
    // The chain after veskCamAdjustments changed: the camera source, the render state,
    // the companion store (while auto sync is on; written off the main thread, a
    // failure shown once per run of failures), the project.
    void runVeskCamAdjustmentsChain();
    void resetVeskCamImageAdjustments();
    void cycleVeskCamPortraitBlur();
    void cycleActiveVeskCamShape();
    void toggleActiveSceneChromaKey();

    // Canvas width / height of an output resolution.
    static double canvasAspectRatio(CanvasResolutionPreset resolution);
    // The frame a preset gives `current` on a canvas of aspect `canvasAspect`: width
    // `widthFraction` (else kept); with a pixel aspect ratio the height follows it (at
    // most 0.9 of the canvas, the width shrinking to match); with a width alone the
    // frame keeps its pixel aspect; anchors "topLeft", "topRight", "bottomLeft",
    // "bottomRight", "center" (0.03 margin) and "full"; clamped to the canvas.
    static NormalizedLayerRect cameraPresetRect(const NormalizedLayerRect& current, double canvasAspect,
                                                std::optional<double> widthFraction, std::optional<double> aspectRatio,
                                                const std::optional<std::string>& anchor);
    // The corner radius a layer with radius `current` gets with `shape`.
    static double cornerRadiusForShape(CameraMaskShape shape, double current);
    // The look resetVeskCamImageAdjustments() sets, keeping the lower-third texts.
    static CameraAdjustments defaultImageAdjustments(const CameraAdjustments& current);

    // =====================================================================
    // Companion camera sync and teleprompter. Store reads and writes, the status and
    // the companion's remote run on the companion queue, in the order asked; results
    // come back to the main thread. Teleprompter commands go to the companion's
    // loopback remote first and drive the notch prompter only when it does not answer.
    // =====================================================================
    static constexpr double veskCamWatchIntervalSeconds = 0.65;
    static constexpr double prompterTickSeconds = 1.0 / 60.0;
    // A tick never advances the script by more than this, however late it comes.
    static constexpr double prompterLongestStepSeconds = 0.1;
    static constexpr double prompterMinWPM = 50;
    static constexpr double prompterMaxWPM = 300;

    void startLiveVeskCamStoreWatcher();
    void refreshVeskCamBridgeStatus();
    // Adopts the whole store (look, scripts, teleprompter settings, drawing tool). A
    // missing or unreadable store changes nothing (an error toast with feedback on).
    void pullSettingsFromVeskCam(bool showFeedback);
    // Writes look, teleprompter settings, scripts and drawing tool into the store and
    // says whether that worked.
    void pushSettingsToVeskCam();
    void setAutoSyncVeskCam(bool enabled);
    void selectScript(std::string id);
    void launchCompanionVeskCam();
    // Returns at once; the command reaches the companion or, failing that, the notch
    // prompter.
    void sendRemoteCommandToVeskCam(const TeleprompterRemoteCommand& command);
    // The script the notch prompter shows: the selected one, else the first.
    std::optional<TeleprompterScript> activePrompterScript() const;
    void showNotchPrompterOverlay();
    void hideNotchPrompterOverlay();
    void toggleNotchPrompterPlayback();
    void restartNotchPrompter();
    void nudgePrompterWPM(double delta);

    // Values read from the companion's file, checked before use: a non-finite number
    // keeps the current value, the rest are held to their ranges (exposure -1.5...1.5,
    // zoom 1...2, pace 50...320, font 14...56, panel 240...2000 x 80...1200,
    // panel opacity 0...1).
    static VeskCamLiveSyncSnapshot checkedCompanionValues(VeskCamLiveSyncSnapshot snapshot,
                                                          const CameraAdjustments& currentLook,
                                                          const TeleprompterSettings& currentSettings);

    // =====================================================================
    // Phone remote. Every state request and every command is one main-thread run
    // (a command and the state answered with it come from the same run).
    // =====================================================================
    static constexpr double deckOwnerAnswerSeconds = 2.0;

    void configureDeckServerHandlers();
    // The phone server's limits: a request the main thread has not answered within
    // deckOwnerAnswerSeconds is answered 503, so a busy or quitting studio never keeps
    // a phone (or its own stop) waiting.
    static VeskLANServerLimits deckServerLimits();
    StudioDeckState buildDeckState() const;
    void handleDeckCommand(const StudioDeckCommand& command);
    void toggleDeckServer();
    void copyDeckURLToClipboard();

    // =====================================================================
    // Drawing, countdown overlay, keystroke HUD, alerts, sound pads
    // =====================================================================
    static constexpr std::size_t maxActiveAlerts = 4;
    static constexpr double alertSeconds = 4.2;
    static constexpr std::int64_t shortestCountdownSeconds = 10;

    // The stage's drawing gesture; points are canvas fractions, clamped to 0...1.
    void beginAnnotationStroke(StudioPoint point);
    void appendAnnotationPoint(StudioPoint point);
    void endAnnotationStroke();
    void undoLastAnnotation();
    void clearAnnotations();
    void toggleCountdownTimer(std::int64_t defaultSeconds);
    void resetCountdownTimer(std::int64_t seconds);
    void toggleKeystrokeHUD();
    void setAnnotationDrawingEnabled(bool enabled);
    void setActiveAnnotationMode(PresentationOverlayMode mode);
    void setAnnotationColor(std::uint32_t hex);
    // Raises one on-canvas alert (the newest four stay).
    void triggerAlert(AlertStyleKind kind, const std::string& headline, const std::string& subtitle);
    // The sample alert of a kind with its pad; replaySaved saves a replay clip.
    void triggerSampleAlert(AlertStyleKind kind);
    // Asks for an audio file (MP3, WAV, M4A, AIFF) and adds it as a pad.
    void importCustomSoundPad();
    // Adds `file` as a pad once it has been read as audio; an error toast otherwise.
    void addCustomSoundPad(const std::filesystem::path& file);
    // Plays a pad off the main thread (decoding a file and the sound server wait).
    void playSoundPad(const SoundPadItem& pad);
    // The first pad with `effect`, in list order.
    std::optional<SoundPadItem> firstSoundPad(BuiltInSoundEffect effect) const;

    // =====================================================================
    // Floating windows (their controllers follow the visibility flags)
    // =====================================================================
    void toggleFloatingControlPill();
    void toggleFullScreenDrawOverlay();
    void hideFullScreenDrawOverlay();

    // =====================================================================
    // Source templates, dropped images, capture targets
    // =====================================================================
    static constexpr double droppedImageSize = 0.28;
    // How far a new layer steps down and right from one that holds its place.
    static constexpr double newLayerStep = 0.03;

    // Adds a layer built from the template of `kind` to the editable scene (a backdrop
    // at the bottom, the rest in front) and selects it.
    void addSource(StudioSourceKind kind);
    // Local PNG, JPEG, HEIC, TIFF and WebP files become image layers at `point` (canvas
    // fractions; none: the middle); files are read off the main thread first, and
    // ones that are not readable pictures are named in an error toast.
    void handleDroppedImageFiles(const QList<QUrl>& urls, std::optional<StudioPoint> point);
    // Aims the editable scene's first capture layer at the display (one undo step,
    // synced and saved) and restarts capture on it.
    void selectDisplayCaptureTarget(const StudioDisplayTarget& target);
    void selectWindowCaptureTarget(const StudioWindowTarget& target);
    // What is being captured: the window's application, "Display n", or "Screen".
    std::string activeScreenTargetSummary() const;
    // The layer addSource(kind) adds, with the current persona, look and windows.
    StudioSourceLayer sourceTemplate(StudioSourceKind kind) const;
    // Where a drop at `point` puts its images' top-left corner.
    static StudioPoint droppedImageOrigin(std::optional<StudioPoint> point);

signals:
    // Emitted by the shutdown where the floating windows must hide.
    void floatingWindowsShouldHide();
    // Every show of the teleprompter, visible already or not: the window takes the
    // settings' size and its place again.
    void notchPrompterShown();

private:
    // ---- start-up and wiring ----
    void configureCallbacks();
    void applyLoadedState(const std::optional<StudioPersistedProject>& project, const VeskCamLiveSyncSnapshot& store);
    void reportUnreadableProject(const StudioPersistenceStore::LoadResult& loaded);
    void reportUnreadableCompanionStore(const std::string& error);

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
    // What an edit runs around its change.
    struct EditSteps {
        bool undo;                                // an undo checkpoint first
        std::optional<std::string> coalesceTag;   // with undo: one step per continuous gesture
        bool sync;                                // the render state after the change

        // Saved only: nothing drawn depends on it.
        static EditSteps saved() { return {false, std::nullopt, false}; }
        // Saved and drawn.
        static EditSteps drawn() { return {false, std::nullopt, true}; }
        // A scene edit: undoable, drawn and saved.
        static EditSteps undoable(std::optional<std::string> tag = std::nullopt) {
            return {true, std::move(tag), true};
        }
    };
    // The one edit transaction: checkpoint, change, render state, saved project.
    void runEdit(const EditSteps& steps, const std::function<void()>& change);

    // ---- timers ----
    void armSelfHidingTimer();
    // (Re)starts the frame clock and publishes the rate it runs at.
    void startRenderPipeline(std::int64_t fps);

    // ---- undo ----
    StudioSceneHistorySnapshot currentHistorySnapshot() const;
    void applyHistorySnapshot(const StudioSceneHistorySnapshot& snapshot);
    // Runs `edit` on the editable scene's layer `id` (index given) as one edit, with a
    // checkpoint first (coalesced by `coalesceTag`) unless told otherwise. False (and
    // nothing done) without the scene or the layer.
    bool editLayer(std::string id, const std::function<void(std::vector<StudioSourceLayer>&, std::size_t)>& edit,
                   bool checkpointFirst = true, const std::optional<std::string>& coalesceTag = std::nullopt);

    // Runs `work` on a worker queue and hands its result to `done` on the main thread
    // (nothing when the controller is gone by then).
    template <typename Work, typename Done>
    void ioWork(VeskSerialQueue& queue, Work work, Done done) {
        queue.post([weak = lifeToken(), work = std::move(work), done = std::move(done)]() mutable {
            auto result = work();
            hopToMain(weak, [done, result = std::move(result)]() mutable { done(std::move(result)); });
        });
    }
    // The same for a caller outside the controller: nothing either when `context` is
    // gone by then.
    template <typename Result, typename Work>
    void ioWorkFor(QObject* context, Work work, std::function<void(Result)> done) {
        ioWork(*ioQueue_, std::move(work), [context = QPointer<QObject>(context), done = std::move(done)](Result r) {
            if (context) done(std::move(r));
        });
    }

    // ---- recording ----
    // The finish of the running recording as Stop and quit both do it.
    StudioRecordingFinish recordingFinish() const;
    void handleRecordingStopped(const StudioRecordingFinish::Outcome& stopped);
    // The writer gave up: a file that cannot be made ends the start, a failed write
    // stops the recording.
    void handleRecorderFailure(const StudioRecorderFailure& failure);
    // Why a recording cannot go into `folder`, in the user's words.
    std::string recordingFolderProblem(const std::filesystem::path& folder, const std::error_code& code) const;
    std::optional<StudioRecorderFailure> recorderFailure_;   // of the recording being stopped

    // ---- live ----
    // Publishes a stream snapshot; says the stream started once a start that was
    // asked for is on air (the server accepted it), not before.
    void publishStreamSnapshot(const RTMPStreamSnapshot& snapshot);
    // The warning toast for frames lost for `cause`.
    std::string frameDropWarning(StudioFrameDropWatch::Cause cause) const;

    // ---- camera styling ----
    // The camera layer edit: find `id` in the editable scene, checkpoint with `undoTag`,
    // change, sync, save. False (and nothing done) without the scene or the layer.
    bool editCameraLayer(const std::string& id, const std::optional<std::string>& undoTag,
                         const std::function<void(StudioSourceLayer&)>& mutation);
    void reshapeCameraFrame(const std::string& layerID, std::optional<double> widthFraction,
                            std::optional<double> aspectRatio, const std::optional<std::string>& anchor);

    // ---- sources ----
    // Applies `aim` to the editable scene's first capture layer from the bottom (none:
    // nothing) as one scene edit.
    void aimCaptureLayer(const std::function<void(StudioSourceLayer&)>& aim);

    // ---- companion ----
    // What one store write carries; absent parts keep the store's own. Writes asked
    // for while one is waiting merge into it (later parts win), which writes the same
    // file as writing both in turn.
    struct CompanionPush {
        CameraAdjustments look;
        std::optional<TeleprompterSettings> settings;
        std::optional<std::vector<TeleprompterScript>> scripts;
        std::optional<PresentationOverlayMode> overlayMode;
    };
    struct CompanionPushQueue;
    using CompanionPushDone = std::function<void(bool ok, const std::string& error)>;
    void pushToCompanionStore(CompanionPush push, CompanionPushDone done);
    // A push that auto sync made: a failure is shown once per run of failures.
    void autoSyncPush(CompanionPush push);
    // Keep the selected script when the list still holds it, else the first.
    void keepOrSelectFirstScript();
    void adoptCompanionValues(const VeskCamLiveSyncSnapshot& snapshot, bool takeDrawingTool);
    void applyPrompterCommandLocally(const TeleprompterRemoteCommand& command);
    void startPrompterScrollLoop();
    void prompterScrollTick();

    // ---- countdown ----
    void countdownTick();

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
    std::unique_ptr<StudioOutputGraph> outputGraph_;   // picture and sound to the three above and the deck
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
    bool announceLiveStart_ = false;   // a start is connecting: say so once it is on air
    std::optional<std::string> activeAnnotationID_;   // the stroke the held press on the stage began
    StudioFrameDropWatch dropWatch_;   // sustained frame drops while recording or live

    // Companion and teleprompter.
    std::shared_ptr<CompanionPushQueue> companionPushes_;
    bool companionPushFailureStreak_ = false;
    QTimer* prompterTimer_ = nullptr;
    Clock::time_point lastPrompterTick_;

    // Countdown overlay.
    QTimer* countdownTimer_ = nullptr;

    // Worker queues; destroyed first, so no work outlives what it uses.
    std::unique_ptr<VeskSerialQueue> ioQueue_;        // keyring, library, discovery, companion, live start, probes
    std::unique_ptr<VeskSerialQueue> deviceQueue_;    // capture, camera and microphone starts and stops
    std::unique_ptr<VeskSerialQueue> finalizeQueue_;  // recording stops, chapter files
    std::unique_ptr<VeskSerialQueue> replayQueue_;    // clip saves
    std::unique_ptr<VeskSerialQueue> companionQueue_; // store reads and writes, remote commands, launches
    std::unique_ptr<VeskSerialQueue> soundQueue_;     // pads: file decoding and the sound server
};
