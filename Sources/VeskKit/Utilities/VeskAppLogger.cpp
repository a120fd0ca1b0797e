/*
 * Writes each log message as one JSON line to a size-rotated file, and also to syslog when its
 * socket is there, after scrubbing secrets from the text. log() builds the entry, redactSecrets()
 * cleans it, and appendLocked() appends it under lock_, rotating first once the file has reached
 * its limit. recentEntries() reads the tail of the current file back newest first, and
 * exportPlainText() formats those entries oldest first. All paths are derived in the constructor
 * from the app name, and shared() keeps one logger per name for the life of the process.
 */
#include "VeskAppLogger.h"

#include "VeskDate.h"
#include "VeskDesktop.h"
#include "VeskMainThread.h"
#include "VeskPaths.h"
#include "VeskRegularFile.h"
#include "VeskUTF8.h"
#include "VeskUUID.h"

#include <QString>


#include <re2/re2.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <syslog.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Floor for maxFileBytes_; a smaller requested limit is raised to 4096 bytes.
constexpr std::uint64_t kMinimumFileBytes = 4096;

// A pattern that fails to compile leaves ok() false, and globalReplace and redactAssignments then
// skip it.
struct RedactionPatterns {
    // rtmp(s)://[userinfo@]host[:port][/path][?query]: keep scheme and host.
    RE2 streamURL{R"re((?i)(rtmps?://)(?:[^\s/?#"'<>\\]*@)?([^\s/?#"'<>\\@]*)[^\s"'<>\\]*)re"};
    // Group 1 keeps the word and its spacing; only tokens of eight or more allowed characters are
    // replaced.
    RE2 bearer{R"re((?i)(bearer\s+)[A-Za-z0-9._\-]{8,})re"};
    RE2 openAIKey{R"re(\bsk-[A-Za-z0-9_\-]{10,}\b)re"};
    RE2 googleKey{R"re(\bAIza[A-Za-z0-9\-_]{16,}\b)re"};
    // A secret word, optionally closing a quoted (or JSON-escaped) key, "=" or ":",
    // then the value: an escaped-quoted, quoted or bare run. Groups 1-4 hold the value.
    RE2 assignment{R"re((?i)(?:api[_-]?key|token|secret|password)(?:\\?["'])?\s*[=:]\s*)re"
                   R"re((?:\\"((?:\\\\\\"|[^"\\]|\\[^"])*)\\"|"((?:[^"\\]|\\.)*)"|'([^']*)'|(?:\\?["'])?([^\s,;"']+)))re"};
};

// The patterns are a function-local static, so they compile once, on first use, and C++11 makes
// that initialization thread-safe.
const RedactionPatterns& patterns() {
    static const RedactionPatterns p;
    return p;
}

// Replaces the value group of every assignment match, keeping keys and quotes.
std::string redactAssignments(const RE2& re, const std::string& text) {
    if (!re.ok()) return text;
    std::string out;
    re2::StringPiece input(text);
    re2::StringPiece groups[5];
    std::size_t pos = 0;
    // Walks the matches left to right from pos and copies the text between them unchanged. The
    // last of groups 1-4 that took part is used as the value, and only one alternative can match.
    while (pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, groups, 5)) {
        const std::size_t matchBegin = static_cast<std::size_t>(groups[0].data() - text.data());
        const std::size_t matchEnd = matchBegin + groups[0].size();
        const re2::StringPiece* value = nullptr;
        for (int g = 1; g <= 4; ++g)
            if (groups[g].data() != nullptr) value = &groups[g];
        out.append(text, pos, matchBegin - pos);
        // For example, `password="abc"` matches with group 2 set to abc and becomes
        // `password="[REDACTED]"`. An empty value such as `token=""` is copied unchanged.
        if (value && !value->empty()) {
            const std::size_t valueBegin = static_cast<std::size_t>(value->data() - text.data());
            out.append(text, matchBegin, valueBegin - matchBegin);
            out += "[REDACTED]";
            out.append(text, valueBegin + value->size(), matchEnd - valueBegin - value->size());
        } else {
            out.append(text, matchBegin, matchEnd - matchBegin);
        }
        // Steps one byte past a zero-length match so the loop cannot stall.
        pos = matchEnd > matchBegin ? matchEnd : matchEnd + 1;
    }
    if (pos < text.size()) out.append(text, pos, std::string::npos);
    return out;
}

void globalReplace(std::string& text, const RE2& re, const char* rewrite) {
    if (re.ok()) RE2::GlobalReplace(&text, re, rewrite);
}

// Lowercases through QString, so letters outside ASCII fold too, then turns spaces into hyphens:
// "My App" gives "my-app".
std::string fileStem(const std::string& appName) {
    std::string stem = QString::fromStdString(appName).toLower().toStdString();
    for (char& c : stem)
        if (c == ' ') c = '-';
    return stem;
}

// Writes straight to fd 2 and stops quietly on a zero-byte write or on any error other than EINTR.
void writeToStandardError(const std::string& line) {
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// A directory created by someone else between the check and the create is not an error. The chmod
// runs whenever the first check found no directory.
void createLogDirectory(const fs::path& dir) {
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return;
    fs::create_directories(dir, ec);
    if (ec && !fs::is_directory(dir)) throw std::system_error(ec);
    ::chmod(dir.c_str(), 0700);   // diagnostics stay private to the user
}

// glibc retries its connection to /dev/log on every call while no syslog daemon
// listens; look for the socket at most every few seconds instead.
bool systemLogReachable() {
    // Uses relaxed atomics. Two threads may both probe when the interval ends, which only repeats
    // one access() call. Times are steady-clock milliseconds, and the next probe comes 5000 ms
    // later.
    static std::atomic<std::int64_t> nextCheck{0};
    static std::atomic<bool> reachable{false};
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    if (now >= nextCheck.load(std::memory_order_relaxed)) {
        reachable.store(::access("/dev/log", W_OK) == 0, std::memory_order_relaxed);
        nextCheck.store(now + 5000, std::memory_order_relaxed);
    }
    return reachable.load(std::memory_order_relaxed);
}

// The newest `maxBytes` of the file at most, whole lines only; nullopt when it
// cannot be read. A FIFO or device in the log's place is refused, not waited on.
std::optional<std::string> readTail(const fs::path& file, std::uint64_t maxBytes) {
    auto opened = VeskRegularFile::open(file, VeskRegularFile::noSizeLimit);
    if (!opened) return std::nullopt;
    const std::uint64_t size = opened.handle->size();
    // For example, a 10000-byte file with maxBytes 8192 is read from byte 1808.
    const std::uint64_t start = size > maxBytes ? size - maxBytes : 0;
    std::string out(static_cast<std::size_t>(size - start), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(opened.handle->fd(), out.data() + got, out.size() - got,
                                  static_cast<off_t>(start + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // A file that shrinks during the read ends the loop early, and out is cut to the bytes
        // actually read.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    // A read that starts mid-file likely begins inside a line, so everything up to and including
    // the first newline is dropped. With no newline at all, nothing is kept.
    if (start > 0) {
        const auto newline = out.find('\n');
        out.erase(0, newline == std::string::npos ? out.size() : newline + 1);
    }
    return out;
}

// Non-blocking, so a FIFO in the log's place fails (ENXIO without a reader) or is
// refused by the caller's fstat instead of stalling every thread that logs.
int openForAppend(const fs::path& file) {
    for (;;) {
        // Mode 0600 applies only when the file is created here. Only EINTR is retried; otherwise
        // -1 returns with errno left for the caller.
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

} // namespace

// Clamps the limits: a maxRotatedFiles below 1 becomes 1. With no directory given, the folder uses
// appName as given and the file uses the stem, as in ".../My App/logs/my-app.log". Nothing is
// created here.
VeskAppLogger::VeskAppLogger(std::string appName, std::optional<fs::path> directory, std::uint64_t maxFileBytes,
                             int maxRotatedFiles, VersionProvider versionProvider)
    : appName_(std::move(appName)),
      maxFileBytes_(maxFileBytes < kMinimumFileBytes ? kMinimumFileBytes : maxFileBytes),
      maxRotatedFiles_(maxRotatedFiles < 1 ? 1 : maxRotatedFiles),
      versionProvider_(std::move(versionProvider)) {
    const std::string stem = fileStem(appName_);
    logDirectory_ = directory ? *directory : VeskPaths::makerSupportDirectory() / appName_ / "logs";
    currentLogFile_ = logDirectory_ / (stem + ".log");
    subsystem_ = "com.brennark." + stem;
    // An empty provider is replaced by a fixed fallback, so log() can always call
    // versionProvider_.
    if (!versionProvider_) versionProvider_ = [] { return VeskAppVersion::current("1.0.0", "100"); };
}

VeskAppLogger& VeskAppLogger::shared(const std::string& appName, VersionProvider versionProvider) {
    // Never destroyed, so logging from other static destructors stays safe.
    static auto* registryLock = new std::mutex;
    static auto* registry = new std::map<std::string, std::unique_ptr<VeskAppLogger>>;
    std::lock_guard guard(*registryLock);
    // Only the first call for a name creates its logger; any later call for that name has its
    // versionProvider ignored.
    auto& slot = (*registry)[appName];
    if (!slot)
        slot = std::make_unique<VeskAppLogger>(appName, std::nullopt, defaultMaxFileBytes, defaultMaxRotatedFiles,
                                               std::move(versionProvider));
    return *slot;
}

std::string VeskAppLogger::redactSecrets(const std::string& input) {
    const auto& p = patterns();
    // Well-formed first, so a message always encodes as JSON and matches the patterns.
    std::string text = VeskUTF8::repairingEachByte(input);
    // Each rule needs its literal; most messages hold none, so most scans are skipped.
    auto lower = [&text] {
        std::string l = text;
        for (char& c : l)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return l;
    };
    auto has = [](const std::string& hay, const char* needle) { return hay.find(needle) != std::string::npos; };
    if (has(lower(), "rtmp")) globalReplace(text, p.streamURL, "\\1\\2");
    // Folded again after the URL rewrite, because that rewrite may have removed words the later
    // tests look for.
    const std::string folded = lower();
    if (has(folded, "bearer")) globalReplace(text, p.bearer, "\\1[REDACTED]");
    // These two literals are tested case-sensitively, as their patterns are.
    if (has(text, "sk-")) globalReplace(text, p.openAIKey, "[REDACTED_KEY]");
    if (has(text, "AIza")) globalReplace(text, p.googleKey, "[REDACTED_KEY]");
    // The assignment pass runs last, and its result is returned directly.
    if (has(folded, "key") || has(folded, "token") || has(folded, "secret") || has(folded, "password"))
        return redactAssignments(p.assignment, text);
    return text;
}

// warn and error share LOG_ERR; the trailing return covers values outside the enum.
int VeskAppLogger::systemLogPriority(VeskLogLevel level) {
    switch (level) {
    case VeskLogLevel::debug: return LOG_DEBUG;
    case VeskLogLevel::info: return LOG_INFO;
    case VeskLogLevel::warn:
    case VeskLogLevel::error: return LOG_ERR;
    }
    return LOG_ERR;
}

// Number 2 gives "<log directory>/my-app.log.2" for the stem above.
fs::path VeskAppLogger::rotatedLogFileURL(int number) const {
    return fs::path(currentLogFile_.string() + "." + std::to_string(number));
}

void VeskAppLogger::debug(const std::string& message, const std::string& category) {
    log(VeskLogLevel::debug, category, message);
}
void VeskAppLogger::info(const std::string& message, const std::string& category) {
    log(VeskLogLevel::info, category, message);
}
void VeskAppLogger::warn(const std::string& message, const std::string& category) {
    log(VeskLogLevel::warn, category, message);
}
void VeskAppLogger::error(const std::string& message, const std::string& category) {
    log(VeskLogLevel::error, category, message);
}

// Every failure, from redaction, encoding or the file, is caught and reported on standard error,
// so logging never throws to the caller.
void VeskAppLogger::log(VeskLogLevel level, const std::string& category, const std::string& message) {
    try {
        VeskAppVersion version;
        try {
            // A provider that throws falls back to the fixed version.
            version = versionProvider_();
        } catch (...) {
            version = VeskAppVersion::current("1.0.0", "100");
        }
        VeskLogEntry entry;
        entry.message = redactSecrets(message);
        entry.category = VeskUTF8::repairingEachByte(category);
        entry.timestamp = VeskISO8601::formatMilliseconds(std::chrono::system_clock::now());
        entry.id = VeskUUID::make();
        entry.level = level;
        entry.version = VeskUTF8::repairingEachByte(version.shortVersion);
        entry.build = VeskUTF8::repairingEachByte(version.buildNumber);

        const int priority = systemLogPriority(level);
        // setlogmask(0) reads the current mask without changing it, so a priority the process
        // masks out skips both syslog and the socket probe. The syslog call runs outside lock_;
        // only the file append is serialized.
        if ((::setlogmask(0) & LOG_MASK(priority)) && systemLogReachable())
            ::syslog(LOG_USER | priority, "%s/runtime: [%s] %s", subsystem_.c_str(), entry.category.c_str(),
                     entry.message.c_str());

        std::string line = entry.encodedLine();
        line.push_back('\n');
        std::lock_guard guard(lock_);
        appendLocked(line);
    } catch (const std::exception& e) {
        writeToStandardError("[VeskAppLogger:" + appName_ + "] write failed: " + e.what() + "\n");
    } catch (...) {
        writeToStandardError("[VeskAppLogger:" + appName_ + "] write failed: unknown error\n");
    }
}

// With maxRotatedFiles_ 3, .3 is deleted, .2 becomes .3, .1 becomes .2, and the current file
// becomes .1. It runs with lock_ held, and unlink and rename errors are ignored.
void VeskAppLogger::rotateLocked() {
    ::unlink(rotatedLogFileURL(maxRotatedFiles_).c_str());
    for (int i = maxRotatedFiles_ - 1; i >= 1; --i) {
        const fs::path from = rotatedLogFileURL(i);
        if (::access(from.c_str(), F_OK) == 0) ::rename(from.c_str(), rotatedLogFileURL(i + 1).c_str());
    }
    ::rename(currentLogFile_.c_str(), rotatedLogFileURL(1).c_str());
}

// One open, fstat, write and close per line: the folder is made only when the open
// finds it missing, and the size test (before the append) reads the open file.
void VeskAppLogger::appendLocked(const std::string& line) {
    auto failure = [this](int err) { return std::system_error(err, std::generic_category(), currentLogFile_.string()); };
    int fd = openForAppend(currentLogFile_);
    // The folder is made only on ENOENT, and the open is then tried once more. Any other error, or
    // a second failure, throws.
    if (fd < 0 && errno == ENOENT) {
        createLogDirectory(logDirectory_);
        fd = openForAppend(currentLogFile_);
    }
    if (fd < 0) throw failure(errno);
    struct stat st {};
    // If fstat fails, both checks below are skipped and the line is appended anyway.
    const bool looked = ::fstat(fd, &st) == 0;
    if (looked && !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw failure(EINVAL);   // only ever append to a regular file
    }
    // The size is tested before the write, so a file passes its limit by at most the line that
    // crossed it, and the next append rotates it.
    if (looked && static_cast<std::uint64_t>(st.st_size) >= maxFileBytes_) {
        ::close(fd);
        rotateLocked();
        fd = openForAppend(currentLogFile_);
        if (fd < 0) throw failure(errno);
    }
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw failure(err);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // An EINTR from close is not treated as a failure.
    if (::close(fd) != 0 && errno != EINTR) throw failure(errno);
}

std::vector<VeskLogEntry> VeskAppLogger::recentEntries(int limit, VeskLogLevel minimumLevel) const {
    std::vector<VeskLogEntry> out;
    if (limit < 1) return out;
    std::string text;
    {
        std::lock_guard guard(lock_);
        // A file runs past its limit by at most a line before it rotates.
        auto bytes = readTail(currentLogFile_, 2 * maxFileBytes_);
        if (!bytes) return out;
        text = std::move(*bytes);
    }
    std::size_t end = text.size();
    // Walks lines from the end, so entries come out newest first and reading stops once `limit`
    // are collected.
    while (end > 0 && static_cast<int>(out.size()) < limit) {
        const std::size_t newline = text.rfind('\n', end - 1);
        const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
        const std::string_view line(text.data() + start, end - start);
        end = newline == std::string::npos ? 0 : newline;
        if (line.empty()) continue;
        // The key and its value can only appear unescaped as the entry's own level.
        bool below = false;
        // This text test drops lower levels before any JSON decode. The level check after decoding
        // still catches lines the text test let through.
        for (auto level : VeskJSON::allCases<VeskLogLevel>())
            if (level < minimumLevel &&
                line.find("\"level\":\"" + VeskLogLevels::rawValue(level) + "\"") != std::string_view::npos)
                below = true;
        if (below) continue;
        try {
            VeskLogEntry entry = VeskLogEntry::decodeLine(line);
            if (entry.level >= minimumLevel) out.push_back(std::move(entry));
        } catch (const std::exception&) {
            // another shape, a torn line or an unknown level: skipped
        }
    }
    return out;
}

// Reverses the entries so the text reads oldest first, joined by newlines with no trailing one.
std::string VeskAppLogger::exportPlainText(int limit, VeskLogLevel minimumLevel) const {
    auto entries = recentEntries(limit, minimumLevel);
    std::string out;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (!out.empty()) out.push_back('\n');
        out += "[" + it->timestamp + "] [" + VeskLogLevels::label(it->level) + "] [v" + it->version + "#" +
               it->build + "] [" + it->category + "] " + it->message;
    }
    return out;
}

// Removes only rotated files numbered up to the current maxRotatedFiles_, and ignores unlink
// errors.
void VeskAppLogger::clear() {
    std::lock_guard guard(lock_);
    ::unlink(currentLogFile_.c_str());
    for (int i = 1; i <= maxRotatedFiles_; ++i) ::unlink(rotatedLogFileURL(i).c_str());
}

void VeskAppLogger::revealInFileManager() {
    // The paths are copied into the lambda, so the posted job never refers to this logger. A
    // failure to create the folder is ignored, and the reveal still runs.
    const fs::path dir = logDirectory_;
    const fs::path file = currentLogFile_;
    auto reveal = [dir, file] {
        try {
            createLogDirectory(dir);
        } catch (const std::exception&) {
        }
        VeskDesktop::reveal(file, dir);
    };
    if (VeskMainThread::isMainThread()) reveal();
    else VeskMainThread::post(reveal);
}
