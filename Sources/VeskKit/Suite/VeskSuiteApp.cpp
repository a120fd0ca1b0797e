/*
 * Implements the sibling-application enum. One table maps each case to its display name and a
 * symbol name, and every lookup, listing and derived name (lower-cased name, bundle identifier)
 * comes from it. From those names the code searches the filesystem for an installation, scans the
 * process table for a running copy, and starts the installed program detached. launch depends on
 * installedURL and runningProcessID, so the candidate order and match rules here decide what gets
 * started.
 */
#include "VeskSuiteApp.h"

#include "VeskBinaryLocator.h"
#include "VeskChildProcess.h"
#include "VeskDesktopEntry.h"
#include "VeskJSON.h"
#include "VeskPaths.h"
#include "VeskProcessTable.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// One table entry: the enum case, its display name, and its symbol name.
struct Row {
    VeskSuiteApp::Case value;
    const char* raw;
    const char* symbol;
};

// Table order is the order allCases returns. fromRawValue takes the first row whose display name
// matches exactly.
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

// Linear search. A value with no row falls back to the first row, so such a value reads as
// "VeskKill" rather than failing.
const Row& row(VeskSuiteApp::Case value) {
    for (const auto& r : kRows)
        if (r.value == value) return r;
    return kRows[0];
}

std::string lower(std::string s) {
    // Each char is cast to unsigned char before tolower, because passing a negative char value to
    // tolower is undefined.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// lstat succeeds on a symbolic link even when its target is gone, so a dangling link still counts
// as present.
bool existsAsItem(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Splits a colon list such as "/opt/share:rel:/usr/share" into /opt/share and /usr/share. Relative
// and empty entries are dropped, and an unset, empty or all-relative value yields the fallback.
std::vector<fs::path> splitPathList(const char* value, std::vector<fs::path> fallback) {
    if (!value || !*value) return fallback;
    std::vector<fs::path> out;
    std::stringstream ss(value);
    std::string item;
    while (std::getline(ss, item, ':'))
        if (!item.empty() && item.front() == '/') out.emplace_back(item);
    return out.empty() ? fallback : out;
}

} // namespace

std::optional<VeskSuiteApp> VeskSuiteApp::fromRawValue(std::string_view raw) {
    for (const auto& r : kRows)
        if (raw == r.raw) return VeskSuiteApp(r.value);
    return std::nullopt;
}

const std::vector<VeskSuiteApp>& VeskSuiteApp::allCases() {
    // The function-local static is built once, on first call, and shared afterwards.
    static const std::vector<VeskSuiteApp> all = [] {
        std::vector<VeskSuiteApp> v;
        for (const auto& r : kRows) v.emplace_back(r.value);
        return v;
    }();
    return all;
}

std::string VeskSuiteApp::rawValue() const { return row(value_).raw; }
std::string VeskSuiteApp::lowercasedRawValue() const { return lower(rawValue()); }
// Example: veskRAM gives "com.brennark.veskram".
std::string VeskSuiteApp::bundleIdentifier() const { return "com.brennark." + lowercasedRawValue(); }
std::string VeskSuiteApp::symbolName() const { return row(value_).symbol; }

VeskSuiteApp VeskSuiteApp::fromJSON(const nlohmann::json& j) {
    // The type is checked before get, so a non-string raises VeskJSONError instead of the
    // library's own type error.
    if (!j.is_string()) throw VeskJSONError("expected an application name");
    auto app = fromRawValue(j.get<std::string>());
    if (!app) throw VeskJSONError("unknown application \"" + j.get<std::string>() + "\"");
    return *app;
}

std::optional<fs::path> VeskSuiteApp::installedURL() const {
    const std::string entry = bundleIdentifier() + ".desktop";
    const std::string exe = lowercasedRawValue();
    // Index 0 is the user's desktop entry and index 1 the user's ~/.local/bin executable; the loop
    // below relies on these positions.
    std::vector<fs::path> candidates{VeskPaths::applicationSupportDirectory() / "applications" / entry,
                                     VeskPaths::homeDirectory() / ".local" / "bin" / exe};
    for (const auto& dir : splitPathList(std::getenv("XDG_DATA_DIRS"), {"/usr/local/share", "/usr/share"}))
        candidates.push_back(dir / "applications" / entry);
    // Every candidate from this index on comes from PATH; those before it, except index 1, are
    // desktop entries.
    const size_t firstExecutable = candidates.size();
    for (const auto& dir : splitPathList(std::getenv("PATH"), {"/usr/local/bin", "/usr/bin", "/bin"}))
        candidates.push_back(dir / exe);
    for (size_t i = 0; i < candidates.size(); ++i) {
        const auto& c = candidates[i];
        // Desktop entries only need to exist, while executables must pass the executable check.
        // The first hit wins, so a user installation shadows any system one.
        const bool executable = i == 1 || i >= firstExecutable;
        if (executable ? VeskBinaryLocator::isExecutableFile(c) : existsAsItem(c)) return c;
    }
    return std::nullopt;
}

std::optional<int> VeskSuiteApp::runningProcessID() const {
    const std::string byName = lowercasedRawValue(), byIdentifier = bundleIdentifier();
    auto found = VeskProcessTable::matching(
        [&](const VeskProcessEntry& process) {
            // comm is cut at 15 bytes; argv[0] carries the full name.
            for (const std::string& name : {process.commandName(), process.programName()}) {
                const std::string l = lower(name);
                // Empty names are skipped. Only the process side is lower-cased, because both
                // targets are already lower-case.
                if (!l.empty() && (l == byIdentifier || l == byName)) return true;
            }
            return false;
        },
        1);
    if (found.empty()) return std::nullopt;
    return found.front();
}

bool VeskSuiteApp::isRunning() const { return runningProcessID().has_value(); }

bool VeskSuiteApp::launch() const {
    const bool running = isRunning();
    auto installed = installedURL();
    // With nothing installed, success is reported only if a copy is already running.
    if (!installed) return running;
    auto argv = VeskDesktopEntry::commandLine(*installed);
    if (argv.empty()) return running;
    // A failed start still counts as success when a copy was running beforehand.
    return VeskChildProcess::startDetached(argv) || running;
}
