/*
 * Declares the record the focus timer publishes as its live status: an immutable value built from
 * the full constructor or from fromJSON, read through const accessors and written back with
 * toJSON. The stored time stamp and sender PID are what a freshness test has to work with, and
 * progress derives the session's completed fraction from the remaining and total seconds.
 * Defaulted equality compares every field, so two records differ as soon as any counter, flag or
 * the time stamp does.
 */
#pragma once

#include "VeskDate.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

// The focus timer's live status ("veskfocus-live.json"). Counters are normalised
// on construction and on reading, so a record never holds a value out of range.
class VeskFocusLiveStatus {
public:
    // Every field is passed positionally in declaration order, so swapping two adjacent int64_t
    // counters or bool flags still compiles; the three optional strings may each be empty on their
    // own.
    VeskFocusLiveStatus(VeskDate timestamp, std::int32_t senderPID, bool isRunning, bool isBreak,
                        std::string sessionModeRaw, std::int64_t remainingSeconds, std::int64_t totalSeconds,
                        std::string currentIntention, std::optional<std::string> activeTaskID,
                        std::optional<std::string> activeTaskTitle, std::optional<std::string> activeProjectName,
                        bool isShieldActive, std::int64_t lockedAppsCount, std::int64_t blockedDomainsCount,
                        bool isStrictMode, bool isAmbientPlaying, std::int64_t focusScorePercent,
                        std::int64_t completedSessionsToday, std::int64_t currentStreakDays,
                        double todayProductiveSeconds, bool isDockedInsideVeskTask);

    VeskDate timestamp() const { return timestamp_; }
    std::int32_t senderPID() const { return senderPID_; }
    bool isRunning() const { return isRunning_; }
    bool isBreak() const { return isBreak_; }
    const std::string& sessionModeRaw() const { return sessionModeRaw_; }
    std::int64_t remainingSeconds() const { return remainingSeconds_; }
    std::int64_t totalSeconds() const { return totalSeconds_; }
    const std::string& currentIntention() const { return currentIntention_; }
    const std::optional<std::string>& activeTaskID() const { return activeTaskID_; }
    const std::optional<std::string>& activeTaskTitle() const { return activeTaskTitle_; }
    const std::optional<std::string>& activeProjectName() const { return activeProjectName_; }
    bool isShieldActive() const { return isShieldActive_; }
    std::int64_t lockedAppsCount() const { return lockedAppsCount_; }
    std::int64_t blockedDomainsCount() const { return blockedDomainsCount_; }
    bool isStrictMode() const { return isStrictMode_; }
    bool isAmbientPlaying() const { return isAmbientPlaying_; }
    std::int64_t focusScorePercent() const { return focusScorePercent_; }
    std::int64_t completedSessionsToday() const { return completedSessionsToday_; }
    std::int64_t currentStreakDays() const { return currentStreakDays_; }
    double todayProductiveSeconds() const { return todayProductiveSeconds_; }
    bool isDockedInsideVeskTask() const { return isDockedInsideVeskTask_; }

    // 1 - remaining / max(total, 1), within 0...1.
    double progress() const;
    // `now` and the age limit come from the caller; the sibling status types pass them, with
    // timestamp and senderPID, to VeskSuiteFreshness::isFresh.
    bool isFresh(VeskDate now, double maxAgeSeconds) const;

    bool operator==(const VeskFocusLiveStatus&) const = default;

    // timestamp and senderPID required; other keys default when missing or null.
    static VeskFocusLiveStatus fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const;

private:
    VeskDate timestamp_{};
    std::int32_t senderPID_ = 0;
    bool isRunning_ = false;
    bool isBreak_ = false;
    std::string sessionModeRaw_;
    std::int64_t remainingSeconds_ = 0;
    // Starts at 1 rather than 0; with remainingSeconds_ at 0 a default record reports progress 1 -
    // 0/1 = 1.
    std::int64_t totalSeconds_ = 1;
    std::string currentIntention_;
    // Three independent optionals: nothing here requires a task title to come with a task ID, or a
    // project name with either.
    std::optional<std::string> activeTaskID_, activeTaskTitle_, activeProjectName_;
    bool isShieldActive_ = false;
    std::int64_t lockedAppsCount_ = 0;
    std::int64_t blockedDomainsCount_ = 0;
    bool isStrictMode_ = false;
    bool isAmbientPlaying_ = false;
    std::int64_t focusScorePercent_ = 0;
    std::int64_t completedSessionsToday_ = 0;
    std::int64_t currentStreakDays_ = 0;
    // The only floating-point counter, so fractional seconds survive, and defaulted equality
    // compares it exactly.
    double todayProductiveSeconds_ = 0;
    bool isDockedInsideVeskTask_ = false;
};
