#pragma once

#include "CameraAdjustments.h"
#include "CameraCaptureService.h"
#include "CameraDeviceDescriptor.h"
#include "StudioRenderPipelinePorts.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VeskAppLogger;

// The camera behind the studio's camera layer: the camera core's capture service
// (V4L2, face framing, portrait background, colour look) with the newest finished
// picture kept for the render pipeline. Frames are worked on only while a camera
// layer is on screen: without one they are dropped before any work; in eco mode every
// other frame is dropped, also before any work, and faces are looked for half as
// often. A stopped camera leaves no picture.
//
// Threads: start/stop/updateAdjustments from the controller's thread; frames are
// planned where the camera's buffers arrive and finished pictures come on the capture
// service's queue; one lock guards the flags, the counters and the picture.
class VeskCamSourceService : public StudioCameraFrameSource {
public:
    struct Frame {
        QImage image;
        double timestamp = 0;   // monotonic seconds of the camera buffer
    };

    explicit VeskCamSourceService(VeskAppLogger& logger);
    // With an own capture service (tests point it at their own device folders).
    VeskCamSourceService(VeskAppLogger& logger, std::unique_ptr<CameraCaptureService> capture);
    ~VeskCamSourceService() override;
    VeskCamSourceService(const VeskCamSourceService&) = delete;
    VeskCamSourceService& operator=(const VeskCamSourceService&) = delete;

    static std::vector<CameraDeviceDescriptor> availableCameras();

    // True only when a camera was opened and streams; a start that attached no camera
    // reports false and leaves the state as it was. An empty id, or one no connected
    // camera has, opens the default camera.
    bool start(const std::optional<std::string>& deviceID);
    // The id start() opens for `requested` among `cameras`: none (the default camera)
    // for an empty or unknown id.
    static std::optional<std::string> resolvedDeviceID(const std::optional<std::string>& requested,
                                                       const std::vector<CameraDeviceDescriptor>& cameras);
    // Forgets the picture at once; pictures still in flight are not kept.
    void stop();
    void updateAdjustments(const CameraAdjustments& adjustments);
    void setActiveDemand(bool isNeeded, bool ecoMode) override;
    bool isRunning();
    std::optional<QImage> currentFrame() override;
    std::optional<Frame> latestFrame();

    // The path a camera buffer takes (the device's and the tests'). False when the
    // buffer cannot be converted.
    bool captureOutput(const CameraBuffer& buffer);
    // Waits until every buffer handed in so far has become a picture or was dropped.
    void waitUntilIdle();
    std::int64_t deliveredFrameCounter();
    // Frames the capture service actually worked on (diagnostics and tests).
    std::int64_t processedFrameCounter();

private:
    void acceptFrame(const QImage& frame);
    CameraCaptureService::FramePlan planFrame();

    VeskAppLogger& logger_;
    std::mutex lock_;
    std::optional<Frame> latest_;
    bool isRunningState_ = false;
    bool acceptsFrames_ = true;
    bool isDemandedByActiveScene_ = true;
    bool isEcoModeEnabled_ = false;
    std::int64_t frameCounter_ = 0;
    std::int64_t processedCounter_ = 0;
    double pendingTimestamp_ = 0;
    std::unique_ptr<CameraCaptureService> capture_;
};
