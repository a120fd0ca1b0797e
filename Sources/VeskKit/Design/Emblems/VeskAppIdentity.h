#pragma once

#include "VeskJSON.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The catalogue of the maker's applications that this build knows: the companion
// camera application and the studio itself. The row order is stable; emblems and the
// lookups follow it.
enum class VeskAppIdentity {
    veskCam,
    veskStudio,
};

template <>
struct VeskEnumNames<VeskAppIdentity> {
    static constexpr std::array values{std::pair{VeskAppIdentity::veskCam, "veskcam"},
                                       std::pair{VeskAppIdentity::veskStudio, "veskstudio"}};
};

namespace VeskAppIdentities {

// Exact, case-sensitive raw id ("veskcam"); none for anything else.
std::optional<VeskAppIdentity> fromRawValue(std::string_view raw);
std::string rawValue(VeskAppIdentity identity);
inline std::string id(VeskAppIdentity identity) { return rawValue(identity); }
std::vector<VeskAppIdentity> allCases();

// A bundle identifier or an application name to a row: the last non-empty
// dot-separated component, lower-cased, with everything but letters, marks and
// numbers dropped, then the alias table, then the raw ids.
std::optional<VeskAppIdentity> resolve(std::string_view name);

// The running application: its desktop-file id ("com.brennark.veskstudio"), then its
// display name, then its application name, then the process name. Read afresh each call.
std::optional<VeskAppIdentity> current();

// The same walk over explicit names (empty = absent), for tests and other callers.
std::optional<VeskAppIdentity> firstResolving(const std::vector<std::string>& names);

} // namespace VeskAppIdentities

template <>
struct std::hash<VeskAppIdentity> {
    std::size_t operator()(VeskAppIdentity v) const noexcept {
        return std::hash<std::string>{}(VeskAppIdentities::rawValue(v));
    }
};
