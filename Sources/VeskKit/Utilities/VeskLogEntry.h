#pragma once

#include "VeskJSON.h"
#include "VeskLogLevel.h"

#include <string>

// One log record as stored in the log file: one compact JSON object per line whose
// values are all strings (the level as its raw value).
struct VeskLogEntry {
    std::string id;          // upper-case UUID
    std::string timestamp;   // "2026-01-02T03:04:05.678Z"
    VeskLogLevel level = VeskLogLevel::info;
    std::string category;
    std::string message;     // already redacted
    std::string version;
    std::string build;

    bool operator==(const VeskLogEntry&) const = default;

    // Strict: all seven keys, all strings, a known level; throws VeskJSONError.
    static VeskLogEntry fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const;

    // One log-file line without its line feed: sorted keys, no whitespace, and "/"
    // written as "\/" so lines match the files other Brennark tools write.
    std::string encodedLine() const;

    // Parses one line; throws VeskJSONError when it is not a valid entry.
    static VeskLogEntry decodeLine(std::string_view line);
};
