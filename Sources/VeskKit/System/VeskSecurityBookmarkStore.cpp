/*
 * Keeps a map from normalized path to a bookmark record in the defaults under one key, and
 * rewrites the whole map on each change. Saving stats the path to record its device, inode and
 * kind. Resolving stats each stored path again and keeps only those whose device and inode still
 * match. Each read-modify-write of the map runs under lock_, while the stat calls run outside it.
 */
#include "VeskSecurityBookmarkStore.h"

#include "VeskDefaults.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

namespace {

using json = nlohmann::json;

// The stored identity of a path; resolving compares device and inode, and kind is recorded but not
// compared.
struct Bookmark {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string kind;   // "file" or "directory" or "other"
};

// Gives nullopt for a non-object or when VeskJSON::require throws for any of the four fields, so
// readAll can reject the whole map.
std::optional<Bookmark> decode(const json& j) {
    if (!j.is_object()) return std::nullopt;
    try {
        Bookmark b;
        b.path = VeskJSON::require<std::string>(j, "path");
        b.device = VeskJSON::require<std::uint64_t>(j, "device");
        b.inode = VeskJSON::require<std::uint64_t>(j, "inode");
        b.kind = VeskJSON::require<std::string>(j, "kind");
        return b;
    } catch (const VeskJSONError&) {
        return std::nullopt;
    }
}

// The stored dictionary; empty when absent, not an object, or any entry is not a
// bookmark.
std::map<std::string, Bookmark> readAll(const VeskDefaults& defaults, const std::string& key) {
    std::map<std::string, Bookmark> out;
    auto stored = defaults.value(key);
    if (!stored || !stored->is_object()) return {};
    for (const auto& [path, value] : stored->items()) {
        auto b = decode(value);
        if (!b) return {};
        out[path] = *b;
    }
    return out;
}

// Builds a fresh object from `all`, so any entry absent from the map is dropped from storage. When
// set fails it throws, and the caller's change is not stored.
void writeAll(VeskDefaults& defaults, const std::string& key, const std::map<std::string, Bookmark>& all) {
    json object = json::object();
    for (const auto& [path, b] : all)
        object[path] = {{"path", b.path}, {"device", b.device}, {"inode", b.inode}, {"kind", b.kind}};
    if (!defaults.set(key, object))
        throw std::runtime_error("Could not write the bookmarks to " + defaults.file().string());
}

} // namespace

VeskSecurityBookmarkStore::VeskSecurityBookmarkStore(std::string storageKey)
    : VeskSecurityBookmarkStore(std::move(storageKey), VeskDefaults::shared()) {}

VeskSecurityBookmarkStore::VeskSecurityBookmarkStore(std::string storageKey, VeskDefaults& defaults)
    : storageKey_(std::move(storageKey)), defaults_(defaults) {}

// Purely lexical: symlinks are not followed and the path need not exist. "/a/b/../c/" becomes
// "/a/c", while "/" keeps its slash because the loop stops at size 1.
std::string VeskSecurityBookmarkStore::normalizedPath(const std::filesystem::path& path) {
    auto normal = std::filesystem::absolute(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

void VeskSecurityBookmarkStore::saveBookmark(const std::filesystem::path& path) {
    Bookmark b;
    b.path = normalizedPath(path);
    // stat follows symlinks, so the recorded identity is that of the target.
    struct stat st{};
    if (::stat(b.path.c_str(), &st) != 0)
        throw std::filesystem::filesystem_error("Cannot bookmark", b.path, std::error_code(errno, std::generic_category()));
    b.device = st.st_dev;
    b.inode = st.st_ino;
    b.kind = S_ISDIR(st.st_mode) ? "directory" : S_ISREG(st.st_mode) ? "file" : "other";
    // From here the read, the change and the write of the map form one step for this object's
    // callers.
    std::lock_guard<std::mutex> g(lock_);
    auto all = readAll(defaults_, storageKey_);
    all[b.path] = b;
    writeAll(defaults_, storageKey_, all);
}

std::vector<std::filesystem::path> VeskSecurityBookmarkStore::resolveAllBookmarks() const {
    std::map<std::string, Bookmark> all;
    {
        std::lock_guard<std::mutex> g(lock_);
        all = readAll(defaults_, storageKey_);
    }
    std::vector<std::filesystem::path> out;
    for (const auto& [key, b] : all) {
        struct stat st{};
        if (::stat(b.path.c_str(), &st) != 0) continue;                // moved or deleted
        if (st.st_dev != b.device || st.st_ino != b.inode) continue;   // replaced
        out.emplace_back(b.path);
    }
    // Orders by the stored path string, not by the map key.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.string() < b.string(); });
    return out;
}

void VeskSecurityBookmarkStore::removeBookmark(const std::string& path) {
    std::lock_guard<std::mutex> g(lock_);
    auto all = readAll(defaults_, storageKey_);
    // Erasing a key that is not there changes nothing, but the map is still written back.
    all.erase(path);
    writeAll(defaults_, storageKey_, all);
}
