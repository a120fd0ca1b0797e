/*
 * Keeps an eased zoom factor and zoom centre under one mutex and turns them into a crop of each
 * frame. The setters change only the on/off flag and the target factor. step moves the current
 * zoom and centre toward their targets. apply times each step by the gap between its own calls,
 * then crops through cropRect and cropAndZoom outside the lock. The live pointer comes from one
 * shared X connection opened on first use, and normalizedCursor turns it into fractions of the
 * captured display.
 */
#include "LiveCursorZoomEngine.h"

#include "VeskImageOps.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// Bounds of the target factor. While zoom is off, step aims at 1.0, so only the eased current zoom
// goes below the lower bound.
constexpr double minFactor = 1.3;
constexpr double maxFactor = 3.0;
// A pointer move shorter than this distance, in picture fractions measured as a hypotenuse of x
// and y, does not shift the centre target.
constexpr double deadZone = 0.025;
} // namespace

double LiveCursorZoomEngine::clampFactor(double f) {
    // NaN compares false with every bound, so it is caught first and given the lowest factor
    // rather than passing through.
    if (std::isnan(f)) return minFactor;
    if (f <= minFactor) return minFactor;
    if (f > maxFactor) return maxFactor;
    return f;
}

bool LiveCursorZoomEngine::isZoomEnabled() const {
    std::lock_guard guard(lock_);
    return enabled_;
}

double LiveCursorZoomEngine::configuredZoomFactor() const {
    std::lock_guard guard(lock_);
    return targetZoom_;
}

void LiveCursorZoomEngine::setZoomEnabled(bool enabled, std::optional<double> factor) {
    std::lock_guard guard(lock_);
    enabled_ = enabled;
    if (factor) targetZoom_ = clampFactor(*factor);
}

bool LiveCursorZoomEngine::toggle(std::optional<double> factor) {
    std::lock_guard guard(lock_);
    enabled_ = !enabled_;
    if (factor) targetZoom_ = clampFactor(*factor);
    return enabled_;
}

void LiveCursorZoomEngine::setZoomFactor(double factor) {
    std::lock_guard guard(lock_);
    targetZoom_ = clampFactor(factor);
}

LiveCursorZoomEngine::ZoomState LiveCursorZoomEngine::step(std::optional<StudioPoint> cursor, double deltaTime) {
    // The step is clamped so a stall or a first call cannot make the easing jump, and a NaN step
    // counts as the shortest one.
    const double t = std::clamp(std::isnan(deltaTime) ? 0.001 : deltaTime, 0.001, 0.1);
    // The easing does not depend on frame rate: each call covers 1 − e^(−rate·t) of the remaining
    // gap. At t = 1/30 s the zoom covers about 30 % of its gap and the centre about 26 %.
    const double zoomBlend = 1 - std::exp(-10.5 * t);
    const double centreBlend = 1 - std::exp(-9 * t);

    std::lock_guard guard(lock_);
    const double target = enabled_ ? targetZoom_ : 1.0;
    currentZoom_ += zoomBlend * (target - currentZoom_);
    // Snapping to the target once within 0.003 lets the zoom actually reach 1.0, so apply can
    // return the input unchanged.
    if (std::abs(currentZoom_ - target) < 0.003) currentZoom_ = target;

    // When zoom is off, or there is no pointer, or its position is not finite, the centre drifts
    // back to the middle.
    double tx = 0.5, ty = 0.5;
    if (enabled_ && cursor && std::isfinite(cursor->x) && std::isfinite(cursor->y)) {
        const double x = std::clamp(cursor->x, 0.0, 1.0), y = std::clamp(cursor->y, 0.0, 1.0);
        // Inside the dead zone the target is the current centre itself, so the centre stays still
        // instead of chasing small shakes.
        if (std::hypot(x - currentCenterX_, y - currentCenterY_) > deadZone) {
            tx = x;
            ty = y;
        } else {
            tx = currentCenterX_;
            ty = currentCenterY_;
        }
    }
    currentCenterX_ += centreBlend * (tx - currentCenterX_);
    currentCenterY_ += centreBlend * (ty - currentCenterY_);
    return {currentCenterX_, currentCenterY_, currentZoom_};
}

QImage LiveCursorZoomEngine::apply(const QImage& image, std::optional<StudioPoint> cursor, double now) {
    std::optional<double> previous;
    {
        std::lock_guard guard(lock_);
        // The previous time is read and replaced in one locked step; step then takes the lock
        // again on its own.
        previous = lastStepTime_;
        lastStepTime_ = now;
    }
    // The first call eases as if one 30 fps frame had passed.
    const double dt = previous ? now - *previous : 1.0 / 30.0;
    const ZoomState state = step(cursor, dt);
    // At 1.005 or less the crop would be nearly the whole picture, so the input is returned as it
    // is.
    if (state.zoom <= 1.005 || image.isNull() || image.width() <= 0 || image.height() <= 0) return image;
    return cropAndZoom(image, state.centerX, state.centerY, state.zoom);
}

std::optional<StudioRect> LiveCursorZoomEngine::cropRect(StudioSize picture, double cx, double cy, double zoom) {
    if (!std::isfinite(zoom) || !std::isfinite(cx) || !std::isfinite(cy)) return std::nullopt;
    const double z = std::clamp(zoom, 1.0, 3.0);
    // The zoom is clamped to 1...3 here independently of clampFactor, and pictures under 4 pixels
    // on a side are left unzoomed.
    if (z <= 1.005 || picture.width < 4 || picture.height < 4) return std::nullopt;
    // The crop is 1/z of each side, centred on the pointer and pushed back inside the picture. For
    // a 1920-wide picture at z = 2, cw is 960; cx = 0.9 gives x = 1728 − 480 = 1248, which is
    // clamped to 1920 − 960 = 960.
    const double cw = picture.width / z, ch = picture.height / z;
    double x = cx * picture.width - cw / 2;
    x = std::min(std::max(x, 0.0), picture.width - cw);
    double y = cy * picture.height - ch / 2;
    y = std::min(std::max(y, 0.0), picture.height - ch);
    return StudioRect{x, y, cw, ch};
}

QImage LiveCursorZoomEngine::cropAndZoom(const QImage& image, double cx, double cy, double zoom) {
    if (image.isNull()) return image;
    const auto crop = cropRect({static_cast<double>(image.width()), static_cast<double>(image.height())}, cx, cy, zoom);
    if (!crop) return image;
    // Whole pixels: the easing moves the centre in sub-pixel steps, a pixel of source
    // is at most three pixels of output.
    const int x0 = static_cast<int>(std::lround(crop->x)), y0 = static_cast<int>(std::lround(crop->y));
    // Width and height stay at least 1 and no larger than what remains right of, or below, the
    // rounded origin.
    const int w = std::clamp(static_cast<int>(std::lround(crop->width)), 1, image.width() - x0);
    const int h = std::clamp(static_cast<int>(std::lround(crop->height)), 1, image.height() - y0);
    // The rounded crop is scaled back to the full input size.
    QImage out = VeskImageOps::croppedAndScaled(image, {x0, y0, w, h}, image.width(), image.height());
    return out.isNull() ? image : out;
}

std::optional<StudioPoint> LiveCursorZoomEngine::normalizedCursor(StudioPoint pointer, StudioRect bounds) {
    // Written as !(a > 1) so that NaN bounds are rejected as well.
    if (!(bounds.width > 1) || !(bounds.height > 1)) return std::nullopt;
    const double x = (pointer.x - bounds.x) / bounds.width;
    const double y = (pointer.y - bounds.y) / bounds.height;
    // A pointer up to 5 % outside the display still counts and is pinned to the nearest edge; NaN
    // fails these comparisons and is rejected.
    if (!(x >= -0.05 && x <= 1.05 && y >= -0.05 && y <= 1.05)) return std::nullopt;
    return StudioPoint{std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
}

namespace {
// One lazily opened X connection for pointer queries; reopened after an error.
struct PointerConnection {
    std::mutex mutex;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;

    ~PointerConnection() {
        if (connection) xcb_disconnect(connection);
    }

    // A healthy connection is reused. A broken one is dropped and a new one opened, and without
    // DISPLAY no connection is tried.
    bool ensure() {
        if (connection && !xcb_connection_has_error(connection)) return true;
        if (connection) xcb_disconnect(connection);
        connection = nullptr;
        if (!std::getenv("DISPLAY")) return false;
        int screenIndex = 0;
        xcb_connection_t* c = xcb_connect(nullptr, &screenIndex);
        if (!c || xcb_connection_has_error(c)) {
            if (c) xcb_disconnect(c);
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        // Walks the setup's screens to the default screen that xcb_connect reported, to take that
        // screen's root window.
        for (int i = 0; i < screenIndex && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(c);
            return false;
        }
        connection = c;
        root = it.data->root;
        return true;
    }

    std::optional<StudioRect> primaryMonitor() {
        // Asks RandR for the active monitors and takes the primary one, or the first listed when
        // none is primary. When RandR gives none, the root window's size stands for the display.
        auto* reply = xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root, 1), nullptr);
        std::optional<StudioRect> found;
        if (reply) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it)) {
                const StudioRect r{static_cast<double>(it.data->x), static_cast<double>(it.data->y),
                                   static_cast<double>(it.data->width), static_cast<double>(it.data->height)};
                if (!found || it.data->primary) found = r;
                if (it.data->primary) break;
            }
            // XCB replies are allocated with malloc and released with free.
            std::free(reply);
        }
        if (found) return found;
        auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr);
        if (!geometry) return std::nullopt;
        const StudioRect r{0, 0, static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
        std::free(geometry);
        return r;
    }
};

PointerConnection& pointerConnection() {
    static PointerConnection shared;
    return shared;
}
} // namespace

std::optional<StudioPoint> LiveCursorZoomEngine::currentNormalizedCursor(std::optional<StudioRect> capturedDisplayBounds) {
    PointerConnection& x = pointerConnection();
    // The mutex is held for the whole query because every caller shares the connection and the
    // root window.
    std::lock_guard guard(x.mutex);
    if (!x.ensure()) return std::nullopt;
    auto* pointer = xcb_query_pointer_reply(x.connection, xcb_query_pointer(x.connection, x.root), nullptr);
    if (!pointer) return std::nullopt;
    const StudioPoint location{static_cast<double>(pointer->root_x), static_cast<double>(pointer->root_y)};
    const bool sameScreen = pointer->same_screen;
    std::free(pointer);
    // A pointer on another X screen has no usable root coordinates for this screen.
    if (!sameScreen) return std::nullopt;
    // Bounds passed in take precedence; otherwise the primary monitor is looked up again on each
    // call.
    const auto bounds = capturedDisplayBounds ? capturedDisplayBounds : x.primaryMonitor();
    if (!bounds) return std::nullopt;
    return normalizedCursor(location, *bounds);
}
