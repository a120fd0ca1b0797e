#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Where VeskStudio keeps and finds its files on a Linux desktop (XDG base dirs).
namespace VeskPaths {

// $HOME, or the passwd entry when HOME is unset.
std::filesystem::path homeDirectory();

// $XDG_DATA_HOME, default ~/.local/share: stands where a Mac keeps Application Support.
std::filesystem::path applicationSupportDirectory();

// $XDG_CONFIG_HOME, default ~/.config.
std::filesystem::path configDirectory();

// $XDG_CACHE_HOME, default ~/.cache.
std::filesystem::path cacheDirectory();

// The maker's folder below applicationSupportDirectory(): ".../Brennark".
std::filesystem::path makerSupportDirectory();

// The user's videos folder: XDG_VIDEOS_DIR from user-dirs.dirs, else ~/Videos.
std::filesystem::path videosDirectory();

// Bundled resources: $VESKSTUDIO_RESOURCES, then Resources/ beside the executable,
// then <prefix>/share/veskstudio, then the source tree's Resources/.
std::filesystem::path resourcesDirectory();

// A resource by relative name, if it exists.
std::optional<std::filesystem::path> resource(const std::string& relativePath);

// Creates the folder (and parents) with the given mode; false on failure.
bool ensureDirectory(const std::filesystem::path& dir, unsigned mode = 0755);

} // namespace VeskPaths
