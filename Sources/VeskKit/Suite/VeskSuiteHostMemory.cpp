/*
 * Builds the host's memory picture from Linux /proc and /sys, always under the roots held in
 * VeskSuiteHostSources so a fixture tree can stand in for the machine. readKernelMemoryAndSwap
 * parses meminfo, adds zswap and every zram device, checks each swap area for encryption by
 * walking device-mapper stacks, and grades pressure from PSI and MemAvailable.
 * detectMountedVeskRAMSparseDisks collects the default and any configured pool folders, then sums
 * statvfs figures for each distinct ".sparsebundle" name that is mounted under a mount root. Every
 * file read goes through readSmallFile, so oversized or non-regular files count as unreadable.
 */
#include "VeskSuiteHostMemory.h"

#include "VeskJSON.h"
#include "VeskPaths.h"
#include "VeskSuiteJSON.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <pwd.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// "Key:   123 kB" lines -> bytes.
std::optional<std::map<std::string, std::int64_t>> readMeminfo(const fs::path& file) {
    // Capped at 64 KiB; an unreadable or larger file yields nullopt.
    auto text = VeskSuiteJSON::readSmallFile(file, 64 * 1024);
    if (!text) return std::nullopt;
    std::map<std::string, std::int64_t> values;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream rest(line.substr(colon + 1));
        long long number = 0;
        std::string unit;
        if (!(rest >> number)) continue;
        rest >> unit;
        // "MemTotal:   16384 kB" becomes key "MemTotal" with 16777216 bytes. A line with no unit,
        // such as "HugePages_Total: 0", keeps its bare number. A repeated key keeps the last
        // value.
        values[line.substr(0, colon)] = unit == "kB" ? number * 1024 : number;
    }
    // Without MemTotal there is no total to scale against, so the whole file counts as
    // unavailable.
    if (!values.count("MemTotal")) return std::nullopt;
    return values;
}

std::int64_t valueOr0(const std::map<std::string, std::int64_t>& m, const char* key) {
    auto it = m.find(key);
    // A missing key and a negative value both read as 0, so the sums built from them never shrink.
    return it == m.end() ? 0 : std::max<std::int64_t>(it->second, 0);
}

std::string readLine(const fs::path& file) {
    auto text = VeskSuiteJSON::readSmallFile(file, 4096);
    if (!text) return {};
    auto nl = text->find('\n');
    // Only the first line is kept, and failure gives an empty string. This suits single-line sysfs
    // files such as mm_stat and dm/uuid.
    return nl == std::string::npos ? *text : text->substr(0, nl);
}

std::int64_t zramCompressedBytes(const fs::path& sysRoot) {
    std::int64_t total = 0;
    std::error_code ec;
    // A missing block folder, or any iteration error, simply ends the loop and leaves the total at
    // 0.
    for (fs::directory_iterator it(sysRoot / "block", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto& e = *it;
        const std::string name = e.path().filename().string();
        if (name.rfind("zram", 0) != 0) continue;
        // mm_stat: orig_data_size compr_data_size mem_used_total ...
        std::istringstream in(readLine(e.path() / "mm_stat"));
        long long orig = 0, compr = 0, used = 0;
        // Adds the third field, mem_used_total, which is the RAM the device really occupies. A
        // line with fewer than three numbers adds nothing.
        if (in >> orig >> compr >> used) total += std::max<long long>(used, 0);
    }
    return total;
}

// A block device (its sysfs folder) that encrypts what it stores: a dm-crypt
// mapping, or a device-mapper stack with one below it.
bool isEncryptingDevice(const fs::path& dir, int depth = 0) {
    // The depth limit bounds recursion through stacked or looping "slaves" links.
    if (depth > 6) return false;
    // A device that is not device-mapper has no dm/uuid, so readLine gives "" and the prefix test
    // fails.
    if (readLine(dir / "dm" / "uuid").rfind("CRYPT-", 0) == 0) return true;
    std::error_code ec;
    // "slaves" lists the devices underneath this one, and one encrypting device anywhere below is
    // enough.
    for (fs::directory_iterator it(dir / "slaves", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (isEncryptingDevice(dir / "slaves" / it->path().filename(), depth + 1)) return true;
    return false;
}

// /proc/swaps writes a blank in a name as \040.
std::string unescapeBlanks(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // "my\040swap" becomes "my swap". The compare is clamped at the end of the string, so a
        // trailing fragment such as "\04" is copied as is. The i += 3 plus the loop's ++i skip all
        // four characters.
        if (s.compare(i, 4, "\\040") == 0) {
            out += ' ';
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Every swap area keeps pages off the disk in clear.
bool swapAreasEncrypted(const fs::path& procRoot, const fs::path& sysRoot) {
    auto text = VeskSuiteJSON::readSmallFile(procRoot / "swaps", 64 * 1024);
    // An unreadable /proc/swaps is treated as having no swap areas, so the result is true.
    if (!text) return true;
    std::istringstream in(*text);
    std::string line;
    std::getline(in, line);   // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string path, type;
        // Lines with fewer than two fields (name and type) are ignored.
        if (!(fields >> path >> type)) continue;
        path = unescapeBlanks(path);
        bool safe = false;
        if (type == "partition") {
            std::error_code ec;
            // canonical turns a /dev/mapper/<name> symlink into its dm-N node, so the sysfs lookup
            // uses the kernel name. If that fails, the name given in /proc/swaps is used.
            fs::path real = fs::canonical(path, ec);
            const std::string name = (ec ? fs::path(path) : real).filename().string();
            // zram pages stay in RAM, so a zram partition never reaches the disk.
            safe = name.rfind("zram", 0) == 0 || isEncryptingDevice(sysRoot / "class" / "block" / name);
        } else {
            struct stat st {};
            if (::stat(path.c_str(), &st) == 0) {
                // For a swap file, what matters is the device that holds it. Its major:minor pair
                // names the sysfs folder /sys/dev/block/M:m, and if stat fails the area stays
                // unsafe.
                const std::string id = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
                safe = isEncryptingDevice(sysRoot / "dev" / "block" / id);
            }
        }
        // A single area that writes in clear makes the whole answer false.
        if (!safe) return false;
    }
    return true;
}

// "some avg10=1.23 ..." -> 1.23 for the given kind.
std::optional<double> pressureAvg10(const std::string& text, const std::string& kind) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The trailing blank in the prefix makes "some" match only the "some" line. For kind
        // "full", the line "full avg10=12.50 avg60=..." gives 12.5.
        if (line.rfind(kind + " ", 0) != 0) continue;
        auto pos = line.find("avg10=");
        // Once the matching line is found without an avg10 field, the search stops with nullopt
        // rather than reading later lines.
        if (pos == std::string::npos) return std::nullopt;
        // from_chars: the C locale of a Qt application may use a decimal comma.
        const char* start = line.c_str() + pos + 6;
        double v = 0;
        auto [end, error] = std::from_chars(start, line.c_str() + line.size(), v);
        if (error != std::errc() || end == start) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

std::string currentUserName() {
    // The passwd entry is tried before $USER. An empty result means system() adds no per-user
    // mount roots.
    if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) return pw->pw_name;
    if (const char* u = std::getenv("USER"); u && *u) return u;
    return {};
}

std::string trimmed(const std::string& s) {
    // Only blanks, tabs, carriage returns and newlines are trimmed.
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\n' || s[b] == '\r' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\n' || s[e - 1] == '\r' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

bool isHidden(const fs::path& p) {
    auto n = p.filename().string();
    return !n.empty() && n[0] == '.';
}

// Something mounted exactly here (not a plain folder on its parent's volume).
bool isMountedVolume(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec) return false;
    struct stat self {}, parent {};
    if (::stat(real.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return false;
    // The root of the path always counts as a mounted volume.
    if (real == real.root_path()) return true;
    if (::stat(real.parent_path().c_str(), &parent) != 0) return false;
    // A different device from the parent means a mount point. The same inode as the parent means
    // the folder is its own parent, as at a filesystem root.
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

} // namespace

VeskSuiteHostSources VeskSuiteHostSources::system() {
    // procRoot and sysRoot keep their "/proc" and "/sys" defaults.
    VeskSuiteHostSources s;
    s.cachesDirectory = VeskPaths::cacheDirectory();
    s.applicationSupportDirectory = VeskPaths::applicationSupportDirectory();
    const std::string user = currentUserName();
    if (!user.empty()) {
        // The order matters: detectMountedVeskRAMSparseDisks stops at the first root where a name
        // is mounted.
        s.mountRoots.push_back(fs::path("/run/media") / user);
        s.mountRoots.push_back(fs::path("/media") / user);
    }
    s.mountRoots.push_back("/Volumes");
    return s;
}

namespace VeskSuiteHostMemory {

VeskSuiteKernelMemory readKernelMemoryAndSwap(const VeskSuiteHostSources& sources) {
    VeskSuiteKernelMemory k;
    auto info = readMeminfo(sources.procRoot / "meminfo");
    if (!info) return k;   // statistics and swap unavailable: 0s, encrypted, "normal"
    const auto& m = *info;
    k.physicalTotalBytes = valueOr0(m, "MemTotal");
    const std::int64_t wired =
        valueOr0(m, "Unevictable") + valueOr0(m, "SUnreclaim") + valueOr0(m, "KernelStack") + valueOr0(m, "PageTables");
    const std::int64_t anonymous = valueOr0(m, "Active(anon)") + valueOr0(m, "Inactive(anon)");
    k.compressedBytes = valueOr0(m, "Zswap") + zramCompressedBytes(sources.sysRoot);
    // Capped at the total. With 2 GiB wired, 6 GiB anonymous and 1 GiB compressed on an 8 GiB
    // machine, the result is 8 GiB.
    k.physicalUsedBytes = std::min(wired + anonymous + k.compressedBytes, k.physicalTotalBytes);

    // Without a SwapTotal line, both swap sizes stay 0 and swapEncrypted stays true.
    if (m.count("SwapTotal")) {
        k.swapTotalBytes = valueOr0(m, "SwapTotal");
        k.swapUsedBytes = std::max<std::int64_t>(k.swapTotalBytes - valueOr0(m, "SwapFree"), 0);
        k.swapEncrypted = swapAreasEncrypted(sources.procRoot, sources.sysRoot);
    }

    // 1, 2 and 4 stand for normal, warning and critical, and std::max keeps the worst signal. A
    // missing avg10 value counts as 0. For example, "full" 12.0 gives 4, while "some" 15.0 alone
    // gives 2.
    int level = 1;
    if (auto psi = VeskSuiteJSON::readSmallFile(sources.procRoot / "pressure" / "memory", 4096)) {
        if (pressureAvg10(*psi, "full").value_or(0) >= 10) level = std::max(level, 4);
        if (pressureAvg10(*psi, "some").value_or(0) >= 10) level = std::max(level, 2);
    }
    if (m.count("MemAvailable") && k.physicalTotalBytes > 0) {
        // With 16 GiB total, 0.7 GiB available is about 0.044 and gives critical, while 1.2 GiB is
        // about 0.075 and gives warning.
        const double available = static_cast<double>(valueOr0(m, "MemAvailable")) / static_cast<double>(k.physicalTotalBytes);
        if (available < 0.05) level = std::max(level, 4);
        else if (available < 0.10) level = std::max(level, 2);
    }
    k.pressureLevel = level >= 4 ? "critical" : level >= 2 ? "warning" : "normal";
    return k;
}

VeskSuiteSparseDisks detectMountedVeskRAMSparseDisks(const VeskSuiteHostSources& sources) {
    std::vector<fs::path> folders;
    std::error_code tempError;
    const fs::path temporary = fs::temp_directory_path(tempError);
    // The default pool folder sits under the caches folder. Without one it falls back to the temp
    // directory, and to /tmp when even that lookup fails.
    folders.push_back((sources.cachesDirectory.empty() ? (tempError ? fs::path("/tmp") : temporary) : sources.cachesDirectory) /
                      "VeskRAM" / "Pools");
    if (!sources.applicationSupportDirectory.empty()) {
        if (auto text = VeskSuiteJSON::readSmallFile(sources.applicationSupportDirectory / "VeskRAM" / "config.json")) {
            // Any problem with the config (missing, malformed, not an object, or a non-string or
            // blank value) leaves just the default folder.
            try {
                auto j = VeskJSON::parse(*text);
                if (j.is_object()) {
                    auto it = j.find("customPoolDirectory");
                    if (it != j.end() && it->is_string()) {
                        const std::string custom = trimmed(it->get<std::string>());
                        if (!custom.empty()) folders.emplace_back(custom);
                    }
                }
            } catch (const std::exception&) {
            }
        }
    }

    VeskSuiteSparseDisks out;
    // Names are deduplicated across all folders, so an image with the same name in both counts
    // once.
    std::set<std::string> seen;
    for (const auto& folder : folders) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const auto& entry = *it;
            if (isHidden(entry.path())) continue;
            std::string ext = entry.path().extension().string();
            // The extension is lowercased first, so "Work.SparseBundle" matches too.
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            if (ext != ".sparsebundle") continue;
            // "Work.sparsebundle" gives the volume name "Work".
            const std::string name = entry.path().stem().string();
            // A name that could step out of the mount root is not a volume name.
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
            if (!seen.insert(name).second) continue;
            for (const auto& root : sources.mountRoots) {
                const fs::path mount = root / name;
                std::error_code existsError;
                if (!fs::exists(mount, existsError) || !isMountedVolume(mount)) continue;
                struct statvfs vfs {};
                // Every path out of this loop breaks. The first root holding a mounted volume of
                // that name decides, and a statvfs failure or a zero size drops the name without
                // trying later roots.
                if (::statvfs(mount.c_str(), &vfs) != 0) break;
                // For example, 262144 blocks of 4096 bytes make 1 GiB.
                const auto total = static_cast<std::int64_t>(vfs.f_blocks) * static_cast<std::int64_t>(vfs.f_frsize);
                const auto available =
                    static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
                if (total < 1) break;
                ++out.count;
                out.capacityBytes += total;
                out.usedBytes += std::max<std::int64_t>(total - available, 0);
                out.names.push_back(name);
                break;
            }
        }
    }
    return out;
}

} // namespace VeskSuiteHostMemory
