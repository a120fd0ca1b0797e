/*
 * Declares the system monitor's live status as a public aggregate of readings; headlineTempCelsius
 * picks one temperature for display, and the rest is defined in VeskPulseLiveStatus.cpp.
 */
#pragma once

#include "VeskDate.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

// The system monitor's live status ("veskpulse-live.json"). Values are stored,
// written and read unchanged.
struct VeskPulseLiveStatus {
    VeskDate timestamp{};
    std::int32_t senderPID = 0;
    double cpuTotalPercent = 0;
    double gpuTotalPercent = 0;
    double memoryUsedPercent = 0;
    std::int64_t swapUsedBytes = 0;
    std::optional<double> cpuTempCelsius;
    std::optional<double> gpuTempCelsius;
    std::optional<double> socTempCelsius;
    std::optional<std::int64_t> fanMaxRPM;
    std::optional<double> systemWatts;
    std::int64_t healthScore = 0;
    std::string thermalState;
    std::optional<std::int64_t> nvmeHealthPercent;

    // Processor, then system-on-chip, then graphics temperature.
    std::optional<double> headlineTempCelsius() const {
        // Returns the first reading present; if all three are empty the result is empty, and a
        // present NaN is returned as it is.
        if (cpuTempCelsius) return cpuTempCelsius;
        if (socTempCelsius) return socTempCelsius;
        return gpuTempCelsius;
    }
    bool isFresh(VeskDate now, double maxAgeSeconds) const;

    bool operator==(const VeskPulseLiveStatus&) const = default;

    static VeskPulseLiveStatus fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const;
};
