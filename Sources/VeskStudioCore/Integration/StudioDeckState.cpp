/*
 * Converts the phone remote's state snapshot, and its scene and sound-pad lists, between the
 * structs and JSON. Mandatory keys are read through VeskJSON::require and the few tolerated gaps
 * through VeskJSON::optional. Writing uses ordered_json so keys come out in field order, and each
 * nested list is written through its element type's own toJSON.
 */
#include "StudioDeckState.h"

#include "VeskJSON.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {
// Thin shorthand so each mandatory field reads as one call; what a missing or mistyped key does is
// decided by VeskJSON::require.
template <class T>
T required(const json& j, const char* key) {
    return VeskJSON::require<T>(j, key);
}
} // namespace

// Positional aggregate initialization: the values fill id, name and isActive in declaration order,
// so reordering the two string fields would compile yet swap them.
DeckSceneSummary DeckSceneSummary::fromJSON(const json& j) {
    return {required<std::string>(j, "id"), required<std::string>(j, "name"), required<bool>(j, "isActive")};
}

ordered_json DeckSceneSummary::toJSON() const {
    ordered_json j;
    j["id"] = id;
    j["name"] = name;
    j["isActive"] = isActive;
    return j;
}

DeckSoundPadSummary DeckSoundPadSummary::fromJSON(const json& j) {
    return {required<std::string>(j, "id"), required<std::string>(j, "title")};
}

ordered_json DeckSoundPadSummary::toJSON() const {
    ordered_json j;
    j["id"] = id;
    j["title"] = title;
    return j;
}

StudioDeckState StudioDeckState::fromJSON(const json& j) {
    StudioDeckState s;
    s.personaMode = required<std::string>(j, "personaMode");
    s.activeSceneId = VeskJSON::optional<std::string>(j, "activeSceneId");
    s.activeSceneName = required<std::string>(j, "activeSceneName");
    s.isRecording = required<bool>(j, "isRecording");
    s.isPaused = required<bool>(j, "isPaused");
    s.recordingDuration = required<std::string>(j, "recordingDuration");
    s.isStreaming = required<bool>(j, "isStreaming");
    // Tolerated keys default to the same values as the struct's own initializers, so an answer
    // lacking them reads as not connecting, with no dropped frames.
    s.isStreamConnecting = VeskJSON::optional<bool>(j, "isStreamConnecting").value_or(false);
    s.droppedFrames = VeskJSON::optional<std::int64_t>(j, "droppedFrames").value_or(0);
    s.replayBufferedSeconds = required<std::int64_t>(j, "replayBufferedSeconds");
    s.micMuted = required<bool>(j, "micMuted");
    s.systemMuted = required<bool>(j, "systemMuted");
    s.chapterCount = required<std::int64_t>(j, "chapterCount");
    s.prompterPlaying = required<bool>(j, "prompterPlaying");
    s.prompterWPM = required<std::int64_t>(j, "prompterWPM");
    s.scenes = required<std::vector<DeckSceneSummary>>(j, "scenes");
    s.soundPads = required<std::vector<DeckSoundPadSummary>>(j, "soundPads");
    return s;
}

ordered_json StudioDeckState::toJSON() const {
    ordered_json j;
    j["personaMode"] = personaMode;
    if (activeSceneId) j["activeSceneId"] = *activeSceneId;
    j["activeSceneName"] = activeSceneName;
    j["isRecording"] = isRecording;
    j["isPaused"] = isPaused;
    j["recordingDuration"] = recordingDuration;
    j["isStreaming"] = isStreaming;
    j["isStreamConnecting"] = isStreamConnecting;
    j["droppedFrames"] = droppedFrames;
    j["replayBufferedSeconds"] = replayBufferedSeconds;
    j["micMuted"] = micMuted;
    j["systemMuted"] = systemMuted;
    j["chapterCount"] = chapterCount;
    j["prompterPlaying"] = prompterPlaying;
    j["prompterWPM"] = prompterWPM;
    // Set to an empty array first so that an empty list is still written as [] instead of the key
    // being left out; push_back then appends each element's own object.
    j["scenes"] = ordered_json::array();
    for (const auto& s : scenes) j["scenes"].push_back(s.toJSON());
    j["soundPads"] = ordered_json::array();
    for (const auto& p : soundPads) j["soundPads"].push_back(p.toJSON());
    return j;
}
