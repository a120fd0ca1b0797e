#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

class VeskDefaults;

// Remembers files and folders the user picked, across launches, in the user
// defaults under a caller-given key: one object from the normalized path to a
// bookmark {"path", "device", "inode", "kind"}. Linux has no sandbox scopes, so a
// bookmark is the path plus the identity of what was there: resolving skips an entry
// whose file was moved, deleted or replaced by another file (it stays stored until
// removed). Every operation may be called from any thread.
class VeskSecurityBookmarkStore {
public:
    explicit VeskSecurityBookmarkStore(std::string storageKey);
    VeskSecurityBookmarkStore(std::string storageKey, VeskDefaults& defaults);

    // Bookmarks `path` (made absolute, "." and ".." resolved lexically), replacing an
    // older bookmark of the same path. Throws std::filesystem::filesystem_error when
    // the file cannot be examined, std::runtime_error when the defaults cannot be
    // written; nothing is stored then.
    void saveBookmark(const std::filesystem::path& path);

    // The bookmarked paths that still hold the same file, sorted by path.
    std::vector<std::filesystem::path> resolveAllBookmarks() const;

    // Removes the entry stored under exactly `path` (not normalized first).
    void removeBookmark(const std::string& path);

    // Runs `body` with access to `path`. Without sandbox scopes there is nothing to
    // start or stop; kept so callers read the same on every platform.
    template <class Body>
    static auto withScopedAccess(const std::filesystem::path& /*path*/, Body&& body) -> decltype(body()) {
        return body();
    }

    // The key under which a path is stored.
    static std::string normalizedPath(const std::filesystem::path& path);

private:
    std::string storageKey_;
    VeskDefaults& defaults_;
    mutable std::mutex lock_;
};
