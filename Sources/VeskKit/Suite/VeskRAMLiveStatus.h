/*
 * Declares the value types that a memory utility's live status file decodes into. The main record
 * holds memory, swap, disk-pool, sparse-disk, RAM-disk and frozen-app figures, plus an optional
 * nested record for a staged memory release that is in progress. Both types compare by value and
 * round-trip through fromJSON/toJSON. The progress type's constructor clamps its step count and
 * fraction, but its decoder keeps file values as written, so a decoded progress may hold values
 * the constructor would never produce. The status type also offers a freshness check against a
 * caller-given time and sums over the virtual disk figures.
 */
#pragma once

#include "VeskDate.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Progress of the memory utility's staged release of memory, nested in its status.
class VeskRAMOffloadLiveProgress {
public:
    // Keeps totalSteps at least 1 and fractionCompleted within 0...1 (NaN -> 0).
    VeskRAMOffloadLiveProgress(VeskDate timestamp, bool isRunning, bool isCompletedSummary, std::int64_t stepIndex,
                               std::int64_t totalSteps, double fractionCompleted, std::string phaseTitleEN,
                               std::string phaseTitleTR, std::string detailEN, std::string detailTR,
                               std::int64_t allocatedBytes, std::int64_t targetBytes,
                               std::vector<std::string> frozenAppNames, std::string livePressure);

    VeskDate timestamp() const { return timestamp_; }
    bool isRunning() const { return isRunning_; }
    bool isCompletedSummary() const { return isCompletedSummary_; }
    std::int64_t stepIndex() const { return stepIndex_; }
    std::int64_t totalSteps() const { return totalSteps_; }
    double fractionCompleted() const { return fractionCompleted_; }
    const std::string& phaseTitleEN() const { return phaseTitleEN_; }
    const std::string& phaseTitleTR() const { return phaseTitleTR_; }
    const std::string& detailEN() const { return detailEN_; }
    const std::string& detailTR() const { return detailTR_; }
    std::int64_t allocatedBytes() const { return allocatedBytes_; }
    std::int64_t targetBytes() const { return targetBytes_; }
    const std::vector<std::string>& frozenAppNames() const { return frozenAppNames_; }
    const std::string& livePressure() const { return livePressure_; }

    bool operator==(const VeskRAMOffloadLiveProgress&) const = default;

    // Decoding keeps the file's numbers as they are (no clamping).
    static VeskRAMOffloadLiveProgress fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const;

private:
    // Private, so code outside the class obtains a progress only from the clamping constructor or
    // from fromJSON.
    VeskRAMOffloadLiveProgress() = default;

    VeskDate timestamp_{};
    bool isRunning_ = false;
    bool isCompletedSummary_ = false;
    std::int64_t stepIndex_ = 0;
    // Starts at 1, the same floor the constructor enforces for totalSteps.
    std::int64_t totalSteps_ = 1;
    double fractionCompleted_ = 0;
    std::string phaseTitleEN_, phaseTitleTR_, detailEN_, detailTR_;
    std::int64_t allocatedBytes_ = 0;
    std::int64_t targetBytes_ = 0;
    std::vector<std::string> frozenAppNames_;
    std::string livePressure_;
};

// The memory utility's live status ("veskram-live.json"). Fields in file order.
struct VeskRAMLiveStatus {
    VeskDate timestamp{};
    std::int32_t senderPID = 0;
    std::int64_t physicalTotalBytes = 0;
    std::int64_t physicalUsedBytes = 0;
    std::int64_t compressedBytes = 0;
    double usedPercent = 0;
    std::int64_t swapTotalBytes = 0;
    std::int64_t swapUsedBytes = 0;
    std::int64_t swapFileCount = 0;
    bool swapEncrypted = false;
    std::string pressureLevel;
    std::int64_t healthScore = 0;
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
    // Empty when no staged release is reported; it is the only key that may be missing from the
    // file.
    std::optional<VeskRAMOffloadLiveProgress> offloadProgress;

    // Freshness is judged from timestamp against the caller's own now and tolerance, so the caller
    // picks both the clock and the limit.
    bool isFresh(VeskDate now, double maxAgeSeconds) const;
    // True as soon as any one of the three virtual disk kinds has a nonzero count; byte figures
    // are not consulted, so a counted pool with zero bytes still counts.
    bool hasVirtualDiskExpansion() const {
        return activeDiskPoolCount > 0 || mountedSparseDiskCount > 0 || mountedRAMDiskCount > 0;
    }
    // Covers disk pools and sparse disks only; RAM disks are left out of both sums. Example: a 10
    // GiB pool plus a 5 GiB sparse disk gives 15 GiB.
    std::int64_t totalVirtualPoolCapacityBytes() const { return diskPoolVirtualBytes + sparseDiskVirtualBytes; }
    std::int64_t totalVirtualDiskActualBytes() const { return diskPoolActualDiskBytes + sparseDiskActualBytes; }

    // Defaulted, so every field is compared, including the nested progress when present.
    bool operator==(const VeskRAMLiveStatus&) const = default;

    // Every key but offloadProgress is required; throws VeskJSONError.
    static VeskRAMLiveStatus fromJSON(const nlohmann::json& j);
    // Throws VeskJSONError when a number is not finite.
    nlohmann::json toJSON() const;
};
