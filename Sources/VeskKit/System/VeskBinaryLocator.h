#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Finds a helper executable (ffmpeg and the like) in a fixed order of places:
//  1. the resources folder's "bin" folder, then the resources folder itself;
//  2. the caller's extra folders, in order;
//  3. /usr/libexec/veskstudio, /usr/local/bin, /usr/bin, /bin;
//  4. the absolute entries of $PATH, in order.
// A candidate counts when it is a regular file (after following links) that this
// process may execute; folders and relative PATH entries never count.
namespace VeskBinaryLocator {

std::optional<std::filesystem::path> locate(
    const std::string& name,
    const std::optional<std::filesystem::path>& resourcesDirectory,
    const std::vector<std::string>& extraSearchDirectories = {});

// The fixed folders of step 3, in order.
const std::vector<std::filesystem::path>& fixedSearchDirectories();

// True for a regular file this process may execute.
bool isExecutableFile(const std::filesystem::path& path);

} // namespace VeskBinaryLocator
