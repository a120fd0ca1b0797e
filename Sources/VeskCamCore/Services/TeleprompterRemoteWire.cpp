#include "TeleprompterHTTPResponse.h"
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
    VeskJSON::putOptional(j, "activeScriptId", activeScriptId);
    return j;
}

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
    return "";
}

std::string TeleprompterHTTPResponse::serialized() const {
    std::string head;
    head.reserve(512);
    head += "HTTP/1.1 " + std::to_string(statusCode) + " " + reasonPhrase + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += "Cache-Control: no-store, no-cache, must-revalidate\r\n";
    head += "X-Content-Type-Options: nosniff\r\n";
    // The page's address carries the pairing token: never hand it on as a referrer.
    head += "Referrer-Policy: no-referrer\r\n";
    head += "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
            "connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n";
    head += "Connection: close\r\n\r\n";
    head += body;
    return head;
}
