#pragma once

#include "AudioInputDeviceDescriptor.h"
#include "CanvasResolutionPreset.h"
#include "RecordingQualityPreset.h"
#include "StudioPerformanceMode.h"
#include "VeskLanguage.h"
#include "VideoCodecOption.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the settings sheet shows: option lists in their order, which one is chosen,
// read-outs, and the permission states with what to check on Linux.
namespace SettingsSheetPresenter {

struct Texts {
    std::string title;
    std::string videoTitle;
    std::string resolution;
    std::string frameRate;
    std::string codec;
    std::string performance;
    std::string countdown;
    std::string quality;
    std::string exportChapters;
    std::string revealAfterStop;
    std::string audioTitle;
    std::string microphone;
    std::string gate;
    std::string ducking;
    std::string autoChapters;
    std::string permissionsTitle;
    std::string language;
    std::string launchAtLogin;
};
Texts texts(VeskLanguage language);

template <typename T>
struct Option {
    T value;
    std::string title;
    friend bool operator==(const Option&, const Option&) = default;
};
std::vector<Option<CanvasResolutionPreset>> resolutionOptions();
std::vector<Option<VideoCodecOption>> codecOptions();
std::vector<Option<StudioPerformanceMode>> performanceOptions(VeskLanguage language);
// The same, with the current profile's title naming the frame rate the studio runs at
// when that is not the profile's own (a 60 FPS output under Balanced runs at 60).
std::vector<Option<StudioPerformanceMode>> performanceOptions(VeskLanguage language, StudioPerformanceMode current,
                                                              std::int64_t appliedFPS);
std::vector<Option<RecordingQualityPreset>> qualityOptions(VeskLanguage language);
std::vector<Option<std::int64_t>> frameRateOptions();                        // 30, 60
std::vector<Option<std::int64_t>> countdownOptions(VeskLanguage language);   // Off, 3s, 5s
// The index of `value` among the options; -1 when none matches (a countdown of 4).
template <typename T>
int indexOf(const std::vector<Option<T>>& options, const T& value) {
    for (std::size_t i = 0; i < options.size(); ++i)
        if (options[i].value == value) return static_cast<int>(i);
    return -1;
}

// "System Default" (no id), then each microphone.
std::vector<Option<std::optional<std::string>>> microphoneOptions(
    const std::vector<AudioInputDeviceDescriptor>& microphones, VeskLanguage language);
// The chosen entry: 0 for the system default, the matching microphone, -1 when the
// stored id names none of them.
int microphoneIndex(const std::vector<AudioInputDeviceDescriptor>& microphones,
                    const std::optional<std::string>& selected);

// "0.018" (three decimals).
std::string gateText(double threshold);
// "-55%": the depth × 100, rounded half away from zero.
std::string duckingText(double reduction);
constexpr double gateMaximum = 0.15;
constexpr double duckingMinimum = 0.2;
constexpr double duckingMaximum = 0.85;

enum class Permission { screenRecording, camera, microphone };
struct PermissionButton {
    Permission permission;
    std::string title;
    bool granted = false;
    friend bool operator==(const PermissionButton&, const PermissionButton&) = default;
};
// With no probe answered yet every permission reads as not granted.
std::vector<PermissionButton> permissionButtons(bool screen, bool camera, bool microphone, VeskLanguage language);

// The help a permission button opens: what to check on Linux, and whether the probe
// found it working.
struct PermissionHelp {
    std::string title;
    std::string body;
    std::string status;
};
PermissionHelp permissionHelp(Permission permission, bool granted, VeskLanguage language);

} // namespace SettingsSheetPresenter
