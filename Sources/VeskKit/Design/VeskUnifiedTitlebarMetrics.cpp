/*
 * Decides whether a window draws its own decorations and measures where its standard buttons sit.
 * veskConfigureUnifiedTitlebar() stores the mode and, once per window, the server-side decision as
 * dynamic properties. That decision comes from tiling-manager detection through environment
 * variables, then the X11 window manager's own name. veskUsesClientSideDecorations() and
 * veskTitlebarMode() read those properties back. veskMeasureTitlebarMetrics() finds the buttons by
 * object name, and calculate() turns their extent into clearances, using fallbacks for missing
 * values.
 */
#include "VeskUnifiedTitlebarMetrics.h"

#include <QGuiApplication>
#include <QVariant>

#include <xcb/xcb.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr const char* modeProperty = "veskTitlebarMode";
constexpr const char* serverSideProperty = "veskServerSideDecorations";

// Takes a copy so it can lower-case in place. A match is any listed name that occurs as a
// substring.
bool namesTilingManager(std::string name) {
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr std::array tilers{"i3", "sway", "bspwm", "awesome", "dwm", "xmonad", "qtile", "herbstluft",
                                       "spectrwm", "ratpoison", "leftwm", "hyprland", "river"};
    for (const char* t : tilers)
        if (name.find(t) != std::string::npos) return true;
    return false;
}

// The name the running window manager gives itself (EWMH _NET_SUPPORTING_WM_CHECK).
std::string x11WindowManagerName() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return {};
    // Opens a separate, short-lived connection, which xcb_disconnect closes on every return path
    // when the pointer goes out of scope.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(xcb_connect(nullptr, nullptr), xcb_disconnect);
    if (!c || xcb_connection_has_error(c.get())) return {};
    auto atom = [&](const char* name) -> xcb_atom_t {
        auto* r = xcb_intern_atom_reply(c.get(), xcb_intern_atom(c.get(), 0, std::strlen(name), name), nullptr);
        xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK"), wmName = atom("_NET_WM_NAME"),
                     utf8 = atom("UTF8_STRING");
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
    // An empty name makes the tiling check report false.
    if (!screen || check == XCB_ATOM_NONE) return {};
    auto* r = xcb_get_property_reply(
        c.get(), xcb_get_property(c.get(), 0, screen->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (!r) return {};
    // The check property holds a window id; fewer than 4 bytes means none is set.
    xcb_window_t wm = xcb_get_property_value_length(r) >= 4 ? *static_cast<xcb_window_t*>(xcb_get_property_value(r)) : 0;
    std::free(r);
    if (!wm) return {};
    // Reads _NET_WM_NAME from the manager's check window as UTF8_STRING. The length argument
    // counts 32-bit units, so at most 256 bytes are read.
    r = xcb_get_property_reply(c.get(), xcb_get_property(c.get(), 0, wm, wmName, utf8, 0, 64), nullptr);
    if (!r) return {};
    std::string name(static_cast<const char*>(xcb_get_property_value(r)),
                     static_cast<std::size_t>(xcb_get_property_value_length(r)));
    std::free(r);
    return name;
}

} // namespace

VeskUnifiedTitlebarMetrics VeskUnifiedTitlebarMetrics::calculate(double maxX, double centerY, double bottomY,
                                                                 bool isFullScreen, double fullscreenLeading,
                                                                 double gap, double sidebarVerticalGap) {
    // Full screen has no buttons to clear: the leading and sidebar clearances both become
    // fullscreenLeading, and the bottom becomes 0.
    if (isFullScreen) return {fullscreenLeading, fallbackCenterY, 0, fullscreenLeading, true};
    VeskUnifiedTitlebarMetrics m;
    // A right edge of 72 with a gap of 14 gives ceil(86) = 86. When nothing was found (0), it
    // falls back to 93.
    m.leadingClearance = maxX > 0 ? std::ceil(maxX + gap) : fallbackLeadingClearance;
    m.trafficLightCenterY = centerY > 0 ? centerY : fallbackCenterY;
    m.trafficLightBottomY = bottomY > 0 ? bottomY : fallbackBottomY;
    // For example, a bottom of 32 plus a gap of 14 gives 46; the fallback bottom of 23 gives 37.
    m.sidebarTopClearance = std::ceil(m.trafficLightBottomY + sidebarVerticalGap);
    m.isFullScreen = false;
    return m;
}

bool veskIsTilingWindowManager() {
    for (const char* var : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION"})
        if (const char* v = std::getenv(var); v && namesTilingManager(v)) return true;
    // The environment variables are checked on every call; the X11 query runs only once per
    // process.
    static const bool x11Tiler = namesTilingManager(x11WindowManagerName());
    return x11Tiler;
}

void veskConfigureUnifiedTitlebar(QWidget* window, VeskUnifiedTitlebarMode mode) {
    if (!window) return;
    window = window->window();
    window->setProperty(modeProperty, static_cast<int>(mode));
    // The decoration choice is made once per window, so later calls only update the mode.
    if (window->property(serverSideProperty).isValid()) return;   // decided once per window
    const bool serverSide = veskIsTilingWindowManager();
    window->setProperty(serverSideProperty, serverSide);
    if (window->windowFlags().testFlag(Qt::FramelessWindowHint) != !serverSide) {
        const bool wasVisible = window->isVisible();
        // Qt hides a visible widget when its window flags change, so a visible window is shown
        // again.
        window->setWindowFlag(Qt::FramelessWindowHint, !serverSide);
        if (wasVisible) window->show();
    }
}

bool veskUsesClientSideDecorations(const QWidget* window) {
    if (!window) return false;
    window = window->window();
    const QVariant serverSide = window->property(serverSideProperty);
    // Before configuration, a frameless window counts as client-side.
    if (serverSide.isValid()) return !serverSide.toBool();
    return window->windowFlags().testFlag(Qt::FramelessWindowHint);
}

VeskUnifiedTitlebarMode veskTitlebarMode(const QWidget* window) {
    if (!window) return VeskUnifiedTitlebarMode::unifiedHeader;
    const QVariant v = window->window()->property(modeProperty);
    // Any stored value other than fullHeightSidebar reads as unifiedHeader.
    return v.isValid() && v.toInt() == static_cast<int>(VeskUnifiedTitlebarMode::fullHeightSidebar)
               ? VeskUnifiedTitlebarMode::fullHeightSidebar
               : VeskUnifiedTitlebarMode::unifiedHeader;
}

VeskUnifiedTitlebarMetrics veskMeasureTitlebarMetrics(const QWidget* window, double fullscreenLeading, double gap) {
    if (!window) return VeskUnifiedTitlebarMetrics::calculate(0, 0, 0, false, fullscreenLeading, gap, 14);
    window = window->window();
    if (window->isFullScreen())
        return VeskUnifiedTitlebarMetrics::calculate(0, 0, 0, true, fullscreenLeading, gap, 14);
    double maxX = 0, bottom = 0, centre = 0;
    for (const char* name : {veskCloseButtonName, veskMinimizeButtonName, veskZoomButtonName}) {
        const auto* button = window->findChild<QWidget*>(QString::fromLatin1(name));
        // Skips buttons that are hidden, not visible within the window, or have no parent.
        if (!button || button->isHidden() || !button->isVisibleTo(window) || !button->parentWidget()) continue;
        const QRect r(button->mapTo(window, QPoint(0, 0)), button->size());
        if (r.width() <= 0 || r.height() <= 0) continue;
        const double right = r.x() + r.width(), top = r.y(), lower = r.y() + r.height();
        maxX = std::max(maxX, right);
        bottom = std::max(bottom, lower);
        // centre comes from the last qualifying button in the order close, minimise, zoom, while
        // maxX and bottom are maxima over all of them.
        centre = (top + lower) / 2;
    }
    return VeskUnifiedTitlebarMetrics::calculate(maxX, centre, bottom, false, fullscreenLeading, gap,
                                                 VeskUnifiedTitlebarMetrics::sidebarTrafficLightVerticalGap);
}
