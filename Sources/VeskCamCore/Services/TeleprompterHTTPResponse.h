#pragma once

#include <cstdint>
#include <string>

// One response of the teleprompter remote before it becomes bytes.
struct TeleprompterHTTPResponse {
    std::int64_t statusCode = 200;
    std::string reasonPhrase = "OK";
    std::string contentType;
    std::string body;   // bytes

    // Status line, Content-Type, Content-Length, the fixed no-cache, security and
    // "Connection: close" lines, an empty line, then the body. No CORS header: the
    // remote answers its own page and same-machine clients only.
    std::string serialized() const;

    bool operator==(const TeleprompterHTTPResponse&) const = default;
};
