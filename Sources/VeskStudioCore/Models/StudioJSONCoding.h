#pragma once

#include "VeskJSON.h"
#include "VeskUUID.h"

#include <optional>
#include <string>
#include <string_view>

// Identifiers in the studio's files: a UUID string (either case on reading),
// always stored and written in the canonical upper-case form.
namespace StudioJSONCoding {

inline std::string decodeUUID(const VeskJSONValue& value, std::string_view key) {
    if (!value.is_string()) throw VeskJSONError(std::string(key) + ": expected a UUID string");
    auto normalized = VeskUUID::normalized(value.get<std::string>());
    if (!normalized) throw VeskJSONError(std::string(key) + ": not a UUID \"" + value.get<std::string>() + "\"");
    return *normalized;
}

inline std::string requireUUID(const VeskJSONValue& object, std::string_view key) {
    VeskJSON::requireObject(object);
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) throw VeskJSONError("missing key \"" + std::string(key) + "\"");
    return decodeUUID(*it, key);
}

// Missing or null gives nullopt; anything else must be a UUID.
inline std::optional<std::string> optionalUUID(const VeskJSONValue& object, std::string_view key) {
    VeskJSON::requireObject(object);
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return decodeUUID(*it, key);
}

// Canonical form of an identifier given in code; a text that is no UUID is kept
// as given so a caller's mistake stays visible instead of turning into another id.
inline std::string canonicalUUID(std::string_view text) {
    auto normalized = VeskUUID::normalized(text);
    return normalized ? *normalized : std::string(text);
}

// The text written for an identifier. An id that is no UUID would make the whole
// file unreadable on the next load, so writing it is refused instead.
inline std::string encodeUUID(const std::string& id, std::string_view key) {
    auto normalized = VeskUUID::normalized(id);
    if (!normalized) throw VeskJSONError(std::string(key) + ": cannot write \"" + id + "\" as a UUID");
    return *normalized;
}

} // namespace StudioJSONCoding
