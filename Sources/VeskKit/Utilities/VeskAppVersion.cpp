/*
 * Builds the version strings shown to users and works out the version this program was built as:
 * current() reads compile-time definitions when they exist and hands them to fromBuildInfo(),
 * which trims each value and falls back separately for each one.
 */
#include "VeskAppVersion.h"

#include "VeskTextTrim.h"

std::string VeskAppVersion::tag() const { return "v" + shortVersion; }

std::string VeskAppVersion::detailedDisplay() const {
    return "v" + shortVersion + " (" + buildNumber + ")";
}

std::optional<VeskSemVer> VeskAppVersion::semVer() const { return VeskSemVer::parsing(shortVersion); }

VeskAppVersion VeskAppVersion::fromBuildInfo(const std::optional<std::string>& version,
                                             const std::optional<std::string>& build,
                                             const std::string& fallbackVersion,
                                             const std::string& fallbackBuild) {
    // A value of "  \n" trims to empty and so yields the fallback, while " 2.0 " becomes "2.0".
    auto pick = [](const std::optional<std::string>& value, const std::string& fallback) {
        if (!value) return fallback;
        std::string trimmed = VeskTextTrim::whitespaceAndNewlines(*value);
        return trimmed.empty() ? fallback : trimmed;
    };
    return VeskAppVersion{pick(version, fallbackVersion), pick(build, fallbackBuild)};
}

VeskAppVersion VeskAppVersion::current(const std::string& fallbackVersion, const std::string& fallbackBuild) {
    std::optional<std::string> version;
    std::optional<std::string> build;
#ifdef VESK_VERSION
    version = VESK_VERSION;
#endif
#ifdef VESK_BUILD_NUMBER
    build = VESK_BUILD_NUMBER;
#endif
    return fromBuildInfo(version, build, fallbackVersion, fallbackBuild);
}
