#include "VeskSuiteApp.h"

#include "VeskJSON.h"
#include "VeskPaths.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Row {
    VeskSuiteApp::Case value;
    const char* raw;
    const char* symbol;
};

constexpr std::array<Row, 8> kRows{{
    {VeskSuiteApp::veskKill, "VeskKill", "xmark.octagon.fill"},
    {VeskSuiteApp::veskRAM, "VeskRAM", "memorychip.fill"},
    {VeskSuiteApp::veskPulse, "VeskPulse", "waveform.path.ecg"},
    {VeskSuiteApp::veskFocus, "VeskFocus", "timer"},
    {VeskSuiteApp::veskTask, "VeskTask", "checklist.checked"},
    {VeskSuiteApp::veskCam, "VeskCam", "camera.aperture"},
    {VeskSuiteApp::veskMusic, "VeskMusic", "music.note.list"},
    {VeskSuiteApp::veskMixer, "VeskMixer", "slider.horizontal.3"},
}};

const Row& row(VeskSuiteApp::Case value) {
    for (const auto& r : kRows)
        if (r.value == value) return r;
    return kRows[0];
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool existsAsItem(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

bool isExecutableFile(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::vector<fs::path> splitPathList(const char* value, std::vector<fs::path> fallback) {
    if (!value || !*value) return fallback;
    std::vector<fs::path> out;
    std::stringstream ss(value);
    std::string item;
    while (std::getline(ss, item, ':'))
        if (!item.empty() && item.front() == '/') out.emplace_back(item);
    return out.empty() ? fallback : out;
}

// The [Desktop Entry] group as key -> value (unlocalised keys only).
std::optional<std::vector<std::pair<std::string, std::string>>> desktopEntryGroup(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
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
// a backslash escapes " ` $ \), field codes are dropped and "%%" is a percent sign.
std::optional<std::vector<std::string>> splitExec(const std::string& exec) {
    std::vector<std::string> argv;
    std::string cur;
    bool inArg = false, quoted = false, onlyFieldCode = false;
    auto finish = [&] {
        if (inArg && !onlyFieldCode) argv.push_back(cur);
        cur.clear();
        inArg = false;
        onlyFieldCode = false;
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
            // A field code stands for files, URLs or icons we never pass: drop it, and
            // drop the argument when it was nothing else.
            if (cur.empty()) onlyFieldCode = true;
            continue;
        }
        cur += c;
    }
    if (quoted) return std::nullopt;
    finish();
    return argv;
}

std::string commForProcess(const std::string& pidDir) {
    std::ifstream in(pidDir + "/comm");
    std::string s;
    std::getline(in, s);
    return s;
}

std::string argv0ForProcess(const std::string& pidDir) {
    std::ifstream in(pidDir + "/cmdline", std::ios::binary);
    std::string s;
    std::getline(in, s, '\0');
    return fs::path(s).filename().string();
}

} // namespace

std::optional<VeskSuiteApp> VeskSuiteApp::fromRawValue(std::string_view raw) {
    for (const auto& r : kRows)
        if (raw == r.raw) return VeskSuiteApp(r.value);
    return std::nullopt;
}

const std::vector<VeskSuiteApp>& VeskSuiteApp::allCases() {
    static const std::vector<VeskSuiteApp> all = [] {
        std::vector<VeskSuiteApp> v;
        for (const auto& r : kRows) v.emplace_back(r.value);
        return v;
    }();
    return all;
}

std::string VeskSuiteApp::rawValue() const { return row(value_).raw; }
std::string VeskSuiteApp::lowercasedRawValue() const { return lower(rawValue()); }
std::string VeskSuiteApp::bundleIdentifier() const { return "com.brennark." + lowercasedRawValue(); }
std::string VeskSuiteApp::symbolName() const { return row(value_).symbol; }

VeskSuiteApp VeskSuiteApp::fromJSON(const nlohmann::json& j) {
    if (!j.is_string()) throw VeskJSONError("expected an application name");
    auto app = fromRawValue(j.get<std::string>());
    if (!app) throw VeskJSONError("unknown application \"" + j.get<std::string>() + "\"");
    return *app;
}

std::optional<fs::path> VeskSuiteApp::installedURL() const {
    const std::string entry = bundleIdentifier() + ".desktop";
    const std::string exe = lowercasedRawValue();
    std::vector<fs::path> candidates{VeskPaths::applicationSupportDirectory() / "applications" / entry,
                                     VeskPaths::homeDirectory() / ".local" / "bin" / exe};
    for (const auto& dir : splitPathList(std::getenv("XDG_DATA_DIRS"), {"/usr/local/share", "/usr/share"}))
        candidates.push_back(dir / "applications" / entry);
    const size_t firstExecutable = candidates.size();
    for (const auto& dir : splitPathList(std::getenv("PATH"), {"/usr/local/bin", "/usr/bin", "/bin"}))
        candidates.push_back(dir / exe);
    for (size_t i = 0; i < candidates.size(); ++i) {
        const auto& c = candidates[i];
        const bool executable = i == 1 || i >= firstExecutable;
        if (executable ? isExecutableFile(c) : existsAsItem(c)) return c;
    }
    return std::nullopt;
}

std::optional<int> VeskSuiteApp::runningProcessID() const {
    const std::string byName = lowercasedRawValue(), byIdentifier = bundleIdentifier();
    DIR* proc = ::opendir("/proc");
    if (!proc) return std::nullopt;
    std::optional<int> found;
    while (dirent* e = ::readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        // comm is cut at 15 bytes; argv[0] carries the full name.
        for (const std::string& name : {commForProcess(dir), argv0ForProcess(dir)}) {
            const std::string l = lower(name);
            if (!l.empty() && (l == byIdentifier || l == byName)) {
                found = std::atoi(e->d_name);
                break;
            }
        }
        if (found) break;
    }
    ::closedir(proc);
    return found;
}

bool VeskSuiteApp::isRunning() const { return runningProcessID().has_value(); }

bool VeskSuiteApp::launch() const {
    const bool running = isRunning();
    auto installed = installedURL();
    if (!installed) return running;
    auto argv = VeskSuiteLaunch::commandLine(*installed);
    if (argv.empty()) return running;
    return VeskSuiteLaunch::spawnDetached(argv) || running;
}

namespace VeskSuiteLaunch {

std::vector<std::string> commandLine(const fs::path& installed) {
    if (installed.extension() != ".desktop") {
        if (isExecutableFile(installed)) return {installed.string()};
        return {};
    }
    auto group = desktopEntryGroup(installed);
    if (!group) return {};
    std::string type, exec, hidden;
    for (const auto& [k, v] : *group) {
        if (k == "Type") type = v;
        else if (k == "Exec") exec = v;
        else if (k == "Hidden") hidden = v;
    }
    if (type != "Application" || exec.empty() || hidden == "true") return {};
    auto argv = splitExec(unescapeString(exec));
    if (!argv || argv->empty()) return {};
    return *argv;
}

bool spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return false;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // glibc reports a failed exec through the return value, so "could not be
    // started" is known here.
    int rc = argv[0].find('/') == std::string::npos
                 ? ::posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ)
                 : ::posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return true;
}

} // namespace VeskSuiteLaunch
