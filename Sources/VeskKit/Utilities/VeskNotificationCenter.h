#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct VeskNotification {
    std::string name;
    nlohmann::json userInfo;   // an object, or null
};

// In-process notifications, delivered synchronously on the posting thread to every
// observer of the name (observers added or removed during a post take effect for
// the next post).
class VeskNotificationCenter {
public:
    using Token = std::uint64_t;
    using Observer = std::function<void(const VeskNotification&)>;

    static VeskNotificationCenter& shared();

    Token addObserver(const std::string& name, Observer observer);
    void removeObserver(Token token);
    void post(const std::string& name, nlohmann::json userInfo = nullptr);

private:
    struct Entry {
        Token token;
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

// Removes its observer when destroyed.
class VeskObservation {
public:
    VeskObservation() = default;
    VeskObservation(const std::string& name, VeskNotificationCenter::Observer observer,
                    VeskNotificationCenter& center = VeskNotificationCenter::shared());
    ~VeskObservation();
    VeskObservation(VeskObservation&& other) noexcept;
    VeskObservation& operator=(VeskObservation&& other) noexcept;
    VeskObservation(const VeskObservation&) = delete;
    VeskObservation& operator=(const VeskObservation&) = delete;

private:
    VeskNotificationCenter* center_ = nullptr;
    VeskNotificationCenter::Token token_ = 0;
};
