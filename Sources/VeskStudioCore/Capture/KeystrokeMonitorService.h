#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Watches the keyboard (XInput2 raw key presses, for every application) while the
// keystroke HUD is on and keeps the newest shortcut labels such as "Ctrl+Shift+S" or
// "Alt+Space" for 2.2 s. Only combinations with Ctrl, Alt or Super are shown (never a
// bare key or a Shift-only chord: that is typing); nothing is recorded while another
// client holds the keyboard grabbed (a password prompt or a screen locker).
//
// Threads: X events are read on the queue "com.brennark.veskstudio.keystrokes" and
// handled on the main thread; every public operation and onKeysChanged run there.
class KeystrokeMonitorService {
public:
    struct KeyEvent {
        std::uint32_t keysym = 0;   // the key's symbol without modifiers (level 0)
        bool ctrl = false;
        bool alt = false;
        bool shift = false;
        bool super = false;
    };

    static constexpr double labelLifetimeSeconds = 2.2;
    static constexpr std::size_t maxLabels = 5;

    KeystrokeMonitorService();
    ~KeystrokeMonitorService();
    KeystrokeMonitorService(const KeystrokeMonitorService&) = delete;
    KeystrokeMonitorService& operator=(const KeystrokeMonitorService&) = delete;

    // (Re)starts watching; false when the display or XInput2 is unavailable.
    bool start();
    void stop();
    bool isRunning() const;
    // Drops labels older than 2.2 s (at `now`, monotonic seconds) and returns the rest,
    // oldest first.
    std::vector<std::string> pruneExpired(double now);
    void setOnKeysChanged(std::function<void(const std::vector<std::string>&)> handler);

    // The label of one key press, none when it is not shown.
    static std::optional<std::string> formatKeystroke(const KeyEvent& event);
    // Handles one key press at `now` (main thread); ignored while input is secure.
    void handleKeyEvent(const KeyEvent& event, double now, bool secureInput);

    static double now();

private:
    struct State;
    struct Watcher;
    std::shared_ptr<State> state_;
    std::unique_ptr<Watcher> watcher_;
};
