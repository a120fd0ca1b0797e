#pragma once

#include "CamPersonSegmenter.h"
#include "PortraitBackgroundMode.h"

#include <QImage>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class VeskAppLogger;

// Separates the presenter from the room in each camera frame and restyles only the
// background: a soft blur, a strong blur, or a dimmed, desaturated "studio" look. The
// person stays sharp. One engine per camera pipeline; apply() runs on the capture
// thread, reset() may come from any thread.
//
// The engine's lock is held for the whole segmentation of a frame and around every
// use of the cached mask, so segmentations never overlap and reset() waits for a
// running one. Compositing runs outside the lock.
class PortraitSegmentationEngine {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Segments with the bundled model on our own runner.
    explicit PortraitSegmentationEngine(VeskAppLogger& logger);
    // Segments with `segmenter`; `clock` (monotonic) times the warning limit.
    PortraitSegmentationEngine(VeskAppLogger& logger, std::unique_ptr<CamPersonSegmenter> segmenter,
                               Clock clock = {});
    ~PortraitSegmentationEngine();

    PortraitSegmentationEngine(const PortraitSegmentationEngine&) = delete;
    PortraitSegmentationEngine& operator=(const PortraitSegmentationEngine&) = delete;

    // The frame with its background styled for `mode`, or the frame itself (mode off,
    // or no mask yet). A failing segmentation never interrupts the camera: the last
    // good mask is used, and failures are logged at most once per 10 seconds.
    QImage apply(const QImage& frame, PortraitBackgroundMode mode);

    // Forgets the cached mask (waits for a running segmentation).
    void reset();

    // The compositing step alone, for a mask already at hand (any size; white = person).
    // The mask is stretched over the frame and feathered (Gaussian, radius 2); the room
    // is blurred on a reduced copy of the frame and scaled back up in the blend, which
    // looks the same as a full-size blur of the stated radius at a fraction of the cost.
    // Where the feathered mask is fully white the output is the frame byte for byte.
    static QImage composite(const QImage& foreground, const QImage& mask, PortraitBackgroundMode mode);

    static constexpr std::chrono::seconds warningInterval{10};

private:
    std::mutex lock_;
    std::unique_ptr<CamPersonSegmenter> segmenter_;
    VeskAppLogger& logger_;
    QImage lastMaskImage_;
    std::optional<std::chrono::steady_clock::time_point> lastErrorLoggedAt_;   // none: never logged
    Clock clock_;
};
