#pragma once

#include <optional>
#include <string_view>

// The edges of an HTTP/1.1 request that every LAN server holds alike, before its own
// protocol reads the request. Each server answers one request per connection, so the
// bytes of that request are the head and exactly the declared body; whatever a client
// sends after them is not part of it.
struct VeskLANHTTPFraming {
    // The request at the start of `bytes`: its head (up to the first empty line, CR LF
    // or LF) and at most Content-Length bytes of body. None when it must be answered
    // 400: a control character in the request line, any Transfer-Encoding header (its
    // framing would differ from ours: RFC 9112 section 6.1), or Content-Length headers
    // that disagree. A length that is not a number is left to the protocol.
    static std::optional<std::string_view> request(std::string_view bytes);
};
