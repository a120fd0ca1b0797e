#pragma once

#include "StudioGeometry.h"

#include <QImage>

#include <mutex>
#include <optional>

// Magnifies the captured display around the mouse pointer. While zoom is on each
// display frame is cropped to 1/zoom of its size around the pointer and scaled back
// to full size; zoom and centre ease toward their targets against the real time
// between frames, and a small dead zone keeps small pointer movements from shaking
// the picture. Switched off, it eases back to the whole picture.
//
// Pointer positions and centres are fractions 0...1 of the picture, crops are its
// pixels, all with the origin at the top left (y grows downward) like QImage rows
// and the X pointer.
//
// Times are monotonic seconds (any fixed origin, e.g. steady_clock since epoch).
//
// Thread safety: any thread; the easing state is guarded by one mutex, image work
// runs outside it.
class LiveCursorZoomEngine {
public:
    struct ZoomState {
        double centerX = 0.5;
        double centerY = 0.5;
        double zoom = 1.0;
    };

    LiveCursorZoomEngine() = default;
    LiveCursorZoomEngine(const LiveCursorZoomEngine&) = delete;
    LiveCursorZoomEngine& operator=(const LiveCursorZoomEngine&) = delete;

    bool isZoomEnabled() const;
    double configuredZoomFactor() const;   // 1.9 until set; always within 1.3...3.0

    // Switches zoom; a given factor is clamped to 1.3...3.0 and becomes the target.
    void setZoomEnabled(bool enabled, std::optional<double> factor = std::nullopt);
    // Flips zoom (a given factor becomes the target as above); returns the new state.
    bool toggle(std::optional<double> factor = std::nullopt);
    void setZoomFactor(double factor);

    // Advances the easing by deltaTime seconds (clamped to 0.001...0.1) toward the
    // pointer (or the middle without one / when switched off).
    ZoomState step(std::optional<StudioPoint> normalizedCursor, double deltaTime);

    // Eases with the time since the previous call (1/30 s for the first one) and
    // returns the zoomed frame, or the input itself when the zoom is 1.005 or less.
    QImage apply(const QImage& image, std::optional<StudioPoint> normalizedCursor, double now);

    // The crop of `apply` without easing; the input itself when it does not apply.
    static QImage cropAndZoom(const QImage& image, double centerX, double centerY, double zoom);
    // The crop rectangle cropAndZoom uses, in picture pixels; none when the picture
    // is returned unchanged.
    static std::optional<StudioRect> cropRect(StudioSize picture, double centerX, double centerY, double zoom);

    // Clamping of a zoom factor: at most 1.3 gives 1.3, above 3 gives 3.
    static double clampFactor(double factor);

    // The pointer `pointer` (global X11 root coordinates) as a fraction of the display
    // occupying `displayBounds` (root coordinates); none when the pointer is off that
    // display by more than 5 % or the bounds are 1 pixel or less.
    static std::optional<StudioPoint> normalizedCursor(StudioPoint pointer, StudioRect displayBounds);

    // The live pointer on the captured display (its bounds in root coordinates); with
    // no bounds, the primary monitor's. None without an X server or when the pointer
    // is on another display.
    static std::optional<StudioPoint> currentNormalizedCursor(std::optional<StudioRect> capturedDisplayBounds);

private:
    mutable std::mutex lock_;
    bool enabled_ = false;
    double targetZoom_ = 1.9;
    double currentZoom_ = 1.0;
    double currentCenterX_ = 0.5;
    double currentCenterY_ = 0.5;
    std::optional<double> lastStepTime_;
};
