#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Whole-file writes that never leave a half-written file behind: the bytes go to a
// uniquely named temporary file in the same folder, are fsynced, and are renamed
// over the target (then the folder is fsynced).
namespace VeskAtomicFile {

struct Result {
    bool ok = false;
    std::string error;   // English, for logs; empty when ok
    explicit operator bool() const { return ok; }
};

// Creates missing parent folders with `directoryMode`.
Result write(const std::filesystem::path& path, std::string_view bytes,
             unsigned fileMode = 0644, unsigned directoryMode = 0755);

// (Reads go through VeskRegularFile, which refuses FIFOs, devices and oversized files.)

// Moves an unreadable file aside as "<name>.unreadable-<yyyyMMdd-HHmmss>" (local
// time, "-2", "-3"... when taken) so nothing new overwrites it. The move never
// replaces anything already there, a symlink to nothing included. Returns the new
// path, or nullopt on failure.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path);

} // namespace VeskAtomicFile
