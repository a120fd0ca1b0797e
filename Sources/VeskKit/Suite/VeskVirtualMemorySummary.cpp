#include "VeskVirtualMemorySummary.h"

#include <algorithm>
#include <cstdio>

namespace {

double percent(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) return 0;
    return std::clamp(static_cast<double>(part) / static_cast<double>(whole) * 100.0, 0.0, 100.0);
}

std::string printf1(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

} // namespace

namespace VeskSuiteByteText {

std::string format(std::int64_t bytes) {
    if (bytes < 0) bytes = 0;
    const double b = static_cast<double>(bytes);
    if (bytes <= 999) return std::to_string(bytes) + " B";
    if (bytes <= 999'999) return printf1("%.1f KB", b / 1e3);
    if (bytes <= 999'999'999) return printf1("%.1f MB", b / 1e6);
    if (bytes <= 999'999'999'999) return printf1("%.2f GB", b / 1e9);
    return printf1("%.2f TB", b / 1e12);
}

} // namespace VeskSuiteByteText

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
    return VeskSuiteByteText::format(totalVirtualUsedBytes()) + " / " + VeskSuiteByteText::format(allocated);
}

std::string VeskVirtualMemorySummary::compactVirtualUsedToken() const {
    const auto used = totalVirtualUsedBytes();
    if (used > 0) {
        const double x = static_cast<double>(used) / 1e9;
        if (x >= 100) return printf1("%.0fG", x);
        if (x >= 1) return printf1("%.1fG", x);
        return printf1("%.0fM", static_cast<double>(used) / 1e6);
    }
    const auto allocated = totalVirtualAllocatedBytes();
    if (allocated < 1) return "0G";
    const double y = static_cast<double>(allocated) / 1e9;
    return printf1(y >= 10 ? "%.0fG" : "%.1fG", y);
}

std::string VeskVirtualMemorySummary::compactBadgeText() const {
    std::vector<std::string> parts;
    if (activeDiskPoolCount >= 1) parts.push_back("Pool " + VeskSuiteByteText::format(diskPoolVirtualBytes));
    if (mountedSparseDiskCount >= 1) parts.push_back("vDisk " + VeskSuiteByteText::format(sparseDiskVirtualBytes));
    if (mountedRAMDiskCount >= 1) parts.push_back("RAMDisk " + VeskSuiteByteText::format(ramDiskTotalBytes));
    if (swapUsedBytes >= 1)
        parts.push_back("Swap " + VeskSuiteByteText::format(swapUsedBytes));
    else if (parts.empty() && swapTotalBytes >= 1)
        parts.push_back("Swap 0 B / " + VeskSuiteByteText::format(swapTotalBytes));
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? " + " : "") + parts[i];
    return out;
}
