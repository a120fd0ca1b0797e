#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One merged picture of physical memory, swap and the memory utility's virtual
// memory devices; rebuilt on every read, never stored.
struct VeskVirtualMemorySummary {
    std::int64_t physicalTotalBytes = 0;
    std::int64_t physicalUsedBytes = 0;
    std::int64_t compressedBytes = 0;
    std::int64_t swapTotalBytes = 0;
    std::int64_t swapUsedBytes = 0;
    std::int64_t swapFileCount = 0;
    bool swapEncrypted = false;
    std::string pressureLevel;
    bool isVeskRAMRunning = false;
    std::int64_t activeDiskPoolCount = 0;
    std::int64_t diskPoolVirtualBytes = 0;
    std::int64_t diskPoolActualDiskBytes = 0;
    std::vector<std::string> diskPoolNames;
    std::int64_t mountedSparseDiskCount = 0;
    std::int64_t sparseDiskVirtualBytes = 0;
    std::int64_t sparseDiskActualBytes = 0;
    std::vector<std::string> sparseDiskNames;
    std::int64_t mountedRAMDiskCount = 0;
    std::int64_t ramDiskTotalBytes = 0;
    std::vector<std::string> ramDiskNames;
    std::int64_t frozenAppCount = 0;
    std::vector<std::int32_t> frozenPIDs;
    std::int64_t reclaimedFromFrozenBytes = 0;

    bool operator==(const VeskVirtualMemorySummary&) const = default;

    bool isSwapActive() const { return swapUsedBytes > 0 || swapTotalBytes > 0; }
    bool isVeskRAMVirtualExpansionActive() const {
        return activeDiskPoolCount > 0 || mountedSparseDiskCount > 0 || mountedRAMDiskCount > 0;
    }
    bool isAnyVirtualMemoryActive() const { return isVeskRAMVirtualExpansionActive() || swapUsedBytes > 0; }
    double physicalUsedPercent() const;
    double swapUsedPercent() const;
    std::int64_t totalVeskRAMVirtualCapacityBytes() const;
    std::int64_t totalVirtualAllocatedBytes() const;
    // A RAM disk counts fully as allocated and as used.
    std::int64_t totalVirtualUsedBytes() const;
    double virtualUsedPercent() const;
    std::int64_t totalEffectiveMemoryCapacityBytes() const;
    std::int64_t totalEffectiveUsedBytes() const;
    // "<used> / <allocated>", or "0 B" with nothing allocated.
    std::string virtualSpaceUsageText() const;
    // "512M", "1.5G", "150G", "0G" ...
    std::string compactVirtualUsedToken() const;
    // "Pool 5.00 GB + Swap 1.5 MB"; empty with nothing to show.
    std::string compactBadgeText() const;
};
