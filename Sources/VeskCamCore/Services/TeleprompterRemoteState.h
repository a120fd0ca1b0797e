#pragma once

#include "VeskJSON.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One script as the teleprompter remote lists it.
struct TeleprompterRemoteScriptSummary {
    std::string id;
    std::string title;
    std::int64_t wordCount = 0;

    // Strict: all three keys required.
    static TeleprompterRemoteScriptSummary fromJSON(const nlohmann::json& json);
    nlohmann::json toJSON() const;

    bool operator==(const TeleprompterRemoteScriptSummary&) const = default;
};

// The teleprompter as the remote sees it: the body of GET /api/state and the "state"
// of a command acknowledgement.
struct TeleprompterRemoteState {
    bool isPlaying = false;
    bool isVisible = false;
    std::int64_t wpm = 135;
    std::int64_t fontSize = 24;
    double progress = 0;   // 0 at the start of the script, 1 at its end
    std::optional<std::string> activeScriptId;
    std::string activeScriptTitle = "VeskCam";
    std::vector<TeleprompterRemoteScriptSummary> scripts;

    // The state a server without a host answers with.
    TeleprompterRemoteState() = default;

    // Clamps progress to 0...1 (NaN counts as 0); every other value is kept.
    TeleprompterRemoteState(bool isPlaying, bool isVisible, std::int64_t wpm, std::int64_t fontSize,
                            double progress, std::optional<std::string> activeScriptId,
                            std::string activeScriptTitle, std::vector<TeleprompterRemoteScriptSummary> scripts);

    // Strict except "activeScriptId" (absent or null: none). Progress is kept as sent.
    static TeleprompterRemoteState fromJSON(const nlohmann::json& json);
    // "activeScriptId" only when present; throws VeskJSONError on a non-finite progress.
    nlohmann::json toJSON() const;

    bool operator==(const TeleprompterRemoteState&) const = default;
};
