/*
 * Finds V4L2 capture nodes, opens one, sets it to YUYV or MJPEG at the requested size, maps its
 * buffers and runs a reader thread that passes the newest filled buffer to captureOutput.
 * captureOutput asks the optional frame gate, converts the buffer into a QImage at once and parks
 * it as the single pending frame, posting drainPending to the serial queue only when no drain is
 * already scheduled. processFrame, run from that drain, copies the shared settings under lock_,
 * then runs face detection, portrait styling, smoothed zoom and the colour look, and hands the
 * result to the recorder and the frame handler. Device handoff, stop and teardown also run as
 * queue tasks, so device_, running_ and the framing fields are touched only on the queue.
 */
#include "CameraCaptureService.h"

#include "CameraColorFilterEngine.h"
#include "CameraFaceDetector.h"
#include "CameraVideoRecorder.h"
#include "PortraitSegmentationEngine.h"
#include "VeskAppLogger.h"
#include "VeskImageOps.h"
#include "VeskJSON.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <set>
#include <thread>

namespace {

const char* const cameraCategory = "camera";
// These are asked of the driver, which may grant another size (configure reads back what it got)
// or another buffer count (fewer than 2 is refused).
constexpr int requestedWidth = 1280;
constexpr int requestedHeight = 720;
constexpr int bufferCount = 4;

// Retries while a signal interrupts the call (EINTR), so a signal is not reported as a failure;
// any other error returns -1 and leaves errno for the caller.
int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do r = ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

// Name of a video capture device, or nothing when the node is not one.
std::optional<std::string> captureDeviceName(const std::filesystem::path& node) {
    // Any node that cannot be opened, whether for lack of permission or another reason, yields
    // nothing here, which is why start() checks permissions on its own.
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    v4l2_capability cap{};
    std::optional<std::string> name;
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
        // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone, while capabilities
        // covers the whole physical device; testing the node's own bits keeps sibling metadata
        // nodes out.
        const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        // card is a fixed-size array that need not end in a NUL, so strnlen stops reading at its
        // size.
        if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING))
            name = std::string(reinterpret_cast<const char*>(cap.card),
                               strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
    }
    ::close(fd);
    return name;
}

std::string errnoText(int code) { return std::strerror(code); }

} // namespace

// One opened, configured V4L2 device with its mmap buffers and reader thread.
struct CameraCaptureService::Device {
    std::string name;
    int fd = -1;
    CameraBuffer::Format format = CameraBuffer::Format::yuyv;
    int width = 0, height = 0, stride = 0;
    // The MAP_FAILED default marks a slot as not mapped, and the destructor skips such slots.
    struct Mapped {
        void* start = MAP_FAILED;
        std::size_t length = 0;
    };
    std::vector<Mapped> buffers;
    std::thread reader;
    // Set by the thread that owns the device and read by the reader on each pass, hence atomic.
    std::atomic<bool> stopping{false};
    bool streaming = false;

    ~Device() {
        // The reader is joined and the stream turned off before the memory it reads is unmapped
        // and the fd closed.
        stopStreaming();
        for (auto& b : buffers)
            if (b.start != MAP_FAILED) munmap(b.start, b.length);
        if (fd >= 0) ::close(fd);
    }

    // Sets the format and maps the buffers; an error text on failure.
    std::optional<std::string> configure() {
        // YUYV is tried first, then MJPEG. S_FMT may change any field, so a format counts only
        // when the driver kept the requested pixel format, and the size comes from its reply: a
        // camera offering only 640x480 YUYV ends with width 640.
        for (std::uint32_t pixel : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG}) {
            v4l2_format f{};
            f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            f.fmt.pix.width = requestedWidth;
            f.fmt.pix.height = requestedHeight;
            f.fmt.pix.pixelformat = pixel;
            f.fmt.pix.field = V4L2_FIELD_NONE;
            if (xioctl(fd, VIDIOC_S_FMT, &f) != 0) continue;
            if (f.fmt.pix.pixelformat != pixel) continue;
            format = pixel == V4L2_PIX_FMT_YUYV ? CameraBuffer::Format::yuyv : CameraBuffer::Format::mjpeg;
            width = static_cast<int>(f.fmt.pix.width);
            height = static_cast<int>(f.fmt.pix.height);
            // bytesperline can exceed width*2 for padded YUYV rows; it is passed on so the
            // conversion steps over the padding.
            stride = static_cast<int>(f.fmt.pix.bytesperline);
            break;
        }
        // width stays 0 when neither format was accepted, because the loop never reached its
        // assignment.
        if (width <= 0 || height <= 0) return std::string("the device offers neither YUYV nor MJPEG frames");
        v4l2_requestbuffers req{};
        req.count = bufferCount;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd, VIDIOC_REQBUFS, &req) != 0) return errnoText(errno);
        // With a single buffer the driver would have nowhere to write while the reader holds it.
        if (req.count < 2) return std::string("the device granted too few capture buffers");
        // The loop maps req.count buffers, as granted by the driver, not bufferCount.
        for (std::uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (xioctl(fd, VIDIOC_QUERYBUF, &buf) != 0) return errnoText(errno);
            Mapped m;
            m.length = buf.length;
            // MAP_SHARED at the offset QUERYBUF reported maps the driver's own buffer memory. If a
            // later buffer fails, the mappings already pushed stay in buffers and the destructor
            // releases them.
            m.start = mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buf.m.offset);
            if (m.start == MAP_FAILED) return errnoText(errno);
            buffers.push_back(m);
        }
        return std::nullopt;
    }

    std::optional<std::string> startStreaming(const std::function<void(const CameraBuffer&)>& deliver) {
        // Every mapped buffer must be queued before STREAMON so the driver has somewhere to write;
        // the reader starts only after STREAMON succeeds.
        for (std::uint32_t i = 0; i < buffers.size(); ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (xioctl(fd, VIDIOC_QBUF, &buf) != 0) return errnoText(errno);
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_STREAMON, &type) != 0) return errnoText(errno);
        streaming = true;
        stopping = false;
        // deliver is copied into the lambda, so the reference readLoop receives points at the
        // thread's own copy and not at the caller's argument.
        reader = std::thread([this, deliver] { readLoop(deliver); });
        return std::nullopt;
    }

    // The join comes before STREAMOFF, so no DQBUF or QBUF runs while the stream is turned off. A
    // second call finds nothing to join and streaming false, and so does nothing more.
    void stopStreaming() {
        stopping = true;
        if (reader.joinable()) reader.join();
        if (streaming) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd, VIDIOC_STREAMOFF, &type);
            streaming = false;
        }
    }

    void readLoop(const std::function<void(const CameraBuffer&)>& deliver) {
        while (!stopping) {
            pollfd p{fd, POLLIN, 0};
            // The 100 ms timeout makes the loop recheck stopping at least that often, which bounds
            // how long stopStreaming waits on the join; a poll error just loops.
            const int r = poll(&p, 1, 100);
            if (r <= 0) continue;
            // Returning ends the thread but leaves streaming set, so stopStreaming still joins it
            // and issues STREAMOFF.
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return;   // unplugged
            // Take every filled buffer, keep only the newest, give the rest back.
            std::optional<v4l2_buffer> newest;
            // Because the fd is non-blocking, DQBUF fails once no filled buffer is left, which
            // ends the loop. Example: buffers 0, 1 and 2 filled; 0 is requeued when 1 arrives, 1
            // when 2 arrives, and only 2 is delivered.
            for (;;) {
                v4l2_buffer buf{};
                buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
                buf.memory = V4L2_MEMORY_MMAP;
                if (xioctl(fd, VIDIOC_DQBUF, &buf) != 0) break;
                if (newest) xioctl(fd, VIDIOC_QBUF, &*newest);
                newest = buf;
            }
            if (!newest) continue;
            // A buffer flagged as errored, or with an index outside the mapped set, is not
            // delivered but is still requeued below.
            if (!(newest->flags & V4L2_BUF_FLAG_ERROR) && newest->index < buffers.size()) {
                CameraBuffer b;
                b.format = format;
                b.width = width;
                b.height = height;
                b.stride = stride;
                b.data = static_cast<const std::uint8_t*>(buffers[newest->index].start);
                // bytesused limits the data to the filled part, which for MJPEG is less than the
                // buffer; the min keeps a reported size from running past the mapping.
                b.size = std::min<std::size_t>(newest->bytesused, buffers[newest->index].length);
                // Example: tv_sec 12 and tv_usec 500000 give 12.5 seconds.
                b.timestamp = double(newest->timestamp.tv_sec) + double(newest->timestamp.tv_usec) / 1e6;
                deliver(b);   // converts (copies) before the buffer goes back
            }
            // Every dequeued buffer goes back, errored ones included, so the ring never shrinks.
            xioctl(fd, VIDIOC_QBUF, &*newest);
        }
    }
};

// Delegates with no engine, which gets a default one, and the default device folders.
CameraCaptureService::CameraCaptureService(VeskAppLogger& logger)
    : CameraCaptureService(logger, nullptr, DeviceFolders{}) {}

// A null engine is replaced by one built on the same logger, so portraitEngine_ is never null;
// stop() and updateAdjustments() call it without a check.
CameraCaptureService::CameraCaptureService(VeskAppLogger& logger,
                                           std::unique_ptr<PortraitSegmentationEngine> portraitEngine,
                                           DeviceFolders folders)
    : logger_(logger), folders_(std::move(folders)),
      portraitEngine_(portraitEngine ? std::move(portraitEngine) : std::make_unique<PortraitSegmentationEngine>(logger)),
      faceDetector_(std::make_unique<CameraFaceDetector>()) {}

CameraCaptureService::~CameraCaptureService() {
    // Waits until the device is stopped on the queue, so the reader thread, which calls
    // captureOutput on this object, is joined before any member goes away.
    queue_.postAndWait([this] {
        if (device_) device_->stopStreaming();
        device_.reset();
        running_ = false;
    });
}

std::vector<CameraDeviceDescriptor> CameraCaptureService::availableCameras() {
    return availableCameras(DeviceFolders{});
}

// by-id links come first, sorted by name for a stable order. Each is resolved with canonical and
// its target recorded in covered, so a second link to the same node and the /dev scan below add
// nothing for it. A missing folder sets ec and yields an empty loop.
std::vector<CameraDeviceDescriptor> CameraCaptureService::availableCameras(const DeviceFolders& folders) {
    std::vector<CameraDeviceDescriptor> list;
    std::set<std::filesystem::path> covered;
    std::error_code ec;
    std::vector<std::filesystem::path> links;
    for (const auto& entry : std::filesystem::directory_iterator(folders.byId, ec)) links.push_back(entry.path());
    std::sort(links.begin(), links.end());
    for (const auto& link : links) {
        const auto target = std::filesystem::canonical(link, ec);
        // canonical sets ec on each call, so a link that fails to resolve skips only itself.
        if (ec || covered.count(target)) continue;
        if (auto name = captureDeviceName(target)) {
            covered.insert(target);
            list.push_back({link.string(), *name});
        }
    }
    std::vector<std::filesystem::path> nodes;
    for (const auto& entry : std::filesystem::directory_iterator(folders.dev, ec)) {
        const std::string file = entry.path().filename().string();
        // Accepts "video" followed by one or more characters that are all digits: video0 and
        // video12 pass, video and video-x do not.
        if (file.rfind("video", 0) == 0 && file.size() > 5 &&
            std::all_of(file.begin() + 5, file.end(), [](char c) { return c >= '0' && c <= '9'; }))
            nodes.push_back(entry.path());
    }
    // Sorted by number, not by text, so video2 comes before video10.
    std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
        return std::stoi(a.filename().string().substr(5)) < std::stoi(b.filename().string().substr(5));
    });
    for (const auto& node : nodes) {
        const auto target = std::filesystem::canonical(node, ec);
        if (ec || covered.count(target)) continue;
        if (auto name = captureDeviceName(target)) {
            covered.insert(target);
            // The id is the path as found, not its canonical target, and start() opens that same
            // path.
            list.push_back({node.string(), *name});
        }
    }
    return list;
}

// The device is opened and configured on the calling thread; only the switch-over and STREAMON run
// on the queue. True therefore means the device was configured and the handoff posted, not that
// streaming began. Without an id the first listed camera is chosen, which is a by-id entry
// whenever one exists.
bool CameraCaptureService::start(const std::optional<std::string>& deviceID) {
    const auto cameras = availableCameras(folders_);
    std::optional<CameraDeviceDescriptor> chosen;
    if (deviceID) {
        for (const auto& c : cameras)
            if (c.id == *deviceID) chosen = c;
    } else if (!cameras.empty()) {
        chosen = cameras.front();
    }
    if (!chosen) {
        // A node we may not open is left out of the list: tell that apart.
        if (deviceID && std::filesystem::exists(*deviceID) && ::access(deviceID->c_str(), R_OK | W_OK) != 0 &&
            (errno == EACCES || errno == EPERM)) {
            logger_.warn("Camera capture start denied by device permissions (status=2): add the user to the "
                         "\"video\" group.",
                         cameraCategory);
            return false;
        }
        logger_.warn("Camera capture start aborted: no matching video device available.", cameraCategory);
        return false;
    }

    auto device = std::make_unique<Device>();
    device->name = chosen->name;
    // Opened with the same flags as the probe; a permission error here gets the same warning as
    // above.
    device->fd = ::open(chosen->id.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (device->fd < 0) {
        const int code = errno;
        if (code == EACCES || code == EPERM) {
            logger_.warn("Camera capture start denied by device permissions (status=2): add the user to the "
                         "\"video\" group.",
                         cameraCategory);
            return false;
        }
        logger_.error("Failed to attach camera input (" + chosen->name + "): " + errnoText(code), cameraCategory);
        return false;
    }
    if (auto error = device->configure()) {
        // The previous input is gone either way, as a reconfiguration removes it first.
        queue_.post([this] {
            if (device_) device_->stopStreaming();
            device_.reset();
            running_ = false;
        });
        logger_.error("Failed to attach camera input (" + chosen->name + "): " + *error, cameraCategory);
        // Returning drops the new Device, whose destructor closes its fd and unmaps any buffers
        // already mapped.
        return false;
    }
    // device_ takes over the task's handle on success; otherwise the task's copy is the last owner
    // and the Device is released with the task.
    std::shared_ptr<Device> handoff(device.release());
    queue_.post([this, handoff] {
        // The old device is stopped before the new one starts, so two readers never deliver frames
        // at once.
        if (device_) device_->stopStreaming();
        device_.reset();
        auto deliver = [this](const CameraBuffer& b) { captureOutput(b); };
        if (auto error = handoff->startStreaming(deliver)) {
            logger_.error("Failed to start camera capture (" + handoff->name + "): " + *error, cameraCategory);
            running_ = false;
            return;
        }
        device_ = handoff;
        // Logs only when coming from the stopped state, so switching devices mid-capture logs no
        // new start.
        if (!running_) logger_.info("Camera capture started on device: " + device_->name, cameraCategory);
        running_ = true;
    });
    return true;
}

// The portrait reset runs at once on the caller's thread, while stopping the device is queued;
// when not running, the task does nothing and logs nothing.
void CameraCaptureService::stop() {
    portraitEngine_->reset();
    queue_.post([this] {
        if (!running_) return;
        if (device_) device_->stopStreaming();
        device_.reset();
        running_ = false;
        logger_.info("Camera capture stopped.", cameraCategory);
    });
}

void CameraCaptureService::updateAdjustments(const CameraAdjustments& adjustments) {
    PortraitBackgroundMode previous;
    {
        std::lock_guard lock(lock_);
        previous = adjustments_.portraitBackgroundMode;
        adjustments_ = adjustments;
    }
    // The mode is read and replaced under the lock; logging and the reset on a switch to off run
    // after it is released.
    if (previous != adjustments.portraitBackgroundMode) {
        logger_.info(std::string("AI Portrait background mode changed: ") + VeskJSON::rawValue(previous) + " -> " +
                         VeskJSON::rawValue(adjustments.portraitBackgroundMode),
                     "portrait");
        if (adjustments.portraitBackgroundMode == PortraitBackgroundMode::off) portraitEngine_->reset();
    }
}

CameraAdjustments CameraCaptureService::adjustments() const {
    std::lock_guard lock(lock_);
    return adjustments_;
}

void CameraCaptureService::attachVideoRecorder(std::shared_ptr<CameraVideoRecorder> recorder) {
    std::lock_guard lock(lock_);
    recorderRef_ = std::move(recorder);
}

void CameraCaptureService::setOnFrame(FrameHandler handler) {
    std::lock_guard lock(lock_);
    onFrame_ = std::move(handler);
}

void CameraCaptureService::setFrameGate(FrameGate gate) {
    std::lock_guard lock(lock_);
    gate_ = std::move(gate);
}

// Runs on the reader thread. The gate's plan is copied under lock_ and called outside it, so a
// slow plan never holds up the setters. A frame the plan skips returns true, as nothing failed.
bool CameraCaptureService::captureOutput(const CameraBuffer& b) {
    std::function<FramePlan()> planFrame;
    {
        std::lock_guard lock(lock_);
        planFrame = gate_.plan;
    }
    std::optional<FramePlan> plan;
    if (planFrame) {
        plan = planFrame();
        if (!plan->process) return true;   // not needed: not even converted
    }
    // Only frames that get past the gate are counted, failed conversions included.
    conversions_.fetch_add(1, std::memory_order_relaxed);
    QImage frame;
    switch (b.format) {
    case CameraBuffer::Format::yuyv:
        frame = VeskImageOps::fromYUYV(b.data, b.size, b.width, b.height, b.stride);
        break;
    case CameraBuffer::Format::mjpeg:
        frame = VeskImageOps::fromJPEG(b.data, b.size);
        break;
    case CameraBuffer::Format::bgra: {
        // A zero stride means tightly packed rows: width 640 gives 2560. Only the last row is
        // checked to width*4, so 640x480 at stride 2560 needs 2560*479 + 2560 = 1,228,800 bytes.
        // copy() detaches the image from the device memory that is requeued afterwards.
        const int stride = b.stride ? b.stride : b.width * 4;
        if (b.data && b.width > 0 && b.height > 0 && stride >= b.width * 4 &&
            b.size >= std::size_t(stride) * (b.height - 1) + std::size_t(b.width) * 4)
            frame = QImage(b.data, b.width, b.height, stride, QImage::Format_ARGB32_Premultiplied).copy();
        break;
    }
    }
    // An undecodable buffer, such as a broken JPEG, returns false after being counted above.
    if (frame.isNull()) return false;
    bool schedule = false;
    {
        std::lock_guard lock(pendingLock_);
        // A frame still waiting is dropped; a face detection planned for it is not.
        if (plan && pending_ && pending_->plan && pending_->plan->detectFaces) plan->detectFaces = true;
        pending_ = Pending{std::move(frame), b.timestamp, plan};
        // At most one drain task is outstanding. drainPending clears the flag under the same lock
        // when it finds nothing, so a frame stored after that gets a new post.
        if (!drainScheduled_) drainScheduled_ = schedule = true;
    }
    if (schedule) queue_.post([this] { drainPending(); });
    return true;
}

void CameraCaptureService::drainPending() {
    // Keeps taking whatever frame waits until none does, so frames that arrive during processFrame
    // collapse to the newest instead of queuing up. Processing runs outside pendingLock_ so the
    // reader can keep replacing pending_.
    for (;;) {
        Pending next;
        {
            std::lock_guard lock(pendingLock_);
            if (!pending_) {
                drainScheduled_ = false;
                return;
            }
            next = std::move(*pending_);
            pending_.reset();
        }
        processFrame(next.frame, next.timestamp, next.plan);
    }
}

// Settings, recorder and handler are copied under lock_ once per frame, so a change made mid-frame
// applies from the next one.
void CameraCaptureService::processFrame(const QImage& frame, double timestamp, std::optional<FramePlan> plan) {
    CameraAdjustments adjustments;
    std::shared_ptr<CameraVideoRecorder> recorder;
    FrameHandler onFrame;
    {
        std::lock_guard lock(lock_);
        adjustments = adjustments_;
        recorder = recorderRef_;
        onFrame = onFrame_;
    }
    frameCounter_ += 1;
    // Without a plan the counter picks frames 6, 12, 18 and so on, as it is incremented before
    // this test.
    const bool detectFaces = plan ? plan->detectFaces : frameCounter_ % 6 == 0;
    if (adjustments.autoFaceFraming && detectFaces) {
        bool ran = false;
        faceDetections_ += 1;
        const auto face = faceDetector_->detect(frame, &ran);
        if (ran) latestFaceRect_ = face;   // a failed detection keeps the last face
    }
    const QImage portrait = portraitEngine_->apply(frame, adjustments.portraitBackgroundMode);
    // With framing off the smoother is fed no face, whatever latestFaceRect_ still holds.
    const auto step = faceSmoother_.update(adjustments.autoFaceFraming ? latestFaceRect_ : std::nullopt, 0.14);
    const QImage styled =
        CameraColorFilterEngine::process(portrait, adjustments, CamPoint{step.centerX, step.centerY}, step.zoom);
    // A null result ends the frame; neither the recorder nor the handler sees it.
    if (styled.isNull()) return;
    if (recorder && recorder->isRecording()) recorder->append(styled, timestamp);
    if (onFrame) onFrame(styled);
}

// An empty postAndWait flushes the tasks posted so far, but a frame may arrive meanwhile and post
// another drain, so the check repeats until, under pendingLock_, no drain is scheduled and no
// frame waits. While capture keeps delivering frames this may loop on.
void CameraCaptureService::waitUntilIdle() {
    for (;;) {
        queue_.postAndWait([] {});
        std::lock_guard lock(pendingLock_);
        if (!drainScheduled_ && !pending_) return;
    }
}

// Read on the queue, so it reflects every start or stop posted before the call; a start that
// returned true can still read false here when STREAMON failed.
bool CameraCaptureService::isRunning() {
    bool running = false;
    queue_.postAndWait([&] { running = running_; });
    return running;
}

// Copied on the queue between frames, so the four values belong to the same moment.
CameraCaptureService::FramingState CameraCaptureService::framingState() {
    FramingState state;
    queue_.postAndWait([&] { state = FramingState{latestFaceRect_, faceSmoother_, frameCounter_, faceDetections_}; });
    return state;
}
