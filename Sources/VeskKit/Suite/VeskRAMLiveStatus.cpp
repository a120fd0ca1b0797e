/*
 * Implements the RAM status and the offload progress record it can carry.
 * VeskRAMOffloadLiveProgress clamps its step count and completed fraction in the constructor,
 * while both fromJSON functions fill default objects straight from required keys, so file values
 * skip that clamping. VeskRAMLiveStatus is filled and written field by field: memory, swap, disk
 * pool, sparse disk, RAM disk and frozen-app figures, whose only optional part is the nested
 * progress record.
 */
#include "VeskRAMLiveStatus.h"

#include "VeskSuiteFreshness.h"
#include "VeskSuiteJSON.h"

#include <cmath>

using VeskJSON::encode;
using VeskJSON::require;

VeskRAMOffloadLiveProgress::VeskRAMOffloadLiveProgress(
    VeskDate timestamp, bool isRunning, bool isCompletedSummary, std::int64_t stepIndex, std::int64_t totalSteps,
    double fractionCompleted, std::string phaseTitleEN, std::string phaseTitleTR, std::string detailEN,
    std::string detailTR, std::int64_t allocatedBytes, std::int64_t targetBytes,
    std::vector<std::string> frozenAppNames, std::string livePressure)
    : timestamp_(timestamp),
      isRunning_(isRunning),
      isCompletedSummary_(isCompletedSummary),
      stepIndex_(stepIndex),
      totalSteps_(totalSteps < 1 ? 1 : totalSteps),
      fractionCompleted_(std::isnan(fractionCompleted) || fractionCompleted < 0 ? 0
                         : fractionCompleted > 1                                ? 1
                                                                                : fractionCompleted),
      phaseTitleEN_(std::move(phaseTitleEN)),
      phaseTitleTR_(std::move(phaseTitleTR)),
      detailEN_(std::move(detailEN)),
      detailTR_(std::move(detailTR)),
      allocatedBytes_(allocatedBytes),
      targetBytes_(targetBytes),
      frozenAppNames_(std::move(frozenAppNames)),
      livePressure_(std::move(livePressure)) {}

VeskRAMOffloadLiveProgress VeskRAMOffloadLiveProgress::fromJSON(const nlohmann::json& j) {
    VeskRAMOffloadLiveProgress p;
    p.timestamp_ = VeskSuiteJSON::requireDate(j, "timestamp");
    p.isRunning_ = require<bool>(j, "isRunning");
    p.isCompletedSummary_ = require<bool>(j, "isCompletedSummary");
    p.stepIndex_ = require<std::int64_t>(j, "stepIndex");
    // Read as stored, so a file may carry totalSteps 0 or a fraction outside 0...1 that the
    // constructor would have changed.
    p.totalSteps_ = require<std::int64_t>(j, "totalSteps");
    p.fractionCompleted_ = require<double>(j, "fractionCompleted");
    p.phaseTitleEN_ = require<std::string>(j, "phaseTitleEN");
    p.phaseTitleTR_ = require<std::string>(j, "phaseTitleTR");
    p.detailEN_ = require<std::string>(j, "detailEN");
    p.detailTR_ = require<std::string>(j, "detailTR");
    p.allocatedBytes_ = require<std::int64_t>(j, "allocatedBytes");
    p.targetBytes_ = require<std::int64_t>(j, "targetBytes");
    p.frozenAppNames_ = require<std::vector<std::string>>(j, "frozenAppNames");
    p.livePressure_ = require<std::string>(j, "livePressure");
    return p;
}

nlohmann::json VeskRAMOffloadLiveProgress::toJSON() const {
    // Writes the same fourteen keys fromJSON requires. The record has no senderPID, so it offers
    // no freshness test of its own.
    return {{"timestamp", VeskSuiteJSON::encodeDate(timestamp_)},
            {"isRunning", isRunning_},
            {"isCompletedSummary", isCompletedSummary_},
            {"stepIndex", stepIndex_},
            {"totalSteps", totalSteps_},
            {"fractionCompleted", encode(fractionCompleted_)},
            {"phaseTitleEN", phaseTitleEN_},
            {"phaseTitleTR", phaseTitleTR_},
            {"detailEN", detailEN_},
            {"detailTR", detailTR_},
            {"allocatedBytes", allocatedBytes_},
            {"targetBytes", targetBytes_},
            {"frozenAppNames", frozenAppNames_},
            {"livePressure", livePressure_}};
}

bool VeskRAMLiveStatus::isFresh(VeskDate now, double maxAgeSeconds) const {
    // Uses the outer status's time stamp; the nested progress record's own time stamp plays no
    // part here.
    return VeskSuiteFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

VeskRAMLiveStatus VeskRAMLiveStatus::fromJSON(const nlohmann::json& j) {
    VeskRAMLiveStatus s;
    s.timestamp = VeskSuiteJSON::requireDate(j, "timestamp");
    s.senderPID = require<std::int32_t>(j, "senderPID");
    // Byte counts, percentages and names are read unchanged; nothing checks that used fits within
    // total, or that a count such as frozenAppCount matches the length of frozenPIDs.
    s.physicalTotalBytes = require<std::int64_t>(j, "physicalTotalBytes");
    s.physicalUsedBytes = require<std::int64_t>(j, "physicalUsedBytes");
    s.compressedBytes = require<std::int64_t>(j, "compressedBytes");
    s.usedPercent = require<double>(j, "usedPercent");
    s.swapTotalBytes = require<std::int64_t>(j, "swapTotalBytes");
    s.swapUsedBytes = require<std::int64_t>(j, "swapUsedBytes");
    s.swapFileCount = require<std::int64_t>(j, "swapFileCount");
    s.swapEncrypted = require<bool>(j, "swapEncrypted");
    s.pressureLevel = require<std::string>(j, "pressureLevel");
    s.healthScore = require<std::int64_t>(j, "healthScore");
    s.activeDiskPoolCount = require<std::int64_t>(j, "activeDiskPoolCount");
    s.diskPoolVirtualBytes = require<std::int64_t>(j, "diskPoolVirtualBytes");
    s.diskPoolActualDiskBytes = require<std::int64_t>(j, "diskPoolActualDiskBytes");
    s.diskPoolNames = require<std::vector<std::string>>(j, "diskPoolNames");
    s.mountedSparseDiskCount = require<std::int64_t>(j, "mountedSparseDiskCount");
    s.sparseDiskVirtualBytes = require<std::int64_t>(j, "sparseDiskVirtualBytes");
    s.sparseDiskActualBytes = require<std::int64_t>(j, "sparseDiskActualBytes");
    s.sparseDiskNames = require<std::vector<std::string>>(j, "sparseDiskNames");
    s.mountedRAMDiskCount = require<std::int64_t>(j, "mountedRAMDiskCount");
    s.ramDiskTotalBytes = require<std::int64_t>(j, "ramDiskTotalBytes");
    s.ramDiskNames = require<std::vector<std::string>>(j, "ramDiskNames");
    s.frozenAppCount = require<std::int64_t>(j, "frozenAppCount");
    s.frozenPIDs = require<std::vector<std::int32_t>>(j, "frozenPIDs");
    s.reclaimedFromFrozenBytes = require<std::int64_t>(j, "reclaimedFromFrozenBytes");
    // The only optional key: a status read without it has offloadProgress empty.
    s.offloadProgress = VeskJSON::optional<VeskRAMOffloadLiveProgress>(j, "offloadProgress");
    return s;
}

nlohmann::json VeskRAMLiveStatus::toJSON() const {
    nlohmann::json j{{"timestamp", VeskSuiteJSON::encodeDate(timestamp)},
                     {"senderPID", senderPID},
                     {"physicalTotalBytes", physicalTotalBytes},
                     {"physicalUsedBytes", physicalUsedBytes},
                     {"compressedBytes", compressedBytes},
                     {"usedPercent", encode(usedPercent)},
                     {"swapTotalBytes", swapTotalBytes},
                     {"swapUsedBytes", swapUsedBytes},
                     {"swapFileCount", swapFileCount},
                     {"swapEncrypted", swapEncrypted},
                     {"pressureLevel", pressureLevel},
                     {"healthScore", healthScore},
                     {"activeDiskPoolCount", activeDiskPoolCount},
                     {"diskPoolVirtualBytes", diskPoolVirtualBytes},
                     {"diskPoolActualDiskBytes", diskPoolActualDiskBytes},
                     {"diskPoolNames", diskPoolNames},
                     {"mountedSparseDiskCount", mountedSparseDiskCount},
                     {"sparseDiskVirtualBytes", sparseDiskVirtualBytes},
                     {"sparseDiskActualBytes", sparseDiskActualBytes},
                     {"sparseDiskNames", sparseDiskNames},
                     {"mountedRAMDiskCount", mountedRAMDiskCount},
                     {"ramDiskTotalBytes", ramDiskTotalBytes},
                     {"ramDiskNames", ramDiskNames},
                     {"frozenAppCount", frozenAppCount},
                     {"frozenPIDs", frozenPIDs},
                     {"reclaimedFromFrozenBytes", reclaimedFromFrozenBytes}};
    // Added after the initializer so that an empty offloadProgress is handled by putOptional
    // rather than written inside the brace list.
    VeskJSON::putOptional(j, "offloadProgress", offloadProgress);
    return j;
}
