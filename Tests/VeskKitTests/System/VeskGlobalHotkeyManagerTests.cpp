/*
 * Tests the global hotkey manager against a live X display, plus the hotkey descriptor's JSON and
 * shown form. Shortcuts are registered with the manager, pressed through xdotool, and counted in
 * callbacks that must run on the main thread. A second X client tries to grab the same keys, so a
 * failed grab shows the manager still holds a key and a successful one shows it was released.
 * Tests that press keys hold a per-display file lock for their whole run, and the fixture skips
 * them when no display can be reached.
 */
#include "VeskAppLogger.h"
#include "VeskGlobalHotkeyManager.h"
#include "VeskMainThread.h"
#include "VeskProcessRunner.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cctype>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// X servers now and then reset a connection that follows another client's exit
// closely: connect with a few spaced attempts.
xcb_connection_t* connectDisplay() {
    // Five attempts with a 25 ms pause before each retry, so about 100 ms of waiting in all;
    // xcb_connect returns an error connection rather than null, so a failed one is still freed
    // before the next try.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(c)) return c;
        xcb_disconnect(c);
    }
    return nullptr;
}

// Without DISPLAY no connection is tried; the probe connection is closed at once and only its
// success is reported.
bool displayReachable() {
    if (!std::getenv("DISPLAY")) return false;
    xcb_connection_t* c = connectDisplay();
    if (c) xcb_disconnect(c);
    return c != nullptr;
}

// xdotool fails before sending anything when its connection is reset; retry then.
void xdotool(std::vector<std::string> args) {
    // A nonzero exit is retried up to five times; after the last one the test is marked failed
    // with that attempt's stderr, but it keeps running.
    VeskProcessResult r;
    for (int attempt = 0; attempt < 5; ++attempt) {
        r = VeskProcessRunner::run("/usr/bin/xdotool", args);
        if (r.exitCode == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "xdotool failed: " << r.standardError;
}

// Spins the event loop for a while (lets posted main-thread work run).
void settle(double seconds) {
    // The predicate is never true, so this always waits the full time while the event loop turns.
    VeskTest::waitUntil([] { return false; }, seconds);
}

// Fetches the whole keyboard mapping and returns the first keycode whose first keysym column
// equals `keysym`, or 0 when none does. For example, keycodes 8 to 255 give a count of 248, which
// fits in the uint8.
xcb_keycode_t keycodeFor(xcb_connection_t* c, xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto* reply = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
    xcb_keycode_t found = 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    for (int i = 0; i < count && !found; ++i)
        if (syms[i * reply->keysyms_per_keycode] == keysym) found = static_cast<xcb_keycode_t>(setup->min_keycode + i);
    std::free(reply);
    return found;
}

// Another X client, to hold grabs of its own.
class OtherClient {
public:
    // Uses its own connection and the root window of the first screen; its grabs conflict with the
    // manager's because both are made on that root.
    OtherClient() {
        c_ = connectDisplay();
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~OtherClient() { xcb_disconnect(c_); }
    // True when the grab succeeds; released again unless `hold`.
    bool grab(xcb_keysym_t keysym, std::uint16_t mods, bool hold = false) {
        xcb_keycode_t kc = keycodeFor(c_, keysym);
        EXPECT_NE(kc, 0) << "no key for keysym " << keysym;
        // A checked request, so a key already grabbed by another client comes back as an error
        // rather than being dropped silently.
        auto cookie = xcb_grab_key_checked(c_, 1, root_, mods, kc, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* e = xcb_request_check(c_, cookie);
        bool ok = e == nullptr;
        std::free(e);
        // Releasing straight away turns `grab` into a probe of whether the key combination is free
        // right now.
        if (ok && !hold) {
            xcb_ungrab_key(c_, kc, root_, mods);
            xcb_flush(c_);
        }
        return ok;
    }
    bool holdGrab(xcb_keysym_t keysym, std::uint16_t mods) { return grab(keysym, mods, true); }

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
};

// Each test uses keys of its own, so tests of this suite running at once on one
// display do not take each other's shortcuts.
constexpr std::uint32_t kR = 15, kK = 40, kOne = 18, kF5 = 96, kT = 17, kJ = 38, kY = 16, kU = 32, kI = 34,
                        kO = 31, kP = 35;
// The modifier mask the manager is expected to hold for cmdShiftFlag shortcuts, as the pressed
// "ctrl+shift" keys show.
constexpr std::uint16_t kCtrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

// Key presses and lock states are global to a display: tests that press keys take
// this per-display lock (an flock on /tmp/vesk-keyboard-<display>.lock) so that
// test processes running side by side do not mix their keystrokes.
class DisplayKeyboardLock {
public:
    // The display name is reduced to letters and digits, so ":0" becomes "_0" and the lock file is
    // /tmp/vesk-keyboard-_0.lock. flock blocks until another process closes its descriptor; if
    // open fails, the test runs without the lock.
    DisplayKeyboardLock() {
        std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "none";
        for (auto& ch : display)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        fd_ = ::open(("/tmp/vesk-keyboard-" + display + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~DisplayKeyboardLock() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_ = -1;
};

class HotkeyTest : public ::testing::Test {
protected:
    // The lock is taken only after the display check, so a skipped test never waits on it; it
    // stays held until TearDown.
    void SetUp() override {
        VESK_REQUIRE_RIG_SERVICE(displayReachable(), "the X display");
        keyboard_ = std::make_unique<DisplayKeyboardLock>();
    }
    void TearDown() override { keyboard_.reset(); }

private:
    std::unique_ptr<DisplayKeyboardLock> keyboard_;
};

} // namespace

// Each shortcut is pressed in turn and must fire exactly once within 5 s; the pairs show which
// modifier keys each flag combination stands for.
TEST_F(HotkeyTest, PressedShortcutsRunTheirActionOnTheMainThread) {
    VeskGlobalHotkeyManager manager;
    ASSERT_TRUE(manager.isAvailable());
    struct Case { VeskHotkeyDescriptor d; std::string keys; };
    const Case cases[] = {
        {{kR, VeskHotkeyDescriptor::cmdShiftFlag}, "ctrl+shift+r"},
        {{kK, VeskHotkeyDescriptor::cmdOptionFlag}, "ctrl+alt+k"},
        {{kOne, VeskHotkeyDescriptor::cmdShiftFlag}, "ctrl+shift+1"},
        {{kF5, VeskHotkeyDescriptor::controlFlag}, "super+F5"},
    };
    // One counter per case; each callback captures its own index by value, so a press can only
    // count for its own shortcut.
    std::vector<int> fired(std::size(cases), 0);
    bool offMain = false;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        ASSERT_TRUE(manager.registerHotkey(cases[i].d, [&, i] {
            offMain |= !VeskMainThread::isMainThread();
            ++fired[i];
        }));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].keys);
        xdotool({"key", cases[i].keys});
        EXPECT_TRUE(VeskTest::waitUntil([&] { return fired[i] == 1; }, 5));
    }
    // A different modifier set is a different shortcut.
    xdotool({"key", "ctrl+r"});
    xdotool({"key", "ctrl+alt+shift+k"});
    // Gives any wrong match from the two extra presses time to arrive before the counts are
    // compared.
    settle(0.3);
    EXPECT_EQ(fired, std::vector<int>(std::size(cases), 1));
    EXPECT_FALSE(offMain);
}

// The lock key is toggled on before the press and off afterwards, so the display is left as it
// was; the shortcut must still fire while the lock modifier is set.
TEST_F(HotkeyTest, LockKeysDoNotSwallowAShortcut) {
    VeskGlobalHotkeyManager manager;
    int fired = 0;
    ASSERT_TRUE(manager.registerHotkey({kT, VeskHotkeyDescriptor::cmdShiftFlag}, [&] { ++fired; }));
    for (const char* lockKey : {"Caps_Lock", "Num_Lock"}) {
        SCOPED_TRACE(lockKey);
        xdotool({"key", lockKey});   // lock on
        int before = fired;
        xdotool({"key", "ctrl+shift+t"});
        EXPECT_TRUE(VeskTest::waitUntil([&] { return fired == before + 1; }, 5));
        xdotool({"key", lockKey});   // lock off
    }
}

// Refused registrations still consume ids: the taken key uses id 1, the free key gets 2, the two
// refusals use 3 and 4, and unregisterAll does not reset the counter, so the next id is 5.
TEST_F(HotkeyTest, RefusedRegistrationsStillUseUpTheirIds) {
    OtherClient other;
    // Held for the whole test, so the manager's ctrl+alt shortcut on the same key must fail.
    ASSERT_TRUE(other.holdGrab(0x006a /* j */, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    VeskGlobalHotkeyManager manager;
    // Taken by another client, then a free one.
    EXPECT_EQ(manager.registerHotkey({kJ, VeskHotkeyDescriptor::cmdOptionFlag}, [] {}), std::nullopt);
    EXPECT_EQ(manager.registerHotkey({kY, VeskHotkeyDescriptor::cmdShiftFlag}, [] {}), 2u);
    // This manager already holds it; a key code without a key; then ids continue.
    EXPECT_EQ(manager.registerHotkey({kY, VeskHotkeyDescriptor::cmdShiftFlag}, [] {}), std::nullopt);
    EXPECT_EQ(manager.registerHotkey({0xFFFF, VeskHotkeyDescriptor::cmdShiftFlag}, [] {}), std::nullopt);
    manager.unregisterAll();
    EXPECT_EQ(manager.registerHotkey({kY, VeskHotkeyDescriptor::cmdShiftFlag}, [] {}), 5u);
}

TEST_F(HotkeyTest, UnregisteringReleasesTheKeyAndSilencesPendingPresses) {
    OtherClient other;
    VeskGlobalHotkeyManager manager;
    int fired = 0;
    auto id = manager.registerHotkey({kU, VeskHotkeyDescriptor::cmdShiftFlag}, [&] { ++fired; });
    ASSERT_TRUE(id);
    // Fails while the manager holds the shortcut.
    EXPECT_FALSE(other.grab(0x0075, kCtrlShift));

    // The press reaches the reader and is posted; the id goes away before the main
    // thread gets to it.
    xdotool({"key", "ctrl+shift+u"});
    // The 300 ms lets the press reach the manager's reader and be posted before unregistering, so
    // the test covers work already queued for the main thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    manager.unregister(*id);
    settle(0.5);
    EXPECT_EQ(fired, 0);
    // Succeeds only because unregistering released the grab.
    EXPECT_TRUE(other.grab(0x0075, kCtrlShift));
    manager.unregister(*id);   // again: nothing to do
}

TEST_F(HotkeyTest, DestroyingTheManagerReleasesItsGrabs) {
    OtherClient other;
    int fired = 0;
    {
        VeskGlobalHotkeyManager manager;
        ASSERT_TRUE(manager.registerHotkey({kI, VeskHotkeyDescriptor::cmdOptionFlag}, [&] { ++fired; }));
        ASSERT_TRUE(manager.registerHotkey({kO, VeskHotkeyDescriptor::cmdShiftFlag}, [&] { ++fired; }));
        EXPECT_FALSE(other.grab(0x0069, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
        xdotool({"key", "ctrl+alt+i"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(other.grab(0x0069, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    EXPECT_TRUE(other.grab(0x006f, kCtrlShift));
    // The lock-modifier variant must be released as well, since the manager grabs it so that lock
    // keys do not hide a shortcut.
    EXPECT_TRUE(other.grab(0x006f, kCtrlShift | XCB_MOD_MASK_LOCK));
    settle(0.3);   // the press posted before destruction finds no manager
    EXPECT_EQ(fired, 0);
}

TEST_F(HotkeyTest, AHeldKeyFiresOnce) {
    VeskGlobalHotkeyManager manager;
    int fired = 0;
    ASSERT_TRUE(manager.registerHotkey({kP, VeskHotkeyDescriptor::cmdShiftFlag}, [&] { ++fired; }));
    // Held for 1.5 s, so auto-repeat produces several press events; only the first may fire.
    xdotool({"keydown", "ctrl+shift+p"});
    settle(1.5);   // longer than the auto-repeat delay
    xdotool({"keyup", "ctrl+shift+p"});
    settle(0.3);
    EXPECT_EQ(fired, 1);
}

// DISPLAY is removed only for the inner scope and restored afterwards, so later tests still see
// it.
TEST(VeskGlobalHotkeyManagerNoDisplay, RefusesAndSaysWhyInTheLog) {
    std::optional<std::string> saved;
    if (const char* d = std::getenv("DISPLAY")) saved = d;
    ::unsetenv("DISPLAY");
    {
        VeskGlobalHotkeyManager manager("VeskKitHotkeyTests");
        EXPECT_FALSE(manager.isAvailable());
        EXPECT_EQ(manager.registerHotkey({kR, VeskHotkeyDescriptor::cmdShiftFlag}, [] {}), std::nullopt);
        EXPECT_EQ(manager.registerHotkey({kK, VeskHotkeyDescriptor::cmdOptionFlag}, [] {}), std::nullopt);
    }
    if (saved) ::setenv("DISPLAY", saved->c_str(), 1);
    auto entries = VeskAppLogger::shared("VeskKitHotkeyTests").recentEntries(10, VeskLogLevel::debug);
    // Two refused registrations still leave a single log entry under the name given to the
    // manager.
    ASSERT_EQ(entries.size(), 1u);   // said once, not per registration
    EXPECT_NE(entries[0].message.find("no X11 display"), std::string::npos);
}

TEST(VeskHotkeyDescriptor, JSONAndShownForm) {
    VeskHotkeyDescriptor d{15, VeskHotkeyDescriptor::cmdShiftFlag};
    // cmdShiftFlag serializes as 768, with keys in sorted order.
    EXPECT_EQ(VeskJSON::dump(d.toJSON()), R"({"carbonModifiers":768,"keyCode":15})");
    EXPECT_EQ(VeskHotkeyDescriptor::fromJSON(VeskJSON::parse(R"({"carbonModifiers":2304,"keyCode":40})")),
              (VeskHotkeyDescriptor{40, 2304}));
    // Rejects a missing field, a negative key code and a key code given as a string.
    for (const char* bad : {R"({"carbonModifiers":768})", R"({"keyCode":15})", R"({"keyCode":-1,"carbonModifiers":0})",
                            R"({"keyCode":"15","carbonModifiers":0})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(VeskHotkeyDescriptor::fromJSON(VeskJSON::parse(bad)), VeskJSONError);
    }

    struct Case { VeskHotkeyDescriptor d; std::optional<std::string> shown; };
    const Case cases[] = {
        {{15, VeskHotkeyDescriptor::cmdOptionFlag}, "Ctrl+Alt+R"},
        {{18, VeskHotkeyDescriptor::cmdShiftFlag}, "Ctrl+Shift+1"},
        {{21, VeskHotkeyDescriptor::cmdShiftFlag}, "Ctrl+Shift+4"},
        {{49, VeskHotkeyDescriptor::controlFlag | VeskHotkeyDescriptor::shiftFlag}, "Shift+Super+Space"},
        {{122, 0}, "F1"},
        {{52, VeskHotkeyDescriptor::commandFlag}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.d.displayText(), c.shown);
    // Swapping the two values changes the hash, so field order matters to it.
    EXPECT_NE(std::hash<VeskHotkeyDescriptor>()({15, 768}), std::hash<VeskHotkeyDescriptor>()({768, 15}));
}
