#include "KeystrokeMonitorService.h"

#include "VeskMainThread.h"

#include <QString>

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
std::string keyName(std::uint32_t keysym) {
    switch (keysym) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter: return "\u21A9";
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab: return "\u21E5";
    case XKB_KEY_space: return "Space";
    case XKB_KEY_BackSpace: return "\u232B";
    case XKB_KEY_Escape: return "Esc";
    case XKB_KEY_Left: return "\u2190";
    case XKB_KEY_Right: return "\u2192";
    case XKB_KEY_Down: return "\u2193";
    case XKB_KEY_Up: return "\u2191";
    default: break;
    }
    char utf8[16] = {};
    if (xkb_keysym_to_utf8(keysym, utf8, sizeof utf8) <= 0) return {};
    // Control characters at either end say nothing on screen.
    QString text = QString::fromUtf8(utf8);
    while (!text.isEmpty() && text.front().category() == QChar::Other_Control) text.remove(0, 1);
    while (!text.isEmpty() && text.back().category() == QChar::Other_Control) text.chop(1);
    return text.toUpper().toStdString();
}

} // namespace

struct KeystrokeMonitorService::State {
    struct Entry {
        std::string label;
        double timestamp;
    };
    std::vector<Entry> recentKeys;
    std::function<void(const std::vector<std::string>&)> onKeysChanged;
};

// The X side: its own connection, read on a thread of its own.
struct KeystrokeMonitorService::Watcher {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    std::uint8_t xinputOpcode = 0;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    std::atomic<bool> stopping{false};
    std::thread thread;
    std::weak_ptr<State> target;
    KeystrokeMonitorService* owner = nullptr;

    ~Watcher() {
        stopping = true;
        if (thread.joinable()) thread.join();
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        if (context) xkb_context_unref(context);
        if (conn) xcb_disconnect(conn);
    }

    bool open() {
        conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn)) return false;
        root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_input_id);
        if (!ext || !ext->present) return false;
        xinputOpcode = ext->major_opcode;
        auto* version = xcb_input_xi_query_version_reply(conn, xcb_input_xi_query_version(conn, 2, 2), nullptr);
        if (!version) return false;
        std::free(version);
        if (!xkb_x11_setup_xkb_extension(conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
            return false;
        context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const std::int32_t device = xkb_x11_get_core_keyboard_device_id(conn);
        if (!context || device < 0) return false;
        keymap = xkb_x11_keymap_new_from_device(context, conn, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!keymap) return false;
        state = xkb_x11_state_new_from_device(keymap, conn, device);
        if (!state) return false;
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t mask;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
               XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
        xcb_void_cookie_t c = xcb_input_xi_select_events_checked(conn, root, 1, &mask.head);
        if (xcb_generic_error_t* e = xcb_request_check(conn, c)) {
            std::free(e);
            return false;
        }
        return true;
    }

    // Another client holding the keyboard grabbed (a password prompt, a locker).
    bool foreignGrabActive() {
        auto* reply = xcb_grab_keyboard_reply(
            conn,
            xcb_grab_keyboard(conn, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        if (!reply) return true;
        const bool grabbedElsewhere = reply->status != XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        if (!grabbedElsewhere) {
            xcb_ungrab_keyboard(conn, XCB_CURRENT_TIME);
            xcb_flush(conn);
        }
        return grabbedElsewhere;
    }

    void run() {
        const int fd = xcb_get_file_descriptor(conn);
        while (!stopping) {
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 100);
            while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
                handle(event);
                std::free(event);
            }
            if (xcb_connection_has_error(conn)) return;
        }
    }

    void handle(xcb_generic_event_t* event) {
        if ((event->response_type & 0x7F) != XCB_GE_GENERIC) return;
        auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        if (ge->extension != xinputOpcode) return;
        auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
        const xkb_keycode_t keycode = raw->detail;
        if (ge->event_type == XCB_INPUT_RAW_KEY_RELEASE) {
            xkb_state_update_key(state, keycode, XKB_KEY_UP);
            return;
        }
        if (ge->event_type != XCB_INPUT_RAW_KEY_PRESS) return;
        KeyEvent key;
        key.ctrl = xkb_state_mod_name_is_active(state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
        key.alt = xkb_state_mod_name_is_active(state, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
        key.shift = xkb_state_mod_name_is_active(state, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
        key.super = xkb_state_mod_name_is_active(state, XKB_MOD_NAME_LOGO, XKB_STATE_MODS_EFFECTIVE) > 0;
        const xkb_layout_index_t layout = xkb_state_key_get_layout(state, keycode);
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode,
                                                           layout == XKB_LAYOUT_INVALID ? 0 : layout, 0, &syms);
        xkb_state_update_key(state, keycode, XKB_KEY_DOWN);
        if (count < 1) return;
        key.keysym = syms[0];
        if (!formatKeystroke(key)) return;   // nothing to show: no grab probe needed
        const bool secure = foreignGrabActive();
        const double at = KeystrokeMonitorService::now();
        std::weak_ptr<State> weak = target;
        KeystrokeMonitorService* service = owner;
        VeskMainThread::post([weak, service, key, at, secure] {
            if (weak.lock()) service->handleKeyEvent(key, at, secure);
        });
    }
};

KeystrokeMonitorService::KeystrokeMonitorService() : state_(std::make_shared<State>()) {}

KeystrokeMonitorService::~KeystrokeMonitorService() {
    watcher_.reset();
    state_.reset();
}

double KeystrokeMonitorService::now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool KeystrokeMonitorService::start() {
    stop();
    auto watcher = std::make_unique<Watcher>();
    if (!watcher->open()) return false;
    watcher->target = state_;
    watcher->owner = this;
    Watcher* raw = watcher.get();
    watcher->thread = std::thread([raw] { raw->run(); });
    watcher_ = std::move(watcher);
    return true;
}

void KeystrokeMonitorService::stop() {
    watcher_.reset();
    // Hops already posted belong to the old watch: a new State makes them miss.
    auto handler = state_->onKeysChanged;
    state_ = std::make_shared<State>();
    state_->onKeysChanged = handler;
    if (handler) handler({});
}

bool KeystrokeMonitorService::isRunning() const { return watcher_ != nullptr; }

std::vector<std::string> KeystrokeMonitorService::pruneExpired(double now) {
    auto& keys = state_->recentKeys;
    // A label exactly 2.2 s old still shows; the margin absorbs rounding of the subtraction.
    std::erase_if(keys, [now](const State::Entry& e) { return now - e.timestamp > labelLifetimeSeconds + 1e-9; });
    std::vector<std::string> labels;
    for (const auto& e : keys) labels.push_back(e.label);
    return labels;
}

void KeystrokeMonitorService::setOnKeysChanged(std::function<void(const std::vector<std::string>&)> handler) {
    state_->onKeysChanged = std::move(handler);
}

void KeystrokeMonitorService::handleKeyEvent(const KeyEvent& event, double now, bool secureInput) {
    if (secureInput) return;
    auto label = formatKeystroke(event);
    if (!label) return;
    auto& keys = state_->recentKeys;
    keys.push_back({*label, now});
    if (keys.size() > maxLabels) keys.erase(keys.begin(), keys.end() - maxLabels);
    const auto labels = pruneExpired(now);
    if (state_->onKeysChanged) state_->onKeysChanged(labels);
}

std::optional<std::string> KeystrokeMonitorService::formatKeystroke(const KeyEvent& event) {
    const std::string name = keyName(event.keysym);
    if (name.empty()) return std::nullopt;
    // X11 tells us nothing of password fields, so only a chord with Ctrl, Alt or Super
    // is shown: bare keys and Shift-only chords are typing, and typing stays private.
    if (!(event.ctrl || event.alt || event.super)) return std::nullopt;
    std::string prefix;
    if (event.ctrl) prefix += "Ctrl+";
    if (event.alt) prefix += "Alt+";
    if (event.shift) prefix += "Shift+";
    if (event.super) prefix += "Super+";
    return prefix + name;
}
