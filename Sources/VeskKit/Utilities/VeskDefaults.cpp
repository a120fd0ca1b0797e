/*
 * Keeps the user settings as one JSON object loaded lazily from disk, with one mutex around every
 * public call. Each call runs loadLocked, which reads the file on first use or after reload, and
 * then works on the cached values_. The typed getters go through value and return nullopt when the
 * key is absent or holds another JSON type. set and remove change the cache, save the whole object
 * and put back the previous entry when the save fails, so the cache matches the disk. A file that
 * is unreadable and cannot be moved aside sets unreadableInPlace_, which blocks every save.
 */
#include "VeskDefaults.h"

#include "VeskAtomicFile.h"
#include "VeskPaths.h"
#include "VeskRegularFile.h"

#include <cstdio>

VeskDefaults& VeskDefaults::shared() {
    // Built on the first call; C++ makes the initialisation of a function-local static
    // thread-safe.
    static VeskDefaults instance(VeskPaths::configDirectory() / "Brennark" / "defaults.json");
    return instance;
}

VeskDefaults::VeskDefaults(std::filesystem::path file) : file_(std::move(file)) {}

void VeskDefaults::loadLocked() const {
    // loaded_ is set before reading, so a failed read is not retried on every call; only reload
    // clears it.
    if (loaded_) return;
    loaded_ = true;
    unreadableInPlace_ = false;
    // Starts empty so a missing or unreadable file leaves no keys from an earlier load.
    values_ = nlohmann::json::object();
    auto text = VeskRegularFile::read(file_, maxFileBytes);
    // A missing file is no error: the values stay empty and nothing is moved.
    if (text.failure == VeskRegularFile::Failure::missing) return;
    std::string why = text.error;
    if (text) {
        try {
            auto j = VeskJSON::parse(*text.bytes);
            if (j.is_object()) {
                values_ = std::move(j);
                return;
            }
            why = "not a JSON object";
        } catch (const VeskJSONError& e) {
            why = e.what();
        }
    }
    // Reached on a read error, a parse error or a non-object top level, for example a file holding
    // [1,2].
    moveUnreadableAsideLocked(why);
}

// Never overwrite what we could not read: keep it beside for the user.
bool VeskDefaults::moveUnreadableAsideLocked(const std::string& why) const {
    if (auto aside = VeskAtomicFile::moveAside(file_)) {
        std::fprintf(stderr, "VeskDefaults: unreadable %s (%s) moved to %s\n", file_.c_str(), why.c_str(),
                     aside->c_str());
        unreadableInPlace_ = false;
        return true;
    }
    std::fprintf(stderr, "VeskDefaults: unreadable %s (%s) cannot be moved aside; not writing over it\n",
                 file_.c_str(), why.c_str());
    unreadableInPlace_ = true;
    return false;
}

bool VeskDefaults::saveLocked() {
    if (unreadableInPlace_) {
        // symlink_status looks at the link itself, so a dangling symlink still counts as present;
        // an error from it counts as gone.
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(file_, ec)))
            unreadableInPlace_ = false;   // gone meanwhile: nothing left to protect
        else if (!moveUnreadableAsideLocked("still in place"))
            return false;
    }
    try {
        // The whole object is rewritten on each change, pretty-printed with a trailing line feed.
        auto r = VeskAtomicFile::write(file_, VeskJSON::dump(values_, true) + "\n", 0600, 0700);
        if (!r) std::fprintf(stderr, "VeskDefaults: %s\n", r.error.c_str());
        return r.ok;
    } catch (const VeskJSONError& e) {
        std::fprintf(stderr, "VeskDefaults: %s\n", e.what());
        return false;
    }
}

std::optional<nlohmann::json> VeskDefaults::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    loadLocked();
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

std::optional<std::string> VeskDefaults::string(const std::string& key) const {
    auto v = value(key);
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

std::optional<bool> VeskDefaults::boolean(const std::string& key) const {
    auto v = value(key);
    if (v && v->is_boolean()) return v->get<bool>();
    return std::nullopt;
}

std::optional<double> VeskDefaults::number(const std::string& key) const {
    auto v = value(key);
    if (v && v->is_number()) return v->get<double>();
    return std::nullopt;
}

bool VeskDefaults::set(const std::string& key, const nlohmann::json& value) {
    std::lock_guard lock(mutex_);
    loadLocked();
    // The old value is kept so a failed save can restore it; a key that was absent is erased
    // instead.
    auto previous = values_.contains(key) ? std::optional(values_[key]) : std::nullopt;
    values_[key] = value;
    if (saveLocked()) return true;
    if (previous) values_[key] = *previous; else values_.erase(key);
    return false;
}

bool VeskDefaults::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    loadLocked();
    // Removing an absent key succeeds without writing.
    if (!values_.contains(key)) return true;
    auto previous = values_[key];
    values_.erase(key);
    if (saveLocked()) return true;
    values_[key] = previous;
    return false;
}

void VeskDefaults::reload() {
    std::lock_guard lock(mutex_);
    // Only marks the cache stale; the next call reads the file again.
    loaded_ = false;
}
