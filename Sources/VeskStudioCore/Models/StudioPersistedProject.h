#pragma once

#include "AudioMixerSettings.h"
#include "BroadcastOutputSettings.h"
#include "CameraAdjustments.h"
#include "SceneTransitionStyle.h"
#include "SoundPadItem.h"
#include "StreamDestinationConfig.h"
#include "StudioInterfaceLayout.h"
#include "StudioPerformanceMode.h"
#include "StudioPersonaMode.h"
#include "StudioScene.h"
#include "VeskJSON.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Everything the user sets up in the studio, as written to the project file.
struct StudioPersistedProject {
    StudioPersonaMode personaMode;
    StudioInterfaceLayout interfaceLayout;
    StudioPerformanceMode performanceMode;
    std::int64_t recordingCountdownSeconds;
    std::vector<StudioScene> scenes;
    std::optional<std::string> activeSceneID;    // program scene; not checked against `scenes`
    std::optional<std::string> previewSceneID;   // preview scene of studio mode
    bool studioModeEnabled;
    SceneTransitionStyle transitionStyle;
    double transitionDurationSeconds;
    BroadcastOutputSettings output;
    AudioMixerSettings audio;
    StreamDestinationConfig streamDestination;
    std::vector<SoundPadItem> soundPads;
    CameraAdjustments veskCamAdjustments;
    bool autoSyncVeskCam;
    bool autoChapterOnSceneSwitch;
    std::int64_t deckServerPort;

    // All 18 values are passed; the countdown is bounded to 0...5, the rest stored
    // unchanged (ids are kept in canonical upper case).
    StudioPersistedProject(StudioPersonaMode personaMode, StudioInterfaceLayout interfaceLayout,
                           StudioPerformanceMode performanceMode, std::int64_t recordingCountdownSeconds,
                           std::vector<StudioScene> scenes, std::optional<std::string> activeSceneID,
                           std::optional<std::string> previewSceneID, bool studioModeEnabled,
                           SceneTransitionStyle transitionStyle, double transitionDurationSeconds,
                           BroadcastOutputSettings output, AudioMixerSettings audio,
                           StreamDestinationConfig streamDestination, std::vector<SoundPadItem> soundPads,
                           CameraAdjustments veskCamAdjustments, bool autoSyncVeskCam, bool autoChapterOnSceneSwitch,
                           std::int64_t deckServerPort);

    // What a missing or null key means, and what {} decodes to.
    static StudioPersistedProject defaults();

    // Tolerant at the top level: each key that is present and not null is decoded
    // with its type's own (strict) decoder; any failure there fails the whole
    // project. Values are stored as read.
    static StudioPersistedProject fromJSON(const VeskJSONValue& json);
    // Throws VeskJSONError for a non-finite number anywhere in the project.
    VeskJSONValue toJSON() const;

    friend bool operator==(const StudioPersistedProject&, const StudioPersistedProject&) = default;
};
