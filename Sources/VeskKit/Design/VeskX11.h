#pragma once

#include <QRect>

#include <cstdint>
#include <vector>

// Small X11 steps for the window layer, on Qt's own xcb connection (QX11Application).
// Every function is a no-op (or answers empty/false) when Qt does not run on xcb.
namespace VeskX11 {

bool available();
std::uint32_t rootWindow();
std::uint32_t atom(const char* name);

// A compositing manager owns _NET_WM_CM_S<default screen>.
bool compositingManagerRunning();

// Writes _NET_WM_STATE (ABOVE, STICKY, SKIP_TASKBAR, SKIP_PAGER), _NET_WM_DESKTOP
// 0xFFFFFFFF and the window type (utility; notification for unmanaged overlays) on
// the window. Before the map the window manager takes them from the properties.
void setOverlayProperties(std::uint32_t window, bool unmanaged);
// Asks the window manager (client messages to the root) to make a mapped window
// sticky, above and on every desktop.
void requestStickyAbove(std::uint32_t window);

// Whether `windows` (bottom first) are the topmost children of the root, in order.
bool areTopmost(const std::vector<std::uint32_t>& windows);
// Stacks `windows` on top of every other child of the root, the first lowest.
void raiseInOrder(const std::vector<std::uint32_t>& windows);

// Adds PropertyChange to the root window's event mask of this client (keeping Qt's).
void watchRootProperties();

// The Xinerama heads, or empty when the extension is absent or inactive.
std::vector<QRect> xineramaHeads();
// _NET_WORKAREA of desktop 0, or an empty rect.
QRect workArea();

} // namespace VeskX11
