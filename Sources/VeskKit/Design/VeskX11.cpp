/*
 * Sends the X11 requests the window layer needs over the xcb connection Qt already holds, so no
 * second display connection is opened. Each public function first asks connection() for that
 * handle, which is null unless the platform is xcb, and returns early when it is. Atoms are
 * interned once and cached by name, and every reply is wrapped in Reply so the memory xcb
 * allocated is freed. Overlay setup either writes EWMH properties on the window or sends client
 * messages to the root. Stacking is checked and changed among the root's children, and Xinerama
 * and _NET_WORKAREA supply the screen geometry.
 */
#include "VeskX11.h"

#include <QGuiApplication>
#include <QHash>
#include <QByteArray>

#include <xcb/xcb.h>
#include <xcb/xinerama.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Null unless the Qt platform plugin is xcb and a QX11Application interface is available; every
// caller reads null as "not on X11".
xcb_connection_t* connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// xcb hands back replies allocated with malloc that must be released with free, hence the
// std::free deleter; a null reply just stays empty.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* r) {
    return Reply<T>(r, &std::free);
}

xcb_screen_t* defaultScreen(xcb_connection_t* c) {
    // Qt opens the display's default screen; with Xinerama there is only one.
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

void sendRootMessage(xcb_connection_t* c, std::uint32_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
                     std::uint32_t d2) {
    // Builds a format-32 client message: data32[0..2] carry the caller's three words and data32[3]
    // is always 1.
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = type;
    e.data.data32[0] = d0;
    e.data.data32[1] = d1;
    e.data.data32[2] = d2;
    e.data.data32[3] = 1;   // source: an application
    // The event goes to the root with the substructure redirect and notify masks, where a window
    // manager receives such requests; propagate is 0.
    xcb_send_event(c, 0, VeskX11::rootWindow(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
}

} // namespace

namespace VeskX11 {

bool available() { return connection() != nullptr; }

std::uint32_t rootWindow() {
    auto* c = connection();
    return c ? defaultScreen(c)->root : 0;
}

std::uint32_t atom(const char* name) {
    // The cache is function-local and shared by all callers; a failed intern (0) is not stored, so
    // the next call tries again.
    static QHash<QByteArray, std::uint32_t> cache;
    auto* c = connection();
    if (!c) return 0;
    const QByteArray key(name);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    // only_if_exists is 0, so the server creates the atom when it does not yet exist.
    auto r = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    const std::uint32_t a = r ? r->atom : 0;
    if (a) cache.insert(key, a);
    return a;
}

bool compositingManagerRunning() {
    auto* c = connection();
    if (!c) return false;
    // The first root is the one rootWindow() names; with Xinerama it is the only one.
    const QByteArray name = "_NET_WM_CM_S0";
    // When no client holds the selection the reply's owner is XCB_NONE, which reads as no
    // compositing manager.
    auto owner = reply(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(name.constData())), nullptr));
    return owner && owner->owner != XCB_NONE;
}

void setOverlayProperties(std::uint32_t window, bool unmanaged) {
    auto* c = connection();
    if (!c || !window) return;
    // The four atoms form one 32-bit ATOM list that replaces whatever _NET_WM_STATE the window
    // already had.
    const std::uint32_t states[] = {atom("_NET_WM_STATE_ABOVE"), atom("_NET_WM_STATE_STICKY"),
                                    atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 4, states);
    // In EWMH, 0xFFFFFFFF as _NET_WM_DESKTOP means every desktop.
    const std::uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    const std::uint32_t type =
        unmanaged ? atom("_NET_WM_WINDOW_TYPE_NOTIFICATION") : atom("_NET_WM_WINDOW_TYPE_UTILITY");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    // Without the flush the three property writes could stay in xcb's output buffer until Qt next
    // flushes.
    xcb_flush(c);
}

void requestStickyAbove(std::uint32_t window) {
    auto* c = connection();
    if (!c || !window) return;
    // 1 is the add action of a _NET_WM_STATE message, and one message carries at most two states,
    // so the four states take two messages.
    constexpr std::uint32_t add = 1;
    const xcb_atom_t state = atom("_NET_WM_STATE");
    sendRootMessage(c, window, state, add, atom("_NET_WM_STATE_ABOVE"), atom("_NET_WM_STATE_STICKY"));
    sendRootMessage(c, window, state, add, atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER"));
    // For the desktop request the first word is the desktop itself and the next two are unused.
    sendRootMessage(c, window, atom("_NET_WM_DESKTOP"), 0xFFFFFFFF, 0, 0);
    xcb_flush(c);
}

bool areTopmost(const std::vector<std::uint32_t>& windows) {
    auto* c = connection();
    if (!c || windows.empty()) return true;
    // QueryTree lists the root's children in stacking order, bottom first, so the topmost windows
    // sit at the end of the list.
    auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, rootWindow()), nullptr));
    if (!tree) return false;
    const int n = xcb_query_tree_children_length(tree.get());
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // Only mapped children count: an unmapped window above ours hides nothing.
    std::vector<xcb_window_t> mapped;
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    // All attribute requests go out before any reply is read, so n children cost one round trip
    // instead of n.
    for (int i = 0; i < n; ++i) cookies.push_back(xcb_get_window_attributes(c, children[i]));
    for (int i = 0; i < n; ++i) {
        auto a = reply(xcb_get_window_attributes_reply(c, cookies[static_cast<size_t>(i)], nullptr));
        if (a && a->map_state == XCB_MAP_STATE_VIEWABLE) mapped.push_back(children[i]);
    }
    // Fewer viewable children than windows cannot hold them all; otherwise the last windows.size()
    // viewable children must equal windows in order. For windows {A, B}, mapped {X, A, B} gives
    // true and {X, B, A} gives false.
    if (mapped.size() < windows.size()) return false;
    return std::equal(windows.begin(), windows.end(), mapped.end() - static_cast<std::ptrdiff_t>(windows.size()));
}

void raiseInOrder(const std::vector<std::uint32_t>& windows) {
    auto* c = connection();
    if (!c) return;
    for (std::uint32_t w : windows) {
        const std::uint32_t mode = XCB_STACK_MODE_ABOVE;
        // Each window is raised to the top in turn, so the last one ends highest and the first
        // sits just below the rest of the list.
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    }
    xcb_flush(c);
}

void watchRootProperties() {
    auto* c = connection();
    if (!c) return;
    const xcb_window_t root = rootWindow();
    auto attributes = reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr));
    // This client's current mask on the root is read back and extended, because replacing it would
    // drop the events Qt already selected there.
    const std::uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

std::vector<QRect> xineramaHeads() {
    std::vector<QRect> heads;
    auto* c = connection();
    if (!c) return heads;
    const auto* ext = xcb_get_extension_data(c, &xcb_xinerama_id);
    // An absent extension, inactive Xinerama or a failed query each leave the result empty.
    if (!ext || !ext->present) return heads;
    auto active = reply(xcb_xinerama_is_active_reply(c, xcb_xinerama_is_active(c), nullptr));
    if (!active || !active->state) return heads;
    auto screens = reply(xcb_xinerama_query_screens_reply(c, xcb_xinerama_query_screens(c), nullptr));
    if (!screens) return heads;
    const int n = xcb_xinerama_query_screens_screen_info_length(screens.get());
    const auto* info = xcb_xinerama_query_screens_screen_info(screens.get());
    for (int i = 0; i < n; ++i) heads.emplace_back(info[i].x_org, info[i].y_org, info[i].width, info[i].height);
    return heads;
}

QRect workArea() {
    auto* c = connection();
    if (!c) return {};
    // Offset 0 and length 4 (in 32-bit units) read only the first four CARDINALs: x, y, width and
    // height of desktop 0.
    auto r = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, rootWindow(), atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4), nullptr));
    // The value length is in bytes, so 16 means four 32-bit values; a shorter or missing property
    // gives an empty QRect.
    if (!r || xcb_get_property_value_length(r.get()) < 16) return {};
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    return QRect(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]));
}

} // namespace VeskX11
