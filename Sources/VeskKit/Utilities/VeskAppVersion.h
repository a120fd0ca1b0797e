#pragma once

#include "VeskSemVer.h"

#include <optional>
#include <string>

// An application's marketing version and build number, for display, log entries
// and feedback reports.
struct VeskAppVersion {
    std::string shortVersion;   // "1.4.2"
    std::string buildNumber;    // "100"

    bool operator==(const VeskAppVersion&) const = default;

    // "v1.4.2"
    std::string tag() const;
    // "v1.4.2 (100)"
    std::string detailedDisplay() const;
    // shortVersion parsed leniently (VeskSemVer::parsing), if it is one.
    std::optional<VeskSemVer> semVer() const;

    // The version this program was built as: the build's VESK_VERSION and
    // VESK_BUILD_NUMBER definitions. Every caller passes "1.0.0" and "100".
    static VeskAppVersion current(const std::string& fallbackVersion = "1.0.0",
                                  const std::string& fallbackBuild = "100");

    // The rule behind current(): each value is trimmed of white space and newlines;
    // a missing or blank value gives its fallback, used as given (untrimmed).
    static VeskAppVersion fromBuildInfo(const std::optional<std::string>& version,
                                        const std::optional<std::string>& build,
                                        const std::string& fallbackVersion,
                                        const std::string& fallbackBuild);
};
