/*
 * Delivers named notifications to registered callbacks and ties a registration's lifetime to a
 * VeskObservation. Observers are stored as shared pointers with fresh tokens. post copies the
 * matching ones under the mutex and calls them after unlocking, so an observer may add or remove
 * observers, and one removed during a post still runs for that post. A moved-from VeskObservation
 * removes nothing on destruction.
 */
#include "VeskNotificationCenter.h"

#include <algorithm>
#include <utility>

VeskNotificationCenter& VeskNotificationCenter::shared() {
    static VeskNotificationCenter center;
    return center;
}

VeskNotificationCenter::Token VeskNotificationCenter::addObserver(const std::string& name, Observer observer) {
    std::lock_guard lock(mutex_);
    // Every registration gets a fresh token, so adding the same name and callback twice makes two
    // entries.
    Token t = next_++;
    entries_.push_back({t, name, std::make_shared<Observer>(std::move(observer))});
    return t;
}

void VeskNotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    // An unknown or already removed token removes nothing.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == token; }),
                   entries_.end());
}

void VeskNotificationCenter::post(const std::string& name, nlohmann::json userInfo) {
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if (e.name == name) targets.push_back(e.observer);
    }
    // Every matching observer receives the same note, in registration order.
    const VeskNotification note{name, std::move(userInfo)};
    for (const auto& o : targets) (*o)(note);   // called without the lock
}

VeskObservation::VeskObservation(const std::string& name, VeskNotificationCenter::Observer observer,
                                 VeskNotificationCenter& center)
    : center_(&center), token_(center.addObserver(name, std::move(observer))) {}

VeskObservation::~VeskObservation() {
    if (center_) center_->removeObserver(token_);
}

VeskObservation::VeskObservation(VeskObservation&& other) noexcept
    : center_(std::exchange(other.center_, nullptr)), token_(other.token_) {}

VeskObservation& VeskObservation::operator=(VeskObservation&& other) noexcept {
    if (this != &other) {
        // This object's own registration is dropped before it takes over the other's.
        if (center_) center_->removeObserver(token_);
        center_ = std::exchange(other.center_, nullptr);
        token_ = other.token_;
    }
    return *this;
}
