#pragma once

#include "VeskLANRequest.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The small HTTP/1.1 subset both phone remotes speak (one request per connection,
// Content-Length bodies, CR LF or bare LF heads, no keep-alive): the one parser of
// their requests and the one writer of their answers. Pure functions, any thread.
namespace VeskLANHTTP {

// The largest request a remote reads (head and body together).
inline constexpr long maxRequestBytes = 65'536;

// Whether the bytes received so far hold a whole request: a head ended by an empty
// line (CR LF CR LF or LF LF, whichever comes first) and at least the declared body.
// A head that is not UTF-8, or a Content-Length that is not a number of 1 or more,
// counts as a whole request (it is answered, and fails in parsing when it must).
bool isCompleteRequest(std::string_view bytes);

// The request, or none when the bytes are empty, longer than maxRequestBytes, hold a
// head that is not UTF-8, or a request line of fewer than two space-separated words.
// Without an empty line (the peer stopped sending early) the bytes are all head. The
// path is the target before the first "?", the query is read from the rest; the body
// is cut to a Content-Length of 0 or more.
std::optional<VeskLANRequest> parseRequest(std::string_view bytes);

// The header fields after the request line: names lower-cased, names and values
// trimmed of spaces and tabs; a later field replaces an earlier one of the same name.
std::map<std::string, std::string> parseHeaders(std::string_view head);

// "a=1&b" -> {a: 1, b: ""}: pieces at "&", key and value at the first "=", each
// percent-decoded ("+" stays "+"; a broken escape or a result that is not UTF-8 keeps
// the text as sent); a later key replaces an earlier one.
std::map<std::string, std::string> parseQuery(std::string_view query);

// A decimal integer with an optional sign ("+12", "-5"), as a whole; none otherwise.
std::optional<long long> parseDecimal(std::string_view text);

// An answer's head: status line, Content-Type, Content-Length, then `fixedLines` (each
// ending in CR LF, the protocol's own), "Connection: close" and the empty line.
std::string head(std::int64_t statusCode, const std::string& reasonPhrase, const std::string& contentType,
                 std::size_t bodyLength, std::string_view fixedLines);

} // namespace VeskLANHTTP

// One answer of a LAN remote before it becomes bytes. `Lines` is the remote's set of
// fixed header lines (a type with `static constexpr std::string_view fixedLines`).
template <class Lines>
struct VeskLANResponse {
    std::int64_t statusCode = 200;
    std::string reasonPhrase = "OK";
    std::string contentType;
    std::string body;   // bytes

    // The head, then the body.
    std::string serialized() const { return serializedHead(body.size()) + body; }
    // The same head for a body of `bodyLength` bytes sent after it.
    std::string serializedHead(std::size_t bodyLength) const {
        return VeskLANHTTP::head(statusCode, reasonPhrase, contentType, bodyLength, Lines::fixedLines);
    }

    bool operator==(const VeskLANResponse&) const = default;
};
