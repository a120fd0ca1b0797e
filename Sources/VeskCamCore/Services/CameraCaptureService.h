#pragma once

#include "CamGeometry.h"
#include "CameraAdjustments.h"
#include "CameraDeviceDescriptor.h"
#include "FaceFramingSmoother.h"
#include "VeskSerialQueue.h"

#include <QImage>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VeskAppLogger;
class CameraVideoRecorder;
class CameraFaceDetector;
#include "PortraitSegmentationEngine.h"

// One camera buffer as the device delivers it.
struct CameraBuffer {
    enum class Format { yuyv, mjpeg, bgra };
    Format format = Format::yuyv;
    int width = 0;
    int height = 0;
    int stride = 0;                      // bytes per row; 0: tightly packed (unused for MJPEG)
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    double timestamp = 0;                // seconds on the monotonic clock
};

// Captures one V4L2 camera (mmap streaming, YUYV or MJPEG at 1280x720) and turns
// every frame into the finished camera picture: the face is looked for on every 6th
// frame, the background is restyled (portrait engine), a smoothed digital zoom
// follows the face and the colour look is applied; the result goes to an attached
// recorder and to the frame handler.
//
// Threads: frames are processed on the serial queue "com.brennark.veskcam.video",
// one at a time; while one is processed only the newest waiting frame is kept (late
// frames are dropped). Device start and stop run on that queue too. start(), stop(),
// updateAdjustments(), attachVideoRecorder() and setOnFrame() may be called from any
// thread. The frame handler runs on the queue; it must hop to the main thread itself
// before touching the interface.
class CameraCaptureService {
public:
    using FrameHandler = std::function<void(const QImage&)>;

    // Where cameras are looked for (tests point these at their own folders).
    struct DeviceFolders {
        std::filesystem::path byId = "/dev/v4l/by-id";
        std::filesystem::path dev = "/dev";
    };

    explicit CameraCaptureService(VeskAppLogger& logger);
    // With an own portrait engine (none: a new one with the same logger) and device folders.
    CameraCaptureService(VeskAppLogger& logger, std::unique_ptr<PortraitSegmentationEngine> portraitEngine,
                         DeviceFolders folders);
    ~CameraCaptureService();
    CameraCaptureService(const CameraCaptureService&) = delete;
    CameraCaptureService& operator=(const CameraCaptureService&) = delete;

    // The video capture devices: the stable names in /dev/v4l/by-id first (id = that
    // path), then any /dev/videoN without one (id = the device path). Devices that are
    // not video capture devices (metadata nodes, encoders) are left out.
    static std::vector<CameraDeviceDescriptor> availableCameras();
    static std::vector<CameraDeviceDescriptor> availableCameras(const DeviceFolders& folders);

    // Opens and configures the camera with that id (the first camera when none) and
    // starts it on the queue. False, after a log line, when the device is not
    // accessible, does not exist, or cannot be configured for capture. A second start
    // while capturing switches the device and keeps capturing.
    bool start(const std::optional<std::string>& deviceID);
    // Resets the portrait engine and stops the device on the queue.
    void stop();

    void updateAdjustments(const CameraAdjustments& adjustments);
    CameraAdjustments adjustments() const;
    void attachVideoRecorder(std::shared_ptr<CameraVideoRecorder> recorder);
    void setOnFrame(FrameHandler handler);

    // A user that needs only some frames decides before any work is spent on one:
    // `plan` runs where the buffer arrives, before it is converted or copied, and may
    // count frames; a frame it does not process costs nothing more. The plan travels
    // with the frame, and a waiting frame that is replaced by a newer one hands on its
    // face detection. Without a gate every frame is processed and faces are looked for
    // on every 6th.
    struct FramePlan {
        bool process = true;
        bool detectFaces = false;   // when automatic face framing is on
    };
    struct FrameGate {
        std::function<FramePlan()> plan;
    };
    void setFrameGate(FrameGate gate);

    const DeviceFolders& deviceFolders() const { return folders_; }

    // The path every device buffer takes: converted to a frame at once, then processed
    // on the queue. False when the buffer cannot be converted (it is dropped).
    bool captureOutput(const CameraBuffer& buffer);

    // Blocks until every frame handed in so far has been processed or dropped.
    void waitUntilIdle();

    // Buffers converted to frames so far, failed conversions included (diagnostics and
    // tests: the decoding is the work a gate saves).
    std::int64_t conversionCount() const { return conversions_.load(std::memory_order_relaxed); }

    bool isRunning();

    // Queue-side state, read on the queue (for diagnostics and tests).
    struct FramingState {
        std::optional<CamRect> latestFaceRect;
        FaceFramingSmoother smoother;
        std::int64_t frameCounter = 0;
        std::int64_t faceDetections = 0;   // detections run (found a face or not)
    };
    FramingState framingState();

private:
    struct Device;
    struct Pending {
        QImage frame;
        double timestamp = 0;
        std::optional<FramePlan> plan;   // none: no gate, the queue decides
    };
    void drainPending();
    void processFrame(const QImage& frame, double timestamp, std::optional<FramePlan> plan);

    VeskAppLogger& logger_;
    DeviceFolders folders_;
    std::unique_ptr<PortraitSegmentationEngine> portraitEngine_;
    std::unique_ptr<CameraFaceDetector> faceDetector_;

    mutable std::mutex lock_;   // adjustments_, recorderRef_, onFrame_, gate_
    CameraAdjustments adjustments_;
    std::shared_ptr<CameraVideoRecorder> recorderRef_;
    FrameHandler onFrame_;
    FrameGate gate_;

    std::mutex pendingLock_;
    std::optional<Pending> pending_;
    bool drainScheduled_ = false;
    std::atomic<std::int64_t> conversions_{0};

    // Queue-only.
    FaceFramingSmoother faceSmoother_;
    std::optional<CamRect> latestFaceRect_;
    std::int64_t frameCounter_ = 0;
    std::int64_t faceDetections_ = 0;
    std::shared_ptr<Device> device_;
    bool running_ = false;

    // Last member: destroyed first, so queued work never outlives the fields it uses.
    VeskSerialQueue queue_{"com.brennark.veskcam.video"};
};
