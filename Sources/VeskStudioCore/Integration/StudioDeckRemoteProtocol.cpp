#include "StudioDeckRemoteProtocol.h"

#include "VeskLANAddress.h"
#include "VeskUTF8.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

using nlohmann::ordered_json;
using Protocol = StudioDeckRemoteProtocol;

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

// Length of a white-space character (tab or a Unicode space separator) starting at
// `i`, reading forwards; 0 when there is none.
size_t spaceAt(std::string_view s, size_t i) {
    static constexpr std::string_view multiByte[] = {
        "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};
    if (s[i] == ' ' || s[i] == '\t') return 1;
    for (auto m : multiByte)
        if (s.substr(i, m.size()) == m) return m.size();
    return 0;
}

// The same, for a character ending just before `end`.
size_t spaceBefore(std::string_view s, size_t end) {
    for (size_t len = 1; len <= 3 && len <= end; ++len)
        if (spaceAt(s, end - len) == len) return len;
    return 0;
}

std::string_view trimSpaces(std::string_view s) {
    size_t start = 0, end = s.size();
    while (start < end) {
        size_t n = spaceAt(s.substr(0, end), start);
        if (!n) break;
        start += n;
    }
    while (end > start) {
        size_t n = spaceBefore(s.substr(start, end - start), end - start);
        if (!n) break;
        end -= n;
    }
    return s.substr(start, end - start);
}

std::string lowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string_view> splitCRLF(std::string_view s, bool keepEmpty) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find("\r\n", start);
        std::string_view piece = s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
        if (keepEmpty || !piece.empty()) out.push_back(piece);
        if (pos == std::string_view::npos) return out;
        start = pos + 2;
    }
}

// A whole signed decimal within 64 bits ("+12", "-5"); else 0.
long long declaredLength(std::string_view value) {
    if (!value.empty() && value.front() == '+') {
        value.remove_prefix(1);
        if (!value.empty() && value.front() == '-') return 0;
    }
    if (value.empty()) return 0;
    long long n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size()) return 0;
    return n;
}

// "name: value" with both sides trimmed, the name lower-cased; none without ":".
std::optional<std::pair<std::string, std::string>> headerLine(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return std::pair{lowerASCII(trimSpaces(line.substr(0, colon))), std::string(trimSpaces(line.substr(colon + 1)))};
}

std::string dumpCompact(const ordered_json& j) { return j.dump(); }

// A member that must be a string or null when present; false when it is neither.
bool optionalText(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

} // namespace

std::string StudioDeckHTTPResponse::serializedHead(size_t bodyLength) const {
    std::string out = "HTTP/1.1 " + std::to_string(statusCode) + " " + reasonPhrase + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    return out;
}

std::string StudioDeckHTTPResponse::serialized() const { return serializedHead(body.size()) + body; }

bool StudioDeckRemoteProtocol::isCompleteHTTPRequest(std::string_view bytes) {
    const size_t end = bytes.find(kHeadEnd);
    if (end == std::string_view::npos) return false;
    std::string_view head = bytes.substr(0, end);
    if (!VeskUTF8::isValid(head)) head = {};
    auto lines = splitCRLF(head, /*keepEmpty=*/false);
    long long length = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        auto header = headerLine(lines[i]);
        if (header && header->first == "content-length") length = declaredLength(header->second);
    }
    const auto bodyBytes = static_cast<long long>(bytes.size() - end - kHeadEnd.size());
    return bodyBytes >= length;
}

std::optional<StudioDeckHTTPRequest> StudioDeckRemoteProtocol::parseHTTPRequest(std::string_view bytes) {
    const size_t end = bytes.find(kHeadEnd);
    std::string_view head = end == std::string_view::npos ? bytes : bytes.substr(0, end);
    if (!VeskUTF8::isValid(head)) return std::nullopt;
    auto lines = splitCRLF(head, /*keepEmpty=*/true);

    std::vector<std::string_view> tokens;
    std::string_view requestLine = lines.front();
    for (size_t i = 0; i < requestLine.size();) {
        size_t space = requestLine.find(' ', i);
        if (space == std::string_view::npos) space = requestLine.size();
        if (space > i) tokens.push_back(requestLine.substr(i, space - i));
        i = space + 1;
    }
    if (tokens.size() < 2) return std::nullopt;

    StudioDeckHTTPRequest request;
    request.method = std::string(tokens[0]);
    for (char& c : request.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string_view target = tokens[1];
    // The first non-empty piece around the first "?"; "?" alone stays the path.
    const size_t q = target.find('?');
    if (q == std::string_view::npos) request.path = std::string(target);
    else if (q > 0) request.path = std::string(target.substr(0, q));
    else if (target.size() > 1) request.path = std::string(target.substr(1, target.find('?', 1) - 1));
    else request.path = std::string(target);
    if (request.path.empty()) request.path = std::string(target);

    for (size_t i = 1; i < lines.size(); ++i)
        if (auto header = headerLine(lines[i])) request.headers[header->first] = header->second;
    if (end != std::string_view::npos) request.body = std::string(bytes.substr(end + kHeadEnd.size()));
    return request;
}

std::string StudioDeckRemoteProtocol::queryOfRequestTarget(std::string_view bytes) {
    std::string_view line = bytes.substr(0, bytes.find("\r\n"));
    size_t space = line.find(' ');
    if (space == std::string_view::npos) return {};
    std::string_view target = line.substr(space + 1);
    target = target.substr(0, target.find(' '));
    size_t q = target.find('?');
    return q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
}

std::optional<StudioDeckCommand> StudioDeckRemoteProtocol::decodeCommand(std::string_view body) {
    auto j = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto command = j.find("command");
    if (command == j.end() || !command->is_string()) return std::nullopt;
    std::optional<std::string> id, title, kind;
    if (!optionalText(j, "id", id) || !optionalText(j, "title", title) || !optionalText(j, "kind", kind))
        return std::nullopt;
    auto which = StudioDeckCommand::kindForWireName(command->get<std::string>());
    if (!which) return std::nullopt;
    using K = StudioDeckCommand::Kind;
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
    if (isPreviewRequest(request))
        return {StudioDeckHTTPResponse{204, "No Content", jsonContentType, {}}, {}, true};
    if (m == "POST" && p == "/api/command") {
        if (auto command = decodeCommand(request.body)) return {makeCommandAck(*command, state), command, false};
        return {makeErrorResponse(400, "Bad Request", "Unsupported VeskDeck command."), {}, false};
    }
    return {makeErrorResponse(404, "Not Found", "Endpoint not found."), {}, false};
}

StudioDeckHTTPResponse StudioDeckRemoteProtocol::makeErrorResponse(std::int64_t statusCode, const std::string& reason,
                                                                   const std::string& message) {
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
