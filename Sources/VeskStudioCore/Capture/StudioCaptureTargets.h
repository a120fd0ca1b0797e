#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A monitor that can be captured (RandR monitor; id = the monitor's name atom).
struct StudioDisplayTarget {
    std::uint32_t id = 0;
    int width = 0;    // pixels
    int height = 0;
    std::string title;   // "Display n (w×h)"
    friend bool operator==(const StudioDisplayTarget&, const StudioDisplayTarget&) = default;
};

// A top-level window of another application (EWMH client list).
struct StudioWindowTarget {
    std::uint32_t id = 0;
    std::string title;     // trimmed title, else the application name
    std::string appName;   // WM_CLASS class, "App" when the window names none
    int width = 0;
    int height = 0;
    friend bool operator==(const StudioWindowTarget&, const StudioWindowTarget&) = default;
};

struct StudioCaptureTargets {
    std::vector<StudioDisplayTarget> displays;
    std::vector<StudioWindowTarget> windows;
};

// A capture failure with a stable domain and code; what() is the user-facing text.
class ScreenCaptureError : public std::runtime_error {
public:
    static constexpr const char* domain = "VeskStudio.ScreenCapture";
    enum Code { noDisplay = 1, windowUnavailable = 2, displayUnreachable = 3 };
    ScreenCaptureError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};
