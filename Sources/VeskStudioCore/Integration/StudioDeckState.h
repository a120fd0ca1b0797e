#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One scene as the phone remote lists it.
struct DeckSceneSummary {
    std::string id;
    std::string name;
    bool isActive = false;

    static DeckSceneSummary fromJSON(const nlohmann::json& json);   // all keys required
    nlohmann::ordered_json toJSON() const;                         // keys in field order

    bool operator==(const DeckSceneSummary&) const = default;
};

// One soundboard pad as the phone remote lists it.
struct DeckSoundPadSummary {
    std::string id;
    std::string title;

    static DeckSoundPadSummary fromJSON(const nlohmann::json& json);
    nlohmann::ordered_json toJSON() const;

    bool operator==(const DeckSoundPadSummary&) const = default;
};

// The studio as the phone remote sees it: the body of GET /api/state and the
// "state" of every command acknowledgement.
struct StudioDeckState {
    std::string personaMode = "educator";
    std::optional<std::string> activeSceneId;
    std::string activeSceneName = "VeskStudio";
    bool isRecording = false;
    bool isPaused = false;
    std::string recordingDuration = "00:00";
    bool isStreaming = false;          // on air: the ingest server accepted the stream
    bool isStreamConnecting = false;   // started, waiting for the ingest server
    std::int64_t droppedFrames = 0;    // lost by the recording and the stream
    std::int64_t replayBufferedSeconds = 0;
    bool micMuted = false;
    bool systemMuted = false;
    std::int64_t chapterCount = 0;
    bool prompterPlaying = false;
    std::int64_t prompterWPM = 135;
    std::vector<DeckSceneSummary> scenes;
    std::vector<DeckSoundPadSummary> soundPads;

    // Every key required except "activeSceneId" (absent or null: none) and
    // "isStreamConnecting" and "droppedFrames" (absent: false, 0).
    static StudioDeckState fromJSON(const nlohmann::json& json);
    // Keys in field order; "activeSceneId" only when present. Throws on text that is
    // not UTF-8.
    nlohmann::ordered_json toJSON() const;

    bool operator==(const StudioDeckState&) const = default;
};
