#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Wall-clock instants, used only to date records and name files; media time
// stamps, ages and fades use std::chrono::steady_clock.
using VeskDate = std::chrono::system_clock::time_point;

namespace VeskISO8601 {

// "2026-12-14T06:04:39Z" (UTC, whole seconds): the form stored in files.
std::string format(VeskDate date);

// "2026-12-14T06:04:39.123Z" (UTC, milliseconds): the log's form.
std::string formatMilliseconds(VeskDate date);

// Accepts "YYYY-MM-DDTHH:MM:SS" with optional fraction and "Z" or "+hh:mm"/"-hh:mm".
std::optional<VeskDate> parse(std::string_view text);

// Seconds since 1970 as a double, and back.
double secondsSince1970(VeskDate date);
VeskDate fromSecondsSince1970(double seconds);

} // namespace VeskISO8601

#include "VeskJSON.h"

// Dates in JSON are ISO-8601 strings.
template <>
struct VeskJSON::Coding<VeskDate> {
    static VeskDate decode(const nlohmann::json& j) {
        if (!j.is_string()) throw VeskJSONError("expected an ISO-8601 date string");
        auto d = VeskISO8601::parse(j.get<std::string>());
        if (!d) throw VeskJSONError("invalid ISO-8601 date \"" + j.get<std::string>() + "\"");
        return *d;
    }
    static nlohmann::json encode(VeskDate d) { return VeskISO8601::format(d); }
};
