// The stand-in companion application for the launch-and-focus test. The test starts
// this very test program through a link named "veskcam" with VESK_VESKCAM_STANDIN set;
// before any test runs, the program then opens one X window carrying _NET_WM_PID,
// as the real companion's toolkit does, and waits to be ended.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : 0;
    std::free(r);
    return atom;
}

[[noreturn]] void runStandIn() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) _exit(3);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 320, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const uint32_t pid = static_cast<uint32_t>(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 7, "VeskCam");
    xcb_map_window(c, window);
    xcb_flush(c);
    for (int i = 0; i < 600 && !xcb_connection_has_error(c); ++i) ::usleep(50'000);
    _exit(0);
}

const bool standIn = [] {
    if (std::getenv("VESK_VESKCAM_STANDIN")) runStandIn();
    return false;
}();

} // namespace
