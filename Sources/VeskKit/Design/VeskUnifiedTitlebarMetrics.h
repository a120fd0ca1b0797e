#pragma once

#include <QWidget>

// How a window's header meets its window controls. With client-side decorations
// the header draws the close, minimise and zoom buttons itself:
// unifiedHeader: the header bar hosts the buttons at its leading edge;
// fullHeightSidebar: the buttons float over a sidebar that runs to the top edge.
enum class VeskUnifiedTitlebarMode { unifiedHeader, fullHeightSidebar };

// Where a window's three standard buttons (close, minimise, zoom: the "traffic lights")
// sit and how much room content leaves them.
struct VeskUnifiedTitlebarMetrics {
    double leadingClearance = 93;
    double trafficLightCenterY = 26;
    double trafficLightBottomY = 33;
    double sidebarTopClearance = 37;
    bool isFullScreen = false;

    bool operator==(const VeskUnifiedTitlebarMetrics&) const = default;

    static constexpr double standardHeight = 52;
    static constexpr double fallbackLeadingClearance = 93;
    static constexpr double fullscreenLeadingMargin = 16;
    static constexpr double trafficLightGap = 14;
    static constexpr double sidebarTrafficLightVerticalGap = 14;
    static constexpr double fallbackCenterY = 26;
    static constexpr double fallbackBottomY = 23;

    // Before any window was measured: (93, 26, 33, 37, not full screen).
    static VeskUnifiedTitlebarMetrics defaults() { return {}; }

    static VeskUnifiedTitlebarMetrics calculate(double trafficLightMaxX, double trafficLightCenterY,
                                                double trafficLightBottomY, bool isFullScreen,
                                                double fullscreenLeading, double gap, double sidebarVerticalGap);
};

// Object names of the standard buttons, which the measurement looks for.
inline constexpr const char* veskCloseButtonName = "veskWindowClose";
inline constexpr const char* veskMinimizeButtonName = "veskWindowMinimize";
inline constexpr const char* veskZoomButtonName = "veskWindowZoom";

// True when the window manager tiles windows (i3, sway, bspwm, awesome, dwm, xmonad,
// qtile, herbstluftwm, ...): moving and zooming are its business there.
bool veskIsTilingWindowManager();

// Client-side decorations for a top-level widget: frameless, the mode remembered as
// the window's "veskTitlebarMode" property. Under a tiling window manager the
// system frame stays (server-side decorations). Running it again changes nothing.
void veskConfigureUnifiedTitlebar(QWidget* window, VeskUnifiedTitlebarMode mode);
// Whether the window draws its own controls (false under server-side decorations).
bool veskUsesClientSideDecorations(const QWidget* window);
VeskUnifiedTitlebarMode veskTitlebarMode(const QWidget* window);

// Measures the window's standard buttons (found by object name among its visible
// descendants), in window coordinates with the origin at the top-left corner.
VeskUnifiedTitlebarMetrics veskMeasureTitlebarMetrics(const QWidget* window, double fullscreenLeading = 16,
                                                      double gap = 14);
