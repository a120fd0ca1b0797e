#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The desktop's services for every application of the suite: opening files and
// addresses, showing a file in the file manager, the Trash, the clipboard, and
// finding and launching other applications. Programs start by argv in a session of
// their own, never through a shell.
//
// Threads: reveal, open and the clipboard belong to the main thread (they use the Qt
// application); the rest may run anywhere.
namespace VeskDesktop {

// Opens a file or folder with the desktop's default handler.
bool openPath(const std::filesystem::path& path);
// Opens an address with the desktop's default handler.
bool openURL(const std::string& url);

// Selects the file in the desktop's file manager (org.freedesktop.FileManager1
// ShowItems on the session bus); when no file manager answers, or the file does not
// exist, opens `fallbackFolder` (default: the file's folder).
void reveal(const std::filesystem::path& file, const std::optional<std::filesystem::path>& fallbackFolder = {});

// Moves the file or folder to the freedesktop Trash. False (with the reason in
// `error`) when that fails.
bool moveToTrash(const std::filesystem::path& path, std::string* error = nullptr);

void copyText(const std::string& text);
std::string clipboardText();

// The XDG application folders: $XDG_DATA_HOME/applications, then each
// $XDG_DATA_DIRS entry's.
std::vector<std::filesystem::path> applicationFolders();
// An application: the desktop entry `desktopEntryName` in the application folders
// (user's first), else the program `executable` found by the binary locator.
std::optional<std::filesystem::path> findApplication(const std::string& desktopEntryName,
                                                     const std::string& executable);
// Starts `application` (a desktop entry or a program) with `files`, by argv in a
// session of its own; false when it could not be started.
bool launch(const std::filesystem::path& application, const std::vector<std::string>& files = {});

} // namespace VeskDesktop
