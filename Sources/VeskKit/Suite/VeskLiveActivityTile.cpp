/*
 * Implements the live activity tile: the constructor clamps progress and supplies a default
 * symbol, isFresh defers to the suite's shared freshness test, displaysBefore orders tiles for
 * display, and fromJSON and toJSON use the same keys. fromJSON fills a default-constructed tile
 * directly, so values it reads do not pass through the constructor's clamping.
 */
#include "VeskLiveActivityTile.h"

#include "VeskSuiteFreshness.h"
#include "VeskSuiteJSON.h"

#include <cmath>

using VeskJSON::require;

VeskLiveActivityTile::VeskLiveActivityTile(VeskSuiteApp app, VeskDate timestamp, std::int32_t senderPID,
                                           std::string titleEN, std::string titleTR, std::string primaryMetric,
                                           std::optional<std::string> secondaryMetric, std::optional<double> progress,
                                           std::optional<std::string> symbolName, Tone tone, std::int64_t priority)
    : app_(app),
      timestamp_(timestamp),
      senderPID_(senderPID),
      titleEN_(std::move(titleEN)),
      titleTR_(std::move(titleTR)),
      primaryMetric_(std::move(primaryMetric)),
      secondaryMetric_(std::move(secondaryMetric)),
      symbolName_(symbolName ? std::move(*symbolName) : app.symbolName()),
      tone_(tone),
      priority_(priority) {
    // NaN is tested first because every comparison with NaN is false and it would otherwise pass
    // both bounds unchanged. Examples: -0.2 gives 0, 1.4 gives 1, 0.5 stays; an empty progress
    // leaves progress_ empty, not 0.
    if (progress) progress_ = std::isnan(*progress) || *progress < 0 ? 0.0 : *progress > 1 ? 1.0 : *progress;
}

bool VeskLiveActivityTile::isFresh(VeskDate now, double maxAgeSeconds) const {
    return VeskSuiteFreshness::isFresh(timestamp_, senderPID_, now, maxAgeSeconds);
}

bool VeskLiveActivityTile::displaysBefore(const VeskLiveActivityTile& a, const VeskLiveActivityTile& b) {
    // A strict weak ordering for std::sort: priority 5 sorts before 3 whatever the times; at equal
    // priority the later time stamp wins; equal priority and time compare false both ways, so such
    // tiles get no fixed order.
    if (a.priority_ != b.priority_) return a.priority_ > b.priority_;
    return a.timestamp_ > b.timestamp_;
}

VeskLiveActivityTile VeskLiveActivityTile::fromJSON(const nlohmann::json& j) {
    VeskLiveActivityTile t;
    // Every key except secondaryMetric and progress is required, including symbolName, which the
    // constructor could default; toJSON always writes it, so its own output reads back.
    t.app_ = require<VeskSuiteApp>(j, "app");
    t.timestamp_ = VeskSuiteJSON::requireDate(j, "timestamp");
    t.senderPID_ = require<std::int32_t>(j, "senderPID");
    t.titleEN_ = require<std::string>(j, "titleEN");
    t.titleTR_ = require<std::string>(j, "titleTR");
    t.primaryMetric_ = require<std::string>(j, "primaryMetric");
    t.secondaryMetric_ = VeskJSON::optional<std::string>(j, "secondaryMetric");
    t.progress_ = VeskJSON::optional<double>(j, "progress");
    t.symbolName_ = require<std::string>(j, "symbolName");
    t.tone_ = require<Tone>(j, "tone");
    t.priority_ = require<std::int64_t>(j, "priority");
    return t;
}

nlohmann::json VeskLiveActivityTile::toJSON() const {
    nlohmann::json j{{"app", app_.rawValue()},
                     {"timestamp", VeskSuiteJSON::encodeDate(timestamp_)},
                     {"senderPID", senderPID_},
                     {"titleEN", titleEN_},
                     {"titleTR", titleTR_},
                     {"primaryMetric", primaryMetric_},
                     {"symbolName", symbolName_},
                     {"tone", VeskJSON::rawValue(tone_)},
                     {"priority", priority_}};
    VeskJSON::putOptional(j, "secondaryMetric", secondaryMetric_);
    VeskJSON::putOptional(j, "progress", progress_);
    return j;
}
