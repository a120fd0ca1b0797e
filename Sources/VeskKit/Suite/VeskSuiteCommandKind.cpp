/*
 * Maps each command kind to the exact string it travels as in a command file. One table drives
 * parsing, listing and naming. fromRawValue and fromJSON accept only an exact, case-sensitive name
 * from the table. rawValue goes the other way, and allCases lists the kinds in table order. A kind
 * without a row can be neither parsed, listed nor named, and each row's string is what senders and
 * receivers must agree on.
 */
#include "VeskSuiteCommandKind.h"

#include "VeskJSON.h"

#include <array>
#include <utility>

namespace {

// One table entry pairs a case with its wire name, which here is spelled like the case itself.
struct Row {
    VeskSuiteCommandKind::Case value;
    const char* raw;
};

// Declaration order: the ram, kill, pulse, music, mixer, focus and task families.
constexpr std::array<Row, 44> kRows{{
    {VeskSuiteCommandKind::ramSmartOffload, "ramSmartOffload"},
    {VeskSuiteCommandKind::ramBalancedOffload, "ramBalancedOffload"},
    {VeskSuiteCommandKind::ramThawAll, "ramThawAll"},
    {VeskSuiteCommandKind::ramFreezePID, "ramFreezePID"},
    {VeskSuiteCommandKind::ramOpenDiskLab, "ramOpenDiskLab"},
    {VeskSuiteCommandKind::ramOpenAppFreezer, "ramOpenAppFreezer"},
    {VeskSuiteCommandKind::ramToggleHUD, "ramToggleHUD"},
    {VeskSuiteCommandKind::killAllFrozen, "killAllFrozen"},
    {VeskSuiteCommandKind::killOpenCrosshair, "killOpenCrosshair"},
    {VeskSuiteCommandKind::killToggleQuickHUD, "killToggleQuickHUD"},
    {VeskSuiteCommandKind::killProcessTree, "killProcessTree"},
    {VeskSuiteCommandKind::killInspectPID, "killInspectPID"},
    {VeskSuiteCommandKind::killOpenAnalytics24h, "killOpenAnalytics24h"},
    {VeskSuiteCommandKind::killOpenStartup, "killOpenStartup"},
    {VeskSuiteCommandKind::killOpenPorts, "killOpenPorts"},
    {VeskSuiteCommandKind::pulseToggleHUD, "pulseToggleHUD"},
    {VeskSuiteCommandKind::pulseOpenMemoryDisk, "pulseOpenMemoryDisk"},
    {VeskSuiteCommandKind::pulseOpenThermalsPower, "pulseOpenThermalsPower"},
    {VeskSuiteCommandKind::pulseStartThermalBenchmark, "pulseStartThermalBenchmark"},
    {VeskSuiteCommandKind::musicTogglePlayPause, "musicTogglePlayPause"},
    {VeskSuiteCommandKind::musicNextTrack, "musicNextTrack"},
    {VeskSuiteCommandKind::musicPreviousTrack, "musicPreviousTrack"},
    {VeskSuiteCommandKind::musicSetVolume, "musicSetVolume"},
    {VeskSuiteCommandKind::mixerToggleAppMute, "mixerToggleAppMute"},
    {VeskSuiteCommandKind::mixerMuteAllActive, "mixerMuteAllActive"},
    {VeskSuiteCommandKind::mixerUnmuteAll, "mixerUnmuteAll"},
    {VeskSuiteCommandKind::focusStartTaskSession, "focusStartTaskSession"},
    {VeskSuiteCommandKind::focusOpenMiniHUD, "focusOpenMiniHUD"},
    {VeskSuiteCommandKind::focusTogglePause, "focusTogglePause"},
    {VeskSuiteCommandKind::focusStopSession, "focusStopSession"},
    {VeskSuiteCommandKind::focusAddFiveMinutes, "focusAddFiveMinutes"},
    {VeskSuiteCommandKind::focusCompleteSession, "focusCompleteSession"},
    {VeskSuiteCommandKind::focusToggleHUD, "focusToggleHUD"},
    {VeskSuiteCommandKind::focusToggleShield, "focusToggleShield"},
    {VeskSuiteCommandKind::focusToggleAmbient, "focusToggleAmbient"},
    {VeskSuiteCommandKind::focusUndockFromTask, "focusUndockFromTask"},
    {VeskSuiteCommandKind::focusSyncProjectRules, "focusSyncProjectRules"},
    {VeskSuiteCommandKind::taskOpenQuickCapture, "taskOpenQuickCapture"},
    {VeskSuiteCommandKind::taskOpenMiniCompanion, "taskOpenMiniCompanion"},
    {VeskSuiteCommandKind::taskDockFocusHUD, "taskDockFocusHUD"},
    {VeskSuiteCommandKind::taskSelectTask, "taskSelectTask"},
    {VeskSuiteCommandKind::taskCompleteTask, "taskCompleteTask"},
    {VeskSuiteCommandKind::taskRefreshFromFocus, "taskRefreshFromFocus"},
    {VeskSuiteCommandKind::taskOpenToday, "taskOpenToday"}
}};

} // namespace

// A linear scan with exact comparison: "ramThawAll" parses, while "ramthawall" or "RamThawAll"
// gives nullopt.
std::optional<VeskSuiteCommandKind> VeskSuiteCommandKind::fromRawValue(std::string_view raw) {
    for (const auto& r : kRows)
        if (raw == r.raw) return VeskSuiteCommandKind(r.value);
    return std::nullopt;
}

const std::vector<VeskSuiteCommandKind>& VeskSuiteCommandKind::allCases() {
    // Built once on first call, in table order, and shared afterwards.
    static const std::vector<VeskSuiteCommandKind> all = [] {
        std::vector<VeskSuiteCommandKind> v;
        for (const auto& r : kRows) v.emplace_back(r.value);
        return v;
    }();
    return all;
}

// A value with no row yields an empty string rather than an error.
std::string VeskSuiteCommandKind::rawValue() const {
    for (const auto& r : kRows)
        if (r.value == value_) return r.raw;
    return {};
}

VeskSuiteCommandKind VeskSuiteCommandKind::fromJSON(const nlohmann::json& j) {
    // The type is checked before get, so a non-string raises VeskJSONError; an unknown name is
    // quoted in the message.
    if (!j.is_string()) throw VeskJSONError("expected a command kind");
    auto kind = fromRawValue(j.get<std::string>());
    if (!kind) throw VeskJSONError("unknown command kind \"" + j.get<std::string>() + "\"");
    return *kind;
}
