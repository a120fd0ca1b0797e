#include "VeskDesktopEntry.h"

#include "VeskBinaryLocator.h"
#include "VeskRegularFile.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;

namespace {

// The [Desktop Entry] group as key -> value (unlocalised keys only).
std::optional<std::vector<std::pair<std::string, std::string>>> desktopEntryGroup(const fs::path& file) {
    // Entries are a few kilobytes; a FIFO or device in one's place is passed over.
    auto contents = VeskRegularFile::read(file, 1024 * 1024);
    if (!contents) return std::nullopt;
    std::istringstream in(*contents.bytes);
    std::vector<std::pair<std::string, std::string>> keys;
    std::string line;
    bool inGroup = false, sawGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inGroup = line == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        keys.emplace_back(key, value);
    }
    if (!sawGroup) return std::nullopt;
    return keys;
}

// Desktop-entry "string" escapes (\s \n \t \r \\); other backslashes stay for the
// Exec quoting pass.
std::string unescapeString(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char c = v[i + 1];
            if (c == 's') { out += ' '; ++i; continue; }
            if (c == 'n') { out += '\n'; ++i; continue; }
            if (c == 't') { out += '\t'; ++i; continue; }
            if (c == 'r') { out += '\r'; ++i; continue; }
            if (c == '\\') { out += "\\\\"; ++i; continue; }
        }
        out += v[i];
    }
    return out;
}

// Splits an Exec value into argv: blanks separate, double quotes group (inside them
// a backslash escapes " ` $ \), "%%" is a percent sign; the first standalone file
// code takes the files' place, other field codes are dropped.
std::optional<std::vector<std::string>> splitExec(const std::string& exec, const std::vector<std::string>& files) {
    std::vector<std::string> argv;
    std::string cur;
    bool inArg = false, quoted = false, onlyFieldCode = false, filesPlaced = false;
    char fileCode = 0;   // the file code that was the whole of the current argument
    auto finish = [&] {
        if (inArg && onlyFieldCode && fileCode && !filesPlaced) {
            const bool single = fileCode == 'f' || fileCode == 'u';
            const std::size_t count = single ? std::min<std::size_t>(files.size(), 1) : files.size();
            argv.insert(argv.end(), files.begin(), files.begin() + static_cast<std::ptrdiff_t>(count));
            filesPlaced = true;
        } else if (inArg && !onlyFieldCode) {
            argv.push_back(cur);
        }
        cur.clear();
        inArg = false;
        onlyFieldCode = false;
        fileCode = 0;
    };
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size() && std::strchr("\"`$\\", exec[i + 1])) {
                cur += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                cur += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            finish();
            continue;
        }
        if (!inArg) { inArg = true; onlyFieldCode = false; }
        if (c == '"') {
            quoted = true;
            continue;
        }
        if (c == '%' && i + 1 < exec.size()) {
            char code = exec[++i];
            if (code == '%') { cur += '%'; continue; }
            // A field code standing alone: the files for a file code, else nothing. Field
            // codes inside an argument are dropped.
            if (cur.empty()) {
                onlyFieldCode = true;
                if (code == 'f' || code == 'F' || code == 'u' || code == 'U') fileCode = code;
            }
            continue;
        }
        cur += c;
    }
    if (quoted) return std::nullopt;
    finish();
    return argv;
}

} // namespace

namespace VeskDesktopEntry {

std::vector<std::string> execArguments(const fs::path& entry, const std::vector<std::string>& files) {
    auto group = desktopEntryGroup(entry);
    if (!group) return {};
    std::string type, exec, hidden;
    for (const auto& [k, v] : *group) {
        if (k == "Type") type = v;
        else if (k == "Exec") exec = v;
        else if (k == "Hidden") hidden = v;
    }
    if (type != "Application" || exec.empty() || hidden == "true") return {};
    auto argv = splitExec(unescapeString(exec), files);
    if (!argv || argv->empty()) return {};
    return *argv;
}

std::vector<std::string> commandLine(const fs::path& installed, const std::vector<std::string>& files) {
    if (installed.extension() == ".desktop") return execArguments(installed, files);
    if (!VeskBinaryLocator::isExecutableFile(installed)) return {};
    std::vector<std::string> argv{installed.string()};
    argv.insert(argv.end(), files.begin(), files.end());
    return argv;
}

} // namespace VeskDesktopEntry
