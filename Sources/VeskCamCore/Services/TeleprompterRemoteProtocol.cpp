#include "TeleprompterRemoteProtocol.h"

#include "VeskLANAddress.h"
#include "VeskUTF8.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cctype>
#include <charconv>

using nlohmann::json;
using Protocol = TeleprompterRemoteProtocol;

namespace {

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
bool isWhiteSpaceOrNewline(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s, bool (*pred)(char)) {
    while (!s.empty() && pred(s.front())) s.remove_prefix(1);
    while (!s.empty() && pred(s.back())) s.remove_suffix(1);
    return s;
}

std::string lowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The head/body boundary: whichever of CR LF CR LF and LF LF comes first.
struct Boundary {
    size_t headEnd;
    size_t bodyStart;
};

std::optional<Boundary> findBoundary(std::string_view bytes) {
    const size_t crlf = bytes.find("\r\n\r\n");
    const size_t lf = bytes.find("\n\n");
    if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::nullopt;
    if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf)) return Boundary{crlf, crlf + 4};
    return Boundary{lf, lf + 2};
}

// A decimal integer with an optional sign, as a whole; none otherwise.
std::optional<long long> parseDecimal(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    long long value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::string replaceCRLF(std::string_view head) {
    std::string out;
    out.reserve(head.size());
    for (size_t i = 0; i < head.size(); ++i) {
        if (head[i] == '\r' && i + 1 < head.size() && head[i + 1] == '\n') continue;
        out += head[i];
    }
    return out;
}

std::vector<std::string_view> splitKeepingEmpty(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

// Split at `sep`, dropping empty pieces; at most `maxSplits` splits that produce a
// piece (leading separators are skipped without counting).
std::vector<std::string_view> splitOmittingEmpty(std::string_view s, char sep, size_t maxSplits = SIZE_MAX) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != sep) continue;
        bool appended = false;
        if (i > start) {
            out.push_back(s.substr(start, i - start));
            appended = true;
        }
        start = i + 1;
        if (appended && out.size() == maxSplits) break;
    }
    if (start < s.size()) out.push_back(s.substr(start));
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; a text with a broken escape or that decodes to invalid UTF-8 is
// kept as it was. "+" stays "+".
std::string percentDecoded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return std::string(s);
        int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::string(s);
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (!VeskUTF8::isValid(out)) return std::string(s);
    return out;
}

template <class Map>
std::optional<std::string> lookup(const Map& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

struct CommandRequestPayload {
    std::optional<std::string> command, action, scriptId, id;
    std::optional<std::int64_t> delta;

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

std::int64_t clampDelta(const std::optional<std::int64_t>& delta, std::int64_t fallback, std::int64_t high) {
    if (!delta) return fallback;
    return std::clamp<std::int64_t>(*delta, 1, high);
}

} // namespace

bool TeleprompterRemoteProtocol::isCompleteHTTPRequest(std::string_view bytes) {
    auto boundary = findBoundary(bytes);
    if (!boundary) return false;
    std::string_view head = bytes.substr(0, boundary->headEnd);
    if (!VeskUTF8::isValid(head)) return true;
    auto headers = parseHeaders(head);
    auto it = headers.find("content-length");
    if (it == headers.end()) return true;
    auto length = parseDecimal(it->second);
    if (!length || *length < 1) return true;
    return static_cast<long long>(bytes.size() - boundary->bodyStart) >= *length;
}

std::optional<TeleprompterHTTPRequest> TeleprompterRemoteProtocol::parseHTTPRequest(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(maxRequestBytes)) return std::nullopt;
    auto boundary = findBoundary(bytes);
    if (!boundary) return std::nullopt;
    std::string_view head = bytes.substr(0, boundary->headEnd);
    if (!VeskUTF8::isValid(head)) return std::nullopt;
    const std::string text = replaceCRLF(head);
    auto lines = splitKeepingEmpty(text, '\n');
    if (lines.empty() || lines.front().empty()) return std::nullopt;
    auto pieces = splitOmittingEmpty(lines.front(), ' ');
    if (pieces.size() < 2) return std::nullopt;

    TeleprompterHTTPRequest request;
    request.method = std::string(pieces[0]);
    for (char& c : request.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string_view target = pieces[1];
    if (size_t q = target.find('?'); q != std::string_view::npos) {
        request.path = std::string(target.substr(0, q));
        request.query = parseQueryString(target.substr(q + 1));
    } else {
        request.path = std::string(target);
    }
    request.headers = parseHeaders(head);
    std::string_view body = bytes.substr(boundary->bodyStart);
    if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
        auto length = parseDecimal(it->second);
        if (length && *length >= 0 && static_cast<unsigned long long>(*length) < body.size())
            body = body.substr(0, static_cast<size_t>(*length));
    }
    request.body = std::string(body);
    return request;
}

std::map<std::string, std::string> TeleprompterRemoteProtocol::parseHeaders(std::string_view head) {
    std::map<std::string, std::string> out;
    const std::string text = replaceCRLF(head);
    auto lines = splitOmittingEmpty(text, '\n');
    if (lines.size() < 2) return out;
    for (size_t i = 1; i < lines.size(); ++i) {
        size_t colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        std::string name = lowerASCII(trim(lines[i].substr(0, colon), isSpaceOrTab));
        out[name] = std::string(trim(lines[i].substr(colon + 1), isSpaceOrTab));
    }
    return out;
}

std::map<std::string, std::string> TeleprompterRemoteProtocol::parseQueryString(std::string_view query) {
    std::map<std::string, std::string> out;
    for (auto piece : splitOmittingEmpty(query, '&')) {
        auto parts = splitOmittingEmpty(piece, '=', 1);
        if (parts.empty()) continue;
        std::string key = percentDecoded(parts[0]);
        out[key] = parts.size() > 1 ? percentDecoded(parts[1]) : std::string();
    }
    return out;
}

std::optional<TeleprompterRemoteCommand> TeleprompterRemoteProtocol::parseCommand(
    const TeleprompterHTTPRequest& request) {
    std::optional<std::string> name, scriptId;
    std::optional<std::int64_t> delta;

    if (!request.body.empty()) {
        if (auto payload = CommandRequestPayload::decode(request.body)) {
            name = payload->command ? payload->command : payload->action;
            scriptId = payload->scriptId ? payload->scriptId : payload->id;
            delta = payload->delta;
        }
    }
    if (!name) {
        name = lookup(request.query, "command");
        if (!name) name = lookup(request.query, "action");
        if (!scriptId) {
            scriptId = lookup(request.query, "scriptId");
            if (!scriptId) scriptId = lookup(request.query, "id");
        }
        if (!delta) {
            if (auto text = lookup(request.query, "delta"))
                if (auto value = parseDecimal(*text)) delta = *value;
        }
        if (!name) {
            if (!VeskUTF8::isValid(request.body)) return std::nullopt;
            std::string_view text = trim(request.body, isWhiteSpaceOrNewline);
            if (text.empty()) return std::nullopt;
            if (text.find('=') != std::string_view::npos) {
                auto form = parseQueryString(text);
                name = lookup(form, "command");
                if (!name) name = lookup(form, "action");
                if (!scriptId) {
                    scriptId = lookup(form, "scriptId");
                    if (!scriptId) scriptId = lookup(form, "id");
                }
                if (!name) return std::nullopt;
            } else {
                name = std::string(text);
            }
        }
    }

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
    if (command == "select_script") {
        if (!scriptId) return std::nullopt;
        std::string_view id = trim(*scriptId, isWhiteSpaceOrNewline);
        if (id.empty() || VeskUTF8::codePointCount(id) > 128) return std::nullopt;
        return C::selectScript(std::string(id));
    }
    return std::nullopt;
}

TeleprompterRemoteRouteResult TeleprompterRemoteProtocol::route(const TeleprompterHTTPRequest& request,
                                                                const TeleprompterRemoteState& currentState) {
    if (request.method == "OPTIONS") return {TeleprompterHTTPResponse{204, "No Content", plainContentType, {}}, {}};
    if (request.method == "GET" && (request.path == "/" || request.path == "/index.html"))
        return {TeleprompterHTTPResponse{200, "OK", pageContentType, std::string(remoteWebPageHTML())}, {}};
    if (request.method == "GET" && request.path == "/api/state") return {makeStateResponse(currentState), {}};
    if (request.method == "POST" && request.path == "/api/command") {
        if (auto command = parseCommand(request)) return {makeCommandAckResponse(*command, std::nullopt), command};
        return {makeErrorResponse(400, "Bad Request", "Invalid or missing teleprompter command."), {}};
    }
    return {makeErrorResponse(404, "Not Found", "Endpoint not found: " + request.path), {}};
}

TeleprompterHTTPResponse TeleprompterRemoteProtocol::makeStateResponse(const TeleprompterRemoteState& state) {
    std::string body;
    try {
        body = VeskJSON::dump(state.toJSON());
    } catch (const std::exception&) {
        body = "{}";
    }
    return {200, "OK", jsonContentType, std::move(body)};
}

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
