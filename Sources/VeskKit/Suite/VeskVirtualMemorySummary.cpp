#include "VeskVirtualMemorySummary.h"

#include "VeskByteFormatter.h"

#include <fmt/format.h>

#include <algorithm>

namespace {

double percent(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) return 0;
    return std::clamp(static_cast<double>(part) / static_cast<double>(whole) * 100.0, 0.0, 100.0);
}

} // namespace


double VeskVirtualMemorySummary::physicalUsedPercent() const { return percent(physicalUsedBytes, physicalTotalBytes); }
double VeskVirtualMemorySummary::swapUsedPercent() const { return percent(swapUsedBytes, swapTotalBytes); }

std::int64_t VeskVirtualMemorySummary::totalVeskRAMVirtualCapacityBytes() const {
    return diskPoolVirtualBytes + sparseDiskVirtualBytes + ramDiskTotalBytes;
}

std::int64_t VeskVirtualMemorySummary::totalVirtualAllocatedBytes() const {
    return totalVeskRAMVirtualCapacityBytes() + std::max(swapTotalBytes, swapUsedBytes);
}

std::int64_t VeskVirtualMemorySummary::totalVirtualUsedBytes() const {
    return swapUsedBytes + diskPoolActualDiskBytes + sparseDiskActualBytes + ramDiskTotalBytes;
}

double VeskVirtualMemorySummary::virtualUsedPercent() const {
    return percent(totalVirtualUsedBytes(), totalVirtualAllocatedBytes());
}

std::int64_t VeskVirtualMemorySummary::totalEffectiveMemoryCapacityBytes() const {
    return totalVirtualAllocatedBytes() + physicalTotalBytes;
}

std::int64_t VeskVirtualMemorySummary::totalEffectiveUsedBytes() const {
    return totalVirtualUsedBytes() + physicalUsedBytes;
}

std::string VeskVirtualMemorySummary::virtualSpaceUsageText() const {
    const auto allocated = totalVirtualAllocatedBytes();
    if (allocated < 1) return "0 B";
    return VeskByteFormatter::format(totalVirtualUsedBytes()) + " / " + VeskByteFormatter::format(allocated);
}

std::string VeskVirtualMemorySummary::compactVirtualUsedToken() const {
    const auto used = totalVirtualUsedBytes();
    if (used > 0) {
        const double x = static_cast<double>(used) / 1e9;
        if (x >= 100) return fmt::format("{:.0f}G", x);
        if (x >= 1) return fmt::format("{:.1f}G", x);
        return fmt::format("{:.0f}M", static_cast<double>(used) / 1e6);
    }
    const auto allocated = totalVirtualAllocatedBytes();
    if (allocated < 1) return "0G";
    const double y = static_cast<double>(allocated) / 1e9;
    return y >= 10 ? fmt::format("{:.0f}G", y) : fmt::format("{:.1f}G", y);
}

std::string VeskVirtualMemorySummary::compactBadgeText() const {
    std::vector<std::string> parts;
    if (activeDiskPoolCount >= 1) parts.push_back("Pool " + VeskByteFormatter::format(diskPoolVirtualBytes));
    if (mountedSparseDiskCount >= 1) parts.push_back("vDisk " + VeskByteFormatter::format(sparseDiskVirtualBytes));
    if (mountedRAMDiskCount >= 1) parts.push_back("RAMDisk " + VeskByteFormatter::format(ramDiskTotalBytes));
    if (swapUsedBytes >= 1)
        parts.push_back("Swap " + VeskByteFormatter::format(swapUsedBytes));
    else if (parts.empty() && swapTotalBytes >= 1)
        parts.push_back("Swap 0 B / " + VeskByteFormatter::format(swapTotalBytes));
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? " + " : "") + parts[i];
    return out;
}
