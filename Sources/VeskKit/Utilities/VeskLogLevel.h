#pragma once

#include "VeskJSON.h"

#include <array>
#include <string>
#include <utility>

// Severity of a log entry, lowest first. The enumerators' order is the severity
// order, so the built-in comparisons of an enum class compare severities.
enum class VeskLogLevel { debug, info, warn, error };

template <>
struct VeskEnumNames<VeskLogLevel> {
    static constexpr std::array values{
        std::pair{VeskLogLevel::debug, "debug"},
        std::pair{VeskLogLevel::info, "info"},
        std::pair{VeskLogLevel::warn, "warn"},
        std::pair{VeskLogLevel::error, "error"},
    };
};

namespace VeskLogLevels {

// "debug", "info", "warn", "error".
inline std::string rawValue(VeskLogLevel level) { return VeskJSON::rawValue(level); }

// The raw value in upper case: "DEBUG", "INFO", "WARN", "ERROR".
inline std::string label(VeskLogLevel level) {
    std::string s = rawValue(level);
    for (auto& c : s) c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace VeskLogLevels
