#pragma once

#include <map>
#include <string>

// One parsed request of the phone remote.
struct StudioDeckHTTPRequest {
    std::string method;                          // upper-cased
    std::string path;                            // target before the first "?", undecoded
    std::map<std::string, std::string> headers;  // names lower-cased and trimmed; the last line wins
    std::string body;                            // every byte after the head

    bool operator==(const StudioDeckHTTPRequest&) const = default;
};
