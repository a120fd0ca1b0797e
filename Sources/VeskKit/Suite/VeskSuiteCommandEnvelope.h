#pragma once

#include "VeskDate.h"
#include "VeskSuiteApp.h"
#include "VeskSuiteCommandKind.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

// One pending command as it travels in a command file.
struct VeskSuiteCommandEnvelope {
    std::string id;   // upper-case 36-character UUID
    VeskDate timestamp;
    VeskSuiteApp sourceApp;
    VeskSuiteApp targetApp;
    VeskSuiteCommandKind kind;
    std::optional<std::int32_t> targetPID;
    std::optional<std::string> targetName;
    std::optional<std::string> payload;

    VeskSuiteCommandEnvelope(std::string id, VeskDate timestamp, VeskSuiteApp sourceApp, VeskSuiteApp targetApp,
                             VeskSuiteCommandKind kind, std::optional<std::int32_t> targetPID,
                             std::optional<std::string> targetName, std::optional<std::string> payload)
        : id(std::move(id)),
          timestamp(timestamp),
          sourceApp(sourceApp),
          targetApp(targetApp),
          kind(kind),
          targetPID(targetPID),
          targetName(std::move(targetName)),
          payload(std::move(payload)) {}

    bool operator==(const VeskSuiteCommandEnvelope&) const = default;

    // Required keys must be present and valid (the id a UUID, apps and kind known);
    // throws VeskJSONError.
    static VeskSuiteCommandEnvelope fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const;
};
