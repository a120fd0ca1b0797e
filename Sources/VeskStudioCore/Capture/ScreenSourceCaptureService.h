#pragma once

#include "StudioCaptureTargets.h"
#include "StudioPCMBuffer.h"
#include "StudioRenderPipelinePorts.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

class VeskAppLogger;
class StudioSystemAudioTap;

// Captures one monitor or one window of the X display, with the pointer, and keeps
// only the newest frame for the render pipeline; optionally captures the system's
// audio output without this process's own sounds (one monitor stream per playing
// application, mixed) and hands each block to a callback.
//
// Threads: frames are grabbed on the serial queue "com.brennark.veskstudio.screencapture"
// on a timer at the requested rate; system audio is mixed and delivered on that same
// queue. start/stop/discover are called from the controller's thread. One lock guards
// frames, ids, flags and levels; callbacks run without it. Messages use "capture".
class ScreenSourceCaptureService : public StudioScreenFrameSource {
public:
    struct Frame {
        QImage image;          // ARGB32_Premultiplied, opaque
        double timestamp = 0;  // studioAudioNow() seconds (monotonic)
    };
    struct AudioLevels {
        double rms = 0;
        double peak = 0;
    };

    explicit ScreenSourceCaptureService(VeskAppLogger& logger);
    ~ScreenSourceCaptureService() override;
    ScreenSourceCaptureService(const ScreenSourceCaptureService&) = delete;
    ScreenSourceCaptureService& operator=(const ScreenSourceCaptureService&) = delete;

    // The X display answers with shared memory and Composite.
    static bool hasPermission();
    // Nothing to ask for on X11: reports hasPermission().
    static bool requestPermission();

    // Monitors and the other applications' windows. Throws ScreenCaptureError when the
    // display cannot be reached.
    StudioCaptureTargets discoverTargets();
    // Stops any capture and starts a new one: the window when given (a window that can
    // no longer be captured fails, it never falls back to a display), otherwise the
    // given monitor, else the first one. Throws ScreenCaptureError.
    void startDisplayCapture(std::optional<std::uint32_t> displayID, std::optional<std::uint32_t> windowID, int fps,
                             bool captureSystemAudio);
    void stopCapture();
    bool isCapturing();

    std::optional<QImage> currentDisplayFrame() override;
    std::map<std::uint32_t, QImage> currentWindowFrames() override;
    std::optional<Frame> latestFrame();
    AudioLevels currentSystemAudioLevels();
    // The captured output size (after scaling), none while idle.
    std::optional<std::pair<int, int>> outputSize();

    // Every system-audio block: 48 kHz interleaved stereo float, on the capture queue.
    void setOnSystemAudioSample(std::function<void(const StudioPCMBuffer&)> handler);
    // A capture that ended by itself (window closed, display lost), with the reason.
    void setOnCaptureInterrupted(std::function<void(const std::string&)> handler);

    // Picture size for a monitor or window of w × h pixels: one factor for both axes,
    // fitted into 2560 × 1440 (displays) and raised toward 640 × 360 (displays) or
    // 320 × 240 (windows) only when both sides are below; even sizes.
    static std::pair<int, int> displayOutputSize(int width, int height);
    static std::pair<int, int> windowOutputSize(int width, int height);
    // Scaled RMS (× 2.4, capped at 1) and peak over the first 2048 values; none for
    // fewer than one value.
    static std::optional<AudioLevels> measureAudioLevels(const float* samples, std::size_t count);

    // Test hook: one grab now, on the capture queue (false when no capture runs).
    bool captureOneFrameForTesting();

private:
    struct Grabber;
    void tick();
    void interrupt(const std::string& reason);
    void resetLocked();
    void deliverSystemAudio(const StudioPCMBuffer& buffer);

    VeskAppLogger& logger_;
    std::mutex lock_;
    std::optional<QImage> latestDisplayImage_;
    double latestTimestamp_ = 0;
    std::map<std::uint32_t, QImage> latestWindowImages_;
    std::optional<std::uint32_t> activeWindowID_;
    std::optional<std::uint32_t> activeDisplayID_;
    std::optional<std::pair<int, int>> outputSize_;
    bool isCapturingState_ = false;
    double latestSystemAudioRMS_ = 0;
    double latestSystemAudioPeak_ = 0;
    std::uint64_t generation_ = 0;
    std::shared_ptr<const std::function<void(const StudioPCMBuffer&)>> onSystemAudioSample_;
    std::shared_ptr<const std::function<void(const std::string&)>> onCaptureInterrupted_;

    // Capture-queue state.
    std::unique_ptr<Grabber> grabber_;
    std::unique_ptr<StudioSystemAudioTap> audioTap_;
    struct Queue;
    std::unique_ptr<Queue> queue_;
};
