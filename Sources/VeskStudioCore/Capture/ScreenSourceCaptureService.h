#pragma once

#include "StudioCaptureTargets.h"
#include "StudioPCMBuffer.h"
#include "StudioRenderPipelinePorts.h"

#include <QImage>

#include <chrono>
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
// Frames are grabbed on the serial queue "com.brennark.veskstudio.screencapture" when
// the render tick asks for the next one (requestNextFrame, right after it took the
// newest), so every tick finds a frame taken since the one before; while no tick asks,
// a timer at the requested rate keeps the frame fresh. A grab is left out while the
// X server reports no damage and the pointer neither moved nor changed: the frame
// stays the same picture. Grabs land in a pool of shared-memory segments the X server
// writes into directly, and the segment is the frame handed on (made opaque and with
// the pointer drawn in place); a segment is written again only once no consumer holds
// its picture, so no frame-sized memory is made per frame. Only the rows that changed
// since a segment was last written are read into it again (DAMAGE tells which, the
// pointer's old and new rows count too), and every frame comes with the rows that
// changed since the frame before (displayFrameHistory), so the compositor redraws only
// those.
//
// System audio is mixed and delivered on the capture queue too. start/stop/discover
// are called from the controller's thread. One lock guards frames, ids, flags and
// levels; callbacks run without it. Messages use "capture".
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
    void requestNextFrame() override;
    StudioFrameHistory displayFrameHistory() override;
    bool framesAreOpaque() const override { return true; }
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

    // Test hook: one grab of the whole frame now, changed or not, on the capture queue
    // (false when no capture runs).
    bool captureOneFrameForTesting();
    // Waits until the work queued on the capture queue so far (asked-for grabs) has run.
    void waitUntilIdle();

    // Since the capture started: frames grabbed, grabs left out because nothing had
    // changed, frame buffers (shared-memory segments, scaled frames) made, and how many
    // rows the grabs read against how many their frames have.
    struct CaptureStats {
        std::uint64_t framesGrabbed = 0;
        std::uint64_t unchangedSkips = 0;
        std::uint64_t buffersMade = 0;
        std::uint64_t rowsRead = 0;   // rows read from the X server, over all grabs
        std::uint64_t rowsTotal = 0;  // rows all those frames have
    };
    CaptureStats captureStats();

private:
    struct Grabber;
    void grabIfChanged(bool force);
    void interrupt(const std::string& reason);
    void resetLocked();
    void deliverSystemAudio(const StudioPCMBuffer& buffer);

    VeskAppLogger& logger_;

    std::mutex lock_;
    // The following fields are protected by lock_.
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
    bool grabRequested_ = false;
    static constexpr std::size_t maxHistory = 16;
    StudioFrameHistory history_;
    CaptureStats stats_;
    std::shared_ptr<const std::function<void(const StudioPCMBuffer&)>> onSystemAudioSample_;
    std::shared_ptr<const std::function<void(const std::string&)>> onCaptureInterrupted_;

    // The following fields belong to the capture queue: only work on it touches them
    // (or a caller that waits for that work with postAndWait).
    std::unique_ptr<Grabber> grabber_;
    double timerInterval_ = 1.0 / 30;
    std::optional<std::chrono::steady_clock::time_point> lastRequestedGrab_;
    std::unique_ptr<StudioSystemAudioTap> audioTap_;

    // The capture queue and its timers.
    struct Queue;
    std::unique_ptr<Queue> queue_;
};
