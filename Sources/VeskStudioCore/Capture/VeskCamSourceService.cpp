/*
 * Wraps a camera capture service with two hooks on this object: planFrame() judges each arriving
 * buffer, and acceptFrame() stores each finished image with its buffer time as latest_. start()
 * and stop() flip the flags the hooks read, and setActiveDemand() sets the demand and eco flags.
 * captureOutput() records each buffer's time before handing the buffer on. One mutex, lock_,
 * guards the flags, the counters, the timestamp and the picture.
 */
#include "VeskCamSourceService.h"

#include "StudioPCMBuffer.h"
#include "VeskAppLogger.h"

namespace {
const std::string camCategory = "veskcam";
}

VeskCamSourceService::VeskCamSourceService(VeskAppLogger& logger)
    : VeskCamSourceService(logger, std::make_unique<CameraCaptureService>(logger)) {}

VeskCamSourceService::VeskCamSourceService(VeskAppLogger& logger, std::unique_ptr<CameraCaptureService> capture)
    : logger_(logger), capture_(std::move(capture)) {
    // Both hooks capture this object, so the destructor must detach them.
    capture_->setOnFrame([this](const QImage& frame) { acceptFrame(frame); });
    capture_->setFrameGate({[this] { return planFrame(); }});
}

VeskCamSourceService::~VeskCamSourceService() {
    // The hooks are cleared first. Stopping and waiting for idle then let in-flight work finish
    // before any member is destroyed.
    capture_->setOnFrame(nullptr);
    capture_->setFrameGate({});
    capture_->stop();
    capture_->waitUntilIdle();
}

std::vector<CameraDeviceDescriptor> VeskCamSourceService::availableCameras() {
    return CameraCaptureService::availableCameras();
}

std::optional<std::string> VeskCamSourceService::resolvedDeviceID(const std::optional<std::string>& requested,
                                                                   const std::vector<CameraDeviceDescriptor>& cameras) {
    if (!requested || requested->empty()) return std::nullopt;
    for (const auto& camera : cameras)
        if (camera.id == *requested) return requested;
    return std::nullopt;
}

bool VeskCamSourceService::start(const std::optional<std::string>& deviceID) {
    // Cameras are listed from this service's own device folders, so a service pointed at other
    // folders resolves among those.
    const auto id = resolvedDeviceID(deviceID, CameraCaptureService::availableCameras(capture_->deviceFolders()));
    // The message appears only when a non-empty id was asked for and not found.
    if (deviceID && !id && !deviceID->empty())
        logger_.info("Camera " + *deviceID + " is not connected; using the default camera.", camCategory);
    if (!capture_->start(id)) {
        logger_.warn("No camera device available for VeskCam source.", camCategory);
        // The flags stay as they were, so a failed start changes nothing.
        return false;
    }
    std::lock_guard guard(lock_);
    isRunningState_ = true;
    acceptsFrames_ = true;
    return true;
}

void VeskCamSourceService::stop() {
    {
        std::lock_guard guard(lock_);
        isRunningState_ = false;
        acceptsFrames_ = false;
        latest_.reset();
    }
    capture_->stop();
}

void VeskCamSourceService::updateAdjustments(const CameraAdjustments& adjustments) {
    capture_->updateAdjustments(adjustments);
}

void VeskCamSourceService::setActiveDemand(bool isNeeded, bool ecoMode) {
    std::lock_guard guard(lock_);
    isDemandedByActiveScene_ = isNeeded;
    isEcoModeEnabled_ = ecoMode;
}

bool VeskCamSourceService::isRunning() {
    std::lock_guard guard(lock_);
    return isRunningState_;
}

std::optional<QImage> VeskCamSourceService::currentFrame() {
    std::lock_guard guard(lock_);
    if (!latest_) return std::nullopt;
    return latest_->image;
}

std::optional<VeskCamSourceService::Frame> VeskCamSourceService::latestFrame() {
    std::lock_guard guard(lock_);
    return latest_;
}

bool VeskCamSourceService::captureOutput(const CameraBuffer& buffer) {
    {
        std::lock_guard guard(lock_);
        // A buffer without a time (0 or less) is stamped with the current monotonic time. There is
        // one shared slot, which acceptFrame() reads for the picture this buffer becomes.
        pendingTimestamp_ = buffer.timestamp > 0 ? buffer.timestamp : studioAudioNow();
    }
    return capture_->captureOutput(buffer);
}

void VeskCamSourceService::waitUntilIdle() { capture_->waitUntilIdle(); }

std::int64_t VeskCamSourceService::deliveredFrameCounter() {
    std::lock_guard guard(lock_);
    return frameCounter_;
}

std::int64_t VeskCamSourceService::processedFrameCounter() {
    std::lock_guard guard(lock_);
    return processedCounter_;
}

// Runs as a buffer arrives, so a frame left out is never converted.
CameraCaptureService::FramePlan VeskCamSourceService::planFrame() {
    std::lock_guard guard(lock_);
    // Only frames in demand count, so the cadence goes on where it stopped.
    if (!acceptsFrames_ || !isDemandedByActiveScene_) return {false, false};
    // Normal mode processes every buffer and sets the plan's second flag when the counter is a
    // multiple of 6. Eco mode skips odd counts and sets the flag at multiples of 12. So 12 eco
    // buffers yield 6 processed, one of them flagged.
    frameCounter_ += 1;
    if (isEcoModeEnabled_ && frameCounter_ % 2 == 1) return {false, false};
    return {true, frameCounter_ % (isEcoModeEnabled_ ? 12 : 6) == 0};
}

void VeskCamSourceService::acceptFrame(const QImage& frame) {
    std::lock_guard guard(lock_);
    // Counts every finished image, including those discarded after a stop.
    processedCounter_ += 1;
    // After a stop, pictures still in flight would freeze on the layer.
    if (!acceptsFrames_) return;
    QImage image = frame.format() == QImage::Format_ARGB32_Premultiplied
                       ? frame
                       : frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // pendingTimestamp_ is 0 only before the first captureOutput(); in that case the current time
    // is used.
    latest_ = Frame{std::move(image), pendingTimestamp_ > 0 ? pendingTimestamp_ : studioAudioNow()};
}
