/*
 * Answers the capture probes by looking for the facility itself. It checks for an X11 connection
 * with the named extensions, a PulseAudio server that reaches the ready state, or a V4L2 node that
 * reports video capture. The enum helpers defer to VeskJSON's name table, and the help texts give
 * one English and one Turkish sentence per kind.
 */
#include "VeskSystemPermissions.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace VeskSystemPermission {

std::string id(VeskSystemPermissionKind kind) { return VeskJSON::rawValue(kind); }

std::optional<VeskSystemPermissionKind> fromRawValue(const std::string& raw) {
    return VeskJSON::fromRawValue<VeskSystemPermissionKind>(raw);
}

std::vector<VeskSystemPermissionKind> allCases() { return VeskJSON::allCases<VeskSystemPermissionKind>(); }

VeskPermissionHelpText settingsHelpText(VeskSystemPermissionKind kind) {
    switch (kind) {
    case VeskSystemPermissionKind::accessibility:
        return {"Linux needs no permission for global shortcuts and the keystroke overlay; they work in an "
                "X11 session (Xorg or XWayland).",
                "Linux'ta genel kısayollar ve tuş vuruşu katmanı için izin gerekmez; X11 oturumunda (Xorg "
                "veya XWayland) çalışırlar."};
    case VeskSystemPermissionKind::screenRecording:
        return {"Screen capture on Linux needs an X11 session (Xorg or XWayland) with the MIT-SHM and "
                "Composite extensions; there is no permission to grant.",
                "Linux'ta ekran yakalama, MIT-SHM ve Composite uzantılarına sahip bir X11 oturumu (Xorg "
                "veya XWayland) gerektirir; verilecek bir izin yoktur."};
    case VeskSystemPermissionKind::systemAudio:
        return {"System audio on Linux is recorded from the PulseAudio (or PipeWire) monitor of the output "
                "device; make sure the sound server is running.",
                "Linux'ta sistem sesi, çıkış aygıtının PulseAudio (veya PipeWire) monitöründen kaydedilir; "
                "ses sunucusunun çalıştığından emin olun."};
    }
    // Reached only for a value outside the enum, and gives two empty texts.
    return {};
}

} // namespace VeskSystemPermission

namespace {

// Connects to $DISPLAY and reports whether every named extension is present.
bool displayHasExtensions(const std::vector<std::string>& extensions) {
    // An unset or empty DISPLAY fails without a connection attempt; xcb_connect with a null name
    // then reads that same variable.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    xcb_connection_t* c = nullptr;
    // Tries up to three times, 25 ms apart. xcb_connect returns an object even on failure, so an
    // errored one is disconnected before the next try.
    for (int attempt = 0; attempt < 3 && !c; ++attempt) {
        if (attempt) ::usleep(25000);   // servers sometimes reset a connection that follows another closely
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            c = nullptr;
        }
    }
    if (!c) return false;
    // All queries are sent before any reply is awaited, so the whole check costs one round trip.
    std::vector<xcb_query_extension_cookie_t> cookies;
    for (const auto& name : extensions)
        cookies.push_back(xcb_query_extension(c, static_cast<std::uint16_t>(name.size()), name.c_str()));
    bool all = true;
    // Every reply is fetched and freed even after one extension is found missing, so no request is
    // left pending. A null reply counts as absent.
    for (auto cookie : cookies) {
        auto* reply = xcb_query_extension_reply(c, cookie, nullptr);
        all = all && reply && reply->present;
        std::free(reply);
    }
    xcb_disconnect(c);
    return all;
}

} // namespace

namespace VeskPermissionCenter {

bool isAccessibilityGranted(bool /*prompt*/) { return displayHasExtensions({"XInputExtension"}); }

bool isScreenRecordingGranted() { return displayHasExtensions({"MIT-SHM", "Composite"}); }

bool isAudioCaptureAvailable() {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return false;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "VeskKit probe");
    bool ready = false;
    // NOAUTOSPAWN keeps the probe from starting a sound server that is not already running.
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // Waits at most two seconds. The ready state gives true; a failed or terminated state, or
        // the deadline passing, gives false.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) { ready = true; break; }
            if (!PA_CONTEXT_IS_GOOD(state)) break;
            pa_mainloop_prepare(loop, 100000);   // wait at most 100 ms per round
            pa_mainloop_poll(loop);
            pa_mainloop_dispatch(loop);
        }
        // Disconnects only after a successful connect; the context and the loop are released on
        // every path.
        pa_context_disconnect(context);
    }
    if (context) pa_context_unref(context);
    pa_mainloop_free(loop);
    return ready;
}

bool isCameraAvailable(const std::filesystem::path& deviceDirectory) {
    std::error_code ec;
    // With the error_code overload, a missing or unreadable directory yields no entries instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(deviceDirectory, ec)) {
        auto name = entry.path().filename().string();
        if (name.rfind("video", 0) != 0) continue;
        // O_NONBLOCK keeps the open from waiting on a busy device; a node that cannot be opened is
        // skipped.
        int fd = ::open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        v4l2_capability caps{};
        bool capture = false;
        if (::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0) {
            // When V4L2_CAP_DEVICE_CAPS is set, device_caps describes this node alone, while
            // capabilities covers the whole physical device. For that reason device_caps is
            // preferred.
            std::uint32_t c = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
            capture = (c & V4L2_CAP_VIDEO_CAPTURE) != 0;
        }
        ::close(fd);
        if (capture) return true;
    }
    return false;
}

} // namespace VeskPermissionCenter
