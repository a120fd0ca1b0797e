#pragma once

#include "StudioPersistedProject.h"

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// Reads and writes the project file "veskstudio-project.json": pretty-printed JSON
// with sorted keys and escaped slashes, replaced whole and atomically on each save.
//
// Loading tells a missing file, a loaded project and an unreadable file apart. An
// unreadable file (it exists but cannot be read or decoded) is moved aside as
// "<name>.unreadable-<yyyyMMdd-HHmmss>" before anything new is written there, so the
// user's scenes are never overwritten with defaults; the caller learns where it
// went and tells the user. Only a regular file of at most maxFileBytes is read. Saves report failure instead of passing it over. The
// file is readable by its owner only (it holds window titles and typed addresses).
class StudioPersistenceStore {
public:
    static constexpr const char* fileName = "veskstudio-project.json";
    // A larger file (or a FIFO, device or folder in its place) is unreadable.
    static constexpr std::size_t maxFileBytes = 64u * 1024u * 1024u;

    enum class LoadStatus { missing, loaded, unreadable };

    struct LoadResult {
        LoadStatus status = LoadStatus::missing;
        std::optional<StudioPersistedProject> project;         // set when loaded
        std::optional<std::filesystem::path> movedAsidePath;   // where an unreadable file now is
        std::string error;                                     // English, for the log; empty when loaded or missing
    };

    struct SaveResult {
        bool ok = false;
        std::string error;   // English, for the log; empty when ok
        explicit operator bool() const { return ok; }
    };

    // The folder defaults to "VeskStudio" in the user's data folder. It is created
    // here with any missing parents; a failure shows up on the first save, which
    // tries again.
    explicit StudioPersistenceStore(std::optional<std::filesystem::path> directory = std::nullopt);

    static std::filesystem::path defaultDirectory();

    const std::filesystem::path& fileURL() const { return fileURL_; }

    // Reads the file anew. An unreadable file is moved aside at once; when even that
    // fails, the store refuses to save over it until it can be moved.
    LoadResult loadProject();

    // The project when one was loaded; nothing when the file is missing or unreadable.
    std::optional<StudioPersistedProject> load() { return loadProject().project; }

    // Encodes and writes atomically. Fails (and leaves the previous file as it was)
    // when a number is not finite, an id is not a UUID, the text would exceed
    // maxFileBytes, the folder cannot be created or written, or an unreadable file
    // there could not be moved aside.
    SaveResult save(const StudioPersistedProject& project);

    // The exact text a save writes, and its reader (throws VeskJSONError).
    static std::string encode(const StudioPersistedProject& project);
    static StudioPersistedProject decode(std::string_view text);

private:
    LoadResult loadLocked();

    std::filesystem::path directory_;
    std::filesystem::path fileURL_;
    std::mutex mutex_;
    bool checkedExistingFile_ = false;    // a load has looked at the file on disk
    bool unreadableNotMovedAside_ = false;
    std::string encodeBuffer_;
};
