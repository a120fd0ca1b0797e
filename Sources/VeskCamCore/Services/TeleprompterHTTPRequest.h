#pragma once

#include <map>
#include <string>

// One parsed request of the teleprompter remote.
struct TeleprompterHTTPRequest {
    std::string method;                          // upper-cased
    std::string path;                            // target before the first "?", not percent-decoded
    std::map<std::string, std::string> query;    // decoded query parameters
    std::map<std::string, std::string> headers;  // names lower-cased, values trimmed
    std::string body;                            // bytes

    bool operator==(const TeleprompterHTTPRequest&) const = default;
};
