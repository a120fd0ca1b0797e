/*
 * Decides whether one request to a LAN server may go on, and makes the pairing token and the Host
 * names the server compares against. refusal runs four checks in a fixed order (Host, Origin,
 * pairing token, then body type) and answers with the first that fails. So a request with a wrong
 * Host gets 403 for that reason even when its token is also missing. Host and Origin both go
 * through splitAuthority and authorityNamesThisServer, which compare a lower-cased host against
 * the policy's allowedHosts and a port against the policy's port.
 */
#include "VeskLANAccessRules.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <sys/random.h>

namespace {

using Policy = VeskLANAccessRules::Policy;
using Refusal = VeskLANAccessRules::Refusal;

std::string lowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<std::string> lookup(const std::map<std::string, std::string>& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// The loop visits every byte whatever the first difference, so the time taken depends only on the
// lengths; sizes that differ return at once.
bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// "host[:port]" or "[v6]:port" -> lower-case host and the port text (may be empty).
std::optional<std::pair<std::string, std::string>> splitAuthority(std::string_view authority) {
    if (authority.empty()) return std::nullopt;
    std::string_view host, port;
    // A leading "[" marks a bracketed IPv6 host: "[::1]:8080" gives "::1" and "8080", and anything
    // after "]" other than ":port" refuses. Other forms split at the last colon.
    if (authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else {
        size_t colon = authority.rfind(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        } else {
            host = authority;
        }
    }
    std::string h = lowerASCII(host);
    // A trailing dot of a fully qualified name is dropped, so "Box.Local." and "box.local" give
    // the same host; a host left empty refuses.
    if (!h.empty() && h.back() == '.') h.pop_back();
    if (h.empty()) return std::nullopt;
    return std::pair{h, std::string(port)};
}

bool authorityNamesThisServer(std::string_view authority, const Policy& policy) {
    auto parts = splitAuthority(authority);
    if (!parts) return false;
    const auto& [host, port] = *parts;
    if (!policy.allowedHosts.count(host)) return false;
    // Without a port the authority means the HTTP default, so it matches only a server on port 80.
    if (port.empty()) return policy.port == 80;
    // Only digits pass, so signs and spaces refuse; from_chars then reports values too large for
    // unsigned long, and the value must equal the policy's port exactly.
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    unsigned long value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    return ec == std::errc() && end == port.data() + port.size() && value == policy.port;
}

Refusal forbidden(const std::string& message) { return {403, "Forbidden", message}; }

} // namespace

std::optional<Refusal> VeskLANAccessRules::refusal(const VeskLANRequest& request, bool peerIsLoopback,
                                                   const Policy& policy) {
    const auto host = lookup(request.headers, "host");
    // A request without Host passes this check; one whose Host names another machine, as a rebound
    // DNS name would, is refused.
    if (host && !authorityNamesThisServer(*host, policy)) return forbidden("Requests must be addressed to this machine.");

    const auto origin = lookup(request.headers, "origin");
    if (origin) {
        constexpr std::string_view scheme = "http://";
        std::string_view o = *origin;
        const bool sameSite = lowerASCII(o.substr(0, scheme.size())) == scheme &&
                              o.find('/', scheme.size()) == std::string_view::npos &&
                              authorityNamesThisServer(o.substr(scheme.size()), policy);
        if (!sameSite) return forbidden("Requests from other web sites are refused.");
    }

    // Loopback programs skip the token only when the policy trusts them and no Origin was sent,
    // since a browser page on this machine would carry one.
    if (request.path.rfind("/api/", 0) == 0 && !(policy.trustsLoopbackPrograms && peerIsLoopback && !origin)) {
        auto token = lookup(request.query, "token");
        // The query parameter is looked at first; the header is read only when the query has no
        // "token".
        if (!token) token = lookup(request.headers, "x-vesk-token");
        // An empty policy token refuses every /api/ request that needs one, so a client sending an
        // empty token never matches.
        if (!token || policy.pairingToken.empty() || !constantTimeEquals(*token, policy.pairingToken))
            return forbidden("Missing or wrong pairing token.");
    }

    if (request.method == "POST" && !request.body.empty()) {
        const std::string contentType = lookup(request.headers, "content-type").value_or("");
        // Parameters after ";" and surrounding blanks are ignored, so "Application/JSON;
        // charset=utf-8" is accepted; a missing Content-Type reads as empty and is refused.
        const std::string type = lowerASCII(trimSpacesAndTabs(std::string_view(contentType).substr(0, contentType.find(';'))));
        if (type != "application/json")
            return Refusal{415, "Unsupported Media Type", "Command bodies must be sent as application/json."};
    }
    return std::nullopt;
}

std::string VeskLANAccessRules::hostName(const std::string& hostHeader) {
    auto parts = splitAuthority(hostHeader);
    return parts ? parts->first : std::string();
}

std::string VeskLANAccessRules::makePairingToken() {
    unsigned char bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        // getrandom may fill fewer bytes than asked or be interrupted by a signal; the loop goes
        // on until all 16 are filled, and only other errors throw.
        ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n > 0) filled += static_cast<size_t>(n);
        else if (errno != EINTR) throw std::runtime_error("no system randomness for the pairing token");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    // Each byte becomes two hex digits, high nibble first, so 16 bytes give 32 characters.
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}
