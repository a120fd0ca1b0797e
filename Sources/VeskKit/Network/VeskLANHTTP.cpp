/*
 * Reads the phone remotes' HTTP requests and writes the heads of their answers. A server calls
 * isCompleteRequest on the bytes received so far to know when to stop reading, then parseRequest.
 * parseRequest uses findBoundary to split head from body, Lines and forEachField to walk the head,
 * parseQuery for the target, and Content-Length to cut the body. isCompleteRequest shares the
 * boundary and last-Content-Length rules with it, so what it waits for is what parsing keeps. head
 * builds an answer's head from a status, a type, a length and fixed lines.
 */
#include "VeskLANHTTP.h"

#include "VeskUTF8.h"

#include <cctype>
#include <charconv>

namespace {

std::string_view trimSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string lowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Where the head ends and the body starts: whichever of CR LF CR LF and LF LF comes first.
struct Boundary {
    size_t headEnd;
    size_t bodyStart;
};

// Both separators are searched because clients may end lines with a bare LF; the earlier one wins.
// For "GET / HTTP/1.1\n\nbody\r\n\r\n", the LF LF at 14 gives head end 14 and body start 16.
std::optional<Boundary> findBoundary(std::string_view bytes) {
    const size_t crlf = bytes.find("\r\n\r\n");
    const size_t lf = bytes.find("\n\n");
    if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::nullopt;
    if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf)) return Boundary{crlf, crlf + 4};
    return Boundary{lf, lf + 2};
}

// The lines of a head, split at LF with the CR of a CR LF pair dropped.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}
    // A text with no LF yields itself as one last line, and an empty text yields one empty line,
    // so the first call always has a value.
    std::optional<std::string_view> next() {
        if (done_) return std::nullopt;
        const size_t lf = rest_.find('\n');
        std::string_view line = rest_.substr(0, lf);
        if (lf == std::string_view::npos) done_ = true;
        else rest_.remove_prefix(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }

private:
    std::string_view rest_;
    bool done_ = false;
};

// Calls `field(name, value)` for every header field after the request line (the first
// line that is not empty); lines without ":" are skipped.
template <class Field>
void forEachField(std::string_view head, Field field) {
    Lines lines(head);
    bool requestLine = true;
    while (auto line = lines.next()) {
        // Empty lines before the request line are skipped, so a head opening with a stray CR LF
        // still finds its request line here.
        if (line->empty()) continue;
        if (requestLine) {
            requestLine = false;
            continue;
        }
        const size_t colon = line->find(':');
        if (colon == std::string_view::npos) continue;
        // The name is trimmed, then lower-cased, and the value trimmed, so "Content-Length :  12 "
        // reports "content-length" and "12".
        field(lowerASCII(trimSpacesAndTabs(line->substr(0, colon))), trimSpacesAndTabs(line->substr(colon + 1)));
    }
}

// The last Content-Length of the head, read as a signed decimal; none when absent or
// not a number.
std::optional<long long> declaredLength(std::string_view head) {
    std::optional<std::string_view> last;
    forEachField(head, [&](const std::string& name, std::string_view value) {
        // Keeping the last one matches parseHeaders, where a later field replaces an earlier one,
        // so the length waited for and the length cut to agree.
        if (name == "content-length") last = value;
    });
    return last ? VeskLANHTTP::parseDecimal(*last) : std::nullopt;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view s) {
    if (s.find('%') == std::string_view::npos) return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // A "%" needs two characters after it; "%4" at the end, or non-hex digits as in "%zz",
        // keep the whole piece as sent rather than decoding part of it.
        if (i + 2 >= s.size()) return std::string(s);
        const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::string(s);
        // The two hex digits make one byte; e.g. "%20" gives 32, a space. Multibyte characters
        // come from consecutive escapes.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Decoded bytes that do not form UTF-8, such as a lone "%ff", also return the piece as sent.
    if (!VeskUTF8::isValid(out)) return std::string(s);
    return out;
}

} // namespace

namespace VeskLANHTTP {

bool isCompleteRequest(std::string_view bytes) {
    const auto boundary = findBoundary(bytes);
    if (!boundary) return false;
    const std::string_view head = bytes.substr(0, boundary->headEnd);
    // A head that is not UTF-8 counts as complete, so the server stops reading and parseRequest
    // refuses it.
    if (!VeskUTF8::isValid(head)) return true;
    const auto length = declaredLength(head);
    // A missing, non-numeric, zero or negative Content-Length needs no body, so the head alone
    // completes the request.
    if (!length || *length < 1) return true;
    // With Content-Length 5, three body bytes received are not yet complete; five or more are.
    return static_cast<long long>(bytes.size() - boundary->bodyStart) >= *length;
}

std::optional<VeskLANRequest> parseRequest(std::string_view bytes) {
    // maxRequestBytes bounds the whole input, head and body together.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(maxRequestBytes)) return std::nullopt;
    const auto boundary = findBoundary(bytes);
    // Without a boundary the whole input is head, and the request keeps an empty body.
    const std::string_view head = boundary ? bytes.substr(0, boundary->headEnd) : bytes;
    if (!VeskUTF8::isValid(head)) return std::nullopt;

    // Unlike forEachField, this takes the very first line, so the request line must open the head;
    // an empty first line gives no words and no request.
    const std::string_view requestLine = *Lines(head).next();
    std::string_view words[2];
    size_t count = 0;
    // Runs of spaces are skipped and only the method and target are kept; the protocol version and
    // anything after it are ignored.
    for (size_t i = 0; i < requestLine.size() && count < 2;) {
        size_t space = requestLine.find(' ', i);
        if (space == std::string_view::npos) space = requestLine.size();
        if (space > i) words[count++] = requestLine.substr(i, space - i);
        i = space + 1;
    }
    if (count < 2) return std::nullopt;

    VeskLANRequest request;
    request.method = std::string(words[0]);
    // The method is upper-cased so that "post" and "POST" compare alike later.
    for (char& c : request.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string_view target = words[1];
    const size_t q = target.find('?');
    // The path keeps its percent escapes; only the query is decoded.
    request.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) request.query = parseQuery(target.substr(q + 1));
    request.headers = parseHeaders(head);
    if (!boundary) return request;

    std::string_view body = bytes.substr(boundary->bodyStart);
    if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
        const auto length = parseDecimal(it->second);
        // The body is cut only when fewer bytes are declared than arrived; a larger, negative or
        // unreadable Content-Length leaves the received body whole.
        if (length && *length >= 0 && static_cast<unsigned long long>(*length) < body.size())
            body = body.substr(0, static_cast<size_t>(*length));
    }
    request.body = std::string(body);
    return request;
}

std::map<std::string, std::string> parseHeaders(std::string_view head) {
    std::map<std::string, std::string> out;
    forEachField(head, [&](std::string name, std::string_view value) { out[std::move(name)] = std::string(value); });
    return out;
}

std::map<std::string, std::string> parseQuery(std::string_view query) {
    std::map<std::string, std::string> out;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Key and value at the first "=" that has text before it ("=lead" is the key "lead").
        while (!piece.empty() && piece.front() == '=') piece.remove_prefix(1);
        // Empty pieces, as between "&&", are skipped, and so is a piece made only of "=".
        if (piece.empty()) continue;
        const size_t eq = piece.find('=');
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        // Without "=" the whole piece is the key and the value is empty; a later duplicate key
        // overwrites the earlier one in the map.
        out[percentDecoded(piece.substr(0, eq))] = percentDecoded(value);
    }
    return out;
}

std::optional<long long> parseDecimal(std::string_view s) {
    // std::from_chars takes a leading "-" but not "+", so "+" is removed here, and "+-5" refuses
    // so that a double sign is not read as -5.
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

std::string head(std::int64_t statusCode, const std::string& reasonPhrase, const std::string& contentType,
                 std::size_t bodyLength, std::string_view fixedLines) {
    std::string out;
    // 96 covers the fixed text and both numbers; the rest is sized from the variable parts.
    out.reserve(96 + reasonPhrase.size() + contentType.size() + fixedLines.size());
    out += "HTTP/1.1 ";
    out += std::to_string(statusCode);
    out += ' ';
    out += reasonPhrase;
    out += "\r\nContent-Type: ";
    out += contentType;
    out += "\r\nContent-Length: ";
    out += std::to_string(bodyLength);
    out += "\r\n";
    out += fixedLines;
    out += "Connection: close\r\n\r\n";
    return out;
}

} // namespace VeskLANHTTP
