/*
 * Implements the shared store file. readStore sorts the file into missing, loaded or unreadable,
 * and yields the default payload in both failure cases; load and loadReportingStatus only wrap it.
 * save and update first take an exclusive flock on a sibling lock file through the scope-bound
 * StoreLock, then hand over to writeLocked, which encodes, checks the size, moves an unreadable
 * file aside and writes through VeskAtomicFile. writeLocked expects its caller to hold that lock.
 */
#include "CamScriptStore.h"

#include "VeskAtomicFile.h"
#include "VeskPaths.h"
#include "VeskRegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "veskcam-store.json";

// An exclusive flock on the lock file for as long as it lives.
class StoreLock {
public:
    explicit StoreLock(const fs::path& path) {
        // O_CREAT makes the lock file on first use; nothing here deletes it, so every process
        // locks the same file.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            error_ = "cannot open lock file " + path.string() + ": " + std::strerror(errno);
            return;
        }
        int rc;
        // flock blocks while the other application holds the lock; a signal that interrupts the
        // wait gives EINTR, which is retried instead of reported.
        do {
            rc = ::flock(fd_, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            error_ = "cannot lock " + path.string() + ": " + std::strerror(errno);
            ::close(fd_);
            // Reset to -1 so ok() reports failure and the destructor neither unlocks nor closes a
            // descriptor that is already closed.
            fd_ = -1;
        }
    }
    // Runs when save or update returns, so the lock covers the whole of writeLocked.
    ~StoreLock() {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }
    // A copy would close and unlock the same descriptor a second time.
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    bool ok() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
};

CamScriptStore::LoadResult readStore(const fs::path& file) {
    CamScriptStore::LoadResult result;
    std::error_code ec;
    // symlink_status counts a dangling symlink as existing, so it goes on to the read and ends up
    // unreadable rather than missing.
    const bool exists = fs::exists(fs::symlink_status(file, ec));
    if (!exists) {
        result.status = CamScriptStore::LoadStatus::missing;
        return result;
    }
    auto contents = VeskRegularFile::read(file, CamScriptStore::maxFileBytes);
    if (!contents) {
        result.status = CamScriptStore::LoadStatus::unreadable;
        result.error = contents.error;
        return result;
    }
    try {
        result.payload = CamPersistedPayload::fromJSON(VeskJSON::parse(*contents.bytes));
        result.status = CamScriptStore::LoadStatus::loaded;
    } catch (const std::exception& e) {
        result.status = CamScriptStore::LoadStatus::unreadable;
        // Guarantees the default payload on every failure path, matching what load promises.
        result.payload = CamPersistedPayload{};
        result.error = file.string() + ": " + e.what();
    }
    return result;
}

} // namespace

CamScriptStore::CamScriptStore(std::optional<fs::path> directory)
    : directory_(directory ? *directory : defaultDirectory()), fileURL_(directory_ / kFileName) {
    VeskPaths::ensureDirectory(directory_);
}

fs::path CamScriptStore::defaultDirectory() { return VeskPaths::applicationSupportDirectory() / "VeskCam"; }

fs::path CamScriptStore::lockFilePath() const {
    fs::path p = fileURL_;
    // Appends to the full name, giving "veskcam-store.json.lock"; replace_extension would drop
    // ".json".
    p += ".lock";
    return p;
}

CamPersistedPayload CamScriptStore::load() const { return readStore(fileURL_).payload; }

CamScriptStore::LoadResult CamScriptStore::loadReportingStatus() const { return readStore(fileURL_); }

CamScriptStore::SaveResult CamScriptStore::writeLocked(const CamPersistedPayload& payload) const {
    SaveResult result;
    std::string text;
    try {
        text = VeskJSON::dump(payload.toJSON(), /*pretty=*/true);
        // The newline is added before the size check, so the check measures the exact bytes
        // written.
        text += '\n';
    } catch (const std::exception& e) {
        result.error = std::string("cannot encode the store: ") + e.what();
        return result;
    }
    // Never write what the next load would refuse.
    if (text.size() > maxFileBytes) {
        result.error = "the store is larger than the " + VeskRegularFile::describeSize(maxFileBytes) +
                       " a load accepts, so it was not written";
        return result;
    }
    // Keep a file we could not read: the other application or a newer version may
    // have written something we do not understand.
    if (readStore(fileURL_).status == LoadStatus::unreadable) {
        result.movedAsidePath = VeskAtomicFile::moveAside(fileURL_);
        if (!result.movedAsidePath) {
            result.error = "cannot move the unreadable " + fileURL_.string() + " aside; not overwriting it";
            return result;
        }
    }
    auto written = VeskAtomicFile::write(fileURL_, text);
    // movedAsidePath stays set even if this write then fails, so the caller still learns where the
    // old file went.
    result.ok = written.ok;
    result.error = written.error;
    return result;
}

CamScriptStore::SaveResult CamScriptStore::save(const CamPersistedPayload& payload) const {
    // Runs again on every save because the folder may have been removed since construction, and
    // the lock file lives in it.
    VeskPaths::ensureDirectory(directory_);
    StoreLock lock(lockFilePath());
    if (!lock.ok()) return SaveResult{false, lock.error(), std::nullopt};
    return writeLocked(payload);
}

CamScriptStore::SaveResult CamScriptStore::update(const std::function<void(CamPersistedPayload&)>& change) const {
    VeskPaths::ensureDirectory(directory_);
    StoreLock lock(lockFilePath());
    if (!lock.ok()) return SaveResult{false, lock.error(), std::nullopt};
    // The file is re-read inside the lock, so a change the other application wrote since our last
    // load is kept; an unreadable file yields the defaults here and is moved aside by writeLocked.
    CamPersistedPayload payload = readStore(fileURL_).payload;
    // If change throws, nothing is written and the lock is still released by StoreLock's
    // destructor.
    change(payload);
    return writeLocked(payload);
}
