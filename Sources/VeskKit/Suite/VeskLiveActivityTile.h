/*
 * Declares the card each suite application publishes about its current activity: an immutable
 * value with English and Turkish titles, metrics, an optional progress fraction, a tone and a
 * priority. id() is the app's raw value, so any collection keyed by id holds at most one tile per
 * app. The VeskEnumNames specialisation below gives each Tone its string name.
 */
#pragma once

#include "VeskDate.h"
#include "VeskJSON.h"
#include "VeskSuiteApp.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// A sibling's live activity card; one per application, identified by `app`.
class VeskLiveActivityTile {
public:
    enum class Tone { neutral, active, success, warning, danger };

    // progress clamped into 0...1 (NaN -> 0); an absent symbolName takes the app's.
    VeskLiveActivityTile(VeskSuiteApp app, VeskDate timestamp, std::int32_t senderPID, std::string titleEN,
                         std::string titleTR, std::string primaryMetric, std::optional<std::string> secondaryMetric,
                         std::optional<double> progress, std::optional<std::string> symbolName, Tone tone,
                         std::int64_t priority);

    VeskSuiteApp app() const { return app_; }
    VeskDate timestamp() const { return timestamp_; }
    std::int32_t senderPID() const { return senderPID_; }
    const std::string& titleEN() const { return titleEN_; }
    const std::string& titleTR() const { return titleTR_; }
    const std::string& primaryMetric() const { return primaryMetric_; }
    const std::optional<std::string>& secondaryMetric() const { return secondaryMetric_; }
    std::optional<double> progress() const { return progress_; }
    const std::string& symbolName() const { return symbolName_; }
    Tone tone() const { return tone_; }
    std::int64_t priority() const { return priority_; }
    // The same string toJSON writes under "app", so a tile's id survives a round trip.
    std::string id() const { return app_.rawValue(); }

    bool isFresh(VeskDate now, double maxAgeSeconds) const;
    // Display order: higher priority first, then the later time stamp.
    static bool displaysBefore(const VeskLiveActivityTile& a, const VeskLiveActivityTile& b);

    bool operator==(const VeskLiveActivityTile&) const = default;

    static VeskLiveActivityTile fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const;

private:
    // Private and used only by fromJSON, which overwrites all eleven fields; the veskKill value
    // never survives that call.
    VeskLiveActivityTile() : app_(VeskSuiteApp::veskKill) {}
    VeskSuiteApp app_;
    VeskDate timestamp_{};
    std::int32_t senderPID_ = 0;
    std::string titleEN_, titleTR_, primaryMetric_;
    std::optional<std::string> secondaryMetric_;
    std::optional<double> progress_;
    std::string symbolName_;
    Tone tone_ = Tone::neutral;
    std::int64_t priority_ = 0;
};

template <>
struct VeskEnumNames<VeskLiveActivityTile::Tone> {
    using T = VeskLiveActivityTile::Tone;
    // Pairs each Tone with its name; a new enumerator needs its own pair here.
    static constexpr std::array values{std::pair{T::neutral, "neutral"}, std::pair{T::active, "active"},
                                       std::pair{T::success, "success"}, std::pair{T::warning, "warning"},
                                       std::pair{T::danger, "danger"}};
};
