#pragma once

#include <map>
#include <string>

// One parsed request to a LAN server, as its owner's parser reads it.
struct VeskLANRequest {
    std::string method;                          // upper-cased
    std::string path;                            // target before the first "?", not percent-decoded
    std::map<std::string, std::string> query;    // decoded query parameters
    std::map<std::string, std::string> headers;  // names lower-cased, values trimmed
    std::string body;                            // bytes

    bool operator==(const VeskLANRequest&) const = default;
};
