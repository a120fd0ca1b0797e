/*
 * Implements the system monitor's and the process manager's live status records. Each isFresh
 * forwards the record's time stamp and sender PID to VeskSuiteFreshness; each fromJSON requires
 * the core figures and reads the possibly absent ones as optionals; each toJSON writes required
 * keys in one initializer and then adds the optional keys through putOptional.
 */
#include "VeskPulseLiveStatus.h"
#include "VeskKillLiveStatus.h"

#include "VeskSuiteFreshness.h"
#include "VeskSuiteJSON.h"

using VeskJSON::encode;
using VeskJSON::optional;
using VeskJSON::putOptional;
using VeskJSON::require;

bool VeskPulseLiveStatus::isFresh(VeskDate now, double maxAgeSeconds) const {
    return VeskSuiteFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

VeskPulseLiveStatus VeskPulseLiveStatus::fromJSON(const nlohmann::json& j) {
    VeskPulseLiveStatus s;
    s.timestamp = VeskSuiteJSON::requireDate(j, "timestamp");
    s.senderPID = require<std::int32_t>(j, "senderPID");
    s.cpuTotalPercent = require<double>(j, "cpuTotalPercent");
    s.gpuTotalPercent = require<double>(j, "gpuTotalPercent");
    s.memoryUsedPercent = require<double>(j, "memoryUsedPercent");
    s.swapUsedBytes = require<std::int64_t>(j, "swapUsedBytes");
    // These six keys may be absent; every other key goes through require, so a file lacking, say,
    // healthScore is handled by require rather than taking a default.
    s.cpuTempCelsius = optional<double>(j, "cpuTempCelsius");
    s.gpuTempCelsius = optional<double>(j, "gpuTempCelsius");
    s.socTempCelsius = optional<double>(j, "socTempCelsius");
    s.fanMaxRPM = optional<std::int64_t>(j, "fanMaxRPM");
    s.systemWatts = optional<double>(j, "systemWatts");
    s.healthScore = require<std::int64_t>(j, "healthScore");
    s.thermalState = require<std::string>(j, "thermalState");
    s.nvmeHealthPercent = optional<std::int64_t>(j, "nvmeHealthPercent");
    return s;
}

nlohmann::json VeskPulseLiveStatus::toJSON() const {
    nlohmann::json j{{"timestamp", VeskSuiteJSON::encodeDate(timestamp)},
                     {"senderPID", senderPID},
                     {"cpuTotalPercent", encode(cpuTotalPercent)},
                     {"gpuTotalPercent", encode(gpuTotalPercent)},
                     {"memoryUsedPercent", encode(memoryUsedPercent)},
                     {"swapUsedBytes", swapUsedBytes},
                     {"healthScore", healthScore},
                     {"thermalState", thermalState}};
    // Added after the initializer because a brace list writes every pair it names, while
    // putOptional decides what to do with an empty value.
    putOptional(j, "cpuTempCelsius", cpuTempCelsius);
    putOptional(j, "gpuTempCelsius", gpuTempCelsius);
    putOptional(j, "socTempCelsius", socTempCelsius);
    putOptional(j, "fanMaxRPM", fanMaxRPM);
    putOptional(j, "systemWatts", systemWatts);
    putOptional(j, "nvmeHealthPercent", nvmeHealthPercent);
    return j;
}

bool VeskKillLiveStatus::isFresh(VeskDate now, double maxAgeSeconds) const {
    return VeskSuiteFreshness::isFresh(timestamp, senderPID, now, maxAgeSeconds);
}

VeskKillLiveStatus VeskKillLiveStatus::fromJSON(const nlohmann::json& j) {
    VeskKillLiveStatus s;
    s.timestamp = VeskSuiteJSON::requireDate(j, "timestamp");
    s.senderPID = require<std::int32_t>(j, "senderPID");
    s.totalProcessCount = require<std::int64_t>(j, "totalProcessCount");
    s.unresponsiveCount = require<std::int64_t>(j, "unresponsiveCount");
    s.problematicCount = require<std::int64_t>(j, "problematicCount");
    // The names and PIDs are read as plain lists, with no check against unresponsiveCount or any
    // other count.
    s.unresponsiveAppNames = require<std::vector<std::string>>(j, "unresponsiveAppNames");
    s.memoryLeakCount = require<std::int64_t>(j, "memoryLeakCount");
    s.autoFrozenPIDs = require<std::vector<std::int32_t>>(j, "autoFrozenPIDs");
    s.activeFocusProfileName = optional<std::string>(j, "activeFocusProfileName");
    s.reclaimedFocusBytes = require<std::int64_t>(j, "reclaimedFocusBytes");
    s.listeningPortCount = require<std::int64_t>(j, "listeningPortCount");
    return s;
}

nlohmann::json VeskKillLiveStatus::toJSON() const {
    nlohmann::json j{{"timestamp", VeskSuiteJSON::encodeDate(timestamp)},
                     {"senderPID", senderPID},
                     {"totalProcessCount", totalProcessCount},
                     {"unresponsiveCount", unresponsiveCount},
                     {"problematicCount", problematicCount},
                     {"unresponsiveAppNames", unresponsiveAppNames},
                     {"memoryLeakCount", memoryLeakCount},
                     {"autoFrozenPIDs", autoFrozenPIDs},
                     {"reclaimedFocusBytes", reclaimedFocusBytes},
                     {"listeningPortCount", listeningPortCount}};
    putOptional(j, "activeFocusProfileName", activeFocusProfileName);
    return j;
}
