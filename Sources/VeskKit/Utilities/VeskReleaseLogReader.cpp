/*
 * Reads a JSON Lines release history into records, with the last line first. VeskRegularFile caps
 * the file at maxFileBytes. An unreadable or empty file gives an empty list, and a line that does
 * not decode is dropped without costing the rest.
 */
#include "VeskReleaseLogReader.h"

#include "VeskPaths.h"
#include "VeskRegularFile.h"

#include <QString>

#include <algorithm>

namespace {

// Goes through QString so that letters beyond A-Z fold to lower case too.
std::string lowercased(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

} // namespace

namespace VeskReleaseLogReader {

std::vector<VeskReleaseLogRecord> load(const std::filesystem::path& path, const std::optional<std::string>& forApp) {
    std::vector<VeskReleaseLogRecord> out;
    const auto contents = VeskRegularFile::read(path, maxFileBytes);
    if (!contents || contents.bytes->empty()) return out;
    const std::string* text = &*contents.bytes;
    // The filter is lowercased once, and each record's app name is lowercased for comparison.
    const std::optional<std::string> filter = forApp ? std::optional(lowercased(*forApp)) : std::nullopt;
    std::string_view rest(*text);
    while (!rest.empty()) {
        const auto newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        // A last line with no newline is taken whole, and the loop then ends.
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        // Blank lines between records are skipped without an attempt to parse them.
        if (line.empty()) continue;
        try {
            auto record = VeskReleaseLogRecord::fromJSON(VeskJSON::parse(line));
            if (filter && lowercased(record.app) != *filter) continue;
            out.push_back(std::move(record));
        } catch (const std::exception&) {
            // undecodable line: skipped
        }
    }
    // Reversal puts the last line of the file first.
    std::reverse(out.begin(), out.end());
    return out;
}

std::vector<VeskReleaseLogRecord> loadBundled(const std::optional<std::string>& forApp,
                                              const std::optional<std::filesystem::path>& resourcesDirectory) {
    const auto dir = resourcesDirectory ? *resourcesDirectory : VeskPaths::resourcesDirectory();
    std::error_code ec;
    const auto path = dir / resourceName;
    // No regular file at the path gives an empty list before load() is asked.
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    return load(path, forApp);
}

} // namespace VeskReleaseLogReader
