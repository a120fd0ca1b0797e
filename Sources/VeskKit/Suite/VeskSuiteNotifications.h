#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Suite-wide notifications between the maker's applications, carried as D-Bus
// session-bus signals: the name "a.b.c.member" becomes interface "a.b.c", member
// "member" on the object path "/com/brennark/suite"; an object string travels as
// the single argument. Without a session bus (or a Qt application) posts are
// dropped and observers stay silent.

// Keeps an observer registered until `remove()` or destruction.
class VeskSuiteObserverToken {
public:
    VeskSuiteObserverToken() = default;
    ~VeskSuiteObserverToken();
    VeskSuiteObserverToken(VeskSuiteObserverToken&&) noexcept;
    VeskSuiteObserverToken& operator=(VeskSuiteObserverToken&&) noexcept;
    VeskSuiteObserverToken(const VeskSuiteObserverToken&) = delete;
    VeskSuiteObserverToken& operator=(const VeskSuiteObserverToken&) = delete;

    // True while registered with a live session bus.
    bool isConnected() const;
    void remove();

    struct State;
    explicit VeskSuiteObserverToken(std::shared_ptr<State> state);
    // Shared flag that turns false when the token is removed.
    std::shared_ptr<const std::atomic<bool>> aliveFlag() const;

private:
    std::shared_ptr<State> state_;
};

namespace VeskSuiteNotifications {

inline constexpr const char* kObjectPath = "/com/brennark/suite";

// Sends the signal; false when no session bus is reachable (or the name is not a
// valid interface.member pair).
bool post(const std::string& name, const std::optional<std::string>& object = std::nullopt);

// Each delivery hands the object (when it is a string) to `handler`, which runs
// asynchronously on the main thread, after the bus callback has returned.
VeskSuiteObserverToken observe(const std::string& name,
                               std::function<void(std::optional<std::string>)> handler);

bool isSessionBusAvailable();

} // namespace VeskSuiteNotifications
