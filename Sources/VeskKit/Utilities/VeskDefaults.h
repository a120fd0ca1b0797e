#pragma once

#include "VeskJSON.h"

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

// The user defaults: one JSON object in $XDG_CONFIG_HOME/Brennark/defaults.json,
// read once, written atomically after every change. Thread-safe. A file that
// cannot be read (not JSON, not a regular file, beyond maxFileBytes) is moved
// aside before anything is written there; while it cannot be, nothing is.
class VeskDefaults {
public:
    static constexpr std::size_t maxFileBytes = 16u * 1024u * 1024u;

    static VeskDefaults& shared();

    explicit VeskDefaults(std::filesystem::path file);

    std::optional<std::string> string(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    std::optional<nlohmann::json> value(const std::string& key) const;

    // Each setter writes the file; false (and a log line on stderr) when it cannot.
    bool set(const std::string& key, const nlohmann::json& value);
    bool remove(const std::string& key);

    const std::filesystem::path& file() const { return file_; }

    // Drops the cached values and reads the file again (tests; another process wrote it).
    void reload();

private:
    void loadLocked() const;
    bool moveUnreadableAsideLocked(const std::string& why) const;
    bool saveLocked();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable bool unreadableInPlace_ = false;
    mutable nlohmann::json values_ = nlohmann::json::object();
};
