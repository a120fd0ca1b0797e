/*
 * Checks the keystroke overlay service in two layers. Pure checks feed formatKeystroke and
 * handleKeyEvent hand-made key events and explicit timestamps, covering the label text, the
 * five-label cap, the 2.2 s expiry, secure input and stop. Rig checks need a live X display:
 * xdotool types through XTEST, and the test waits for the service's reports. They cover one label
 * per chord, silence during another client's keyboard grab, and silence while typing goes into
 * another window.
 */
#include "KeystrokeMonitorService.h"

#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>

namespace {
using Key = KeystrokeMonitorService::KeyEvent;

// The flags are ordered ctrl, alt, shift, super, so key(XKB_KEY_s, true, false, true) is
// Ctrl+Shift+S.
Key key(std::uint32_t sym, bool ctrl = false, bool alt = false, bool shift = false, bool super = false) {
    return Key{sym, ctrl, alt, shift, super};
}

// A set DISPLAY alone is not enough; a connection is also opened and checked. xcb_connect hands
// back a connection object even on failure, so it is disconnected either way.
bool xAvailable() {
    if (!std::getenv("DISPLAY")) return false;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return ok;
}

// keys is spliced into the command as given, so one call can press several space-separated chords
// in order, 30 ms apart. The result is the shell's exit status, and 0 means xdotool succeeded.
int xdotool(const std::string& keys) { return std::system(("xdotool key --delay 30 " + keys + " >/dev/null 2>&1").c_str()); }
} // namespace

TEST(KeystrokeLabels, FormatsOnlyCtrlAltAndSuperChords) {
    struct Case {
        Key event;
        // std::nullopt means formatKeystroke must return no label at all, not an empty string.
        std::optional<std::string> label;
    };
    const Case cases[] = {
        // Bare keys are typing: none shows, the old gaming and navigation keys included.
        {key(XKB_KEY_w), std::nullopt},
        {key(XKB_KEY_a), std::nullopt},
        {key(XKB_KEY_q), std::nullopt},
        {key(XKB_KEY_BackSpace), std::nullopt},
        {key(XKB_KEY_space), std::nullopt},
        {key(XKB_KEY_Escape), std::nullopt},
        {key(XKB_KEY_Return), std::nullopt},
        {key(XKB_KEY_Tab), std::nullopt},
        {key(XKB_KEY_Left), std::nullopt},
        {key(XKB_KEY_Up), std::nullopt},
        {key(XKB_KEY_BackSpace, true), "Ctrl+\u232B"},
        {key(XKB_KEY_s, true, false, true), "Ctrl+Shift+S"},
        {key(XKB_KEY_Return, true, true, true, true), "Ctrl+Alt+Shift+Super+\u21A9"},
        {key(XKB_KEY_space, true), "Ctrl+Space"},
        {key(XKB_KEY_Escape, false, true), "Alt+Esc"},
        {key(XKB_KEY_Tab, true), "Ctrl+\u21E5"},
        {key(XKB_KEY_Left, false, false, false, true), "Super+\u2190"},
        {key(XKB_KEY_Up, false, true, true), "Alt+Shift+\u2191"},
        {key(XKB_KEY_r, false, false, false, true), "Super+R"},
        {key(XKB_KEY_odiaeresis, false, true), "Alt+\u00D6"},
        // Shift alone makes no shortcut: typed capitals stay off the screen.
        {key(XKB_KEY_q, false, false, true), std::nullopt},
        {key(XKB_KEY_1, false, false, true), std::nullopt},
        {key(XKB_KEY_w, false, false, true), std::nullopt},
        {key(XKB_KEY_space, false, false, true), std::nullopt},
        {key(XKB_KEY_Tab, false, false, true), std::nullopt},
        // Keys without a printable symbol say nothing.
        {key(XKB_KEY_Control_L, true), std::nullopt},
        {key(XKB_KEY_F5, true), std::nullopt},
    };
    // The keysym is streamed on failure so the failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(KeystrokeMonitorService::formatKeystroke(c.event), c.label) << c.event.keysym;
}

TEST(KeystrokeLabels, KeepsTheNewestFiveForTwoPointTwoSeconds) {
    KeystrokeMonitorService service;
    std::vector<std::vector<std::string>> reports;
    service.setOnKeysChanged([&](const std::vector<std::string>& labels) { reports.push_back(labels); });
    const std::uint32_t syms[] = {XKB_KEY_a, XKB_KEY_b, XKB_KEY_c, XKB_KEY_d, XKB_KEY_e, XKB_KEY_f};
    // Six Ctrl chords are sent at 10.0, 10.1 … 10.5 s, and each sends one report. Once the list is
    // capped at five, Ctrl+A (the oldest) falls out of the last report.
    for (int i = 0; i < 6; ++i) service.handleKeyEvent(key(syms[i], true), 10.0 + i * 0.1, false);
    ASSERT_EQ(reports.size(), 6u);
    EXPECT_EQ(reports.back(), (std::vector<std::string>{"Ctrl+B", "Ctrl+C", "Ctrl+D", "Ctrl+E", "Ctrl+F"}));

    // Exactly 2.2 s old stays; older goes.
    EXPECT_EQ(service.pruneExpired(10.1 + 2.2).size(), 5u);
    // The oldest remaining label, Ctrl+B, came at 10.1. At 12.3 it is exactly 2.2 s old and kept
    // (5 left); a tenth of a millisecond later it goes (4 left). By 20.0 every label is past its
    // time.
    EXPECT_EQ(service.pruneExpired(10.1 + 2.2001).size(), 4u);
    EXPECT_TRUE(service.pruneExpired(20.0).empty());

    // Secure input records nothing, not even a shortcut.
    service.handleKeyEvent(key(XKB_KEY_s, true), 30.0, true);
    EXPECT_TRUE(service.pruneExpired(30.0).empty());
    // No new report came either, so the count is still the six from the chord loop.
    EXPECT_EQ(reports.size(), 6u);

    service.stop();
    ASSERT_EQ(reports.size(), 7u);
    EXPECT_TRUE(reports.back().empty());
    // stop sends a report even when the list is already empty, so a second call adds an eighth.
    service.stop();
    EXPECT_EQ(reports.size(), 8u) << "stop reports an empty list every time";
}

TEST(KeystrokeMonitor, RealKeyPressesGiveLabels) {
    // The test needs a working display, which xAvailable checks.
    VESK_REQUIRE_RIG_SERVICE(xAvailable(), "X display");
    KeystrokeMonitorService service;
    std::vector<std::string> latest;
    service.setOnKeysChanged([&](const std::vector<std::string>& labels) { latest = labels; });
    ASSERT_TRUE(service.start());
    EXPECT_TRUE(latest.empty()) << "start reports an empty list";

    struct Case {
        const char* keys;
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {"ctrl+s", "Ctrl+S"},
        {"w", std::nullopt},
        {"space", std::nullopt},
        {"shift+w", std::nullopt},
        {"ctrl+shift+s", "Ctrl+Shift+S"},
        {"shift+ctrl+s", "Ctrl+Shift+S"},
        {"ctrl+BackSpace", "Ctrl+\u232B"},
        {"alt+a", "Alt+A"},
        {"ctrl+Tab", "Ctrl+\u21E5"},
        {"q", std::nullopt},
        {"shift+q", std::nullopt},
        {"BackSpace", std::nullopt},
    };
    for (const Case& c : cases) {
        latest.clear();
        // Pruning at a time far in the future empties the service's list, so the next report holds
        // only this case's chord and the marker.
        service.pruneExpired(1e18);
        ASSERT_EQ(xdotool(c.keys), 0);
        // A marker chord afterwards proves the first press was seen (or skipped).
        ASSERT_EQ(xdotool("ctrl+m"), 0);
        ASSERT_TRUE(VeskTest::waitUntil([&] { return !latest.empty() && latest.back() == "Ctrl+M"; }, 5)) << c.keys;
        // A labelled case must give exactly [label, "Ctrl+M"]; an unlabelled one gives just
        // ["Ctrl+M"].
        if (c.label) {
            ASSERT_EQ(latest.size(), 2u) << c.keys;
            EXPECT_EQ(latest[0], *c.label) << c.keys;
        } else {
            EXPECT_EQ(latest.size(), 1u) << c.keys << " gave " << latest[0];
        }
    }

    // While another client holds the keyboard (a password prompt), nothing is recorded.
    xcb_connection_t* prompt = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(prompt)).data->root;
    // A second connection grabs the whole keyboard on the root window, as a password prompt would;
    // the reply has to be freed by the caller.
    auto* grab = xcb_grab_keyboard_reply(
        prompt, xcb_grab_keyboard(prompt, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);
    std::free(grab);
    service.pruneExpired(1e18);
    latest.clear();
    ASSERT_EQ(xdotool("ctrl+p ctrl+a ctrl+m"), 0);
    // The predicate never succeeds, so this is simply a 0.5 s wait for any stray events to arrive.
    VeskTest::waitUntil([] { return false; }, 0.5);
    EXPECT_TRUE(latest.empty()) << "recorded during a keyboard grab: " << (latest.empty() ? "" : latest[0]);
    xcb_ungrab_keyboard(prompt, XCB_CURRENT_TIME);
    // The flush sends the ungrab before the connection closes. The Ctrl+K check afterwards shows
    // that recording resumes once the grab is gone.
    xcb_flush(prompt);
    xcb_disconnect(prompt);
    ASSERT_EQ(xdotool("ctrl+k"), 0);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !latest.empty() && latest.back() == "Ctrl+K"; }, 5));

    service.stop();
    // stop's empty report leaves latest cleared.
    EXPECT_TRUE(latest.empty());
    EXPECT_FALSE(service.isRunning());
}

// Typing into another application's window: a name, then a password, with capitals,
// spaces, Enter and arrows. Not one of those keys may reach the overlay.
TEST(KeystrokeMonitor, TypingIntoAnotherWindowShowsNothing) {
    VESK_REQUIRE_RIG_SERVICE(xAvailable(), "X display");
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_window_t field = xcb_generate_id(other);
    const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_EXPOSURE;
    // The window listens for key presses so the test can count afterwards that the typing really
    // reached it.
    xcb_create_window(other, XCB_COPY_FROM_PARENT, field, screen->root, 40, 40, 320, 60, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_map_window(other, field);
    xcb_flush(other);
    // X refuses input focus on a window that is not yet viewable, so the test waits for the map to
    // take effect before setting focus.
    ASSERT_TRUE(VeskTest::waitUntil(
        [&] {
            auto* attrs = xcb_get_window_attributes_reply(other, xcb_get_window_attributes(other, field), nullptr);
            const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attrs);
            return viewable;
        },
        5));
    xcb_set_input_focus(other, XCB_INPUT_FOCUS_POINTER_ROOT, field, XCB_CURRENT_TIME);
    xcb_flush(other);

    KeystrokeMonitorService service;
    std::vector<std::string> seen;
    service.setOnKeysChanged([&](const std::vector<std::string>& labels) {
        // Only the newest label of each non-empty report is kept, so seen lists each label once,
        // in the order it arrived.
        if (!labels.empty()) seen.push_back(labels.back());
    });
    ASSERT_TRUE(service.start());
    // Through XTEST, as a keyboard types (xdotool's --window would send synthetic
    // events, which never reach a raw-event watcher).
    ASSERT_EQ(std::system("xdotool type --delay 20 'Ada Lovelace' >/dev/null 2>&1"), 0);
    ASSERT_EQ(xdotool("Return Tab shift+s e c r e t shift+1 w a s d Left Up space Escape BackSpace"), 0);
    ASSERT_EQ(xdotool("ctrl+m"), 0);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !seen.empty() && seen.back() == "Ctrl+M"; }, 5));
    EXPECT_EQ(seen, std::vector<std::string>{"Ctrl+M"}) << "typing reached the overlay: " << seen.front();
    int typedIntoField = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(other)) {
        // Masking with 0x7F clears the bit X sets on events sent with SendEvent, so those key
        // presses count too.
        if ((event->response_type & 0x7F) == XCB_KEY_PRESS) ++typedIntoField;
        std::free(event);
    }
    // "Ada Lovelace" alone is 12 characters, so even that part of the typing reaching the window
    // meets the bound.
    EXPECT_GE(typedIntoField, 12) << "the other window did not get the typing";

    service.stop();
    xcb_destroy_window(other, field);
    xcb_disconnect(other);
}
