#include "StudioPersistenceStore.h"

#include "VeskAtomicFile.h"
#include "VeskJSON.h"
#include "VeskPaths.h"
#include "VeskRegularFile.h"

#include <cstring>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The file's established form writes "/" inside strings as "\/". A "/" can only
// occur inside a string in JSON text, so escaping every one on the way out is exact.
class SlashEscapingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit SlashEscapingOutput(std::string& out) : out_(out) {}

    void write_character(char c) override {
        if (c == '/') out_.push_back('\\');
        out_.push_back(c);
    }

    void write_characters(const char* s, std::size_t length) override {
        const char* end = s + length;
        while (s < end) {
            const char* slash = static_cast<const char*>(std::memchr(s, '/', static_cast<std::size_t>(end - s)));
            if (!slash) {
                out_.append(s, end);
                return;
            }
            out_.append(s, slash);
            out_ += "\\/";
            s = slash + 1;
        }
    }

private:
    std::string& out_;
};

// Pretty-printed (two spaces), keys sorted at every level (nlohmann keeps objects
// in a std::map), slashes escaped, one trailing line break. Appends to `out`, so a
// caller can reuse one buffer and spare the allocator a large block per save.
void encodeInto(const StudioPersistedProject& project, std::string& out) {
    const VeskJSONValue tree = project.toJSON();
    VeskJSON::checkFinite(tree);
    try {
        nlohmann::detail::serializer<VeskJSONValue> serializer(std::make_shared<SlashEscapingOutput>(out), ' ',
                                                              nlohmann::detail::error_handler_t::strict);
        serializer.dump(tree, true, false, 2);
    } catch (const nlohmann::json::exception& e) {
        throw VeskJSONError(e.what());
    }
    out += '\n';
}

} // namespace

StudioPersistenceStore::StudioPersistenceStore(std::optional<fs::path> directory)
    : directory_(directory ? *directory : defaultDirectory()), fileURL_(directory_ / fileName) {
    VeskPaths::ensureDirectory(directory_, 0700);
}

fs::path StudioPersistenceStore::defaultDirectory() {
    return VeskPaths::applicationSupportDirectory() / "VeskStudio";
}

std::string StudioPersistenceStore::encode(const StudioPersistedProject& project) {
    std::string text;
    encodeInto(project, text);
    return text;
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
    auto contents = VeskRegularFile::read(fileURL_, maxFileBytes);
    if (contents) {
        try {
            result.project = decode(*contents.bytes);
            result.status = LoadStatus::loaded;
            unreadableNotMovedAside_ = false;
            return result;
        } catch (const VeskJSONError& e) {
            result.error = "cannot decode " + fileURL_.string() + ": " + e.what();
        }
    } else {
        result.error = contents.error;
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
    std::lock_guard lock(mutex_);
    encodeBuffer_.clear();   // keeps its capacity from the last save
    try {
        encodeInto(project, encodeBuffer_);
    } catch (const VeskJSONError& e) {
        return {false, std::string("cannot encode the project: ") + e.what()};
    }
    // Never write what the next load would refuse.
    if (encodeBuffer_.size() > maxFileBytes)
        return {false, "the project is larger than the " + VeskRegularFile::describeSize(maxFileBytes) +
                           " a load accepts, so it was not written"};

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

    // Owner-only: window titles and typed addresses are nobody else's business.
    auto written = VeskAtomicFile::write(fileURL_, encodeBuffer_, 0600, 0700);
    if (!written) return {false, written.error};
    return {true, {}};
}
