#pragma once

#include "CamPersistedPayload.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Reads and writes "veskcam-store.json", the file the studio shares with the
// companion camera application. Every load reads the file again and every save
// replaces it whole (atomically), pretty-printed with sorted keys.
//
// Both applications write the file, so every write runs under an advisory lock
// ("veskcam-store.json.lock", flock). A file that exists but cannot be read is
// never overwritten: the write first moves it aside as
// "veskcam-store.json.unreadable-<yyyyMMdd-HHmmss>" and says so in its result.
class CamScriptStore {
public:
    // A larger file (or a FIFO, device or folder in its place) is unreadable.
    static constexpr std::size_t maxFileBytes = 64u * 1024u * 1024u;

    enum class LoadStatus {
        missing,      // no file: the default payload
        loaded,       // the file's content
        unreadable,   // a file exists but could not be read or decoded: the default payload
    };

    struct LoadResult {
        LoadStatus status = LoadStatus::missing;
        CamPersistedPayload payload;
        std::string error;   // English, for the log; empty unless unreadable
    };

    struct SaveResult {
        bool ok = false;
        std::string error;                                   // English, for the log
        std::optional<std::filesystem::path> movedAsidePath; // an unreadable file kept here
        explicit operator bool() const { return ok; }
    };

    // `directory` defaults to defaultDirectory(). The folder is created when missing
    // (a failure shows later as a failed save).
    explicit CamScriptStore(std::optional<std::filesystem::path> directory = std::nullopt);

    // <application support>/VeskCam, i.e. $XDG_DATA_HOME/VeskCam.
    static std::filesystem::path defaultDirectory();

    const std::filesystem::path& fileURL() const { return fileURL_; }

    // The file's content, or the default payload when it is missing or unreadable.
    CamPersistedPayload load() const;
    // Same, telling missing, loaded and unreadable apart.
    LoadResult loadReportingStatus() const;

    // Writes the whole payload. Fails (and leaves the old file whole) on a
    // non-finite number, a text beyond maxFileBytes, a lock or write error.
    SaveResult save(const CamPersistedPayload& payload) const;

    // Read-modify-write under the lock: re-reads the file, applies `change`, writes.
    // Starts from the default payload when the file is missing or unreadable.
    SaveResult update(const std::function<void(CamPersistedPayload&)>& change) const;

    std::filesystem::path lockFilePath() const;

private:
    SaveResult writeLocked(const CamPersistedPayload& payload) const;

    std::filesystem::path directory_;
    std::filesystem::path fileURL_;
};
