#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Where the memory summary looks on this machine; tests point it at a fixture tree.
struct VeskSuiteHostSources {
    std::filesystem::path procRoot = "/proc";
    std::filesystem::path sysRoot = "/sys";
    // The memory utility's default pool folder lives in <caches>/VeskRAM/Pools.
    std::filesystem::path cachesDirectory;
    // <applicationSupport>/VeskRAM/config.json may name a custom pool folder.
    std::filesystem::path applicationSupportDirectory;
    // Folders in which a disk image named N is mounted as N.
    std::vector<std::filesystem::path> mountRoots;

    // This machine: XDG cache and data folders; /run/media/<user>, /media/<user>
    // and /Volumes as mount roots.
    static VeskSuiteHostSources system();
};

// The kernel's own memory figures, mapped from Linux:
//  physical total  = MemTotal
//  used            = wired + anonymous + compressed, at most the total, where
//                    wired = Unevictable + SUnreclaim + KernelStack + PageTables,
//                    anonymous = Active(anon) + Inactive(anon) (nothing is purgeable)
//  compressed      = Zswap (the zswap pool) + mem_used_total of every zram device
//  swap            = SwapTotal, SwapTotal - SwapFree
//  swap encrypted  = no swap area writes pages to disk in clear (each is a
//                    dm-crypt device, a file on one, or zram)
//  pressure        = "critical" when full avg10 >= 10 % or MemAvailable < 5 % of
//                    the total; "warning" when some avg10 >= 10 % or MemAvailable
//                    < 10 %; else "normal" (from /proc/pressure/memory)
struct VeskSuiteKernelMemory {
    std::int64_t physicalTotalBytes = 0;
    std::int64_t physicalUsedBytes = 0;
    std::int64_t compressedBytes = 0;
    std::int64_t swapTotalBytes = 0;
    std::int64_t swapUsedBytes = 0;
    bool swapEncrypted = true;
    std::string pressureLevel = "normal";
};

struct VeskSuiteSparseDisks {
    std::int64_t count = 0;
    std::int64_t capacityBytes = 0;
    std::int64_t usedBytes = 0;
    std::vector<std::string> names;
};

namespace VeskSuiteHostMemory {

VeskSuiteKernelMemory readKernelMemoryAndSwap(const VeskSuiteHostSources& sources);

// The memory utility's mounted "*.sparsebundle" images: each distinct name found in
// the pool folders counts when <mount root>/<name> is a mounted volume.
VeskSuiteSparseDisks detectMountedVeskRAMSparseDisks(const VeskSuiteHostSources& sources);

} // namespace VeskSuiteHostMemory
