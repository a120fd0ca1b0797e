/*
 * Implements X11 global hotkeys with one xcb connection shared by the calling thread, which grabs
 * and releases keys, and a reader thread that polls that connection and an eventfd. Registration
 * turns a descriptor into keycodes and X modifiers, grabs every keycode under each lock-key
 * variant, and records the grab and its action under the mutex. The reader matches presses against
 * the recorded grabs and posts the id to the main thread, where the action is fetched afresh. open
 * runs once in the constructor, and shutdown releases the grabs, stops the reader and only then
 * disconnects.
 */
#include "VeskGlobalHotkeyManager.h"

#include "VeskAppLogger.h"
#include "VeskMainThread.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;
// The CapsLock and NumLock bits are left out so that a press with either lock on still matches the
// grab's base modifiers.
constexpr std::uint16_t kRelevantModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Maps the descriptor's modifier flags onto X masks: command to Control, option to Mod1, control
// to Mod4, shift to Shift; any other bits are dropped.
std::uint16_t xModifiers(std::uint32_t carbon) {
    std::uint16_t m = 0;
    if (carbon & VeskHotkeyDescriptor::commandFlag) m |= XCB_MOD_MASK_CONTROL;
    if (carbon & VeskHotkeyDescriptor::optionFlag) m |= XCB_MOD_MASK_1;
    if (carbon & VeskHotkeyDescriptor::controlFlag) m |= XCB_MOD_MASK_4;
    if (carbon & VeskHotkeyDescriptor::shiftFlag) m |= XCB_MOD_MASK_SHIFT;
    return m;
}

// The keycodes whose first group (unshifted or shifted level) carries `keysym`, read
// fresh from the server so a mapping change (xdotool binds scratch keys) is seen.
std::vector<xcb_keycode_t> keycodesFor(xcb_connection_t* c, xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_keycode_t first = setup->min_keycode;
    // Keycodes run from min_keycode to max_keycode inclusive, so a server reporting 8..255 yields
    // a count of 248.
    std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    std::vector<xcb_keycode_t> out;
    auto* reply = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
    if (!reply) return out;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    int per = reply->keysyms_per_keycode;
    // Only the first two keysyms of each keycode are compared; with four per keycode, keycode
    // first + i has its keysyms at [4i] and [4i + 1].
    int columns = std::min(per, 2);
    for (int i = 0; i < count; ++i)
        for (int col = 0; col < columns; ++col)
            if (syms[i * per + col] == keysym) {
                // The break keeps each keycode in the list once, even when both levels carry the
                // keysym.
                out.push_back(static_cast<xcb_keycode_t>(first + i));
                break;
            }
    std::free(reply);
    return out;
}

// Xorg and Xvfb now and then reset a connection that arrives right after another
// client left; a few spaced attempts ride that out.
xcb_connection_t* connectToDisplay(int* screenNumber) {
    xcb_connection_t* c = nullptr;
    // Five tries with 25 ms pauses between them; xcb_connect returns a connection object even on
    // failure, which still has to be disconnected.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt) ::usleep(25000);
        c = xcb_connect(nullptr, screenNumber);
        if (!xcb_connection_has_error(c)) return c;
        xcb_disconnect(c);
    }
    return nullptr;
}

} // namespace

struct VeskGlobalHotkeyManager::Impl : std::enable_shared_from_this<VeskGlobalHotkeyManager::Impl> {
    struct Grab {
        std::vector<xcb_keycode_t> keycodes;
        std::uint16_t modifiers = 0;
    };

    std::string logAppName;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    std::uint16_t numLockMask = 0;
    int wakeFd = -1;
    std::thread reader;
    std::atomic<bool> stopping{false};
    std::string unavailableReason;
    bool unavailableLogged = false;

    std::mutex lock;          // guards the fields below
    std::uint32_t nextID = 1;
    std::map<std::uint32_t, Grab> grabs;
    std::map<std::uint32_t, Action> handlers;

    void open() {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            unavailableReason = "Global hotkeys are unavailable: no X11 display (DISPLAY is not set; "
                                "a Wayland session needs XWayland).";
            return;
        }
        int screenNumber = 0;
        xcb_connection_t* c = connectToDisplay(&screenNumber);
        if (!c) {
            unavailableReason = std::string("Global hotkeys are unavailable: cannot connect to the X11 display ") +
                                display + ".";
            return;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        // Steps the roots iterator to the screen that DISPLAY selected; running out first means
        // the server has fewer screens.
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(c);
            unavailableReason = "Global hotkeys are unavailable: the X11 display has no such screen.";
            return;
        }
        connection = c;
        root = it.data->root;
        numLockMask = findNumLockMask();
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // The reader starts last, once the connection and wakeFd it polls are both set.
        reader = std::thread([this] { readEvents(); });
    }

    std::uint16_t findNumLockMask() {
        std::vector<xcb_keycode_t> numLock = keycodesFor(connection, kNumLockKeysym);
        auto* reply = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
        // Without a modifier map NumLock is taken to be Mod2; when no modifier holds a NumLock
        // keycode the mask stays 0 and lockVariants adds no NumLock variants.
        if (!reply) return XCB_MOD_MASK_2;
        std::uint16_t mask = 0;
        xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
        int perModifier = reply->keycodes_per_modifier;
        for (int mod = 0; mod < 8 && !mask; ++mod)
            for (int k = 0; k < perModifier; ++k)
                if (std::find(numLock.begin(), numLock.end(), map[mod * perModifier + k]) != numLock.end())
                    mask = static_cast<std::uint16_t>(1u << mod);
        std::free(reply);
        return mask;
    }

    // Adding one to the eventfd makes it readable, which ends the reader's poll early; readEvents
    // drains the counter again.
    void wake() {
        if (wakeFd >= 0) {
            std::uint64_t one = 1;
            (void)!::write(wakeFd, &one, sizeof one);
        }
    }

    std::vector<std::uint16_t> lockVariants(std::uint16_t base) const {
        // Each grab is made up to four times: for Control (4) with NumLock on Mod2 (16) the
        // variants are 4, 6, 20 and 22.
        std::vector<std::uint16_t> out{base, static_cast<std::uint16_t>(base | XCB_MOD_MASK_LOCK)};
        if (numLockMask) {
            out.push_back(base | numLockMask);
            out.push_back(base | numLockMask | XCB_MOD_MASK_LOCK);
        }
        return out;
    }

    // Waits until the server has processed the release, so a key given up here is
    // free for the next client at once (the server does not order requests across
    // clients).
    void ungrab(const Grab& g) {
        for (auto kc : g.keycodes)
            for (auto mods : lockVariants(g.modifiers)) xcb_ungrab_key(connection, kc, root, mods);
        // The input-focus round trip returns only after the server has processed every earlier
        // request, so the ungrabs are in effect when this returns.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        // The round trip may have pulled events into xcb's queue, which the reader would otherwise
        // not see until its poll times out.
        wake();
    }

    std::optional<std::uint32_t> add(const VeskHotkeyDescriptor& d, Action action) {
        std::uint32_t id;
        {
            std::lock_guard<std::mutex> g(lock);
            // The id is taken before any check, so refused registrations use up ids as well.
            id = nextID++;
        }
        if (!connection) {
            if (!unavailableLogged) {
                unavailableLogged = true;
                // The reason recorded by open is logged on the first refused call only.
                VeskAppLogger::shared(logAppName).warn(unavailableReason, "hotkeys");
            }
            return std::nullopt;
        }
        auto entry = VeskHotkeyKeyTable::entry(d.keyCode);
        if (!entry) return std::nullopt;
        Grab grab;
        grab.modifiers = xModifiers(d.carbonModifiers);
        grab.keycodes = keycodesFor(connection, entry->keysym);
        if (grab.keycodes.empty()) return std::nullopt;   // the keyboard has no such key
        {
            std::lock_guard<std::mutex> g(lock);
            // A clash needs equal modifiers and at least one shared keycode; the same key under
            // other modifiers is accepted.
            for (const auto& [other, existing] : grabs) {
                if (existing.modifiers != grab.modifiers) continue;
                for (auto kc : grab.keycodes)
                    if (std::find(existing.keycodes.begin(), existing.keycodes.end(), kc) != existing.keycodes.end())
                        return std::nullopt;   // this manager holds it already
            }
        }
        std::vector<xcb_void_cookie_t> cookies;
        for (auto kc : grab.keycodes)
            for (auto mods : lockVariants(grab.modifiers))
                cookies.push_back(xcb_grab_key_checked(connection, 1, root, mods, kc,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool refused = false;
        // Every cookie is checked rather than stopping at the first error, so each request's reply
        // is consumed.
        for (auto cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
                refused = true;   // typically BadAccess: another client holds it
                std::free(error);
            }
        }
        // Checking the requests may have pulled queued events off the socket.
        wake();
        if (refused) {
            // Some variants may have been granted before another was refused, so all of them are
            // released.
            ungrab(grab);
            return std::nullopt;
        }
        // The grab becomes visible to pressed only here, after the server has accepted every
        // variant.
        std::lock_guard<std::mutex> g(lock);
        grabs[id] = std::move(grab);
        handlers[id] = std::move(action);
        return id;
    }

    void remove(std::uint32_t id) {
        std::optional<Grab> grab;
        {
            std::lock_guard<std::mutex> g(lock);
            if (auto it = grabs.find(id); it != grabs.end()) {
                grab = std::move(it->second);
                grabs.erase(it);
            }
            handlers.erase(id);
        }
        // Ungrabbing happens outside the lock because it waits on a server round trip; the handler
        // is already gone, so a press posted earlier finds nothing to run.
        if (grab && connection) ungrab(*grab);
    }

    void removeAll() {
        std::map<std::uint32_t, Grab> taken;
        {
            std::lock_guard<std::mutex> g(lock);
            taken.swap(grabs);
            handlers.clear();
        }
        if (connection)
            for (const auto& [id, grab] : taken) ungrab(grab);
    }

    void shutdown() {
        // Grabs are released while the connection is still open.
        removeAll();
        if (reader.joinable()) {
            stopping = true;
            wake();
            // The reader is joined before disconnecting because it polls and reads the connection;
            // it sees stopping within 500 ms even without the wake.
            reader.join();
        }
        if (connection) xcb_disconnect(connection);
        connection = nullptr;
        if (wakeFd >= 0) ::close(wakeFd);
        wakeFd = -1;
    }

    void pressed(xcb_keycode_t keycode, std::uint16_t state) {
        // Masking drops the lock bits, so the lookup can require exact equality with the
        // registered modifiers.
        std::uint16_t mods = state & kRelevantModifiers;
        std::optional<std::uint32_t> hit;
        {
            std::lock_guard<std::mutex> g(lock);
            for (const auto& [id, grab] : grabs)
                if (grab.modifiers == mods &&
                    std::find(grab.keycodes.begin(), grab.keycodes.end(), keycode) != grab.keycodes.end()) {
                    hit = id;
                    break;
                }
        }
        if (!hit) return;
        std::weak_ptr<Impl> weak = weak_from_this();
        std::uint32_t id = *hit;
        // Only the id crosses threads; the weak pointer makes a post that runs after the manager
        // is destroyed do nothing.
        VeskMainThread::post([weak, id] {
            auto self = weak.lock();
            if (!self) return;
            Action action;
            {
                std::lock_guard<std::mutex> g(self->lock);
                if (auto it = self->handlers.find(id); it != self->handlers.end()) action = it->second;
            }
            // The action is copied and run outside the lock, so it may register or unregister
            // hotkeys without deadlocking on the non-recursive mutex.
            if (action) action();
        });
    }

    // Auto-repeat arrives as a release and a press with the same time stamp; the
    // last release time per key tells a repeat from a new press. Reader thread only.
    std::map<xcb_keycode_t, xcb_timestamp_t> lastRelease;

    void handle(xcb_generic_event_t* event) {
        // The high bit marks events sent by another client with SendEvent; clearing it handles
        // them like those from the server.
        switch (event->response_type & ~0x80) {
        case XCB_KEY_PRESS: {
            auto* e = reinterpret_cast<xcb_key_press_event_t*>(event);
            auto it = lastRelease.find(e->detail);
            // A press whose time stamp equals the last release of the same key is an auto-repeat
            // and is ignored.
            bool repeat = it != lastRelease.end() && it->second == e->time;
            if (!repeat) pressed(e->detail, e->state);
            break;
        }
        case XCB_KEY_RELEASE: {
            auto* e = reinterpret_cast<xcb_key_release_event_t*>(event);
            lastRelease[e->detail] = e->time;
            break;
        }
        default:
            break;
        }
        // Events from xcb_poll_for_event belong to the caller, so every kind is freed here.
        std::free(event);
    }

    void readEvents() {
        while (!stopping) {
            pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {wakeFd, POLLIN, 0}};
            ::poll(fds, 2, 500);
            if (fds[1].revents) {
                std::uint64_t n;
                (void)!::read(wakeFd, &n, sizeof n);
            }
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) handle(event);
            // A broken connection ends the reader for good, after one warning.
            if (xcb_connection_has_error(connection)) {
                VeskAppLogger::shared(logAppName).warn("Global hotkeys stopped: the X11 connection was lost.",
                                                       "hotkeys");
                return;
            }
        }
    }
};

// make_shared is needed because pressed calls weak_from_this, which works only for an Impl owned
// by a shared_ptr.
VeskGlobalHotkeyManager::VeskGlobalHotkeyManager(std::string logAppName) : impl_(std::make_shared<Impl>()) {
    impl_->logAppName = std::move(logAppName);
    impl_->open();
}

VeskGlobalHotkeyManager::~VeskGlobalHotkeyManager() { impl_->shutdown(); }

std::optional<std::uint32_t> VeskGlobalHotkeyManager::registerHotkey(const VeskHotkeyDescriptor& descriptor,
                                                                      Action action) {
    return impl_->add(descriptor, std::move(action));
}

void VeskGlobalHotkeyManager::unregister(std::uint32_t id) { impl_->remove(id); }

void VeskGlobalHotkeyManager::unregisterAll() { impl_->removeAll(); }

// True only when open reached a screen and stored the connection.
bool VeskGlobalHotkeyManager::isAvailable() const { return impl_->connection != nullptr; }
