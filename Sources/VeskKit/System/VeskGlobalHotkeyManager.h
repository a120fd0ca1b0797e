#pragma once

#include "VeskHotkeyDescriptor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// System-wide shortcuts on X11: each registration grabs its key on the root window
// (also with NumLock and CapsLock held, so those locks do not swallow it). A reader
// thread receives the presses and runs the registration's action later on the main
// thread, looking the action up only when it runs, so an action unregistered in the
// meantime does nothing. Held keys fire once, not per auto-repeat.
//
// Without an X11 display (a pure Wayland session) every registration is refused and
// the reason is logged once. A combination that another client has grabbed, or that
// this manager already holds, is refused. Destroying the manager releases its grabs
// and stops its thread. Register and unregister on the main thread.
class VeskGlobalHotkeyManager {
public:
    using Action = std::function<void()>;

    // `logAppName` names the application log that hears why hotkeys are unavailable.
    explicit VeskGlobalHotkeyManager(std::string logAppName = "VeskKit");
    ~VeskGlobalHotkeyManager();
    VeskGlobalHotkeyManager(const VeskGlobalHotkeyManager&) = delete;
    VeskGlobalHotkeyManager& operator=(const VeskGlobalHotkeyManager&) = delete;

    // The id of the new registration, or nullopt when it is refused. Ids start at 1
    // and grow by one per call, refused calls included; they are never reused.
    std::optional<std::uint32_t> registerHotkey(const VeskHotkeyDescriptor& descriptor, Action action);
    void unregister(std::uint32_t id);
    void unregisterAll();

    // Whether an X11 display was reached.
    bool isAvailable() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};
