/*
 * Finds where one HTTP/1.1 request ends in the received bytes, before a protocol parses it.
 * request finds the first blank line and rejects control characters in the request line. It then
 * scans the header lines for Transfer-Encoding and Content-Length, and keeps the head plus at most
 * the declared body length.
 */
#include "VeskLANHTTPFraming.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

namespace {

std::string_view withoutCR(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::string_view trimSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// "12" or "+12" (as the protocols have always read it); none otherwise.
std::optional<std::uint64_t> length(std::string_view value) {
    value = trimSpacesAndTabs(value);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    // More than 18 digits is refused, so n*10 cannot overflow 64 bits; "+12" reads as 12 and "1a"
    // as none.
    if (value.empty() || value.size() > 18) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

} // namespace

std::optional<std::string_view> VeskLANHTTPFraming::request(std::string_view bytes) {
    const size_t crlf = bytes.find("\r\n\r\n");
    const size_t lf = bytes.find("\n\n");
    size_t headEnd = std::string_view::npos, bodyStart = bytes.size();
    // Whichever blank line comes first wins: in "a\n\nb\r\n\r\n" the head ends at the LF pair and
    // the body starts two bytes later.
    if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf)) {
        headEnd = crlf;
        bodyStart = crlf + 4;
    } else if (lf != std::string_view::npos) {
        headEnd = lf;
        bodyStart = lf + 2;
    }
    const std::string_view head = bytes.substr(0, headEnd);

    size_t lineEnd = head.find('\n');
    const std::string_view requestLine = withoutCR(head.substr(0, lineEnd));
    if (std::any_of(requestLine.begin(), requestLine.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); }))
        return std::nullopt;

    std::optional<std::uint64_t> declared;
    // Lines without a colon are skipped. Header names match in any case, and an unreadable length
    // is ignored rather than refused.
    while (lineEnd != std::string_view::npos) {
        const size_t start = lineEnd + 1;
        lineEnd = head.find('\n', start);
        const std::string_view line = withoutCR(head.substr(start, lineEnd == std::string_view::npos ? lineEnd : lineEnd - start));
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name(trimSpacesAndTabs(line.substr(0, colon)));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "transfer-encoding") return std::nullopt;
        if (name != "content-length") continue;
        const auto value = length(line.substr(colon + 1));
        if (!value) continue;
        // Equal repeated lengths pass; "5" then "6" is refused.
        if (declared && *declared != *value) return std::nullopt;
        declared = value;
    }
    // With no blank line, or no usable length, every byte received is the request.
    if (headEnd == std::string_view::npos || !declared) return bytes;
    // The body is cut to what arrived: with bodyStart 40, 100 bytes and a declared 200, all 100
    // bytes are returned.
    return bytes.substr(0, bodyStart + static_cast<size_t>(std::min<std::uint64_t>(*declared, bytes.size() - bodyStart)));
}
