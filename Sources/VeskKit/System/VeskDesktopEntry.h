#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Freedesktop desktop entries (".desktop" files), as far as launching one goes.
namespace VeskDesktopEntry {

// The argv an application entry's Exec key asks for: blanks separate arguments,
// double quotes group them (inside, a backslash escapes " ` $ and itself), field
// codes (%f, %U, ...) are dropped, "%%" is a percent sign. Empty when the file has
// no [Desktop Entry] group, is not Type=Application, is Hidden, or has no usable
// Exec line. The result is run by argv, never through a shell.
std::vector<std::string> execArguments(const std::filesystem::path& entry);

// For an installed program: the entry's Exec argv, or the executable itself; empty
// when neither can be started.
std::vector<std::string> commandLine(const std::filesystem::path& installed);

} // namespace VeskDesktopEntry
