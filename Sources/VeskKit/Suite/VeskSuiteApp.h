#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The maker's sibling applications the kit can talk to. The raw value is the display
// name; lower-cased it names the bus files, the command wake-ups, the desktop entry
// ("com.brennark.<lower>.desktop") and the executable ("<lower>").
class VeskSuiteApp {
public:
    enum Case : std::uint8_t { veskKill, veskRAM, veskPulse, veskFocus, veskTask, veskCam, veskMusic, veskMixer };

    constexpr VeskSuiteApp(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // Exact, case-sensitive match of the display name.
    static std::optional<VeskSuiteApp> fromRawValue(std::string_view raw);
    static const std::vector<VeskSuiteApp>& allCases();

    std::string rawValue() const;
    std::string id() const { return rawValue(); }
    std::string lowercasedRawValue() const;
    // "com.brennark." + the lower-cased display name.
    std::string bundleIdentifier() const;
    std::string symbolName() const;

    // The user's own installation first ($XDG_DATA_HOME/applications desktop entry,
    // ~/.local/bin executable), then the system's ($XDG_DATA_DIRS desktop entries,
    // then executables on PATH).
    std::optional<std::filesystem::path> installedURL() const;
    bool isInstalled() const { return installedURL().has_value(); }

    // A process whose executable name is the display name or the bundle identifier
    // (ignoring case) runs.
    bool isRunning() const;
    // The first matching process id, if any.
    std::optional<int> runningProcessID() const;

    // Running: a fresh start of the installed program, which the single-instance
    // handshake turns into "show your window"; true. Not running: starts the
    // installed program by argv (never through a shell); false when nothing is
    // installed or the program could not be started.
    bool launch() const;

    static VeskSuiteApp fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const { return rawValue(); }

private:
    Case value_;
};

template <>
struct std::hash<VeskSuiteApp> {
    size_t operator()(const VeskSuiteApp& app) const noexcept { return std::hash<std::string>()(app.rawValue()); }
};
