#include "ScreenSourceCaptureService.h"

#include "ScreenCaptureKernels.h"
#include "StudioSystemAudioTap.h"
#include "VeskAppLogger.h"
#include "StudioFrameChanges.h"
#include "VeskFramePool.h"
#include "VeskSerialQueue.h"

#include <libyuv/scale_argb.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <variant>

namespace {
const std::string captureCategory = "capture";
constexpr std::size_t reservedDisplayFrames = 6;
constexpr std::size_t audioBlockFrames = 1024;

template <class T>
struct ReplyDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, ReplyDeleter<T>>;

struct Connection {
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    Connection() {
        int screenNumber = 0;
        conn = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(conn)) return;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        screen = it.rem ? it.data : nullptr;
    }
    ~Connection() {
        if (conn) xcb_disconnect(conn);
    }
    bool ok() const { return conn && !xcb_connection_has_error(conn) && screen; }
    bool hasExtension(xcb_extension_t* ext) const {
        const xcb_query_extension_reply_t* r = xcb_get_extension_data(conn, ext);
        return r && r->present;
    }
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::optional<std::string> propertyText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 4096), nullptr));
    if (!r || r->type == XCB_ATOM_NONE) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
}

std::optional<std::uint32_t> propertyCardinal(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
}

std::string trimmed(const std::string& s) {
    const char* space = " \t\r\n\v\f";
    const auto b = s.find_first_not_of(space);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(space) - b + 1);
}

struct Monitor {
    std::uint32_t id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

std::vector<Monitor> monitors(const Connection& x) {
    std::vector<Monitor> out;
    if (x.hasExtension(&xcb_randr_id)) {
        Reply<xcb_randr_get_monitors_reply_t> r(
            xcb_randr_get_monitors_reply(x.conn, xcb_randr_get_monitors(x.conn, x.screen->root, 1), nullptr));
        if (r) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem; xcb_randr_monitor_info_next(&it))
                out.push_back({it.data->name, it.data->x, it.data->y, it.data->width, it.data->height});
        }
    }
    // Without RandR monitors the whole screen is the one display.
    if (out.empty()) out.push_back({0, 0, 0, x.screen->width_in_pixels, x.screen->height_in_pixels});
    return out;
}

std::pair<int, int> fitted(int w, int h, double minW, double minH, double maxW, double maxH) {
    if (w <= 0 || h <= 0) return {2, 2};
    double s = 1.0;
    if (w > maxW || h > maxH) s = std::min(maxW / w, maxH / h);
    else if (w < minW && h < minH) s = std::min(minW / w, minH / h);
    const int ow = std::max(2, static_cast<int>(std::lround(w * s)) & ~1);
    const int oh = std::max(2, static_cast<int>(std::lround(h * s)) & ~1);
    return {ow, oh};
}
} // namespace

// One System V shared-memory segment that the X server writes frames into. It is
// marked for removal at once, so it goes away with the last picture that shows it,
// even after a crash.
struct ShmSegment {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    ~ShmSegment() {
        if (data) shmdt(data);
    }
};

// The X side of one capture: connection, the target, and the frames. Frames are
// pictures over shared-memory segments kept in a pool: the X server writes a grab
// straight into a segment nobody holds, the pointer is drawn and alpha made full in
// place, and that segment is the frame handed on; no frame-sized memory is mapped or
// allocated per frame once the pool has what the consumers hold at once.
struct ScreenSourceCaptureService::Grabber {
    Connection x;
    bool window = false;
    xcb_window_t windowID = 0;
    Monitor monitor;
    int outWidth = 0, outHeight = 0;

    // Segments attached on this connection, by their memory: detached from the X
    // server once no picture shows them any more, or when the grabber ends.
    struct Attached {
        std::weak_ptr<ShmSegment> segment;
        xcb_shm_seg_t seg = 0;
    };
    std::map<const std::uint8_t*, Attached> attached;
    // The render pipeline may hand a frame on whole as its program picture, so the
    // recorder's queue can hold many of them for a while.
    VeskFramePool frames{20, [this](int w, int h) { return shmFrame(w, h); }};
    // A grab that is scaled afterwards lands in a segment of its own first.
    std::shared_ptr<ShmSegment> scratch;
    xcb_shm_seg_t scratchSeg = 0;
    VeskFramePool scaledFrames{8};

    // What changed since the last grab: damage (when the server offers it), a new
    // pointer image, the pointer's position.
    xcb_damage_damage_t damage = 0;
    xcb_xfixes_region_t damageRegion = 0;
    std::uint8_t damageNotify = 0;
    std::uint8_t cursorNotify = 0;
    bool damaged = true;
    bool cursorChanged = true;
    int pointerX = -1, pointerY = -1;

    std::uint64_t segmentsMade = 0;
    std::uint64_t rowsRead = 0, rowsTotal = 0;

    // What each grab found changed (damage and the pointer's old and new places), and
    // the grab each pooled frame was last written by: a frame written again needs only
    // the rows changed since then (read whole: a grab lands in the frame row by row).
    std::uint64_t grabs = 0;
    std::vector<std::pair<std::uint64_t, StudioRowSpans>> recentChanges;
    std::map<const std::uint8_t*, std::uint64_t> writtenAt;
    struct CursorPlace {
        int top = 0, bottom = 0, left = 0, right = 0;
    };
    std::optional<CursorPlace> cursorPlace;   // where the last grab drew the pointer
    // The parts of the last frame that changed since the frame before it (all of it
    // when unknown).
    StudioRowSpans lastChange;

    ~Grabber() {
        scratch.reset();
        if (!x.ok()) return;
        if (damage) xcb_damage_destroy(x.conn, damage);
        if (damageRegion) xcb_xfixes_destroy_region(x.conn, damageRegion);
        for (const auto& [data, entry] : attached) xcb_shm_detach(x.conn, entry.seg);
        if (scratchSeg) xcb_shm_detach(x.conn, scratchSeg);
        xcb_flush(x.conn);
    }

    std::shared_ptr<ShmSegment> newSegment(std::size_t bytes, xcb_shm_seg_t& seg) {
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return nullptr;
        void* p = shmat(id, nullptr, 0);
        shmctl(id, IPC_RMID, nullptr);
        if (p == reinterpret_cast<void*>(-1)) return nullptr;
        // Present now: a reserved frame first used when the recorder's queue backs up
        // would otherwise take a page fault per 4 KiB in the middle of a recording.
        VeskFramePool::populate(p, bytes);
        auto segment = std::make_shared<ShmSegment>();
        segment->data = static_cast<std::uint8_t*>(p);
        segment->size = bytes;
        seg = xcb_generate_id(x.conn);
        xcb_void_cookie_t c = xcb_shm_attach_checked(x.conn, seg, static_cast<uint32_t>(id), 0);
        if (xcb_generic_error_t* e = xcb_request_check(x.conn, c)) {
            std::free(e);
            return nullptr;
        }
        ++segmentsMade;
        return segment;
    }

    // A w × h picture over a new segment (the pool's maker).
    QImage shmFrame(int w, int h) {
        // Segments no picture shows any more leave the server first.
        for (auto it = attached.begin(); it != attached.end();) {
            if (it->second.segment.expired()) {
                xcb_shm_detach(x.conn, it->second.seg);
                it = attached.erase(it);
            } else {
                ++it;
            }
        }
        xcb_shm_seg_t seg = 0;
        auto segment = newSegment(static_cast<std::size_t>(w) * h * 4, seg);
        if (!segment) return QImage();
        QImage image(segment->data, w, h, static_cast<qsizetype>(w) * 4, QImage::Format_ARGB32_Premultiplied,
                     [](void* holder) { delete static_cast<std::shared_ptr<ShmSegment>*>(holder); },
                     new std::shared_ptr<ShmSegment>(segment));
        if (image.isNull()) return image;
        attached[segment->data] = {segment, seg};
        writtenAt.erase(segment->data);
        return image;
    }

    // Watches the target for changes: damage on the root window (every window's drawing
    // reaches it) or on the captured window, and pointer image changes.
    void watchChanges() {
        if (x.hasExtension(&xcb_damage_id)) {
            std::free(xcb_damage_query_version_reply(x.conn, xcb_damage_query_version(x.conn, 1, 1), nullptr));
            damage = xcb_generate_id(x.conn);
            xcb_damage_create(x.conn, damage, window ? windowID : x.screen->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            damageRegion = xcb_generate_id(x.conn);
            xcb_xfixes_create_region(x.conn, damageRegion, 0, nullptr);
            damageNotify = static_cast<std::uint8_t>(xcb_get_extension_data(x.conn, &xcb_damage_id)->first_event +
                                                     XCB_DAMAGE_NOTIFY);
        }
        xcb_xfixes_select_cursor_input(x.conn, x.screen->root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        cursorNotify = static_cast<std::uint8_t>(xcb_get_extension_data(x.conn, &xcb_xfixes_id)->first_event +
                                                 XCB_XFIXES_CURSOR_NOTIFY);
        xcb_flush(x.conn);
    }

    // Whether the picture may have changed since the last grab.
    bool changed() {
        if (!x.ok()) return true;
        // The round trip first: the server sends its replies and events in order, so
        // every change it made before answering has been reported once the answer is here.
        Reply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(x.conn, xcb_query_pointer(x.conn, x.screen->root), nullptr));
        while (xcb_generic_event_t* e = xcb_poll_for_event(x.conn)) {
            const auto type = static_cast<std::uint8_t>(e->response_type & 0x7F);
            if (damage && type == damageNotify) damaged = true;
            if (type == cursorNotify) cursorChanged = true;
            std::free(e);
        }
        if (!damage) damaged = true;
        const bool moved = pointer && (pointer->root_x != pointerX || pointer->root_y != pointerY);
        return damaged || cursorChanged || moved || !pointer;
    }

    // The parts (of a target at originX, originY, w × h) damaged since the last call.
    // Damage from here on belongs to the next grab. None when unknown.
    std::optional<StudioRowSpans> takeDamagedRows(int originX, int originY, int w, int h) {
        damaged = cursorChanged = false;
        if (!damage || !damageRegion) return std::nullopt;
        xcb_damage_subtract(x.conn, damage, XCB_NONE, damageRegion);
        Reply<xcb_xfixes_fetch_region_reply_t> region(
            xcb_xfixes_fetch_region_reply(x.conn, xcb_xfixes_fetch_region(x.conn, damageRegion), nullptr));
        if (!region) return std::nullopt;
        StudioRowSpans rows;
        const xcb_rectangle_t* r = xcb_xfixes_fetch_region_rectangles(region.get());
        const int count = xcb_xfixes_fetch_region_rectangles_length(region.get());
        // Window damage is in the window's own coordinates, root damage in the root's.
        const int top = window ? 0 : originY, left = window ? 0 : originX;
        for (int i = 0; i < count; ++i)
            rows.add(std::clamp(r[i].y - top, 0, h), std::clamp(r[i].y + r[i].height - top, 0, h),
                     std::clamp(r[i].x - left, 0, w), std::clamp(r[i].x + r[i].width - left, 0, w));
        return rows;
    }

    // Reads the rows `rows` of the target into the segment (its rows laid out as the
    // frame's), one request per band, all sent before the first answer is read.
    std::optional<std::string> grabRows(xcb_drawable_t drawable, xcb_shm_seg_t seg, int gx, int gy, int w,
                                        const StudioRowSpans& rows) {
        std::vector<xcb_shm_get_image_cookie_t> cookies;
        for (const auto& [first, last] : rows.spans())
            cookies.push_back(xcb_shm_get_image(x.conn, drawable, static_cast<int16_t>(gx),
                                                static_cast<int16_t>(gy + first), static_cast<uint16_t>(w),
                                                static_cast<uint16_t>(last - first), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg,
                                                static_cast<uint32_t>(static_cast<std::size_t>(first) * w * 4)));
        bool ok = true;
        for (const auto& cookie : cookies) {
            Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(x.conn, cookie, nullptr));
            ok = ok && r;
        }
        if (!ok) return "the image could not be read";
        return std::nullopt;
    }

    // Newest frame, or the reason the capture cannot go on. `whole`: read every row,
    // changed or not.
    std::variant<QImage, std::string> frame(bool whole = false) {
        if (!x.ok()) return std::string("The X display connection was lost.");
        int w = monitor.width, h = monitor.height, originX = monitor.x, originY = monitor.y;
        xcb_drawable_t drawable = x.screen->root;
        xcb_pixmap_t pixmap = 0;
        if (window) {
            Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(
                x.conn, xcb_get_window_attributes(x.conn, windowID), nullptr));
            Reply<xcb_get_geometry_reply_t> geo(
                xcb_get_geometry_reply(x.conn, xcb_get_geometry(x.conn, windowID), nullptr));
            if (!attrs || !geo || attrs->map_state != XCB_MAP_STATE_VIEWABLE)
                return std::string("The captured window was closed or hidden.");
            Reply<xcb_translate_coordinates_reply_t> pos(xcb_translate_coordinates_reply(
                x.conn, xcb_translate_coordinates(x.conn, windowID, x.screen->root, 0, 0), nullptr));
            w = geo->width;
            h = geo->height;
            originX = pos ? pos->dst_x : 0;
            originY = pos ? pos->dst_y : 0;
            pixmap = xcb_generate_id(x.conn);
            xcb_void_cookie_t c = xcb_composite_name_window_pixmap_checked(x.conn, windowID, pixmap);
            if (xcb_generic_error_t* e = xcb_request_check(x.conn, c)) {
                std::free(e);
                return std::string("The captured window was closed or hidden.");
            }
            drawable = pixmap;
            const auto size = windowOutputSize(w, h);
            outWidth = size.first;
            outHeight = size.second;
        }
        const bool scaled = outWidth != w || outHeight != h;
        QImage* target = nullptr;
        std::uint8_t* pixels = nullptr;
        xcb_shm_seg_t seg = 0;
        if (scaled) {
            const std::size_t bytes = static_cast<std::size_t>(w) * h * 4;
            if (!scratch || scratch->size < bytes) {
                if (scratchSeg) xcb_shm_detach(x.conn, scratchSeg);
                scratchSeg = 0;
                scratch = newSegment(bytes, scratchSeg);
            }
            if (scratch) pixels = scratch->data, seg = scratchSeg;
        } else {
            target = &frames.acquire(w, h);
            if (!target->isNull()) {
                pixels = target->bits();   // the pool's own copy: written in place, with a new cache key
                seg = attached.at(target->constBits()).seg;
            }
        }
        if (!pixels) {
            if (pixmap) xcb_free_pixmap(x.conn, pixmap);
            return window ? std::string("The captured window was closed or hidden.")
                          : std::string("The display could not be read: shared memory is unavailable.");
        }
        // The pointer first: its old and new rows count as changed.
        Reply<xcb_xfixes_get_cursor_image_reply_t> cursor(
            xcb_xfixes_get_cursor_image_reply(x.conn, xcb_xfixes_get_cursor_image(x.conn), nullptr));
        std::optional<CursorPlace> newCursorPlace;
        if (cursor) {
            const int top = cursor->y - cursor->yhot - originY, left = cursor->x - cursor->xhot - originX;
            newCursorPlace = CursorPlace{std::clamp(top, 0, h), std::clamp(top + cursor->height, 0, h),
                                         std::clamp(left, 0, w), std::clamp(left + cursor->width, 0, w)};
        }
        const std::optional<StudioRowSpans> damagedRows = takeDamagedRows(originX, originY, w, h);
        StudioRowSpans change;
        if (damagedRows) {
            change = *damagedRows;
            for (const auto& place : {cursorPlace, newCursorPlace})
                if (place) change.add(place->top, place->bottom, place->left, place->right);
        } else {
            change.add(0, h);
        }
        ++grabs;
        recentChanges.emplace_back(grabs, change);
        if (recentChanges.size() > 32) recentChanges.erase(recentChanges.begin());

        // The rows this buffer needs: all of them when new (or scaled afterwards), else
        // those changed since it was written last.
        StudioRowSpans needed;
        const auto written = scaled ? writtenAt.end() : writtenAt.find(pixels);
        if (whole || written == writtenAt.end() || recentChanges.front().first > written->second + 1) {
            needed.add(0, h);
        } else {
            for (const auto& [grab, rows] : recentChanges)
                if (grab > written->second) needed.add(rows);
        }
        // Many bands or most of the frame: one request is cheaper.
        if (needed.spans().size() > 12 || needed.rowCount() * 4 > static_cast<long long>(h) * 3) {
            needed = StudioRowSpans();
            needed.add(0, h);
        }
        auto failure = grabRows(drawable, seg, window ? 0 : originX, window ? 0 : originY, w, needed);
        if (pixmap) xcb_free_pixmap(x.conn, pixmap);
        if (failure) {
            if (window) return std::string("The captured window was closed or hidden.");
            return "The display could not be read: " + *failure + ".";
        }
        for (const auto& [first, last] : needed.spans())
            screenForceOpaque(pixels + static_cast<std::size_t>(first) * w * 4, w * 4, w, last - first);
        // The pointer, drawn where it is over the target.
        if (cursor) {
            pointerX = cursor->x, pointerY = cursor->y;
            ScreenCursorImage image;
            image.pixels = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
            image.width = cursor->width;
            image.height = cursor->height;
            image.x = cursor->x - cursor->xhot - originX;
            image.y = cursor->y - cursor->yhot - originY;
            screenBlendCursor(pixels, w * 4, w, h, image);
        }
        cursorPlace = newCursorPlace;
        if (!scaled) writtenAt[pixels] = grabs;
        rowsRead += static_cast<std::uint64_t>(needed.rowCount());
        rowsTotal += static_cast<std::uint64_t>(h);
        lastChange = scaled ? StudioRowSpans() : change;
        if (scaled) lastChange.add(0, outHeight);
        if (!scaled) return *target;
        QImage& out = scaledFrames.acquire(outWidth, outHeight);
        if (out.isNull()) return std::string("The frame could not be allocated.");
        std::uint8_t* bits = out.bits();
        libyuv::ARGBScale(pixels, w * 4, w, h, bits, static_cast<int>(out.bytesPerLine()), outWidth, outHeight,
                          libyuv::kFilterBilinear);
        // The filter leaves alpha a little below full in places.
        screenForceOpaque(bits, static_cast<int>(out.bytesPerLine()), outWidth, outHeight);
        return out;
    }
};

struct ScreenSourceCaptureService::Queue {
    VeskSerialQueue queue{"com.brennark.veskstudio.screencapture"};
    std::unique_ptr<VeskRepeatingTimer> frameTimer;
    std::unique_ptr<VeskRepeatingTimer> audioTimer;
};

ScreenSourceCaptureService::ScreenSourceCaptureService(VeskAppLogger& logger)
    : logger_(logger), queue_(std::make_unique<Queue>()) {}

ScreenSourceCaptureService::~ScreenSourceCaptureService() {
    stopCapture();
    queue_.reset();
}

bool ScreenSourceCaptureService::hasPermission() {
    Connection x;
    return x.ok() && x.hasExtension(&xcb_shm_id) && x.hasExtension(&xcb_composite_id);
}

bool ScreenSourceCaptureService::requestPermission() { return hasPermission(); }

std::pair<int, int> ScreenSourceCaptureService::displayOutputSize(int width, int height) {
    return fitted(width, height, 640, 360, 2560, 1440);
}

std::pair<int, int> ScreenSourceCaptureService::windowOutputSize(int width, int height) {
    return fitted(width, height, 320, 240, 2560, 1440);
}

std::optional<ScreenSourceCaptureService::AudioLevels>
ScreenSourceCaptureService::measureAudioLevels(const float* samples, std::size_t count) {
    const std::size_t n = std::min<std::size_t>(count, 2048);
    if (n == 0 || !samples) return std::nullopt;
    double sum = 0, peak = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = samples[i];
        if (!std::isfinite(v)) continue;
        sum += v * v;
        peak = std::max(peak, std::fabs(v));
    }
    return AudioLevels{std::min(std::sqrt(sum / static_cast<double>(n)) * 2.4, 1.0), std::min(peak, 1.0)};
}

StudioCaptureTargets ScreenSourceCaptureService::discoverTargets() {
    Connection x;
    if (!x.ok()) throw ScreenCaptureError(ScreenCaptureError::displayUnreachable, "The X display cannot be reached.");
    StudioCaptureTargets targets;
    const auto mons = monitors(x);
    for (std::size_t i = 0; i < mons.size(); ++i) {
        StudioDisplayTarget d;
        d.id = mons[i].id;
        d.width = mons[i].width;
        d.height = mons[i].height;
        d.title = "Display " + std::to_string(i + 1) + " (" + std::to_string(d.width) + "\u00D7" +
                  std::to_string(d.height) + ")";
        targets.displays.push_back(d);
    }
    const xcb_atom_t clientList = atom(x.conn, "_NET_CLIENT_LIST");
    const xcb_atom_t netName = atom(x.conn, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(x.conn, "UTF8_STRING");
    const xcb_atom_t netPid = atom(x.conn, "_NET_WM_PID");
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        x.conn, xcb_get_property(x.conn, 0, x.screen->root, clientList, XCB_ATOM_WINDOW, 0, 65536), nullptr));
    if (!list) return targets;
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const int count = xcb_get_property_value_length(list.get()) / 4;
    const auto self = static_cast<std::uint32_t>(getpid());
    for (int i = 0; i < count; ++i) {
        const xcb_window_t w = ids[i];
        Reply<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(x.conn, xcb_get_window_attributes(x.conn, w), nullptr));
        Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(x.conn, xcb_get_geometry(x.conn, w), nullptr));
        if (!attrs || !geo || attrs->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        if (geo->width < 100 || geo->height < 70) continue;
        if (propertyCardinal(x.conn, w, netPid) == self) continue;
        StudioWindowTarget t;
        t.id = w;
        t.width = geo->width;
        t.height = geo->height;
        t.appName = "App";
        if (auto cls = propertyText(x.conn, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
            // WM_CLASS holds "instance\0Class\0".
            const auto split = cls->find('\0');
            std::string name = split == std::string::npos ? *cls : cls->substr(split + 1);
            name = name.substr(0, name.find('\0'));
            if (name.empty()) name = cls->substr(0, split);
            if (!trimmed(name).empty()) t.appName = trimmed(name);
        }
        auto title = propertyText(x.conn, w, netName, utf8);
        if (!title) title = propertyText(x.conn, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
        t.title = trimmed(title.value_or(""));
        if (t.title.empty()) {
            if (t.appName == "Window Server") continue;
            t.title = t.appName;
        }
        targets.windows.push_back(std::move(t));
    }
    return targets;
}

void ScreenSourceCaptureService::startDisplayCapture(std::optional<std::uint32_t> displayID,
                                                     std::optional<std::uint32_t> windowID, int fps,
                                                     bool captureSystemAudio) {
    stopCapture();
    auto grabber = std::make_unique<Grabber>();
    if (!grabber->x.ok())
        throw ScreenCaptureError(ScreenCaptureError::displayUnreachable, "The X display cannot be reached.");
    if (!grabber->x.hasExtension(&xcb_shm_id))
        throw ScreenCaptureError(ScreenCaptureError::displayUnreachable,
                                 "The X display does not offer shared-memory capture.");
    xcb_connection_t* c = grabber->x.conn;
    // Extensions answer only after their version was asked.
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));

    if (windowID) {
        const auto targets = discoverTargets();
        const bool listed = std::any_of(targets.windows.begin(), targets.windows.end(),
                                        [&](const StudioWindowTarget& t) { return t.id == *windowID; });
        if (!listed || !grabber->x.hasExtension(&xcb_composite_id))
            throw ScreenCaptureError(ScreenCaptureError::windowUnavailable,
                                     "The selected window is no longer available for capture.");
        std::free(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
        xcb_void_cookie_t redirect =
            xcb_composite_redirect_window_checked(c, *windowID, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        if (xcb_generic_error_t* e = xcb_request_check(c, redirect)) {
            std::free(e);
            throw ScreenCaptureError(ScreenCaptureError::windowUnavailable,
                                     "The selected window is no longer available for capture.");
        }
        grabber->window = true;
        grabber->windowID = *windowID;
    } else {
        const auto mons = monitors(grabber->x);
        if (mons.empty())
            throw ScreenCaptureError(ScreenCaptureError::noDisplay, "No active display available for screen capture.");
        auto chosen = std::find_if(mons.begin(), mons.end(), [&](const Monitor& m) { return displayID && m.id == *displayID; });
        grabber->monitor = chosen != mons.end() ? *chosen : mons.front();
        const auto size = displayOutputSize(grabber->monitor.width, grabber->monitor.height);
        grabber->outWidth = size.first;
        grabber->outHeight = size.second;
    }
    grabber->watchChanges();
    // A display's frames may be handed on whole as the program picture, and the
    // recorder's queue then holds several: a few segments are made now, not one by one
    // while recording.
    if (!grabber->window && grabber->outWidth == grabber->monitor.width && grabber->outHeight == grabber->monitor.height)
        grabber->frames.reserve(grabber->monitor.width, grabber->monitor.height, reservedDisplayFrames);
    // The first frame proves the target can be read before the start is reported.
    auto first = grabber->frame();
    if (auto* reason = std::get_if<std::string>(&first)) {
        throw ScreenCaptureError(grabber->window ? ScreenCaptureError::windowUnavailable
                                                 : ScreenCaptureError::displayUnreachable,
                                 grabber->window ? "The selected window is no longer available for capture." : *reason);
    }

    std::unique_ptr<StudioSystemAudioTap> tap;
    if (captureSystemAudio) {
        tap = std::make_unique<StudioSystemAudioTap>();
        if (auto error = tap->start()) {
            logger_.warn("System audio capture unavailable: " + *error, captureCategory);
            tap.reset();
        }
    }
    const int width = grabber->outWidth;
    const int height = grabber->outHeight;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        generation = ++generation_;
        activeWindowID_ = grabber->window ? std::optional<std::uint32_t>(grabber->windowID) : std::nullopt;
        activeDisplayID_ = grabber->window ? std::nullopt : std::optional<std::uint32_t>(grabber->monitor.id);
        const QImage image = std::get<QImage>(first);
        StudioRowSpans everything;
        everything.add(0, image.height());
        history_ = {{image.cacheKey(), everything}};
        latestDisplayImage_ = image;
        latestTimestamp_ = studioAudioNow();
        if (activeWindowID_) latestWindowImages_[*activeWindowID_] = image;
        outputSize_ = std::make_pair(width, height);
        isCapturingState_ = true;
        grabRequested_ = false;
        stats_ = CaptureStats{1, 0, grabber->segmentsMade + grabber->scaledFrames.allocations()};
    }
    const double interval = 1.0 / std::clamp(fps, 15, 60);
    queue_->queue.postAndWait([&] {
        grabber_ = std::move(grabber);
        audioTap_ = std::move(tap);
        timerInterval_ = interval;
        lastRequestedGrab_.reset();
    });
    // Keeps the frame fresh while no render tick asks for frames; skipped while ticks do.
    queue_->frameTimer = std::make_unique<VeskRepeatingTimer>(queue_->queue, interval, [this] {
        const auto now = std::chrono::steady_clock::now();
        if (lastRequestedGrab_ &&
            std::chrono::duration<double>(now - *lastRequestedGrab_).count() < 1.5 * timerInterval_)
            return;
        grabIfChanged(false);
    });
    if (captureSystemAudio && audioTap_) {
        // Blocks follow the monotonic clock, not the tick count: when a slow grab delays
        // a tick, the blocks that fell due meanwhile are all delivered, so the stream
        // (the master bus's clock) never loses time.
        const auto audioStart = std::chrono::steady_clock::now();
        const double startSeconds = std::chrono::duration<double>(audioStart.time_since_epoch()).count();
        auto delivered = std::make_shared<std::int64_t>(0);
        queue_->audioTimer = std::make_unique<VeskRepeatingTimer>(
            queue_->queue, static_cast<double>(audioBlockFrames) / 48000.0, [this, generation, audioStart, startSeconds, delivered] {
                if (!audioTap_) return;
                {
                    std::lock_guard guard(lock_);
                    if (generation != generation_) return;
                }
                audioTap_->refreshStreams();
                const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - audioStart).count();
                const auto due = static_cast<std::int64_t>(elapsed * 48000.0);
                while (*delivered + static_cast<std::int64_t>(audioBlockFrames) <= due) {
                    StudioPCMBuffer block = audioTap_->pullBlock(audioBlockFrames);
                    // Blocks lie back to back on the clock, each as long before its pull
                    // as the tap holds sound back.
                    block.captureTime = startSeconds + static_cast<double>(*delivered) / 48000.0 -
                                        StudioSystemAudioTap::latencySeconds();
                    deliverSystemAudio(block);
                    *delivered += static_cast<std::int64_t>(audioBlockFrames);
                }
            });
    }
    logger_.info("Screen capture started (" + std::to_string(width) + "\u00D7" + std::to_string(height) + " @ " +
                     std::to_string(fps) + "fps, systemAudio=" + (captureSystemAudio ? "true" : "false") + ")",
                 captureCategory);
}

void ScreenSourceCaptureService::deliverSystemAudio(const StudioPCMBuffer& buffer) {
    std::shared_ptr<const std::function<void(const StudioPCMBuffer&)>> handler;
    const auto levels = measureAudioLevels(buffer.samples.data(), buffer.samples.size());
    {
        std::lock_guard guard(lock_);
        if (!isCapturingState_) return;   // a block that raced a stop
        if (levels) {
            latestSystemAudioRMS_ = levels->rms;
            latestSystemAudioPeak_ = levels->peak;
        }
        handler = onSystemAudioSample_;
    }
    if (handler && *handler) (*handler)(buffer);
}

void ScreenSourceCaptureService::grabIfChanged(bool force) {
    if (!grabber_) return;
    const double checkedAt = studioAudioNow();
    if (!force && !grabber_->changed()) {
        std::lock_guard guard(lock_);
        ++stats_.unchangedSkips;
        // The picture still shows the screen as it is now.
        latestTimestamp_ = checkedAt;
        return;
    }
    // The server reads the screen somewhere within the request: its middle is the
    // picture's instant.
    auto result = grabber_->frame(force);
    const double takenAt = (checkedAt + studioAudioNow()) / 2;
    if (auto* reason = std::get_if<std::string>(&result)) {
        interrupt(*reason);
        return;
    }
    std::lock_guard guard(lock_);
    if (!isCapturingState_) return;
    QImage image = std::move(std::get<QImage>(result));
    history_.push_back({image.cacheKey(), grabber_->lastChange});
    if (history_.size() > maxHistory) history_.erase(history_.begin());
    if (activeWindowID_) latestWindowImages_[*activeWindowID_] = image;
    latestDisplayImage_ = std::move(image);
    latestTimestamp_ = takenAt;
    ++stats_.framesGrabbed;
    stats_.buffersMade = grabber_->segmentsMade + grabber_->scaledFrames.allocations();
    stats_.rowsRead = grabber_->rowsRead;
    stats_.rowsTotal = grabber_->rowsTotal;
}

void ScreenSourceCaptureService::requestNextFrame() {
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        if (!isCapturingState_ || grabRequested_) return;
        grabRequested_ = true;
        generation = generation_;
    }
    queue_->queue.post([this, generation] {
        {
            std::lock_guard guard(lock_);
            grabRequested_ = false;
            if (generation != generation_) return;
        }
        lastRequestedGrab_ = std::chrono::steady_clock::now();
        grabIfChanged(false);
    });
}

void ScreenSourceCaptureService::waitUntilIdle() { queue_->queue.postAndWait([] {}); }

ScreenSourceCaptureService::CaptureStats ScreenSourceCaptureService::captureStats() {
    std::lock_guard guard(lock_);
    return stats_;
}

bool ScreenSourceCaptureService::captureOneFrameForTesting() {
    bool ran = false;
    queue_->queue.postAndWait([&] {
        if (!grabber_) return;
        grabIfChanged(true);
        ran = true;
    });
    return ran;
}

void ScreenSourceCaptureService::interrupt(const std::string& reason) {
    // On the capture queue: drop the timers' work and the X side, report once.
    std::shared_ptr<const std::function<void(const std::string&)>> handler;
    {
        std::lock_guard guard(lock_);
        if (!isCapturingState_) return;
        resetLocked();
        ++generation_;
        handler = onCaptureInterrupted_;
    }
    grabber_.reset();
    audioTap_.reset();
    logger_.warn("Screen capture interrupted: " + reason, captureCategory);
    if (handler && *handler) (*handler)(reason);
}

void ScreenSourceCaptureService::resetLocked() {
    isCapturingState_ = false;
    activeWindowID_.reset();
    activeDisplayID_.reset();
    latestDisplayImage_.reset();
    latestWindowImages_.clear();
    history_.clear();
    outputSize_.reset();
    latestSystemAudioRMS_ = 0;
    latestSystemAudioPeak_ = 0;
}

void ScreenSourceCaptureService::stopCapture() {
    bool wasRunning = false;
    {
        std::lock_guard guard(lock_);
        wasRunning = isCapturingState_;
        resetLocked();
        ++generation_;
    }
    if (queue_) {
        if (queue_->frameTimer) queue_->frameTimer->cancel();
        if (queue_->audioTimer) queue_->audioTimer->cancel();
        queue_->queue.postAndWait([&] {
            wasRunning = wasRunning || grabber_ != nullptr;
            grabber_.reset();
            audioTap_.reset();
        });
        queue_->frameTimer.reset();
        queue_->audioTimer.reset();
    }
    if (wasRunning) logger_.info("Screen capture stopped.", captureCategory);
}

bool ScreenSourceCaptureService::isCapturing() {
    std::lock_guard guard(lock_);
    return isCapturingState_;
}

std::optional<QImage> ScreenSourceCaptureService::currentDisplayFrame() {
    std::lock_guard guard(lock_);
    return latestDisplayImage_;
}

StudioFrameHistory ScreenSourceCaptureService::displayFrameHistory() {
    std::lock_guard guard(lock_);
    return history_;
}

std::map<std::uint32_t, QImage> ScreenSourceCaptureService::currentWindowFrames() {
    std::lock_guard guard(lock_);
    return latestWindowImages_;
}

std::optional<ScreenSourceCaptureService::Frame> ScreenSourceCaptureService::latestFrame() {
    std::lock_guard guard(lock_);
    if (!latestDisplayImage_) return std::nullopt;
    return Frame{*latestDisplayImage_, latestTimestamp_};
}

ScreenSourceCaptureService::AudioLevels ScreenSourceCaptureService::currentSystemAudioLevels() {
    std::lock_guard guard(lock_);
    return {latestSystemAudioRMS_, latestSystemAudioPeak_};
}

std::optional<std::pair<int, int>> ScreenSourceCaptureService::outputSize() {
    std::lock_guard guard(lock_);
    return outputSize_;
}

void ScreenSourceCaptureService::setOnSystemAudioSample(std::function<void(const StudioPCMBuffer&)> handler) {
    auto shared = handler ? std::make_shared<const std::function<void(const StudioPCMBuffer&)>>(std::move(handler))
                          : nullptr;
    std::lock_guard guard(lock_);
    onSystemAudioSample_ = std::move(shared);
}

void ScreenSourceCaptureService::setOnCaptureInterrupted(std::function<void(const std::string&)> handler) {
    auto shared =
        handler ? std::make_shared<const std::function<void(const std::string&)>>(std::move(handler)) : nullptr;
    std::lock_guard guard(lock_);
    onCaptureInterrupted_ = std::move(shared);
}
