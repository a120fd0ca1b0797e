/*
 * Implements the socket-free side of the teleprompter remote. parseCommand pulls a command out of
 * a request's JSON body, its query, or its body read as a form or plain text. route maps method
 * and path to an answer and hands back any accepted command. The make*Response helpers turn state,
 * acknowledgements and errors into JSON bodies, falling back to fixed bodies when building the
 * JSON throws. The access, token and address functions forward to the shared LAN helpers, and
 * refusal imposes this remote's loopback trust on the caller's policy.
 */
#include "TeleprompterRemoteProtocol.h"

#include "VeskLANAddress.h"
#include "VeskUTF8.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cctype>

using nlohmann::json;
using Protocol = TeleprompterRemoteProtocol;

namespace {

// Only the six ASCII blank characters count, so bytes outside ASCII are never trimmed and UTF-8
// text keeps its edges.
bool isWhiteSpaceOrNewline(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s, bool (*pred)(char)) {
    while (!s.empty() && pred(s.front())) s.remove_prefix(1);
    while (!s.empty() && pred(s.back())) s.remove_suffix(1);
    return s;
}

// Each byte is cast to unsigned char before tolower, which is undefined for negative char values;
// command names are then compared against lower-case literals, so "PLAY" and "Play" both match.
std::string lowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Copies the value for `key` out of a map-like container, or none when it is absent; the query and
// form-body lookups share it.
template <class Map>
std::optional<std::string> lookup(const Map& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

struct CommandRequestPayload {
    std::optional<std::string> command, action, scriptId, id;
    std::optional<std::int64_t> delta;

    // Parses without exceptions and rejects anything but a JSON object; a VeskJSONError while
    // reading any member turns the whole payload into none, so parseCommand goes on to the query
    // and body-text forms.
    static std::optional<CommandRequestPayload> decode(std::string_view body) {
        json j = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
        if (j.is_discarded() || !j.is_object()) return std::nullopt;
        try {
            CommandRequestPayload p;
            p.command = VeskJSON::optional<std::string>(j, "command");
            p.action = VeskJSON::optional<std::string>(j, "action");
            p.scriptId = VeskJSON::optional<std::string>(j, "scriptId");
            p.id = VeskJSON::optional<std::string>(j, "id");
            p.delta = VeskJSON::optional<std::int64_t>(j, "delta");
            return p;
        } catch (const VeskJSONError&) {
            return std::nullopt;
        }
    }
};

// A missing delta takes the command's default; a given one is forced into 1...high, e.g. wpm_up
// with delta 500 becomes 60 and with -3 becomes 1.
std::int64_t clampDelta(const std::optional<std::int64_t>& delta, std::int64_t fallback, std::int64_t high) {
    if (!delta) return fallback;
    return std::clamp<std::int64_t>(*delta, 1, high);
}

} // namespace

std::optional<TeleprompterRemoteCommand> TeleprompterRemoteProtocol::parseCommand(
    const TeleprompterHTTPRequest& request) {
    std::optional<std::string> name, scriptId;
    std::optional<std::int64_t> delta;

    if (!request.body.empty()) {
        if (auto payload = CommandRequestPayload::decode(request.body)) {
            // "command" wins over "action" and "scriptId" over "id"; a body that fails to decode
            // leaves all three unset.
            name = payload->command ? payload->command : payload->action;
            scriptId = payload->scriptId ? payload->scriptId : payload->id;
            delta = payload->delta;
        }
    }
    // The query and then the body text are consulted only when the JSON body named no command, so
    // a JSON body that names one also ignores any scriptId or delta in the query.
    if (!name) {
        name = lookup(request.query, "command");
        if (!name) name = lookup(request.query, "action");
        if (!scriptId) {
            scriptId = lookup(request.query, "scriptId");
            if (!scriptId) scriptId = lookup(request.query, "id");
        }
        // A query delta that parseDecimal rejects is dropped, which leaves the command's default
        // step.
        if (!delta) {
            if (auto text = lookup(request.query, "delta"))
                if (auto value = VeskLANHTTP::parseDecimal(*text)) delta = *value;
        }
        // The last resort is the body as text, which must be valid UTF-8. With an '=' it is read
        // as a form, whose delta is not read. Otherwise the trimmed body itself is the name, e.g.
        // " Play\n" selects play and "{}" names no known command.
        if (!name) {
            if (!VeskUTF8::isValid(request.body)) return std::nullopt;
            std::string_view text = trim(request.body, isWhiteSpaceOrNewline);
            if (text.empty()) return std::nullopt;
            if (text.find('=') != std::string_view::npos) {
                auto form = VeskLANHTTP::parseQuery(text);
                name = lookup(form, "command");
                if (!name) name = lookup(form, "action");
                if (!scriptId) {
                    scriptId = lookup(form, "scriptId");
                    if (!scriptId) scriptId = lookup(form, "id");
                }
                // A form without command or action is rejected outright rather than read as a
                // name.
                if (!name) return std::nullopt;
            } else {
                name = std::string(text);
            }
        }
    }

    // Names match case-insensitively after trimming; an unknown name gives none, which route
    // answers with 400.
    const std::string command = lowerASCII(trim(*name, isWhiteSpaceOrNewline));
    if (command.empty()) return std::nullopt;
    using C = TeleprompterRemoteCommand;
    if (command == "play") return C::play();
    if (command == "pause") return C::pause();
    if (command == "toggle") return C::toggle();
    if (command == "reset") return C::reset();
    if (command == "wpm_up") return C::wpmUp(clampDelta(delta, 10, 60));
    if (command == "wpm_down") return C::wpmDown(clampDelta(delta, 10, 60));
    if (command == "font_up") return C::fontUp(clampDelta(delta, 2, 12));
    if (command == "font_down") return C::fontDown(clampDelta(delta, 2, 12));
    // select_script needs an id of 1 to 128 code points after trimming, and the trimmed id is what
    // the command carries.
    if (command == "select_script") {
        if (!scriptId) return std::nullopt;
        std::string_view id = trim(*scriptId, isWhiteSpaceOrNewline);
        if (id.empty() || VeskUTF8::codePointCount(id) > 128) return std::nullopt;
        return C::selectScript(std::string(id));
    }
    return std::nullopt;
}

// Method and path compare exactly, so a path such as "/api/state/" falls to 404; only an accepted
// POST /api/command returns a command, and its acknowledgement here carries no state.
TeleprompterRemoteRouteResult TeleprompterRemoteProtocol::route(const TeleprompterHTTPRequest& request,
                                                                const TeleprompterRemoteState& currentState) {
    // OPTIONS on any path gets an empty 204 before any path check.
    if (request.method == "OPTIONS") return {TeleprompterHTTPResponse{204, "No Content", plainContentType, {}}, {}};
    if (request.method == "GET" && (request.path == "/" || request.path == "/index.html"))
        return {TeleprompterHTTPResponse{200, "OK", pageContentType, std::string(remoteWebPageHTML())}, {}};
    if (request.method == "GET" && request.path == "/api/state") return {makeStateResponse(currentState), {}};
    if (request.method == "POST" && request.path == "/api/command") {
        if (auto command = parseCommand(request)) return {makeCommandAckResponse(*command, std::nullopt), command};
        return {makeErrorResponse(400, "Bad Request", "Invalid or missing teleprompter command."), {}};
    }
    // The unknown path is echoed inside the JSON error message.
    return {makeErrorResponse(404, "Not Found", "Endpoint not found: " + request.path), {}};
}

// If serialization throws, the body becomes an empty object and the poll still gets 200.
TeleprompterHTTPResponse TeleprompterRemoteProtocol::makeStateResponse(const TeleprompterRemoteState& state) {
    std::string body;
    try {
        body = VeskJSON::dump(state.toJSON());
    } catch (const std::exception&) {
        body = "{}";
    }
    return {200, "OK", jsonContentType, std::move(body)};
}

// The acknowledgement names the command by its wire name and adds the state only when one is
// supplied; if building the JSON throws, a bare {"ok":true} is sent.
TeleprompterHTTPResponse TeleprompterRemoteProtocol::makeCommandAckResponse(
    const TeleprompterRemoteCommand& command, const std::optional<TeleprompterRemoteState>& updatedState) {
    std::string body;
    try {
        json j{{"ok", true}, {"command", command.wireName()}};
        if (updatedState) j["state"] = updatedState->toJSON();
        body = VeskJSON::dump(j);
    } catch (const std::exception&) {
        body = R"({"ok":true})";
    }
    return {200, "OK", jsonContentType, std::move(body)};
}

// Error bodies are {"ok":false,"error":message} under the given status; if dumping throws, only
// "ok":false remains.
TeleprompterHTTPResponse TeleprompterRemoteProtocol::makeErrorResponse(std::int64_t statusCode,
                                                                       const std::string& reason,
                                                                       const std::string& message) {
    std::string body;
    try {
        body = VeskJSON::dump(json{{"ok", false}, {"error", message}});
    } catch (const std::exception&) {
        body = R"({"ok":false})";
    }
    return {statusCode, reason, jsonContentType, std::move(body)};
}

// Copies the caller's policy and overrides trustsLoopbackPrograms with this remote's constant, so
// a caller cannot change loopback trust here; the shared rules' refusal is re-wrapped as this
// remote's JSON error.
std::optional<TeleprompterHTTPResponse> TeleprompterRemoteProtocol::refusal(const TeleprompterHTTPRequest& request,
                                                                            bool peerIsLoopback,
                                                                            const AccessPolicy& policy) {
    AccessPolicy own = policy;
    own.trustsLoopbackPrograms = trustsLoopbackPrograms;
    auto refused = VeskLANAccessRules::refusal(request, peerIsLoopback, own);
    if (!refused) return std::nullopt;
    return makeErrorResponse(refused->statusCode, refused->reason, refused->message);
}

std::string TeleprompterRemoteProtocol::makePairingToken() { return VeskLANAccessRules::makePairingToken(); }

// These address helpers forward unchanged to VeskLANAddress, so the teleprompter makes the same
// address choice as the shared LAN code.
bool TeleprompterRemoteProtocol::isRFC1918ClassB(std::string_view address) {
    return VeskLANAddress::isRFC1918ClassB(address);
}

std::optional<std::string> TeleprompterRemoteProtocol::chooseLANIPv4(
    const std::vector<InterfaceAddress>& addresses, const std::optional<std::string>& defaultRoute) {
    return VeskLANAddress::chooseLANIPv4(addresses, defaultRoute);
}

std::optional<std::string> TeleprompterRemoteProtocol::discoverLocalLANIPv4() { return VeskLANAddress::discoverLANIPv4(); }

std::string TeleprompterRemoteProtocol::buildRemoteURL(std::uint16_t port, const std::optional<std::string>& host,
                                                       const std::optional<std::string>& pairingToken) {
    return VeskLANAddress::remoteURL(port, host, pairingToken);
}
