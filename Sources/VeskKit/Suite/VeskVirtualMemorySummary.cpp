/*
 * Derives the totals, percentages and short labels the suite shows from the raw byte counts of a
 * VeskVirtualMemorySummary. Totals are built in layers: the memory utility's device capacity, plus
 * swap, gives the virtual allocation, and that plus physical memory gives the effective capacity.
 * "Used" follows the same layering. Every sum goes through saturatingSum and every ratio through
 * percent, so values from foreign status files cannot wrap around or fall outside 0 to 100.
 */
#include "VeskVirtualMemorySummary.h"

#include "VeskByteFormatter.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <limits>

namespace {

// The figures come from other programs' status files: a sum saturates instead of
// wrapping (or trapping) on values no machine has.
std::int64_t saturatingSum(std::initializer_list<std::int64_t> values) {
    std::int64_t total = 0;
    // On overflow the builtin leaves the wrapped value in total, which is then pinned to the limit
    // in the direction of v, so max plus 1 stays at max.
    for (std::int64_t v : values)
        if (__builtin_add_overflow(total, v, &total))
            total = v > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    // A later negative term can pull a pinned total back below the limit.
    return total;
}

// A zero or negative whole gives 0 rather than dividing by zero; the result is clamped, so part 3
// of whole 2 reads as 100, not 150.
double percent(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) return 0;
    return std::clamp(static_cast<double>(part) / static_cast<double>(whole) * 100.0, 0.0, 100.0);
}

} // namespace


double VeskVirtualMemorySummary::physicalUsedPercent() const { return percent(physicalUsedBytes, physicalTotalBytes); }
double VeskVirtualMemorySummary::swapUsedPercent() const { return percent(swapUsedBytes, swapTotalBytes); }

// Sums the pools' virtual size, the sparse disks' virtual size and the RAM disks' size.
std::int64_t VeskVirtualMemorySummary::totalVeskRAMVirtualCapacityBytes() const {
    return saturatingSum({diskPoolVirtualBytes, sparseDiskVirtualBytes, ramDiskTotalBytes});
}

// Takes whichever swap figure is larger, so a swap use reported above swap total still fits inside
// the allocation.
std::int64_t VeskVirtualMemorySummary::totalVirtualAllocatedBytes() const {
    return saturatingSum({totalVeskRAMVirtualCapacityBytes(), std::max(swapTotalBytes, swapUsedBytes)});
}

// Pools and sparse disks count only the bytes they really occupy on disk, so used can sit well
// below allocated.
std::int64_t VeskVirtualMemorySummary::totalVirtualUsedBytes() const {
    return saturatingSum({swapUsedBytes, diskPoolActualDiskBytes, sparseDiskActualBytes, ramDiskTotalBytes});
}

// Used over allocated; with no swap and no devices, percent returns 0.
double VeskVirtualMemorySummary::virtualUsedPercent() const {
    return percent(totalVirtualUsedBytes(), totalVirtualAllocatedBytes());
}

std::int64_t VeskVirtualMemorySummary::totalEffectiveMemoryCapacityBytes() const {
    return saturatingSum({totalVirtualAllocatedBytes(), physicalTotalBytes});
}

std::int64_t VeskVirtualMemorySummary::totalEffectiveUsedBytes() const {
    return saturatingSum({totalVirtualUsedBytes(), physicalUsedBytes});
}

// Allocation is checked before formatting, so an empty machine shows "0 B" instead of "0 B / 0 B".
std::string VeskVirtualMemorySummary::virtualSpaceUsageText() const {
    const auto allocated = totalVirtualAllocatedBytes();
    if (allocated < 1) return "0 B";
    return VeskByteFormatter::format(totalVirtualUsedBytes()) + " / " + VeskByteFormatter::format(allocated);
}

// Decimal units: 500,000,000 used bytes give "500M", 1,500,000,000 give "1.5G", and
// 150,000,000,000 give "150G".
std::string VeskVirtualMemorySummary::compactVirtualUsedToken() const {
    const auto used = totalVirtualUsedBytes();
    if (used > 0) {
        const double x = static_cast<double>(used) / 1e9;
        if (x >= 100) return fmt::format("{:.0f}G", x);
        if (x >= 1) return fmt::format("{:.1f}G", x);
        // Just under a gigabyte rounds up, so 999,999,999 bytes show as "1000M".
        return fmt::format("{:.0f}M", static_cast<double>(used) / 1e6);
    }
    // With nothing used, it falls back to the allocated size, so configured but idle swap still
    // gets a figure.
    const auto allocated = totalVirtualAllocatedBytes();
    if (allocated < 1) return "0G";
    const double y = static_cast<double>(allocated) / 1e9;
    // At 10 GB or more the decimal is dropped: 12.3e9 bytes give "12G", 2.5e9 give "2.5G".
    return y >= 10 ? fmt::format("{:.0f}G", y) : fmt::format("{:.1f}G", y);
}

// Lists the devices in a fixed order (pools, sparse disks, RAM disks, swap); each appears only
// when its count, or for swap its used bytes, is at least 1.
std::string VeskVirtualMemorySummary::compactBadgeText() const {
    std::vector<std::string> parts;
    if (activeDiskPoolCount >= 1) parts.push_back("Pool " + VeskByteFormatter::format(diskPoolVirtualBytes));
    if (mountedSparseDiskCount >= 1) parts.push_back("vDisk " + VeskByteFormatter::format(sparseDiskVirtualBytes));
    if (mountedRAMDiskCount >= 1) parts.push_back("RAMDisk " + VeskByteFormatter::format(ramDiskTotalBytes));
    // Unused swap is mentioned only when nothing else would be shown, as "Swap 0 B / <total>".
    if (swapUsedBytes >= 1)
        parts.push_back("Swap " + VeskByteFormatter::format(swapUsedBytes));
    else if (parts.empty() && swapTotalBytes >= 1)
        parts.push_back("Swap 0 B / " + VeskByteFormatter::format(swapTotalBytes));
    std::string out;
    // Joins the parts with " + "; with no parts the result stays empty.
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? " + " : "") + parts[i];
    return out;
}
