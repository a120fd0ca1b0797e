/*
 * Builds the focus-session and task-list live-status snapshots, and the screen rectangle the task
 * snapshot carries, and turns them to and from JSON. Each status constructor clamps counts and
 * durations into fixed ranges, so every status object holds in-range values whatever its input.
 * Each status fromJSON requires only the timestamp and sender PID, fills every other field from a
 * default when its key is absent, and then builds through the constructor, so decoded data is
 * clamped too. toJSON writes the plain fields in one literal and adds the optional ones
 * afterwards. Freshness is decided by VeskSuiteFreshness from the snapshot's timestamp and sender
 * PID.
 */
#include "VeskFocusLiveStatus.h"
#include "VeskScreenRect.h"
#include "VeskTaskLiveStatus.h"

#include "VeskSuiteFreshness.h"
#include "VeskSuiteJSON.h"

#include <algorithm>
#include <cmath>

using VeskJSON::encode;
using VeskJSON::putOptional;
using VeskJSON::readIfPresent;
using VeskJSON::require;

namespace {
// Raises v to the floor lo and otherwise keeps it: atLeast(-3, 0) gives 0 and atLeast(7, 0) gives
// 7.
std::int64_t atLeast(std::int64_t v, std::int64_t lo) { return v < lo ? lo : v; }
} // namespace

// Only the size is floored: a NaN or negative width or height becomes 0, while x and y are stored
// as given and may be negative.
VeskScreenRect::VeskScreenRect(double x, double y, double width, double height)
    : x_(x),
      y_(y),
      width_(std::isnan(width) || width < 0 ? 0 : width),
      height_(std::isnan(height) || height < 0 ? 0 : height) {}

// Each of the four keys is read with require, and the values are stored straight into the fields
// rather than passed through the four-argument constructor.
VeskScreenRect VeskScreenRect::fromJSON(const nlohmann::json& j) {
    VeskScreenRect r;
    r.x_ = require<double>(j, "x");
    r.y_ = require<double>(j, "y");
    r.width_ = require<double>(j, "width");
    r.height_ = require<double>(j, "height");
    return r;
}

nlohmann::json VeskScreenRect::toJSON() const {
    return {{"x", encode(x_)}, {"y", encode(y_)}, {"width", encode(width_)}, {"height", encode(height_)}};
}

// The clamps keep the invariants the accessors rely on. Remaining seconds and the counts are at
// least 0, and total seconds is at least 1 so progress never divides by zero. The focus score is
// held in 0...100, and a NaN or negative productive time becomes 0. For example, totalSeconds 0 is
// stored as 1 and focusScorePercent 140 is stored as 100.
VeskFocusLiveStatus::VeskFocusLiveStatus(
    VeskDate timestamp, std::int32_t senderPID, bool isRunning, bool isBreak, std::string sessionModeRaw,
    std::int64_t remainingSeconds, std::int64_t totalSeconds, std::string currentIntention,
    std::optional<std::string> activeTaskID, std::optional<std::string> activeTaskTitle,
    std::optional<std::string> activeProjectName, bool isShieldActive, std::int64_t lockedAppsCount,
    std::int64_t blockedDomainsCount, bool isStrictMode, bool isAmbientPlaying, std::int64_t focusScorePercent,
    std::int64_t completedSessionsToday, std::int64_t currentStreakDays, double todayProductiveSeconds,
    bool isDockedInsideVeskTask)
    : timestamp_(timestamp),
      senderPID_(senderPID),
      isRunning_(isRunning),
      isBreak_(isBreak),
      sessionModeRaw_(std::move(sessionModeRaw)),
      remainingSeconds_(atLeast(remainingSeconds, 0)),
      totalSeconds_(atLeast(totalSeconds, 1)),
      currentIntention_(std::move(currentIntention)),
      activeTaskID_(std::move(activeTaskID)),
      activeTaskTitle_(std::move(activeTaskTitle)),
      activeProjectName_(std::move(activeProjectName)),
      isShieldActive_(isShieldActive),
      lockedAppsCount_(atLeast(lockedAppsCount, 0)),
      blockedDomainsCount_(atLeast(blockedDomainsCount, 0)),
      isStrictMode_(isStrictMode),
      isAmbientPlaying_(isAmbientPlaying),
      focusScorePercent_(std::clamp<std::int64_t>(focusScorePercent, 0, 100)),
      completedSessionsToday_(atLeast(completedSessionsToday, 0)),
      currentStreakDays_(atLeast(currentStreakDays, 0)),
      todayProductiveSeconds_(std::isnan(todayProductiveSeconds) || todayProductiveSeconds < 0 ? 0
                                                                                               : todayProductiveSeconds),
      isDockedInsideVeskTask_(isDockedInsideVeskTask) {}

// Progress is the elapsed share of the session, 1 - remaining/total, held in 0...1. With remaining
// 300 and total 1500 it gives 0.8. If remaining exceeds total, such as 2000 of 1500, the raw value
// of about -0.33 becomes 0. The max with 1 repeats the constructor's floor on total.
double VeskFocusLiveStatus::progress() const {
    const double p = 1.0 - static_cast<double>(remainingSeconds_) / static_cast<double>(std::max<std::int64_t>(totalSeconds_, 1));
    return std::clamp(p, 0.0, 1.0);
}

// Only the timestamp and sender PID take part; no other field affects freshness.
bool VeskFocusLiveStatus::isFresh(VeskDate now, double maxAgeSeconds) const {
    return VeskSuiteFreshness::isFresh(timestamp_, senderPID_, now, maxAgeSeconds);
}

// Only these two keys are required; every other key is optional and keeps the default set below
// when absent.
VeskFocusLiveStatus VeskFocusLiveStatus::fromJSON(const nlohmann::json& j) {
    const VeskDate timestamp = VeskSuiteJSON::requireDate(j, "timestamp");
    const auto senderPID = require<std::int32_t>(j, "senderPID");
    bool isRunning = false, isBreak = false, isShieldActive = false, isStrictMode = false, isAmbientPlaying = false,
         isDocked = false;
    // When the JSON is silent, the session defaults to mode "pomodoro25" with 1500 of 1500 seconds
    // left (25 minutes, progress 0), and the intention defaults to empty.
    std::string mode = "pomodoro25", intention;
    std::int64_t remaining = 1500, total = 1500, locked = 0, blocked = 0, score = 0, sessions = 0, streak = 0;
    std::optional<std::string> taskID, taskTitle, projectName;
    double productive = 0;
    // Each readIfPresent overwrites its local only when the key is there, so missing keys keep the
    // defaults above and the order of these reads does not matter.
    readIfPresent(j, "isRunning", isRunning);
    readIfPresent(j, "isBreak", isBreak);
    readIfPresent(j, "sessionModeRaw", mode);
    readIfPresent(j, "remainingSeconds", remaining);
    readIfPresent(j, "totalSeconds", total);
    readIfPresent(j, "currentIntention", intention);
    readIfPresent(j, "activeTaskID", taskID);
    readIfPresent(j, "activeTaskTitle", taskTitle);
    readIfPresent(j, "activeProjectName", projectName);
    readIfPresent(j, "isShieldActive", isShieldActive);
    readIfPresent(j, "lockedAppsCount", locked);
    readIfPresent(j, "blockedDomainsCount", blocked);
    readIfPresent(j, "isStrictMode", isStrictMode);
    readIfPresent(j, "isAmbientPlaying", isAmbientPlaying);
    readIfPresent(j, "focusScorePercent", score);
    readIfPresent(j, "completedSessionsToday", sessions);
    readIfPresent(j, "currentStreakDays", streak);
    readIfPresent(j, "todayProductiveSeconds", productive);
    readIfPresent(j, "isDockedInsideVeskTask", isDocked);
    // Building through the constructor applies its clamps to decoded values. For example, a JSON
    // remainingSeconds of -10 becomes 0 and a focusScorePercent of 250 becomes 100.
    return VeskFocusLiveStatus(timestamp, senderPID, isRunning, isBreak, std::move(mode), remaining, total,
                               std::move(intention), std::move(taskID), std::move(taskTitle), std::move(projectName),
                               isShieldActive, locked, blocked, isStrictMode, isAmbientPlaying, score, sessions,
                               streak, productive, isDocked);
}

// The key names match those fromJSON reads, so the output decodes back to the same field values.
// The date goes through encodeDate and the productive seconds through encode, while the integers
// and flags are stored as they are.
nlohmann::json VeskFocusLiveStatus::toJSON() const {
    nlohmann::json j{{"timestamp", VeskSuiteJSON::encodeDate(timestamp_)},
                     {"senderPID", senderPID_},
                     {"isRunning", isRunning_},
                     {"isBreak", isBreak_},
                     {"sessionModeRaw", sessionModeRaw_},
                     {"remainingSeconds", remainingSeconds_},
                     {"totalSeconds", totalSeconds_},
                     {"currentIntention", currentIntention_},
                     {"isShieldActive", isShieldActive_},
                     {"lockedAppsCount", lockedAppsCount_},
                     {"blockedDomainsCount", blockedDomainsCount_},
                     {"isStrictMode", isStrictMode_},
                     {"isAmbientPlaying", isAmbientPlaying_},
                     {"focusScorePercent", focusScorePercent_},
                     {"completedSessionsToday", completedSessionsToday_},
                     {"currentStreakDays", currentStreakDays_},
                     {"todayProductiveSeconds", encode(todayProductiveSeconds_)},
                     {"isDockedInsideVeskTask", isDockedInsideVeskTask_}};
    // The three optional task fields are added after the literal through putOptional, the
    // counterpart of the optional reads in fromJSON.
    putOptional(j, "activeTaskID", activeTaskID_);
    putOptional(j, "activeTaskTitle", activeTaskTitle_);
    putOptional(j, "activeProjectName", activeProjectName_);
    return j;
}

// The counts are floored at 0, the daily capacity at 30 minutes and the next task's length at 5
// minutes; for example, a capacity of 10 is stored as 30 and a next-task length of 0 as 5. Task
// IDs, titles and the two frames are stored as given.
VeskTaskLiveStatus::VeskTaskLiveStatus(VeskDate timestamp, std::int32_t senderPID, std::int64_t openTodayCount,
                                       std::int64_t completedTodayCount, std::int64_t overdueCount,
                                       std::int64_t inProgressCount, std::int64_t plannedMinutesToday,
                                       std::int64_t dailyCapacityMinutes, std::optional<std::string> nextBestTaskID,
                                       std::optional<std::string> nextBestTaskTitle, std::int64_t nextBestTaskMinutes,
                                       std::optional<VeskScreenRect> miniPanelFrame,
                                       std::optional<VeskScreenRect> studioWindowFrame, bool isFocusDockedInside)
    : timestamp_(timestamp),
      senderPID_(senderPID),
      openTodayCount_(atLeast(openTodayCount, 0)),
      completedTodayCount_(atLeast(completedTodayCount, 0)),
      overdueCount_(atLeast(overdueCount, 0)),
      inProgressCount_(atLeast(inProgressCount, 0)),
      plannedMinutesToday_(atLeast(plannedMinutesToday, 0)),
      dailyCapacityMinutes_(atLeast(dailyCapacityMinutes, 30)),
      nextBestTaskID_(std::move(nextBestTaskID)),
      nextBestTaskTitle_(std::move(nextBestTaskTitle)),
      nextBestTaskMinutes_(atLeast(nextBestTaskMinutes, 5)),
      miniPanelFrame_(miniPanelFrame),
      studioWindowFrame_(studioWindowFrame),
      isFocusDockedInside_(isFocusDockedInside) {}

bool VeskTaskLiveStatus::isFresh(VeskDate now, double maxAgeSeconds) const {
    return VeskSuiteFreshness::isFresh(timestamp_, senderPID_, now, maxAgeSeconds);
}

VeskTaskLiveStatus VeskTaskLiveStatus::fromJSON(const nlohmann::json& j) {
    const VeskDate timestamp = VeskSuiteJSON::requireDate(j, "timestamp");
    const auto senderPID = require<std::int32_t>(j, "senderPID");
    // Absent keys leave zero counts, a 360-minute daily capacity and a 25-minute next task, all at
    // or above the constructor's floors.
    std::int64_t open = 0, completed = 0, overdue = 0, inProgress = 0, planned = 0, capacity = 360, minutes = 25;
    std::optional<std::string> taskID, taskTitle;
    std::optional<VeskScreenRect> mini, studio;
    bool docked = false;
    readIfPresent(j, "openTodayCount", open);
    readIfPresent(j, "completedTodayCount", completed);
    readIfPresent(j, "overdueCount", overdue);
    readIfPresent(j, "inProgressCount", inProgress);
    readIfPresent(j, "plannedMinutesToday", planned);
    readIfPresent(j, "dailyCapacityMinutes", capacity);
    readIfPresent(j, "nextBestTaskID", taskID);
    readIfPresent(j, "nextBestTaskTitle", taskTitle);
    readIfPresent(j, "nextBestTaskMinutes", minutes);
    // The two window frames are read into optionals of VeskScreenRect, so each may be absent while
    // the rest of the snapshot still decodes.
    readIfPresent(j, "miniPanelFrame", mini);
    readIfPresent(j, "studioWindowFrame", studio);
    readIfPresent(j, "isFocusDockedInside", docked);
    return VeskTaskLiveStatus(timestamp, senderPID, open, completed, overdue, inProgress, planned, capacity,
                              std::move(taskID), std::move(taskTitle), minutes, mini, studio, docked);
}

// Mirrors fromJSON's keys: the required and plain fields go in the literal, and the next task's ID
// and title and both frames are added through putOptional.
nlohmann::json VeskTaskLiveStatus::toJSON() const {
    nlohmann::json j{{"timestamp", VeskSuiteJSON::encodeDate(timestamp_)},
                     {"senderPID", senderPID_},
                     {"openTodayCount", openTodayCount_},
                     {"completedTodayCount", completedTodayCount_},
                     {"overdueCount", overdueCount_},
                     {"inProgressCount", inProgressCount_},
                     {"plannedMinutesToday", plannedMinutesToday_},
                     {"dailyCapacityMinutes", dailyCapacityMinutes_},
                     {"nextBestTaskMinutes", nextBestTaskMinutes_},
                     {"isFocusDockedInside", isFocusDockedInside_}};
    putOptional(j, "nextBestTaskID", nextBestTaskID_);
    putOptional(j, "nextBestTaskTitle", nextBestTaskTitle_);
    putOptional(j, "miniPanelFrame", miniPanelFrame_);
    putOptional(j, "studioWindowFrame", studioWindowFrame_);
    return j;
}
