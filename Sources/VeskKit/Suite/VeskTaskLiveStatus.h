/*
 * Holds one snapshot of the task planner's day: counts of open, done, overdue and running tasks,
 * planned minutes against a daily capacity, and the suggested next task. It also carries the
 * screen frames of its mini panel and studio window, and whether the focus panel sits docked
 * inside one of them. Every value comes in through the constructor or fromJSON and goes out
 * through toJSON; the getters only read. The timestamp and sender PID let a reader judge freshness
 * with isFresh.
 */
#pragma once

#include "VeskDate.h"
#include "VeskScreenRect.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

// The task planner's live status ("vesktask-live.json"), with the frames of its two
// dock targets for the focus panel.
class VeskTaskLiveStatus {
public:
    // All fourteen values are passed explicitly, so the member defaults below apply only where a
    // constructor leaves a field unset.
    VeskTaskLiveStatus(VeskDate timestamp, std::int32_t senderPID, std::int64_t openTodayCount,
                       std::int64_t completedTodayCount, std::int64_t overdueCount, std::int64_t inProgressCount,
                       std::int64_t plannedMinutesToday, std::int64_t dailyCapacityMinutes,
                       std::optional<std::string> nextBestTaskID, std::optional<std::string> nextBestTaskTitle,
                       std::int64_t nextBestTaskMinutes, std::optional<VeskScreenRect> miniPanelFrame,
                       std::optional<VeskScreenRect> studioWindowFrame, bool isFocusDockedInside);

    // When the sender made the record; isFresh weighs this against the reader's now.
    VeskDate timestamp() const { return timestamp_; }
    // The publishing process, so a reader can tell whether the sender still runs.
    std::int32_t senderPID() const { return senderPID_; }
    std::int64_t openTodayCount() const { return openTodayCount_; }
    std::int64_t completedTodayCount() const { return completedTodayCount_; }
    std::int64_t overdueCount() const { return overdueCount_; }
    std::int64_t inProgressCount() const { return inProgressCount_; }
    std::int64_t plannedMinutesToday() const { return plannedMinutesToday_; }
    std::int64_t dailyCapacityMinutes() const { return dailyCapacityMinutes_; }
    const std::optional<std::string>& nextBestTaskID() const { return nextBestTaskID_; }
    const std::optional<std::string>& nextBestTaskTitle() const { return nextBestTaskTitle_; }
    std::int64_t nextBestTaskMinutes() const { return nextBestTaskMinutes_; }
    // Either frame may be absent, for example when that window is not open; these are the two dock
    // targets.
    const std::optional<VeskScreenRect>& miniPanelFrame() const { return miniPanelFrame_; }
    const std::optional<VeskScreenRect>& studioWindowFrame() const { return studioWindowFrame_; }
    bool isFocusDockedInside() const { return isFocusDockedInside_; }

    // Takes the reader's clock and an age limit in seconds.
    bool isFresh(VeskDate now, double maxAgeSeconds) const;

    // Compares every field, timestamp and PID included, so two records with equal counts but
    // different times are unequal.
    bool operator==(const VeskTaskLiveStatus&) const = default;

    static VeskTaskLiveStatus fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const;

private:
    VeskDate timestamp_{};
    std::int32_t senderPID_ = 0;
    std::int64_t openTodayCount_ = 0;
    std::int64_t completedTodayCount_ = 0;
    std::int64_t overdueCount_ = 0;
    std::int64_t inProgressCount_ = 0;
    std::int64_t plannedMinutesToday_ = 0;
    // 360 minutes is a six-hour day of capacity.
    std::int64_t dailyCapacityMinutes_ = 360;
    std::optional<std::string> nextBestTaskID_, nextBestTaskTitle_;
    // 25 minutes is the fallback length of the suggested task.
    std::int64_t nextBestTaskMinutes_ = 25;
    std::optional<VeskScreenRect> miniPanelFrame_, studioWindowFrame_;
    bool isFocusDockedInside_ = false;
};
