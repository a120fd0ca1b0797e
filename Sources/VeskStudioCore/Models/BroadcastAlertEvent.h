#pragma once

#include "AlertStyleKind.h"

#include <chrono>
#include <cmath>
#include <string>

// One alert banner. Its lifetime is an age, so it is measured on the monotonic clock.
class BroadcastAlertEvent {
public:
    using Clock = std::chrono::steady_clock;

    BroadcastAlertEvent(std::string id, AlertStyleKind kind, std::string headline, std::string subtitle,
                        Clock::time_point triggeredAt, double durationSeconds)
        : id_(std::move(id)), kind_(kind), headline_(std::move(headline)), subtitle_(std::move(subtitle)),
          triggeredAt_(triggeredAt), durationSeconds_(durationSeconds) {}

    const std::string& id() const { return id_; }
    AlertStyleKind kind() const { return kind_; }
    const std::string& headline() const { return headline_; }
    const std::string& subtitle() const { return subtitle_; }
    Clock::time_point triggeredAt() const { return triggeredAt_; }
    double durationSeconds() const { return durationSeconds_; }

    // True once strictly more than durationSeconds have passed since triggeredAt.
    // A NaN duration counts as 0, so it cannot keep a banner up forever.
    bool isExpired(Clock::time_point now) const {
        const double elapsed = std::chrono::duration<double>(now - triggeredAt_).count();
        const double limit = std::isnan(durationSeconds_) ? 0 : durationSeconds_;
        return elapsed > limit;
    }

    friend bool operator==(const BroadcastAlertEvent&, const BroadcastAlertEvent&) = default;

private:
    std::string id_;
    AlertStyleKind kind_;
    std::string headline_;
    std::string subtitle_;
    Clock::time_point triggeredAt_;
    double durationSeconds_;
};
