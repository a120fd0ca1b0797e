#pragma once

#include "VeskJSON.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The capture facilities the kit checks, known by raw value. Linux has no settings
// pane that grants them, so each kind carries a help text (`settingsHelpText`) that
// says what the facility needs, and views show that instead.
enum class VeskSystemPermissionKind { accessibility, screenRecording, systemAudio };

template <>
struct VeskEnumNames<VeskSystemPermissionKind> {
    static constexpr std::array values{
        std::pair{VeskSystemPermissionKind::accessibility, "accessibility"},
        std::pair{VeskSystemPermissionKind::screenRecording, "screenRecording"},
        std::pair{VeskSystemPermissionKind::systemAudio, "systemAudio"},
    };
};

struct VeskPermissionHelpText {
    std::string en;
    std::string tr;
};

namespace VeskSystemPermission {

std::string id(VeskSystemPermissionKind kind);   // the raw value
std::optional<VeskSystemPermissionKind> fromRawValue(const std::string& raw);
std::vector<VeskSystemPermissionKind> allCases();
// What to tell the user instead of opening a settings pane (pass to veskText).
VeskPermissionHelpText settingsHelpText(VeskSystemPermissionKind kind);

} // namespace VeskSystemPermission

// Probes for what the capture features need. Linux asks no permission for these;
// the probes say whether the facility is there. They may run on any thread; each
// takes at most about two seconds.
namespace VeskPermissionCenter {

// An X11 display is reachable with the XInputExtension (global shortcuts and the
// keystroke overlay). `prompt` is accepted for the callers' sake: nothing is asked.
bool isAccessibilityGranted(bool prompt = false);

// An X11 display is reachable with the MIT-SHM and Composite extensions.
bool isScreenRecordingGranted();

// A PulseAudio (or PipeWire-pulse) server answers.
bool isAudioCaptureAvailable();

// A video device under `deviceDirectory` opens and offers video capture.
bool isCameraAvailable(const std::filesystem::path& deviceDirectory = "/dev");

} // namespace VeskPermissionCenter
