#pragma once

#include <optional>
#include <string>
#include <string_view>

// UUIDs as the canonical 36-character text in upper case
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), the form every stored file uses.
namespace VeskUUID {

// A new random (version 4) UUID.
std::string make();

// Upper-cased canonical form of a valid UUID text (either case), else nullopt.
std::optional<std::string> normalized(std::string_view text);

inline bool isValid(std::string_view text) { return normalized(text).has_value(); }

} // namespace VeskUUID

