#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Freedesktop desktop entries (".desktop" files), as far as launching one goes.
namespace VeskDesktopEntry {

// The argv an application entry's Exec key asks for: blanks separate arguments,
// double quotes group them (inside, a backslash escapes " ` $ and itself), "%%" is a
// percent sign. The first file code (%f %F %u %U) standing alone becomes `files`,
// each one argument (%f and %u take the first only); other field codes are dropped.
// Empty when the file has no [Desktop Entry] group, is not Type=Application, is
// Hidden, or has no usable Exec line. The result is run by argv, never through a
// shell.
std::vector<std::string> execArguments(const std::filesystem::path& entry,
                                       const std::vector<std::string>& files = {});

// For an installed program: the entry's Exec argv, or the executable itself followed
// by `files`; empty when neither can be started.
std::vector<std::string> commandLine(const std::filesystem::path& installed,
                                     const std::vector<std::string>& files = {});

} // namespace VeskDesktopEntry
