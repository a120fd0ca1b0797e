#pragma once

#include "VeskJSON.h"
#include "VeskLanguage.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One release of an application as its bundled release history records it: one
// JSON object per line of "release-log.jsonl", read tolerantly (absent or null keys
// keep their defaults; a value of the wrong type fails the record).
struct VeskReleaseLogRecord {
    std::string timestamp;                  // ISO 8601; the first ten characters are the date
    std::string app;
    std::string fromVersion = "0.0.0";
    std::string toVersion = "1.0.0";
    std::int64_t fromBuild = 0;
    std::int64_t toBuild = 100;
    std::string bumpKind = "patch";         // a VeskVersionBumpKind raw value, kept as free text
    std::string section = "Changed";
    std::string summary;
    std::vector<std::string> details;
    std::map<std::string, std::string> summaryI18n;                 // "summary_i18n"
    std::map<std::string, std::vector<std::string>> detailsI18n;    // "details_i18n"
    std::string gitCommit;

    bool operator==(const VeskReleaseLogRecord&) const = default;

    // timestamp-app-toVersion-toBuild
    std::string id() const;
    // The first ten characters of the timestamp (all of it when shorter).
    std::string shortDate() const;

    // The summary in that language: its own entry, its fallback parent's (pt-PT ->
    // pt-BR, zh-Hant -> zh-Hans), English's, then `summary`; empty entries are passed over.
    std::string localizedSummary(VeskLanguage language) const;
    // The same chain over detailsI18n, passing over empty lists; last `details`.
    std::vector<std::string> localizedDetails(VeskLanguage language) const;

    // Throws VeskJSONError when a present key has the wrong type.
    static VeskReleaseLogRecord fromJSON(const nlohmann::json& j);
    // All thirteen keys.
    nlohmann::json toJSON() const;
};
