#pragma once

#include "VeskDate.h"
#include "VeskJSON.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Coding rules of the suite's shared files: compact JSON, dates as
// "yyyy-MM-ddTHH:mm:ssZ" exactly (any other shape fails the whole file), absent
// optionals left out. These files come from other processes: reads are capped in
// size and refuse anything but a regular file.
namespace VeskSuiteJSON {

using json = nlohmann::json;

// Largest suite file we read; a bigger one counts as unreadable.
inline constexpr std::size_t kMaxFileBytes = 256 * 1024;

std::optional<VeskDate> parseDate(std::string_view text);
std::string formatDate(VeskDate date);

VeskDate requireDate(const json& obj, std::string_view key);
json encodeDate(VeskDate date);

// Compact text; throws VeskJSONError for non-finite numbers.
std::string dump(const json& value);

// The whole file when it is a regular file (symlinks not followed) of at most
// `maxBytes`; nullopt otherwise (VeskRegularFile with the suite's rules).
std::optional<std::string> readSmallFile(const std::filesystem::path& path, std::size_t maxBytes = kMaxFileBytes);

// Decodes T from file bytes; nullopt on any parse or shape failure.
template <class T>
std::optional<T> decode(std::string_view bytes) {
    try {
        return T::fromJSON(VeskJSON::parse(bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace VeskSuiteJSON
