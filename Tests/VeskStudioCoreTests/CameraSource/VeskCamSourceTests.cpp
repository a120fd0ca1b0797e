/*
 * Checks the camera source service by feeding it hand-made YUYV buffers through captureOutput
 * instead of a real device. It confirms four things: the newest converted picture is kept only
 * while the studio has demand, eco mode halves the frames that are decoded and framed, stop leaves
 * no picture behind, and device IDs resolve against a camera list. Each source is built over a
 * capture service whose device folders lie in an empty temporary directory, so no camera can be
 * opened. feed waits until the source is idle after each buffer, so every assertion sees that
 * buffer fully handled or dropped.
 */
#include "VeskCamSourceService.h"

#include "VeskAppLogger.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

namespace {
// One static logger is shared by every test in this file and lives until the program exits.
VeskAppLogger& logger() {
    static VeskAppLogger instance("VeskStudioCaptureTests");
    return instance;
}

// A YUYV camera buffer of one colour, as a V4L2 device hands it over.
struct YUYVFrame {
    std::vector<std::uint8_t> bytes;
    // The returned buffer points into bytes rather than owning a copy, so this YUYVFrame must
    // outlive every use of it; stride 640 is 320 pixels at 2 bytes each.
    CameraBuffer buffer(double timestamp) const {
        CameraBuffer b;
        b.format = CameraBuffer::Format::yuyv;
        b.width = 320;
        b.height = 180;
        b.stride = 640;
        b.data = bytes.data();
        b.size = bytes.size();
        b.timestamp = timestamp;
        return b;
    }
    // Each 4-byte group Y U Y V codes two pixels sharing one chroma pair; 640 × 180 bytes give the
    // 320 × 180 picture that buffer() declares, all one colour.
    YUYVFrame(std::uint8_t y, std::uint8_t u, std::uint8_t v) {
        bytes.resize(640 * 180);
        for (std::size_t i = 0; i < bytes.size(); i += 4) {
            bytes[i] = y;
            bytes[i + 1] = u;
            bytes[i + 2] = y;
            bytes[i + 3] = v;
        }
    }
};

// Mirroring and vignette are switched off so a plain colour comes out plain; captureOut receives a
// raw pointer to the capture service, which the returned source owns from then on, so the pointer
// is valid only while that source lives.
std::unique_ptr<VeskCamSourceService> makeSource(CameraCaptureService** captureOut = nullptr,
                                                 bool faceFraming = false) {
    const auto dir = VeskTest::makeTempDirectory("cams");
    CameraCaptureService::DeviceFolders folders{dir / "by-id", dir / "dev"};
    auto capture = std::make_unique<CameraCaptureService>(logger(), nullptr, folders);
    CameraAdjustments plain = capture->adjustments();
    plain.autoFaceFraming = faceFraming;
    plain.isMirrored = false;
    plain.vignetteIntensity = 0;
    capture->updateAdjustments(plain);
    if (captureOut) *captureOut = capture.get();
    return std::make_unique<VeskCamSourceService>(logger(), std::move(capture));
}

void feed(VeskCamSourceService& source, const YUYVFrame& frame, double t) {
    // ASSERT inside this void helper returns from the helper only; the calling test carries on.
    ASSERT_TRUE(source.captureOutput(frame.buffer(t)));
    source.waitUntilIdle();
}
} // namespace

TEST(VeskCamSource, KeepsTheNewestPictureWhileInDemand) {
    auto source = makeSource();
    const YUYVFrame grey(128, 128, 128);
    EXPECT_FALSE(source->currentFrame().has_value());
    feed(*source, grey, 1.0);
    auto frame = source->latestFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(frame->image.size(), QSize(320, 180));
    EXPECT_DOUBLE_EQ(frame->timestamp, 1.0);
    const QRgb centre = frame->image.pixel(160, 90);
    EXPECT_NEAR(qRed(centre), qGreen(centre), 12) << "a grey camera should stay roughly grey";

    // Without demand nothing is renewed and the counter stands still; the picture stays.
    source->setActiveDemand(false, false);
    const std::int64_t before = source->deliveredFrameCounter();
    feed(*source, grey, 2.0);
    EXPECT_EQ(source->deliveredFrameCounter(), before);
    EXPECT_DOUBLE_EQ(source->latestFrame()->timestamp, 1.0);

    // Eco mode keeps every other frame, counting on from where it stopped.
    source->setActiveDemand(true, true);
    struct Step {
        double t;
        double kept;
    };
    const Step steps[] = {{3.0, 3.0}, {4.0, 3.0}, {5.0, 5.0}, {6.0, 5.0}};
    // The eco table assumes one frame was delivered so far (the one at 1.0); with that count the
    // frame at 3.0 is kept and the one at 4.0 left out.
    ASSERT_EQ(before, 1);
    for (const Step& s : steps) {
        feed(*source, grey, s.t);
        EXPECT_DOUBLE_EQ(source->latestFrame()->timestamp, s.kept) << "frame at " << s.t;
    }
}

TEST(VeskCamSource, StopLeavesNoFrozenPicture) {
    auto source = makeSource();
    const YUYVFrame grey(100, 128, 128);
    feed(*source, grey, 1.0);
    ASSERT_TRUE(source->currentFrame().has_value());
    source->stop();
    EXPECT_FALSE(source->currentFrame().has_value());
    EXPECT_FALSE(source->isRunning());
    // A frame still in flight after the stop is not kept.
    feed(*source, grey, 2.0);
    EXPECT_FALSE(source->currentFrame().has_value());
}

TEST(VeskCamSource, StartWithoutACameraFails) {
    auto source = makeSource();
    // No value, an empty string and an unknown path all fail, since the empty device folders offer
    // no camera to fall back on.
    for (const std::optional<std::string>& id :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("/dev/v4l/by-id/none")}) {
        EXPECT_FALSE(source->start(id));
        EXPECT_FALSE(source->isRunning());
    }
}

// The capture service itself works only on the frames the studio wants: none
// without demand, every other one in eco mode, with faces looked for on the 6th
// counted frame (the 12th in eco mode). A frame left out is not even converted.
TEST(VeskCamSource, FramesWithoutDemandCostNoWorkAndEcoHalvesIt) {
    CameraCaptureService* capture = nullptr;
    auto source = makeSource(&capture, /*faceFraming=*/true);
    const YUYVFrame grey(120, 128, 128);
    double t = 1;
    const auto feedMany = [&](int count) {
        for (int i = 0; i < count; ++i) feed(*source, grey, t++);
    };

    source->setActiveDemand(false, false);
    feedMany(10);
    EXPECT_EQ(capture->conversionCount(), 0) << "a buffer without demand was decoded";
    EXPECT_EQ(capture->framingState().frameCounter, 0) << "no frame reached the processing";
    EXPECT_EQ(capture->framingState().faceDetections, 0);
    EXPECT_FALSE(source->currentFrame().has_value());

    struct Case {
        bool eco;
        int frames;
        std::int64_t processed;    // frames decoded and worked on by the capture service
        std::int64_t detections;   // face detections among them
    };
    // Without eco every frame is worked on, faces on the 6th and 12th; with eco the
    // counter goes on from 12: frames 13...36 give 12 processed, detections at 24, 36.
    const Case cases[] = {{false, 12, 12, 2}, {true, 24, 12, 2}, {true, 1, 0, 0}};
    for (const Case& c : cases) {
        const auto before = capture->framingState();
        const std::int64_t conversionsBefore = capture->conversionCount();
        const std::int64_t picturesBefore = source->processedFrameCounter();
        source->setActiveDemand(true, c.eco);
        feedMany(c.frames);
        const auto after = capture->framingState();
        EXPECT_EQ(capture->conversionCount() - conversionsBefore, c.processed) << "eco " << c.eco << " x" << c.frames;
        EXPECT_EQ(after.frameCounter - before.frameCounter, c.processed) << "eco " << c.eco << " x" << c.frames;
        EXPECT_EQ(source->processedFrameCounter() - picturesBefore, c.processed) << "eco " << c.eco << " x" << c.frames;
        EXPECT_EQ(after.faceDetections - before.faceDetections, c.detections) << "eco " << c.eco << " x" << c.frames;
        // The source's processed count and the capture service's framing counter must move
        // together, so no frame is converted without being counted.
        EXPECT_EQ(source->processedFrameCounter(), capture->framingState().frameCounter);
    }
    // The ten frames fed without demand are not counted as delivered; the 12 + 24 + 1 frames fed
    // with demand are.
    EXPECT_EQ(source->deliveredFrameCounter(), 12 + 24 + 1);
    ASSERT_TRUE(source->latestFrame());
    // t was incremented past the last frame, whose time is t - 1; that single eco frame is left
    // out, so the newest kept picture is the one at t - 2.
    EXPECT_DOUBLE_EQ(source->latestFrame()->timestamp, t - 2) << "the last frame was odd in eco mode";
}

TEST(VeskCamSource, AnEmptyOrUnknownIdOpensTheDefaultCamera) {
    const std::vector<CameraDeviceDescriptor> cameras{{"/dev/v4l/by-id/usb-Desk-video-index0", "Desk"},
                                                      {"/dev/video2", "Side"}};
    struct Case {
        std::optional<std::string> requested;
        std::optional<std::string> opened;
    };
    // nullopt as the opened ID means the default camera; only an ID present in the list is passed
    // through.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {std::string(), std::nullopt},
        {std::string("/dev/v4l/by-id/gone"), std::nullopt},
        {std::string("/dev/video2"), std::string("/dev/video2")},
        {std::string("/dev/v4l/by-id/usb-Desk-video-index0"), std::string("/dev/v4l/by-id/usb-Desk-video-index0")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VeskCamSourceService::resolvedDeviceID(c.requested, cameras), c.opened) << c.requested.value_or("none");
    // With an empty camera list even a well-formed ID resolves to the default.
    EXPECT_EQ(VeskCamSourceService::resolvedDeviceID(std::string("/dev/video2"), {}), std::nullopt);
}
