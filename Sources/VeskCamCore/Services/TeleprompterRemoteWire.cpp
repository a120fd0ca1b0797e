/*
 * Converts the teleprompter remote's script summaries and state between structs and JSON, and maps
 * each remote command to its wire name. Each fromJSON fills a default-constructed value key by key
 * through VeskJSON::require, so any required key that fails to read stops the parse. Each toJSON
 * writes the same key names that fromJSON reads. The state's optional script id is read with
 * VeskJSON::optional and written with putOptional.
 */
#include "TeleprompterRemoteCommand.h"
#include "TeleprompterRemoteState.h"

#include <algorithm>
#include <cmath>

using nlohmann::json;

TeleprompterRemoteScriptSummary TeleprompterRemoteScriptSummary::fromJSON(const json& j) {
    TeleprompterRemoteScriptSummary s;
    s.id = VeskJSON::require<std::string>(j, "id");
    s.title = VeskJSON::require<std::string>(j, "title");
    s.wordCount = VeskJSON::require<std::int64_t>(j, "wordCount");
    return s;
}

json TeleprompterRemoteScriptSummary::toJSON() const {
    return json{{"id", id}, {"title", title}, {"wordCount", wordCount}};
}

TeleprompterRemoteState::TeleprompterRemoteState(bool isPlaying, bool isVisible, std::int64_t wpm,
                                                 std::int64_t fontSize, double progress,
                                                 std::optional<std::string> activeScriptId,
                                                 std::string activeScriptTitle,
                                                 std::vector<TeleprompterRemoteScriptSummary> scripts)
    : isPlaying(isPlaying),
      isVisible(isVisible),
      wpm(wpm),
      fontSize(fontSize),
      progress(progress > 0 ? std::min(progress, 1.0) : 0.0),
      activeScriptId(std::move(activeScriptId)),
      activeScriptTitle(std::move(activeScriptTitle)),
      scripts(std::move(scripts)) {}

TeleprompterRemoteState TeleprompterRemoteState::fromJSON(const json& j) {
    // Fields are assigned onto a default state, so the clamping constructor is never used here. A
    // progress of 1.5 stays 1.5.
    TeleprompterRemoteState s;
    s.isPlaying = VeskJSON::require<bool>(j, "isPlaying");
    s.isVisible = VeskJSON::require<bool>(j, "isVisible");
    s.wpm = VeskJSON::require<std::int64_t>(j, "wpm");
    s.fontSize = VeskJSON::require<std::int64_t>(j, "fontSize");
    s.progress = VeskJSON::require<double>(j, "progress");
    s.activeScriptId = VeskJSON::optional<std::string>(j, "activeScriptId");
    s.activeScriptTitle = VeskJSON::require<std::string>(j, "activeScriptTitle");
    s.scripts = VeskJSON::require<std::vector<TeleprompterRemoteScriptSummary>>(j, "scripts");
    return s;
}

json TeleprompterRemoteState::toJSON() const {
    json j{
        {"isPlaying", isPlaying},
        {"isVisible", isVisible},
        {"wpm", wpm},
        {"fontSize", fontSize},
        {"progress", VeskJSON::number(progress, "progress")},
        {"activeScriptTitle", activeScriptTitle},
        {"scripts", VeskJSON::encode(scripts)},
    };
    // The optional id is added after the object is built, so an empty id leaves the key out
    // entirely rather than writing null.
    VeskJSON::putOptional(j, "activeScriptId", activeScriptId);
    return j;
}

// The wire names are snake_case forms of the command kinds, one per kind.
const char* TeleprompterRemoteCommand::wireName() const {
    switch (kind_) {
    case Kind::wpmUp: return "wpm_up";
    case Kind::wpmDown: return "wpm_down";
    case Kind::fontUp: return "font_up";
    case Kind::fontDown: return "font_down";
    case Kind::selectScript: return "select_script";
    case Kind::play: return "play";
    case Kind::pause: return "pause";
    case Kind::toggle: return "toggle";
    case Kind::reset: return "reset";
    }
    // Reached only when kind_ holds a value outside the listed enumerators; the name is then
    // empty.
    return "";
}
