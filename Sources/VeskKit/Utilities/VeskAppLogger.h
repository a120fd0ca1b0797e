#pragma once

#include "VeskAppVersion.h"
#include "VeskLogEntry.h"
#include "VeskLogLevel.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One application's diagnostics: each call is redacted of secrets, mirrored to
// syslog(3) and appended as one JSON line to a size-rotated file in
// $XDG_DATA_HOME/Brennark/<app>/logs. Callable from any thread; never throws and
// never waits on anything but this logger's own lock.
class VeskAppLogger {
public:
    // Called once per entry on the caller's thread; must be thread-safe.
    using VersionProvider = std::function<VeskAppVersion()>;

    static constexpr std::uint64_t defaultMaxFileBytes = 2'097'152;   // 2 MiB
    static constexpr int defaultMaxRotatedFiles = 5;

    // maxFileBytes below 4096 becomes 4096, maxRotatedFiles below 1 becomes 1. With no
    // directory the folder is makerSupportDirectory()/appName/"logs". Touches no file.
    // An empty provider reports VeskAppVersion::current("1.0.0", "100").
    VeskAppLogger(std::string appName, std::optional<std::filesystem::path> directory = std::nullopt,
                  std::uint64_t maxFileBytes = defaultMaxFileBytes, int maxRotatedFiles = defaultMaxRotatedFiles,
                  VersionProvider versionProvider = {});

    VeskAppLogger(const VeskAppLogger&) = delete;
    VeskAppLogger& operator=(const VeskAppLogger&) = delete;

    // The process-wide logger for this exact (case-sensitive) name, made on first use
    // with the default folder, 2 MiB files and five rotated files. A provider passed
    // once the logger exists is ignored. Loggers from here live until the process ends.
    static VeskAppLogger& shared(const std::string& appName, VersionProvider versionProvider = {});

    void log(VeskLogLevel level, const std::string& category, const std::string& message);
    void debug(const std::string& message, const std::string& category);
    void info(const std::string& message, const std::string& category);
    void warn(const std::string& message, const std::string& category);
    void error(const std::string& message, const std::string& category);

    // Bearer tokens, API keys, secret assignments (plain or as quoted JSON keys) and
    // rtmp(s) URLs (cut to scheme and host) are blanked out.
    static std::string redactSecrets(const std::string& text);

    // Entries of the current file (rotated files are not read) at or above
    // minimumLevel, newest first, at most `limit`; empty for a limit below 1.
    std::vector<VeskLogEntry> recentEntries(int limit, VeskLogLevel minimumLevel) const;

    // The same selection oldest first, one "[time] [LEVEL] [vX#B] [category] message"
    // line each, joined by line feeds.
    std::string exportPlainText(int limit, VeskLogLevel minimumLevel) const;

    // Deletes the current file and every rotated file.
    void clear();

    // Shows the log in the desktop's file manager: the current file selected through
    // org.freedesktop.FileManager1.ShowItems on the session bus, or the folder opened
    // with the desktop's default handler when that is unavailable or there is no file
    // yet. Call on the main thread; the answer is handled by its event loop.
    void revealInFileManager();

    const std::string& appName() const { return appName_; }
    const std::filesystem::path& logDirectoryURL() const { return logDirectory_; }
    const std::filesystem::path& currentLogFileURL() const { return currentLogFile_; }
    std::uint64_t maxFileBytes() const { return maxFileBytes_; }
    int maxRotatedFiles() const { return maxRotatedFiles_; }

    // The rotated file with that number (1 is the newest).
    std::filesystem::path rotatedLogFileURL(int number) const;
    // "com.brennark." + file stem: the syslog identity of the mirror.
    const std::string& systemLogSubsystem() const { return subsystem_; }
    // The syslog(3) priority an entry of that level is mirrored with.
    static int systemLogPriority(VeskLogLevel level);

private:
    void appendLocked(const std::string& line);   // rotates when due; throws std::system_error
    void rotateLocked();

    std::string appName_;
    std::filesystem::path logDirectory_;
    std::filesystem::path currentLogFile_;
    std::uint64_t maxFileBytes_;
    int maxRotatedFiles_;
    std::string subsystem_;
    VersionProvider versionProvider_;
    mutable std::mutex lock_;
};
