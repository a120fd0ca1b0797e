#pragma once

#include "AudioMeterSnapshot.h"
#include "AudioMixerSettings.h"
#include "StudioInspectorTab.h"
#include "StudioPersonaMode.h"
#include "StudioScene.h"
#include "VeskLanguage.h"

#include <QColor>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the workbench docks show (scenes, sources, transition, audio mixer,
// broadcast controls), as plain values computed from the controller's state.
namespace StudioDocksPresenter {

// ---- scenes card ----
struct SceneRow {
    std::string id;
    std::string name;
    std::string symbol;
    QColor symbolColor;
    bool isProgram = false;
    bool isPreview = false;   // studio mode only, never together with isProgram
    std::optional<std::string> shortcut;
    QColor fill;
    QColor border;
    friend bool operator==(const SceneRow&, const SceneRow&) = default;
};
std::vector<SceneRow> sceneRows(const std::vector<StudioScene>& scenes, const std::string& activeSceneID,
                                const std::string& previewSceneID, bool studioModeEnabled);

struct PackItem {
    StudioPersonaMode persona;
    std::string title;
    std::string symbol;
};
std::vector<PackItem> packItems(VeskLanguage language);

// ---- sources card ----
struct SourceRow {
    std::string id;
    std::string name;
    std::string symbol;
    QColor symbolColor;
    bool isSelected = false;
    QColor nameColor;
    std::string eyeSymbol;
    QColor eyeColor;
    std::string lockSymbol;
    QColor lockColor;
    QColor fill;
    QColor border;
    // The eye and lock switches as a screen reader names them ("Camera visible"),
    // checked while the layer shows / is locked.
    bool isVisible = true;
    bool isLocked = false;
    std::string visibilityName;
    std::string lockName;
    friend bool operator==(const SourceRow&, const SourceRow&) = default;
};
// The scene's layers top first; none without a scene.
std::vector<SourceRow> sourceRows(const std::optional<StudioScene>& scene, const std::optional<std::string>& selectedID,
                                  VeskLanguage language);
// The tab a click on a layer of that kind turns the inspector to.
StudioInspectorTab inspectorTabForKind(StudioSourceKind kind);

struct AddItem {
    StudioSourceKind kind;
    std::string title;
    std::string symbol;
};
std::vector<AddItem> addSourceItems(VeskLanguage language);

// "350ms" for 0.35 s; "—" when the figure is not a number or does not fit.
std::string transitionDurationText(double seconds);

// ---- audio mixer ----
enum class ChannelKind { microphone, desktop, soundboard };
struct Channel {
    ChannelKind kind;
    std::string symbol;
    QColor symbolColor;
    std::string title;
    QColor titleColor;
    bool isMuted = false;
    double meterFraction = 0;   // 0...1, 0 while muted
    std::string badge;
    QColor badgeColor;
    double volume = 0;
    double minimum = 0;
    double maximum = 1;
    std::string percent;
    friend bool operator==(const Channel&, const Channel&) = default;
};
struct MixerInputs {
    AudioMixerSettings audio = AudioMixerSettings::studioDefaults();
    AudioMeterSnapshot meters{0, 0, false, 0, 0, 0, false, 1};
    bool isMicrophoneActive = false;
    bool isScreenCaptureActive = false;
};
std::vector<Channel> channels(const MixerInputs& in, VeskLanguage language);
// round(value × 100) and "%"; "—%" when it is not a number.
std::string percentText(double value);
// The soundboard's mute: 0 from 0.01 up, else back to 0.9.
double soundboardVolumeAfterMute(double volume);
bool isSoundboardMuted(double volume);

// ---- broadcast controls ----
struct Badge {
    std::string text;
    QColor color;
    bool isElapsed = false;   // the recording time (12 pt bold) rather than "ON AIR"
};
std::optional<Badge> statusBadge(bool isRecording, double elapsedSeconds, bool isLive);
std::string recordTitle(std::int64_t countdownRemaining, bool isFinalizing, bool isRecording, VeskLanguage language);
struct RecordLook {
    std::string symbol;
    QColor symbolColor;
    QColor fill;
    QColor textColor;
};
RecordLook recordLook(bool isRecording);
std::string liveLabel(bool isLive, VeskLanguage language);
std::string clipLabel(bool isSaving, double bufferedSeconds, VeskLanguage language);
bool clipEnabled(bool replayBufferEnabled, bool isSaving);
std::string chapterLabel(std::size_t markers, VeskLanguage language);
// "Open ~/Videos/VeskStudio" with the real folder.
std::string folderTooltip(const std::filesystem::path& folder, VeskLanguage language);

} // namespace StudioDocksPresenter
