#pragma once

#include "VeskReleaseLogRecord.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Reads an application's release history (JSON Lines). Never fails: a missing or
// unreadable file (not a regular file, or beyond maxFileBytes), an empty one and
// undecodable lines only shorten the result.
namespace VeskReleaseLogReader {

inline constexpr std::size_t maxFileBytes = 16u * 1024u * 1024u;

// The resource's file name under the resources folder.
inline constexpr const char* resourceName = "release-log.jsonl";

// Records of `path`, last line first; with an app name, only records whose `app`
// matches it ignoring case.
std::vector<VeskReleaseLogRecord> load(const std::filesystem::path& path,
                                       const std::optional<std::string>& forApp = std::nullopt);

// The same for "release-log.jsonl" in `resourcesDirectory` (by default the
// program's resources folder); empty when there is no such file.
std::vector<VeskReleaseLogRecord> loadBundled(const std::optional<std::string>& forApp = std::nullopt,
                                              const std::optional<std::filesystem::path>& resourcesDirectory =
                                                  std::nullopt);

} // namespace VeskReleaseLogReader
