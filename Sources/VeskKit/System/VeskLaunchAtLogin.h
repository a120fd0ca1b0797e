#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Opening the application at login: an XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop, written atomically. The default
// identifier and program are this executable's.
namespace VeskLaunchAtLogin {

// True when the entry exists, is not hidden or disabled, and starts this program.
bool isEnabled();
bool isEnabled(const std::string& identifier, const std::filesystem::path& executable);

// Writes or removes the entry; false when that fails (nothing is logged).
bool setEnabled(bool enabled);
bool setEnabled(bool enabled, const std::string& identifier, const std::string& name,
                const std::filesystem::path& executable);

std::filesystem::path entryFile(const std::string& identifier);
// The Exec value for a program path, quoted and escaped for a desktop entry;
// nullopt for a path that cannot be written there (a line break).
std::optional<std::string> execValue(const std::filesystem::path& executable);

} // namespace VeskLaunchAtLogin
