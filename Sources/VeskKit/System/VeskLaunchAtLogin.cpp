/*
 * Manages an XDG autostart desktop entry that starts this executable at login. setEnabled writes
 * the entry through VeskAtomicFile or deletes it. isEnabled reads the entry back with a size cap,
 * parses its [Desktop Entry] group and compares Exec with the same execValue string that
 * setEnabled writes, so both sides agree on which entry starts this program. The overloads without
 * arguments take the identifier, name and path from /proc/self/exe.
 */
#include "VeskLaunchAtLogin.h"

#include "VeskAtomicFile.h"
#include "VeskPaths.h"
#include "VeskRegularFile.h"

#include <cctype>
#include <sstream>
#include <system_error>

#include <unistd.h>

namespace {

// Returns an empty path when /proc/self/exe cannot be read; execValue then gives nullopt, so
// isEnabled returns false and setEnabled(true) fails.
std::filesystem::path currentExecutable() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

// Lowercased file name of the binary, e.g. /usr/bin/VeskStudio gives "veskstudio". A name that
// validIdentifier rejects, such as one with a space, makes both public calls return false.
std::string defaultIdentifier() {
    std::string name = currentExecutable().filename().string();
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name.empty() ? "veskstudio" : name;
}

// Escapes a string value of a desktop entry (the general rules: backslash, tab,
// line feed and carriage return).
std::string escapeValue(const std::string& s) {
    std::string out;
    for (char ch : s) {
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += ch;
        }
    }
    return out;
}

// Only letters, digits, '-', '_' and '.' are allowed, and "." and ".." are rejected, so the name
// built by entryFile has no slash and stays inside the autostart directory.
bool validIdentifier(const std::string& id) {
    if (id.empty() || id == "." || id == "..") return false;
    for (char ch : id)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_' || ch == '.')) return false;
    return true;
}

} // namespace

namespace VeskLaunchAtLogin {

std::filesystem::path entryFile(const std::string& identifier) {
    return VeskPaths::configDirectory() / "autostart" / (identifier + ".desktop");
}

std::optional<std::string> execValue(const std::filesystem::path& executable) {
    const std::string path = executable.string();
    if (path.empty() || path.find_first_of("\n\r") != std::string::npos) return std::nullopt;
    // One quoted argument: inside the quotes ", `, $ and \ take a backslash; % is
    // a field code unless doubled. The result is then escaped as a string value.
    std::string quoted = "\"";
    // Example: /opt/a$b%c becomes "/opt/a\$b%%c" after quoting, and "/opt/a\\$b%%c" once
    // escapeValue doubles the backslash.
    for (char ch : path) {
        if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') quoted += '\\';
        if (ch == '%') quoted += '%';
        quoted += ch;
    }
    quoted += '"';
    return escapeValue(quoted);
}

bool isEnabled(const std::string& identifier, const std::filesystem::path& executable) {
    // An invalid identifier returns false before any file is read.
    if (!validIdentifier(identifier)) return false;
    // An autostart entry is a few lines; a bigger file is not ours.
    auto text = VeskRegularFile::read(entryFile(identifier), 64 * 1024);
    auto exec = execValue(executable);
    if (!text || !exec) return false;
    std::istringstream lines(*text.bytes);
    std::string line, group;
    bool startsUs = false, hidden = false, disabled = false;
    // Only keys in the [Desktop Entry] group count. A later line with the same key overrides an
    // earlier one, and spaces around '=' are trimmed.
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            group = line;
            continue;
        }
        if (group != "[Desktop Entry]") continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // Exec must equal exactly the string setEnabled would write for this executable, so an
        // entry for another path, or one with extra arguments, reads as disabled.
        if (key == "Exec") startsUs = value == *exec;
        else if (key == "Hidden") hidden = value == "true";
        else if (key == "X-GNOME-Autostart-enabled") disabled = value == "false";
    }
    // A missing Exec leaves startsUs false. Hidden=true or X-GNOME-Autostart-enabled=false
    // switches the entry off even when Exec matches.
    return startsUs && !hidden && !disabled;
}

bool isEnabled() { return isEnabled(defaultIdentifier(), currentExecutable()); }

bool setEnabled(bool enabled, const std::string& identifier, const std::string& name,
                const std::filesystem::path& executable) {
    if (!validIdentifier(identifier)) return false;
    auto file = entryFile(identifier);
    // std::filesystem::remove sets no error when the file is already absent, so disabling twice
    // still returns true.
    if (!enabled) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        return !ec;
    }
    auto exec = execValue(executable);
    // Enabling needs an absolute path; a relative one is refused.
    if (!exec || !executable.is_absolute()) return false;
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=" + escapeValue(name) + "\n"
                        "Exec=" + *exec + "\n"
                        "Terminal=false\n"
                        "X-GNOME-Autostart-enabled=true\n";
    // The new entry replaces any existing file as a whole, so other keys added to the entry by
    // hand are lost.
    return VeskAtomicFile::write(file, entry, 0644, 0700).ok;
}

bool setEnabled(bool enabled) {
    auto exe = currentExecutable();
    std::string name = exe.filename().string();
    // The name falls back to "VeskStudio" only when the path is unknown. In that case execValue
    // fails and enabling returns false, while disabling still removes veskstudio.desktop.
    return setEnabled(enabled, defaultIdentifier(), name.empty() ? "VeskStudio" : name, exe);
}

} // namespace VeskLaunchAtLogin
