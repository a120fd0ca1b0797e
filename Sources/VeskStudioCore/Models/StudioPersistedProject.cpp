/*
 * Builds, defaults, reads and writes the project settings. The constructor bounds the countdown
 * and brings both scene ids into canonical form. Reading from JSON starts from defaults() and
 * overwrites only the keys the file holds. It assigns fields directly instead of going through the
 * constructor, so values from a file skip the countdown bound. Writing delegates each nested
 * setting to its own encoder and throws VeskJSONError rather than produce a file that could not be
 * read back.
 */
#include "StudioPersistedProject.h"

#include "StudioJSONCoding.h"

#include <algorithm>
#include <utility>

namespace {

// A present id goes through canonicalUUID, which returns text that is no UUID as given; an absent
// id stays absent.
std::optional<std::string> canonical(std::optional<std::string> id) {
    if (id) return StudioJSONCoding::canonicalUUID(*id);
    return id;
}

} // namespace

// The countdown is clamped to 0...5, so -2 becomes 0 and 7 becomes 5. Every other argument is
// moved or copied in unchanged.
StudioPersistedProject::StudioPersistedProject(
    StudioPersonaMode personaMode_, StudioInterfaceLayout interfaceLayout_, StudioPerformanceMode performanceMode_,
    std::int64_t recordingCountdownSeconds_, std::vector<StudioScene> scenes_,
    std::optional<std::string> activeSceneID_, std::optional<std::string> previewSceneID_, bool studioModeEnabled_,
    SceneTransitionStyle transitionStyle_, double transitionDurationSeconds_, BroadcastOutputSettings output_,
    AudioMixerSettings audio_, StreamDestinationConfig streamDestination_, std::vector<SoundPadItem> soundPads_,
    CameraAdjustments veskCamAdjustments_, bool autoSyncVeskCam_, bool autoChapterOnSceneSwitch_,
    std::int64_t deckServerPort_)
    : personaMode(personaMode_), interfaceLayout(interfaceLayout_), performanceMode(performanceMode_),
      recordingCountdownSeconds(std::clamp<std::int64_t>(recordingCountdownSeconds_, 0, 5)),
      scenes(std::move(scenes_)), activeSceneID(canonical(std::move(activeSceneID_))),
      previewSceneID(canonical(std::move(previewSceneID_))), studioModeEnabled(studioModeEnabled_),
      transitionStyle(transitionStyle_), transitionDurationSeconds(transitionDurationSeconds_),
      output(std::move(output_)), audio(std::move(audio_)), streamDestination(std::move(streamDestination_)),
      soundPads(std::move(soundPads_)), veskCamAdjustments(std::move(veskCamAdjustments_)),
      autoSyncVeskCam(autoSyncVeskCam_), autoChapterOnSceneSwitch(autoChapterOnSceneSwitch_),
      deckServerPort(deckServerPort_) {}

// No scenes and no active or preview scene. Other defaults: a 3-second countdown, a 0.35-second
// fade, both VeskCam automations on, deck port 8795, and the built-in pads.
StudioPersistedProject StudioPersistedProject::defaults() {
    return StudioPersistedProject(StudioPersonaMode::educator, StudioInterfaceLayout::easyFocus,
                                  StudioPerformanceMode::balanced, 3, {}, std::nullopt, std::nullopt, false,
                                  SceneTransitionStyle::fade, 0.35, BroadcastOutputSettings::studioDefaults(),
                                  AudioMixerSettings::studioDefaults(), StreamDestinationConfig::studioDefaults(),
                                  SoundPadItem::defaultPads(), CameraAdjustments{}, true, true, 8795);
}

StudioPersistedProject StudioPersistedProject::fromJSON(const VeskJSONValue& json) {
    using namespace VeskJSON;
    requireObject(json);
    // Starting from the defaults is what makes a missing key keep its default, and it makes {}
    // decode to exactly defaults().
    StudioPersistedProject p = defaults();
    readIfPresent(json, "personaMode", p.personaMode);
    readIfPresent(json, "interfaceLayout", p.interfaceLayout);
    readIfPresent(json, "performanceMode", p.performanceMode);
    // The countdown is stored as read, so a file value of 9 stays 9 here, where the constructor
    // would make it 5.
    readIfPresent(json, "recordingCountdownSeconds", p.recordingCountdownSeconds);
    readIfPresent(json, "scenes", p.scenes);
    // Each id is always assigned: a missing or null key gives nullopt, and text that is no UUID
    // throws, failing the whole project.
    p.activeSceneID = StudioJSONCoding::optionalUUID(json, "activeSceneID");
    p.previewSceneID = StudioJSONCoding::optionalUUID(json, "previewSceneID");
    readIfPresent(json, "studioModeEnabled", p.studioModeEnabled);
    readIfPresent(json, "transitionStyle", p.transitionStyle);
    readIfPresent(json, "transitionDurationSeconds", p.transitionDurationSeconds);
    readIfPresent(json, "output", p.output);
    readIfPresent(json, "audio", p.audio);
    readIfPresent(json, "streamDestination", p.streamDestination);
    readIfPresent(json, "soundPads", p.soundPads);
    readIfPresent(json, "veskCamAdjustments", p.veskCamAdjustments);
    readIfPresent(json, "autoSyncVeskCam", p.autoSyncVeskCam);
    readIfPresent(json, "autoChapterOnSceneSwitch", p.autoChapterOnSceneSwitch);
    readIfPresent(json, "deckServerPort", p.deckServerPort);
    return p;
}

VeskJSONValue StudioPersistedProject::toJSON() const {
    using namespace VeskJSON;
    // Keys are written in a fixed order; nested settings use their own toJSON.
    json j = json::object();
    j["personaMode"] = encode(personaMode);
    j["interfaceLayout"] = encode(interfaceLayout);
    j["performanceMode"] = encode(performanceMode);
    j["recordingCountdownSeconds"] = recordingCountdownSeconds;
    j["scenes"] = encode(scenes);
    // An absent id writes no key, which reads back as nullopt. An id kept as non-UUID text by the
    // constructor makes encodeUUID throw here.
    if (activeSceneID) j["activeSceneID"] = StudioJSONCoding::encodeUUID(*activeSceneID, "activeSceneID");
    if (previewSceneID) j["previewSceneID"] = StudioJSONCoding::encodeUUID(*previewSceneID, "previewSceneID");
    j["studioModeEnabled"] = studioModeEnabled;
    j["transitionStyle"] = encode(transitionStyle);
    // number() refuses a non-finite duration instead of writing a value the reader would reject.
    j["transitionDurationSeconds"] = number(transitionDurationSeconds, "transitionDurationSeconds");
    j["output"] = output.toJSON();
    j["audio"] = audio.toJSON();
    j["streamDestination"] = streamDestination.toJSON();
    j["soundPads"] = encode(soundPads);
    j["veskCamAdjustments"] = veskCamAdjustments.toJSON();
    j["autoSyncVeskCam"] = autoSyncVeskCam;
    j["autoChapterOnSceneSwitch"] = autoChapterOnSceneSwitch;
    // The port is written as stored; neither writing nor reading checks its range.
    j["deckServerPort"] = deckServerPort;
    return j;
}
