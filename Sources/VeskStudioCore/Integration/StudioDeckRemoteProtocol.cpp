/*
 * Turns phone-remote requests into responses. route dispatches on exact method and path to the
 * page, the state JSON, the preview marker or command decoding; anything else gets a JSON 404.
 * Command bodies are parsed without exceptions and checked per kind. Encoding failures fall back
 * to fixed minimal bodies, and address helpers defer to VeskLANAddress.
 */
#include "StudioDeckRemoteProtocol.h"

#include "VeskLANAddress.h"

using nlohmann::ordered_json;
using Protocol = StudioDeckRemoteProtocol;

namespace {

std::string dumpCompact(const ordered_json& j) { return j.dump(); }

// A member that must be a string or null when present; false when it is neither.
bool optionalText(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
    auto it = object.find(key);
    // Absent and null both leave out untouched and count as valid.
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

} // namespace

std::optional<StudioDeckCommand> StudioDeckRemoteProtocol::decodeCommand(std::string_view body) {
    // With exceptions off, malformed input yields a discarded value, so a bad body becomes nullopt
    // instead of throwing.
    auto j = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto command = j.find("command");
    if (command == j.end() || !command->is_string()) return std::nullopt;
    std::optional<std::string> id, title, kind;
    // All three fields are type-checked before the command name is read. A wrongly typed field
    // therefore rejects every command, e.g. {"command":"toggle_record","id":5}.
    if (!optionalText(j, "id", id) || !optionalText(j, "title", title) || !optionalText(j, "kind", kind))
        return std::nullopt;
    auto which = StudioDeckCommand::kindForWireName(command->get<std::string>());
    if (!which) return std::nullopt;
    using K = StudioDeckCommand::Kind;
    // Only switchScene and triggerSound require a non-empty id. addChapter passes its title
    // through even when absent, triggerAlert defaults to "subscriber", and the other kinds ignore
    // payload fields.
    switch (*which) {
    case K::switchScene:
        if (!id || id->empty()) return std::nullopt;
        return StudioDeckCommand::switchScene(*id);
    case K::triggerSound:
        if (!id || id->empty()) return std::nullopt;
        return StudioDeckCommand::triggerSound(*id);
    case K::addChapter: return StudioDeckCommand::addChapter(title);
    case K::triggerAlert: return StudioDeckCommand::triggerAlert(kind.value_or("subscriber"));
    default: return StudioDeckCommand::plain(*which);
    }
}

std::string StudioDeckRemoteProtocol::encodeState(const StudioDeckState& state) {
    try {
        // Dumping throws on invalid UTF-8 in a string, so a poll still gets valid JSON if a state
        // text is malformed.
        return dumpCompact(state.toJSON());
    } catch (const std::exception&) {
        return "{}";
    }
}

StudioDeckRouteResult StudioDeckRemoteProtocol::route(const StudioDeckHTTPRequest& request,
                                                      const StudioDeckState& state) {
    const auto& m = request.method;
    const auto& p = request.path;
    if (m == "GET" && p == "/")
        return {StudioDeckHTTPResponse{200, "OK", pageContentType, std::string(phonePageHTML())}, {}, false};
    if (m == "GET" && p == "/api/state")
        return {StudioDeckHTTPResponse{200, "OK", jsonContentType, encodeState(state)}, {}, false};
    // This is the only branch that sets the last flag. The server sends this 204 as is when it
    // holds no preview.
    if (isPreviewRequest(request))
        return {StudioDeckHTTPResponse{204, "No Content", jsonContentType, {}}, {}, true};
    if (m == "POST" && p == "/api/command") {
        // The command is acknowledged with the state passed in. route never carries it out; it
        // hands the command back in the result.
        if (auto command = decodeCommand(request.body)) return {makeCommandAck(*command, state), command, false};
        return {makeErrorResponse(400, "Bad Request", "Unsupported VeskDeck command."), {}, false};
    }
    return {makeErrorResponse(404, "Not Found", "Endpoint not found."), {}, false};
}

StudioDeckHTTPResponse StudioDeckRemoteProtocol::makeErrorResponse(std::int64_t statusCode, const std::string& reason,
                                                                   const std::string& message) {
    // If the message cannot be dumped, the fallback body still keeps "ok":false.
    std::string body;
    try {
        ordered_json j;
        j["ok"] = false;
        j["error"] = message;
        body = dumpCompact(j);
    } catch (const std::exception&) {
        body = R"({"ok":false})";
    }
    return {statusCode, reason, jsonContentType, std::move(body)};
}

StudioDeckHTTPResponse StudioDeckRemoteProtocol::makeCommandAck(const StudioDeckCommand& command,
                                                                const StudioDeckState& state) {
    std::string body;
    try {
        ordered_json j;
        j["ok"] = true;
        j["command"] = command.wireName();
        j["state"] = state.toJSON();
        body = dumpCompact(j);
    } catch (const std::exception&) {
        // The fallback drops both the command name and the state, but still reports success.
        body = R"({"ok":true})";
    }
    return {200, "OK", jsonContentType, std::move(body)};
}

bool StudioDeckRemoteProtocol::isPreviewRequest(const StudioDeckHTTPRequest& request) {
    return request.method == "GET" && request.path == "/api/preview.jpg";
}

std::optional<std::string> StudioDeckRemoteProtocol::primaryLANIPv4() { return VeskLANAddress::discoverLANIPv4(); }

std::string StudioDeckRemoteProtocol::buildRemoteURL(std::uint16_t port, const std::optional<std::string>& host) {
    return VeskLANAddress::remoteURL(port, host);
}
