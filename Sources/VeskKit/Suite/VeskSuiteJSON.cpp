/*
 * Implements the suite's strict date coding, required-date lookup, compact dumping and capped file
 * reads, together with the freshness checks declared for all suite records.
 */
#include "VeskSuiteJSON.h"
#include "VeskSuiteFreshness.h"

#include "VeskRegularFile.h"

#include <cerrno>
#include <cmath>
#include <csignal>

namespace VeskSuiteJSON {

std::optional<VeskDate> parseDate(std::string_view s) {
    // Exactly 20 characters: whole seconds and a trailing Z.
    if (s.size() != 20 || s[19] != 'Z' || s[10] != 'T') return std::nullopt;
    // These are the digit positions of "yyyy-MM-ddTHH:mm:ssZ"; the separators are checked next.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') return std::nullopt;
    // Dates are held in nanoseconds (about 1678 to 2262); a year far outside would
    // overflow, so such a file is unreadable rather than misread.
    const int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
    // The year is checked before parsing, so a wrong-shaped or out-of-range date never reaches
    // VeskISO8601.
    if (year < 1900 || year > 2200) return std::nullopt;
    return VeskISO8601::parse(s);
}

std::string formatDate(VeskDate date) { return VeskISO8601::format(date); }

VeskDate requireDate(const json& obj, std::string_view key) {
    VeskJSON::requireObject(obj);
    auto it = obj.find(key);
    // A missing key and a non-string value give the same error.
    if (it == obj.end() || !it->is_string()) throw VeskJSONError(std::string(key) + ": expected a date");
    auto d = parseDate(it->get<std::string>());
    if (!d) throw VeskJSONError(std::string(key) + ": not a whole-second UTC date");
    return *d;
}

json encodeDate(VeskDate date) { return formatDate(date); }

std::string dump(const json& value) { return VeskJSON::dump(value, false); }

std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t maxBytes) {
    return VeskRegularFile::read(path, maxBytes, VeskRegularFile::Symlinks::refuse).bytes;
}

} // namespace VeskSuiteJSON

namespace VeskSuiteFreshness {

bool isPIDAlive(std::int32_t pid) {
    if (pid < 1) return false;
    // Signal 0 sends nothing and only checks that the process exists and may be signalled.
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

bool isWithinAge(VeskDate timestamp, VeskDate now, double maxAgeSeconds) {
    if (std::isnan(maxAgeSeconds)) return false;
    // The age is negative for a time stamp in the future. fabs makes the window symmetric, so a
    // stamp 5 s ahead passes a 10 s limit.
    const double age = std::chrono::duration<double>(now - timestamp).count();
    return std::fabs(age) <= maxAgeSeconds;
}

bool isFresh(VeskDate timestamp, std::int32_t senderPID, VeskDate now, double maxAgeSeconds) {
    // The age test runs first, so kill is called only for records whose time fits.
    return isWithinAge(timestamp, now, maxAgeSeconds) && isPIDAlive(senderPID);
}

} // namespace VeskSuiteFreshness
