/*
 * Drives CameraCaptureService without opening a device. Device folders with no camera in them are
 * used, and buffers made by ffmpeg are fed straight into captureOutput. Each test builds its own
 * service and TestLog, attaches a collecting frame handler, a frame gate or a CameraVideoRecorder,
 * and calls waitUntilIdle so the assertions see finished work. The CameraFrames fixture renders
 * its raw YUYV, MJPEG and face frames once per suite into a shared temporary folder. Its yuyv()
 * helper points a CameraBuffer at one frame's slice of those bytes.
 */
#include "CameraCaptureService.h"
#include "CameraVideoRecorder.h"
#include "VeskAppLogger.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A logger of our own per test, so log checks see only this test's lines.
struct TestLog {
    // Each TestLog gets its own fresh temporary folder, so its logger writes nowhere another test
    // reads.
    fs::path dir = VeskTest::makeTempDirectory("log");
    VeskAppLogger logger{"VeskCamCaptureTest", dir};
    // Counts entries whose category matches exactly and whose message contains the text. It looks
    // only at the newest 500 entries requested at debug level, so older lines are not seen.
    int count(const std::string& text, const std::string& category) const {
        int n = 0;
        for (const auto& e : logger.recentEntries(500, VeskLogLevel::debug))
            if (e.category == category && e.message.find(text) != std::string::npos) ++n;
        return n;
    }
};

// Empty device folders: no camera on this machine, whatever /dev holds.
CameraCaptureService::DeviceFolders noDevices() {
    // Both folders are fresh and empty, so availableCameras and start find no device unless a test
    // puts links in them.
    return {VeskTest::makeTempDirectory("byid"), VeskTest::makeTempDirectory("dev")};
}

std::unique_ptr<CameraCaptureService> makeService(TestLog& log) {
    // Built with the test's own logger and the empty device folders, so start() can only end with
    // the missing-device message.
    return std::make_unique<CameraCaptureService>(log.logger, nullptr, noDevices());
}

// Runs ffmpeg on paths of our own temporary folders.
void ffmpeg(const std::string& args) {
    // The command goes through the shell, which is why callers wrap each path in single quotes.
    const std::string command = "ffmpeg -hide_banner -loglevel error -y " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::vector<std::uint8_t> bytes(const fs::path& file) {
    const std::string s = VeskTest::readFile(file);
    // Copies the file into a byte vector that the test keeps alive while buffers point into it.
    return {s.begin(), s.end()};
}

// Frame collector for the service's handler.
struct Frames {
    // The lock guards images because the handler may run off the test thread while the test calls
    // size().
    std::mutex m;
    std::vector<QImage> images;
    CameraCaptureService::FrameHandler handler() {
        return [this](const QImage& img) {
            std::lock_guard lock(m);
            images.push_back(img);
        };
    }
    // Locks for the count. The direct loop over images later runs only after waitUntilIdle, when
    // no handler call is pending.
    std::size_t size() {
        std::lock_guard lock(m);
        return images.size();
    }
};

TEST(CameraList, OnlyVideoCaptureNodesAreOffered) {
    auto folders = noDevices();
    // Empty folders give an empty list.
    EXPECT_TRUE(CameraCaptureService::availableCameras(folders).empty());
    // Character devices that are not cameras are not offered.
    fs::create_symlink("/dev/null", folders.byId / "usb-Fake_Camera-video-index0");
    fs::create_symlink("/dev/zero", folders.dev / "video0");
    EXPECT_TRUE(CameraCaptureService::availableCameras(folders).empty());
    // A machine without /dev/v4l at all.
    EXPECT_TRUE(CameraCaptureService::availableCameras({"/nonexistent/by-id", folders.dev}).empty());
}

TEST(CameraStart, NoMatchingDeviceFailsWithItsMessage) {
    TestLog log;
    auto service = makeService(log);
    // Both the automatic choice (nullopt) and a named path that does not exist fail. Each logs the
    // same message once, hence the count of 2 below.
    EXPECT_FALSE(service->start(std::nullopt));
    EXPECT_FALSE(service->start(std::string("/dev/v4l/by-id/usb-Missing-video-index0")));
    EXPECT_EQ(log.count("Camera capture start aborted: no matching video device available.", "camera"), 2);
    EXPECT_FALSE(service->isRunning());
    // stop() on a service that never ran logs no stop message, which the count of 0 below checks.
    service->stop();   // not running: nothing logged
    service->waitUntilIdle();
    EXPECT_EQ(log.count("Camera capture stopped.", "camera"), 0);
}

TEST(CameraAdjustmentsUpdate, LogsPortraitModeChangesOnly) {
    TestLog log;
    auto service = makeService(log);
    CameraAdjustments a;
    a.saturation = 1.3;
    // Only a portrait-mode change is logged. A saturation change alone adds nothing to the
    // portrait category.
    service->updateAdjustments(a);   // same portrait mode: silent
    EXPECT_EQ(log.count("AI Portrait background mode changed", "portrait"), 0);
    a.portraitBackgroundMode = PortraitBackgroundMode::softBlur;
    service->updateAdjustments(a);
    a.portraitBackgroundMode = PortraitBackgroundMode::off;
    service->updateAdjustments(a);
    // Each transition logs its old and new mode by name, once per change.
    EXPECT_EQ(log.count("AI Portrait background mode changed: off -> softBlur", "portrait"), 1);
    EXPECT_EQ(log.count("AI Portrait background mode changed: softBlur -> off", "portrait"), 1);
    // The other settings are still stored and read back.
    EXPECT_DOUBLE_EQ(service->adjustments().saturation, 1.3);
}

class CameraFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder is made once for the whole suite and freed in TearDownTestSuite. Every test
        // in the suite reads its files from it.
        dir = new fs::path(VeskTest::makeTempDirectory("frames"));
        // Seven 1280x720 YUYV frames of 1,843,200 bytes each, written back to back into one raw
        // file.
        ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 7 -pix_fmt yuyv422 -f rawvideo '" +
               (*dir / "test.yuyv").string() + "'");
        // Three separate MJPEG files. ffmpeg numbers %d from 1, so they are test1.jpg to
        // test3.jpg.
        ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=30 -frames:v 3 -c:v mjpeg -q:v 4 '" +
               (*dir / "test%d.jpg").string() + "'");
        // The photo with a face (stretched to 256x144 in the fixture): back to its square
        // shape and centred in a 1280x720 camera frame.
        const fs::path photo = VeskTest::sharedDirectory() / "fixtures" / "segmentation" / "astronaut_256x144.png";
        // Scaling to 720x720 and padding 280 on the left centres the square: (1280 - 720) / 2 =
        // 280.
        ffmpeg("-i '" + photo.string() + "' -vf scale=720:720:flags=bicubic,pad=1280:720:280:0 -pix_fmt yuyv422 -f rawvideo '" +
               (*dir / "face.yuyv").string() + "'");
    }
    static void TearDownTestSuite() { delete dir; }

    // Two bytes a pixel give a 2560-byte stride and 1,843,200-byte frames, so index 3 starts at
    // byte 5,529,600. The bytes are not copied: data points into the caller's vector.
    static CameraBuffer yuyv(const std::vector<std::uint8_t>& data, int index, double t) {
        const std::size_t frameSize = 1280 * 720 * 2;
        CameraBuffer b;
        b.format = CameraBuffer::Format::yuyv;
        b.width = 1280;
        b.height = 720;
        b.stride = 2560;
        b.data = data.data() + frameSize * index;
        b.size = frameSize;
        b.timestamp = t;
        return b;
    }

    // Set only between SetUpTestSuite and TearDownTestSuite; null outside them.
    static inline fs::path* dir = nullptr;
    TestLog log;
};

TEST_F(CameraFrames, YUYVAndMJPEGBuffersBecomeStyledFramesOfTheSameSize) {
    auto service = makeService(log);
    Frames frames;
    service->setOnFrame(frames.handler());
    const auto raw = bytes(*dir / "test.yuyv");
    // Seven frames of 1280 x 720 x 2 bytes. Any other size means ffmpeg did not produce the file.
    ASSERT_EQ(raw.size(), 7u * 1280 * 720 * 2);
    // waitUntilIdle after every buffer lets each frame finish before the next arrives. Otherwise a
    // waiting frame could be replaced and the count of 4 would not hold.
    ASSERT_TRUE(service->captureOutput(yuyv(raw, 0, 1.0)));
    service->waitUntilIdle();
    for (int i = 1; i <= 3; ++i) {
        const auto jpeg = bytes(*dir / ("test" + std::to_string(i) + ".jpg"));
        CameraBuffer b;
        b.format = CameraBuffer::Format::mjpeg;
        b.data = jpeg.data();
        b.size = jpeg.size();
        // Timestamps step by 1/30 s after the YUYV frame at 1.0.
        b.timestamp = 1.0 + i / 30.0;
        ASSERT_TRUE(service->captureOutput(b));
        service->waitUntilIdle();
    }
    ASSERT_EQ(frames.size(), 4u);
    for (const auto& img : frames.images) {
        EXPECT_EQ(img.width(), 1280);
        EXPECT_EQ(img.height(), 720);
        EXPECT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
    }
    // Broken buffers are refused before they reach the queue.
    CameraBuffer shortBuffer = yuyv(raw, 0, 2.0);
    // 1000 bytes is far below the 1,843,200 a 1280x720 YUYV frame needs, so captureOutput returns
    // false.
    shortBuffer.size = 1000;
    EXPECT_FALSE(service->captureOutput(shortBuffer));
    // 3000 bytes that do not decode as JPEG are refused as well, and no frame reaches the handler.
    const std::vector<std::uint8_t> junk(3000, 0x17);
    CameraBuffer badJpeg;
    badJpeg.format = CameraBuffer::Format::mjpeg;
    badJpeg.data = junk.data();
    badJpeg.size = junk.size();
    EXPECT_FALSE(service->captureOutput(badJpeg));
    service->waitUntilIdle();
    EXPECT_EQ(frames.size(), 4u);
}

TEST_F(CameraFrames, NoirLookGivesGreyFramesAndMirroringFlips) {
    auto service = makeService(log);
    Frames frames;
    service->setOnFrame(frames.handler());
    const auto raw = bytes(*dir / "test.yuyv");
    CameraAdjustments a;
    a.lookPreset = CameraLookPreset::noirMono;
    // a is reused for the later frames, so framing stays off for all three and no face-driven crop
    // differs between the plain and mirrored pictures.
    a.autoFaceFraming = false;
    service->updateAdjustments(a);
    service->captureOutput(yuyv(raw, 0, 1.0));
    service->waitUntilIdle();
    a.lookPreset = CameraLookPreset::natural;
    a.isMirrored = false;
    service->updateAdjustments(a);
    service->captureOutput(yuyv(raw, 0, 1.1));
    service->waitUntilIdle();
    a.isMirrored = true;
    service->updateAdjustments(a);
    service->captureOutput(yuyv(raw, 0, 1.2));
    service->waitUntilIdle();
    ASSERT_EQ(frames.size(), 3u);
    const QImage& noir = frames.images[0];
    // Samples a grid every 37 rows and 41 columns. Every sample must have equal red, green and
    // blue.
    for (int y = 0; y < 720; y += 37)
        for (int x = 0; x < 1280; x += 41) {
            const QRgb p = noir.pixel(x, y);
            ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << x << "," << y;
        }
    const QImage& plain = frames.images[1];
    const QImage& mirrored = frames.images[2];
    int same = 0;
    // Rows 100 to 650 (12 of them) times columns 40 to 1180 (20 of them) give 240 samples. At
    // least 216, nine tenths, must match the pixel at 1279 - x within 2 levels of red.
    for (int y = 100; y < 700; y += 50)
        for (int x = 40; x < 1240; x += 60)
            same += std::abs(qRed(plain.pixel(x, y)) - qRed(mirrored.pixel(1279 - x, y))) <= 2;
    EXPECT_GE(same, 12 * 20 * 9 / 10);
}

TEST_F(CameraFrames, FaceIsFoundOnTheSixthFrameAndTheZoomFollowsIt) {
    auto service = makeService(log);
    const auto face = bytes(*dir / "face.yuyv");
    ASSERT_EQ(face.size(), 1280u * 720 * 2);
    // Five identical face frames at 30 frames a second. No face is looked for on these.
    for (int i = 1; i <= 5; ++i) {
        service->captureOutput(yuyv(face, 0, i / 30.0));
        service->waitUntilIdle();
    }
    auto state = service->framingState();
    EXPECT_EQ(state.frameCounter, 5);
    EXPECT_FALSE(state.latestFaceRect);   // not looked for before frame 6
    // Without a detection the smoother has not left its default.
    EXPECT_EQ(state.smoother, FaceFramingSmoother{});

    // The sixth frame is the first one searched for a face.
    service->captureOutput(yuyv(face, 0, 6 / 30.0));
    service->waitUntilIdle();
    state = service->framingState();
    ASSERT_TRUE(state.latestFaceRect) << "no face found in the astronaut photo";
    const CamRect r = *state.latestFaceRect;
    // The astronaut's face sits in the upper middle of the picture.
    EXPECT_GT(r.midX(), 0.3);
    EXPECT_LT(r.midX(), 0.7);
    EXPECT_GT(r.midY(), 0.1);
    EXPECT_LT(r.midY(), 0.5);
    // One smoothing step at 0.14 toward the face's target.
    const double tx = std::clamp(r.midX(), 0.22, 0.78), ty = std::clamp(r.midY(), 0.25, 0.75);
    const double tz = r.height <= 0.14 ? 1.48 : std::clamp(0.32 / r.height, 1.08, 1.48);
    // Starting from the resting 0.5, 0.5, 1.0, one step covers 0.14 of the distance to the target.
    EXPECT_NEAR(state.smoother.centerX, 0.5 + 0.14 * (tx - 0.5), 1e-9);
    EXPECT_NEAR(state.smoother.centerY, 0.5 + 0.14 * (ty - 0.5), 1e-9);
    EXPECT_NEAR(state.smoother.zoom, 1.0 + 0.14 * (tz - 1.0), 1e-9);

    // Framing off: no detection, the smoother drifts back at half the rate, the face
    // stays remembered.
    CameraAdjustments off;
    off.autoFaceFraming = false;
    service->updateAdjustments(off);
    // Copied before the six frames so the expected drift can be replayed on the copy.
    const auto before = service->framingState().smoother;
    for (int i = 7; i <= 12; ++i) {
        service->captureOutput(yuyv(face, 0, i / 30.0));
        service->waitUntilIdle();
    }
    state = service->framingState();
    EXPECT_EQ(state.latestFaceRect, r);
    FaceFramingSmoother expected = before;
    // Replays six no-face updates at the same smoothing value on the copy, matching what the
    // service did with framing off.
    for (int i = 0; i < 6; ++i) expected.update(std::nullopt, 0.14);
    EXPECT_NEAR(state.smoother.zoom, expected.zoom, 1e-12);
    EXPECT_LT(state.smoother.zoom, before.zoom);
}

TEST_F(CameraFrames, OnlyTheNewestWaitingFrameIsProcessed) {
    auto service = makeService(log);
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    std::vector<double> seen;
    // The handler blocks until release, holding up processing, so later buffers pile up while the
    // first frame is still being handled.
    service->setOnFrame([&](const QImage&) {
        std::unique_lock lock(m);
        seen.push_back(0);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    const auto raw = bytes(*dir / "test.yuyv");
    service->captureOutput(yuyv(raw, 0, 1.0));
    {
        std::unique_lock lock(m);
        // Waits up to 20 s for the first frame to reach the handler before sending more.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
    }
    // Frames 1 to 4 of the raw file arrive while the handler is blocked.
    for (int i = 1; i <= 4; ++i) service->captureOutput(yuyv(raw, i, 1.0 + i / 30.0));   // arrive while busy
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    service->waitUntilIdle();
    // Two handler calls: the first frame and only the newest of the four waiting ones. The three
    // older ones are dropped, and frameCounter agrees.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(service->framingState().frameCounter, 2);
}

// A gate plans each frame as its buffer arrives: a frame it leaves out is never
// converted, and a face detection planned for a waiting frame that a newer one
// replaces is run on the newer one.
TEST_F(CameraFrames, AGatePlansEachFrameBeforeItIsConverted) {
    auto service = makeService(log);   // automatic face framing on
    using Plan = CameraCaptureService::FramePlan;
    // One plan per buffer in arrival order. The first flag decides conversion and the second a
    // face detection, as the two counts below show. Frame 1 is not converted. Frame 2 asks for a
    // detection but is replaced by frame 3, which asks for none.
    const std::vector<Plan> plans{{true, false}, {false, true}, {true, true}, {true, false}};
    std::size_t planned = 0;   // the gate runs on this thread, where the buffers arrive
    // plans.at throws if the gate is asked more than four times. planned needs no lock because the
    // gate is called on this thread.
    service->setFrameGate({[&] { return plans.at(planned++); }});
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    service->setOnFrame([&](const QImage&) {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    const auto raw = bytes(*dir / "test.yuyv");
    ASSERT_TRUE(service->captureOutput(yuyv(raw, 0, 1.0)));
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
    }
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(service->captureOutput(yuyv(raw, i, 1.0 + i / 30.0)));   // queue busy
    // Frames 0, 2 and 3 are converted as they arrive, even though only the newest waiting one is
    // later handed on. Frame 1 never is.
    EXPECT_EQ(service->conversionCount(), 3) << "the frame the gate left out was converted";
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    service->waitUntilIdle();
    const auto state = service->framingState();
    EXPECT_EQ(state.frameCounter, 2) << "the first frame and the newest waiting one";
    // Frame 3's own plan asks for no detection, so the single detection must be one carried over
    // from a replaced frame.
    EXPECT_EQ(state.faceDetections, 1) << "the detection planned for the replaced frame was lost";
}

TEST_F(CameraFrames, AttachedRecorderGetsFramesOnlyWhileRecording) {
    auto service = makeService(log);   // no frame handler at all: frames are still processed
    auto recorder = std::make_shared<CameraVideoRecorder>(log.logger);
    service->attachVideoRecorder(recorder);
    const auto raw = bytes(*dir / "test.yuyv");
    service->captureOutput(yuyv(raw, 0, 10.0));   // attached, not recording: nothing
    service->waitUntilIdle();
    // Attaching alone records nothing. The recorder counts frames only between startRecording and
    // stopRecording.
    EXPECT_EQ(recorder->currentSnapshot().frameCount, 0);

    const auto url = recorder->startRecording(VeskTest::makeTempDirectory("camrec"), std::chrono::system_clock::now());
    for (int i = 1; i <= 3; ++i) {
        service->captureOutput(yuyv(raw, i, 10.0 + i / 30.0));
        service->waitUntilIdle();
    }
    const auto taken = recorder->currentSnapshot().frameCount;
    // At least one of the three frames must arrive. The real-time writer may refuse a frame while
    // busy, so not all three are required.
    EXPECT_GE(taken, 1);
    // Detaching with nullptr stops delivery, so frame 4 leaves the count unchanged.
    service->attachVideoRecorder(nullptr);
    service->captureOutput(yuyv(raw, 4, 11.0));
    service->waitUntilIdle();
    const auto result = recorder->stopRecording();
    EXPECT_EQ(result.frameCount, taken);
    // The file at the path returned by startRecording exists after the stop.
    EXPECT_TRUE(fs::exists(url));
}

} // namespace
