/*
 * Wraps a fixed list of cross-application commands in a small value type whose string form is
 * exactly the case name, used for lookup and for JSON. The type converts to and from its plain
 * enum so it can be switched on, and it hashes through that enum for use as an unordered key.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What one of the maker's applications may ask a sibling to do. The raw value is
// the case name; its leading family word names the sibling that carries it out.
class VeskSuiteCommandKind {
public:
    enum Case : std::uint8_t {
        ramSmartOffload,
        ramBalancedOffload,
        ramThawAll,
        ramFreezePID,
        ramOpenDiskLab,
        ramOpenAppFreezer,
        ramToggleHUD,
        killAllFrozen,
        killOpenCrosshair,
        killToggleQuickHUD,
        killProcessTree,
        killInspectPID,
        killOpenAnalytics24h,
        killOpenStartup,
        killOpenPorts,
        pulseToggleHUD,
        pulseOpenMemoryDisk,
        pulseOpenThermalsPower,
        pulseStartThermalBenchmark,
        musicTogglePlayPause,
        musicNextTrack,
        musicPreviousTrack,
        musicSetVolume,
        mixerToggleAppMute,
        mixerMuteAllActive,
        mixerUnmuteAll,
        focusStartTaskSession,
        focusOpenMiniHUD,
        focusTogglePause,
        focusStopSession,
        focusAddFiveMinutes,
        focusCompleteSession,
        focusToggleHUD,
        focusToggleShield,
        focusToggleAmbient,
        focusUndockFromTask,
        focusSyncProjectRules,
        taskOpenQuickCapture,
        taskOpenMiniCompanion,
        taskDockFocusHUD,
        taskSelectTask,
        taskCompleteTask,
        taskRefreshFromFocus,
        taskOpenToday
    };

    // Implicit in both directions, so a bare enumerator can be passed wherever the wrapper is
    // expected, and the wrapper can be used directly in a switch.
    constexpr VeskSuiteCommandKind(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // Exact, case-sensitive match.
    static std::optional<VeskSuiteCommandKind> fromRawValue(std::string_view raw);
    static const std::vector<VeskSuiteCommandKind>& allCases();
    std::string rawValue() const;

    static VeskSuiteCommandKind fromJSON(const nlohmann::json& j);
    // Encodes as a plain JSON string holding the case name, not as the enum's number.
    nlohmann::json toJSON() const { return rawValue(); }

private:
    Case value_;
};

template <>
struct std::hash<VeskSuiteCommandKind> {
    // Hashes the enum's integer value, so equal kinds always land in the same bucket.
    size_t operator()(const VeskSuiteCommandKind& k) const noexcept { return std::hash<int>()(static_cast<int>(k)); }
};
