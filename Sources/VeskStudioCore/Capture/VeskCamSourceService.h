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
// picture kept for the render pipeline. Pictures are kept only while a camera layer
// is on screen, every other one in eco mode; a stopped camera leaves no picture.
//
// Threads: start/stop/updateAdjustments from the controller's thread; frames arrive
// on the capture service's queue; one lock guards the flags and the picture.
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
    // reports false and leaves the state as it was.
    bool start(const std::optional<std::string>& deviceID);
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

private:
    void acceptFrame(const QImage& frame);

    VeskAppLogger& logger_;
    std::mutex lock_;
    std::optional<Frame> latest_;
    bool isRunningState_ = false;
    bool acceptsFrames_ = true;
    bool isDemandedByActiveScene_ = true;
    bool isEcoModeEnabled_ = false;
    std::int64_t frameCounter_ = 0;
    double pendingTimestamp_ = 0;
    std::unique_ptr<CameraCaptureService> capture_;
};
