#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One answer of the phone remote before it becomes bytes.
struct StudioDeckHTTPResponse {
    std::int64_t statusCode = 200;
    std::string reasonPhrase = "OK";
    std::string contentType;
    std::string body;   // bytes

    // Status line, Content-Type, Content-Length, "Cache-Control: no-store",
    // "Connection: close", an empty line, then the body. No other header.
    std::string serialized() const;
    // The same head for a body of `bodyLength` bytes sent after it.
    std::string serializedHead(size_t bodyLength) const;

    bool operator==(const StudioDeckHTTPResponse&) const = default;
};
