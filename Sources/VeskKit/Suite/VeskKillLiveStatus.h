/*
 * Declares the process manager's live status as a public aggregate with default member values,
 * built field by field; its isFresh, fromJSON and toJSON are defined next to the system monitor's
 * record in VeskPulseLiveStatus.cpp.
 */
#pragma once

#include "VeskDate.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The process manager's live status ("veskkill-live.json").
struct VeskKillLiveStatus {
    VeskDate timestamp{};
    std::int32_t senderPID = 0;
    std::int64_t totalProcessCount = 0;
    std::int64_t unresponsiveCount = 0;
    std::int64_t problematicCount = 0;
    std::vector<std::string> unresponsiveAppNames;
    std::int64_t memoryLeakCount = 0;
    std::vector<std::int32_t> autoFrozenPIDs;
    // The only key fromJSON treats as optional; every count and both lists are required.
    std::optional<std::string> activeFocusProfileName;
    std::int64_t reclaimedFocusBytes = 0;
    std::int64_t listeningPortCount = 0;

    bool isFresh(VeskDate now, double maxAgeSeconds) const;

    bool operator==(const VeskKillLiveStatus&) const = default;

    static VeskKillLiveStatus fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const;
};
