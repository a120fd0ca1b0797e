#include "StudioPersistenceStore.h"

#include "VeskAtomicFile.h"
#include "VeskJSON.h"
#include "VeskPaths.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// The file's established form writes "/" inside strings as "\/". A "/" can only
// occur inside a string in JSON text, so escaping every one is exact.
std::string escapeSlashes(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        if (c == '/') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

} // namespace

StudioPersistenceStore::StudioPersistenceStore(std::optional<fs::path> directory)
    : directory_(directory ? *directory : defaultDirectory()), fileURL_(directory_ / fileName) {
    VeskPaths::ensureDirectory(directory_);
}

fs::path StudioPersistenceStore::defaultDirectory() {
    return VeskPaths::applicationSupportDirectory() / "VeskStudio";
}

std::string StudioPersistenceStore::encode(const StudioPersistedProject& project) {
    return escapeSlashes(VeskJSON::dump(project.toJSON(), true)) + "\n";
}

StudioPersistedProject StudioPersistenceStore::decode(std::string_view text) {
    return StudioPersistedProject::fromJSON(VeskJSON::parse(text));
}

StudioPersistenceStore::LoadResult StudioPersistenceStore::loadProject() {
    std::lock_guard lock(mutex_);
    return loadLocked();
}

StudioPersistenceStore::LoadResult StudioPersistenceStore::loadLocked() {
    checkedExistingFile_ = true;
    LoadResult result;
    std::error_code ec;
    const auto status = fs::symlink_status(fileURL_, ec);
    if (status.type() == fs::file_type::not_found) {
        unreadableNotMovedAside_ = false;
        result.status = LoadStatus::missing;
        return result;
    }
    if (ec) {
        result.error = "cannot look at " + fileURL_.string() + ": " + ec.message();
        // Treat it as unreadable but leave it alone: it may be there, and a save
        // must not write over it unseen.
        result.status = LoadStatus::unreadable;
        unreadableNotMovedAside_ = true;
        return result;
    }
    if (auto bytes = VeskAtomicFile::read(fileURL_)) {
        try {
            result.project = decode(*bytes);
            result.status = LoadStatus::loaded;
            unreadableNotMovedAside_ = false;
            return result;
        } catch (const VeskJSONError& e) {
            result.error = "cannot decode " + fileURL_.string() + ": " + e.what();
        }
    } else {
        result.error = "cannot read " + fileURL_.string();
    }

    result.status = LoadStatus::unreadable;
    result.movedAsidePath = VeskAtomicFile::moveAside(fileURL_);
    if (result.movedAsidePath) {
        unreadableNotMovedAside_ = false;
        result.error += "; kept as " + result.movedAsidePath->string();
    } else {
        unreadableNotMovedAside_ = true;
        result.error += "; it could not be moved aside, so it is left in place and not overwritten";
    }
    return result;
}

StudioPersistenceStore::SaveResult StudioPersistenceStore::save(const StudioPersistedProject& project) {
    std::string text;
    try {
        text = encode(project);
    } catch (const VeskJSONError& e) {
        return {false, std::string("cannot encode the project: ") + e.what()};
    }

    std::lock_guard lock(mutex_);
    // A file nobody has looked at yet might be an unreadable project: look first.
    if (!checkedExistingFile_) loadLocked();
    if (unreadableNotMovedAside_) {
        if (auto moved = VeskAtomicFile::moveAside(fileURL_)) {
            unreadableNotMovedAside_ = false;
        } else {
            std::error_code ec;
            if (fs::symlink_status(fileURL_, ec).type() != fs::file_type::not_found)
                return {false, "the unreadable project file " + fileURL_.string() +
                                   " could not be moved aside, so it was not overwritten"};
            unreadableNotMovedAside_ = false;   // it is gone: nothing left to protect
        }
    }

    auto written = VeskAtomicFile::write(fileURL_, text);
    if (!written) return {false, written.error};
    return {true, {}};
}
