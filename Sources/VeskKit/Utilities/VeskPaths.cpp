/*
 * Resolves the folders the program reads and writes on a Linux desktop. It follows the XDG
 * base-directory variables and falls back to paths under the home folder. Every function works its
 * answer out again from the environment and the file system on each call, so a changed variable
 * takes effect at once. The videos folder comes from user-dirs.dirs under the config folder, read
 * through VeskRegularFile with a 64 KiB cap. The resources folder is searched relative to the
 * executable, which is found through /proc/self/exe.
 */
#include "VeskPaths.h"

#include "VeskRegularFile.h"

#include <cstdlib>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Unset, empty and relative values all give nullopt, so each caller falls back to its own default
// under the home folder.
std::optional<fs::path> absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    fs::path p(v);
    if (!p.is_absolute()) return std::nullopt;   // XDG says relative values are ignored
    return p;
}

// An empty path when /proc/self/exe cannot be read; resourcesDirectory() takes that as having no
// executable location to search from.
fs::path executableDirectory() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// Reads XDG_VIDEOS_DIR="$HOME/Videos" from user-dirs.dirs.
std::optional<fs::path> userDir(const std::string& key) {
    // A few lines; anything else in its place (a FIFO, a huge file) is passed over.
    auto contents = VeskRegularFile::read(VeskPaths::configDirectory() / "user-dirs.dirs", 64 * 1024);
    // A missing, unreadable, non-regular or oversized file simply means there is no entry.
    if (!contents) return std::nullopt;
    std::istringstream in(*contents.bytes);
    std::string line;
    const std::string prefix = key + "=";
    while (std::getline(in, line)) {
        // Only lines that begin with the key and '=' count. The first such line that yields a path
        // wins, and a matching line that yields none lets the search go on.
        if (line.rfind(prefix, 0) != 0) continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // "$HOME/Videos" drops six characters ("$HOME/") and gives home/Videos. A bare "$HOME"
        // drops five, leaving an empty tail, which gives the home folder itself.
        if (value.rfind("$HOME", 0) == 0)
            return VeskPaths::homeDirectory() / value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
        // Values that are neither under $HOME nor absolute are skipped.
        if (!value.empty() && value.front() == '/') return fs::path(value);
    }
    return std::nullopt;
}

} // namespace

namespace VeskPaths {

fs::path homeDirectory() {
    // An empty HOME counts as unset. With no usable passwd entry either, the temporary folder
    // stands in as home.
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (auto* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return fs::temp_directory_path();
}

fs::path applicationSupportDirectory() {
    return absoluteEnv("XDG_DATA_HOME").value_or(homeDirectory() / ".local" / "share");
}

fs::path configDirectory() {
    return absoluteEnv("XDG_CONFIG_HOME").value_or(homeDirectory() / ".config");
}

fs::path cacheDirectory() {
    return absoluteEnv("XDG_CACHE_HOME").value_or(homeDirectory() / ".cache");
}

fs::path makerSupportDirectory() { return applicationSupportDirectory() / "Brennark"; }

fs::path videosDirectory() {
    // An entry that points at the home folder itself is passed over in favour of ~/Videos.
    if (auto p = userDir("XDG_VIDEOS_DIR"); p && *p != homeDirectory()) return *p;
    return homeDirectory() / "Videos";
}

fs::path resourcesDirectory() {
    if (auto p = absoluteEnv("VESKSTUDIO_RESOURCES")) return *p;
    std::error_code ec;
    const fs::path exeDir = executableDirectory();
    if (!exeDir.empty()) {
        if (fs::is_directory(exeDir / "Resources", ec)) return exeDir / "Resources";
        // weakly_canonical folds away the "..", so callers see the prefix's Resources path
        // directly. An error in ec leaves the path as given.
        if (fs::is_directory(exeDir / ".." / "Resources", ec)) return fs::weakly_canonical(exeDir / ".." / "Resources", ec);
        auto shared = exeDir / ".." / "share" / "veskstudio";
        if (fs::is_directory(shared, ec)) return fs::weakly_canonical(shared, ec);
    }
#ifdef VESK_SOURCE_RESOURCES
    return VESK_SOURCE_RESOURCES;
#else
    // Without a build-time source path, this path may not exist; resource() then reports nothing
    // for it.
    return exeDir / "Resources";
#endif
}

std::optional<fs::path> resource(const std::string& relativePath) {
    std::error_code ec;
    auto p = resourcesDirectory() / relativePath;
    // Files and folders both count, and a failed check counts as absent.
    if (fs::exists(p, ec)) return p;
    return std::nullopt;
}

bool ensureDirectory(const fs::path& dir, unsigned mode) {
    std::error_code ec;
    // An existing folder returns true without its mode being touched.
    if (fs::is_directory(dir, ec)) return true;
    fs::create_directories(dir, ec);
    // An error is overlooked when the folder exists anyway, for instance when another process
    // created it meanwhile.
    if (ec && !fs::is_directory(dir)) return false;
    ::chmod(dir.c_str(), mode);
    return true;
}

} // namespace VeskPaths
