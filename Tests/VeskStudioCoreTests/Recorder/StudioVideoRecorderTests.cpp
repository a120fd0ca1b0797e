#include "../Pipeline/PipelineTestSupport.h"
#include "MediaProbe.h"
#include "PlaybackTiming.h"
#include "SceneCompositorEngine.h"
#include "ScratchFileSystem.h"
#include "StudioRenderPipelineEngine.h"
#include "StudioVideoRecorder.h"
#include "VeskAppLogger.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

// libx265 keeps a few frame-filter buffers past encoder close; not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

BroadcastOutputSettings settings(VideoCodecOption codec, std::int64_t fps = 30) {
    return BroadcastOutputSettings(CanvasResolutionPreset::hd720, fps, codec, RecordingQualityPreset::balanced, 6000,
                                   true, 30, false, false);
}

QImage numberedFrame(int w, int h, int index, bool flash = false) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(flash ? QColor(255, 255, 255) : QColor(20, 30, 60));
    if (!flash) {
        QPainter p(&image);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, QString::number(index));
    }
    return image;
}

// 1024-frame stereo blocks: a quiet sine, or a loud burst where `click` says.
std::vector<std::uint8_t> pcmBlock(std::int64_t firstSample, int frames, bool click) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames) * 4);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(firstSample + i) / 48000.0;
        const std::int16_t v = click ? 30000 : static_cast<std::int16_t>(1000 * std::sin(2 * M_PI * 440 * t));
        for (int c = 0; c < 2; ++c) std::memcpy(bytes.data() + (i * 2 + c) * 2, &v, 2);
    }
    return bytes;
}

// Offers a frame until the recorder takes it. The real-time queue drops (and counts)
// a frame that meets it full; a busy machine must not turn that into a missing frame
// in a test about what the file holds, so tests feed at the encoder's pace. Returns
// how many offers were refused.
int offerUntilTaken(StudioVideoRecorder& recorder, const QImage& frame, double time) {
    int refused = 0;
    const bool taken = VeskTest::waitUntil(
        [&] {
            if (recorder.appendVideoFrame(frame, time)) return true;
            ++refused;
            return false;
        },
        60);
    EXPECT_TRUE(taken) << "the encoder took no frame for a minute";
    return refused;
}

struct Fixture : ::testing::Test {
    std::filesystem::path dir = VeskTest::makeTempDirectory("rec");
    VeskAppLogger logger{"RecorderTests", dir / "logs"};
    StudioVideoRecorder recorder{logger};
    std::vector<StudioRecordingSnapshot> reports;
    int fedFrames = 0;       // since the last start
    int refusedOffers = 0;   // offers that met the encoder's full queue
    void SetUp() override {
        recorder.setOnStatusChange([this](const StudioRecordingSnapshot& s) { reports.push_back(s); });
    }

    std::filesystem::path start(const BroadcastOutputSettings& s, bool audio = true) {
        fedFrames = refusedOffers = 0;
        return recorder.startRecording(s, audio, dir, std::chrono::system_clock::now());
    }

    // Feeds video at `fps` and audio blocks for [from, to) seconds of capture time,
    // in time order, each frame offered until the encoder takes it. A frame at
    // `flashAt` is white and the audio there clicks.
    void feed(double base, double from, double to, int fps, double flashAt = -1, int w = 320, int h = 240) {
        feed(base, from, to, fps, std::vector<double>{flashAt}, w, h);
    }

    void feed(double base, double from, double to, int fps, const std::vector<double>& flashes, int w = 320,
              int h = 240) {
        const double blockSeconds = 1024.0 / 48000.0;
        std::int64_t sample = std::llround(from * 48000);
        int frame = static_cast<int>(std::llround(from * fps));
        while (true) {
            const double videoTime = static_cast<double>(frame) / fps;
            const double audioTime = static_cast<double>(sample) / 48000.0;
            if (videoTime >= to && audioTime >= to) break;
            if (videoTime <= audioTime && videoTime < to) {
                const bool flash = std::any_of(flashes.begin(), flashes.end(), [&](double at) {
                    return at >= 0 && std::fabs(videoTime - at) < 1e-6;
                });
                refusedOffers += offerUntilTaken(recorder, numberedFrame(w, h, frame, flash), base + videoTime);
                ++fedFrames;
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
                ++frame;
            } else {
                // The click starts exactly at the flash's capture time.
                auto block = pcmBlock(sample, 1024, false);
                for (const double flashAt : flashes) {
                    if (flashAt < 0 || audioTime > flashAt || flashAt >= audioTime + blockSeconds) continue;
                    const int at = static_cast<int>(std::llround((flashAt - audioTime) * 48000));
                    auto burst = pcmBlock(0, 1024 - at, true);
                    std::copy(burst.begin(), burst.end(), block.begin() + at * 4);
                }
                recorder.appendMasterMixedPCM(block, 1024, base + audioTime);
                sample += 1024;
            }
        }
    }
};

using StudioVideoRecorderTest = Fixture;

TEST_F(StudioVideoRecorderTest, WritesAFileEveryPlayerReads) {
    struct Case {
        VideoCodecOption codec;
        const char* codecName;
        const char* profile;
    };
    for (const Case& c : {Case{VideoCodecOption::h264, "h264", "High"}, Case{VideoCodecOption::hevc, "hevc", "Main"}}) {
        const auto url = start(settings(c.codec));
        feed(1000, 0, 3.0, 30);
        const auto result = recorder.stopRecording();
        EXPECT_EQ(result.url, url);
        // Every frame is in the file; each offer that met a full encoder queue was
        // counted as a drop, none silently lost.
        EXPECT_EQ(result.frameCount, 90);
        EXPECT_EQ(result.droppedFrames, refusedOffers);
        EXPECT_NEAR(result.durationSeconds, 89.0 / 30, 0.1);

        const auto probed = MediaProbe::probe(url);
        const auto video = MediaProbe::stream(probed, "video");
        const auto audio = MediaProbe::stream(probed, "audio");
        ASSERT_TRUE(video.is_object()) << probed.dump();
        EXPECT_EQ(video["codec_name"], c.codecName);
        EXPECT_EQ(video["profile"], c.profile);
        EXPECT_EQ(video["width"], 320);
        EXPECT_EQ(video["height"], 240);
        EXPECT_EQ(MediaProbe::number(video, "nb_read_frames"), result.frameCount);
        if (c.codec == VideoCodecOption::hevc) {
            EXPECT_EQ(video["codec_tag_string"], "hvc1");
        }
        ASSERT_TRUE(audio.is_object());
        EXPECT_EQ(audio["codec_name"], "aac");
        EXPECT_EQ(MediaProbe::number(audio, "sample_rate"), 48000);
        EXPECT_EQ(audio["channels"], 2);
        EXPECT_NEAR(MediaProbe::number(probed["format"], "duration"), 3.0, 0.1);
        std::this_thread::sleep_for(std::chrono::seconds(1));   // next file name
    }
}

// Frames come from the render tick, which skips a deadline it reaches too late and
// never makes that frame. The first frame starts the encoder; the ticks after it must
// find the recorder ready, so the file holds every frame from its first one. Counted
// by frames: a deadline only counts as missed when the tick reached it three frame
// times late.
TEST_F(StudioVideoRecorderTest, NoFrameIsMissingAtTheStart) {
    constexpr int fps = 30, frames = 12, w = 640, h = 360;
    const auto interval = std::chrono::nanoseconds(1'000'000'000 / fps);
    std::vector<QImage> pictures;
    for (int i = 0; i < 4; ++i) pictures.push_back(numberedFrame(w, h, i));
    for (const VideoCodecOption codec : {VideoCodecOption::h264, VideoCodecOption::hevc}) {
        SCOPED_TRACE(codec == VideoCodecOption::hevc ? "hevc" : "h264");
        const auto url = start(settings(codec, fps), false);
        const double base = 2000;
        std::vector<int> missed, refused;
        const auto first = std::chrono::steady_clock::now() + interval;
        for (int k = 0; k < frames; ++k) {
            const auto deadline = first + k * interval;
            std::this_thread::sleep_until(deadline);
            if (std::chrono::steady_clock::now() > deadline + 3 * interval) {
                missed.push_back(k);
                continue;
            }
            if (!recorder.appendVideoFrame(pictures[static_cast<std::size_t>(k) % pictures.size()],
                                           base + static_cast<double>(k) / fps))
                refused.push_back(k);
        }
        const auto result = recorder.stopRecording();
        EXPECT_EQ(missed, std::vector<int>{}) << "ticks the recorder held up past their deadline";
        EXPECT_EQ(refused, std::vector<int>{});
        EXPECT_EQ(result.frameCount, frames);
        EXPECT_EQ(result.droppedFrames, 0);
        const auto times = MediaProbe::videoFrameTimes(url);
        EXPECT_EQ(times.size(), static_cast<std::size_t>(frames));
        for (std::size_t i = 1; i < times.size(); ++i)
            EXPECT_NEAR(times[i] - times[i - 1], 1.0 / fps, 0.25 / fps) << "between frames " << i - 1 << " and " << i;
        std::this_thread::sleep_for(std::chrono::seconds(1));   // next file name
    }
}

// A 60 fps recording made by the render tick, whose timer wakes late (up to almost
// an interval), is held up past a deadline and then runs at once: the file has a
// frame for every deadline, one frame time apart, as many as its length holds. The
// clock is the test's, so a busy machine changes nothing but the pace.
TEST_F(StudioVideoRecorderTest, ASixtyFrameRecordingFromTheTickHasAFrameForEveryDeadline) {
    using namespace PipelineTest;
    constexpr int fps = 60, ticks = 96;
    const auto url = start(settings(VideoCodecOption::h264, fps), false);
    auto clock = std::make_shared<ManualClock>();
    auto screen = std::make_shared<FakeScreen>();
    screen->display = numberedFrame(320, 180, 0);
    std::shared_ptr<StudioRecorderFrameSink> sink(&recorder, [](StudioRecorderFrameSink*) {});
    StudioRenderPipelineEngine pipeline(std::make_shared<SceneCompositorEngine>(), screen, nullptr,
                                        {sink, nullptr, nullptr, nullptr}, clock);
    pipeline.start(fps);
    pipeline.updateState(snapshot(CompositorTest::scene(
        {CompositorTest::layer(StudioSourceKind::displayCapture, NormalizedLayerRect::fullCanvas)})));
    pipeline.waitUntilIdle();
    const Clock::time_point begin = clock->now();
    const auto interval = std::chrono::nanoseconds(16'666'667);
    // How late each tick wakes, in intervals: on time, late, very late, held up and
    // followed at once by the next.
    const double lateness[] = {0.0, 0.45, 0.9, 0.97, 0.02, 0.3, 0.0, 0.8};
    for (int k = 1; k <= ticks; ++k) {
        {
            std::lock_guard lock(screen->mutex);
            screen->display = numberedFrame(320, 180, k);
        }
        const double at = k + lateness[static_cast<std::size_t>(k) % std::size(lateness)];
        clock->advance(begin + std::chrono::duration_cast<Clock::duration>(at * interval) - clock->now());
        clock->fire();
        pipeline.waitUntilIdle();
        // Real time only gives the encoder room (it opens while the first frames queue).
        std::this_thread::sleep_for(k == 1 ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(25));
    }
    pipeline.stop();
    pipeline.waitUntilIdle();
    const auto result = recorder.stopRecording();
    EXPECT_EQ(result.droppedFrames, 0) << "the encoder's queue was full";
    EXPECT_EQ(result.frameCount, ticks);

    const auto times = MediaProbe::videoFrameTimes(url);
    ASSERT_EQ(times.size(), static_cast<std::size_t>(ticks));
    const double length = times.back() - times.front();
    EXPECT_EQ(std::lround(length * fps) + 1, ticks) << "frames against the file's length of " << length << " s";
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_NEAR(times[i] - times[i - 1], 1.0 / fps, 0.001) << "between frames " << i - 1 << " and " << i;
}

// An audio track with no sound coming (no source runs) still lets fragments reach
// the disk during the recording, filled with silence, so a kill keeps them; sound
// that comes later is placed by its capture time.
TEST_F(StudioVideoRecorderTest, MissingSoundBecomesSilenceAndFragmentsStillReachTheDisk) {
    const auto url = recorder.startRecording(settings(VideoCodecOption::h264), true, dir, std::chrono::system_clock::now());
    const double base = 5000;
    for (int frame = 0; frame < 120; ++frame)
        ASSERT_TRUE(VeskTest::waitUntil(
            [&] { return recorder.appendVideoFrame(numberedFrame(320, 240, frame), base + frame / 30.0); }, 10));
    // Two seconds in, without a single sound block: the first fragments are on disk.
    ASSERT_TRUE(VeskTest::waitUntil(
        [&] { return VeskTest::readFile(url).find("moof") != std::string::npos; }, 30))
        << "no fragment was written while the audio track waited for sound";
    // Sound arrives at last, with a click at 4.2 s.
    for (int block = 0; block < 45; ++block) {
        const double at = 4.0 + block * 1024 / 48000.0;
        std::vector<std::uint8_t> pcm(1024 * 4, 0);
        if (block == 9)
            for (int i = 0; i < 1024; ++i) {
                const std::int16_t v = 30000;
                std::memcpy(pcm.data() + i * 4, &v, 2);
                std::memcpy(pcm.data() + i * 4 + 2, &v, 2);
            }
        recorder.appendMasterMixedPCM(pcm, 1024, base + at);
    }
    for (int frame = 120; frame < 180; ++frame)
        ASSERT_TRUE(VeskTest::waitUntil(
            [&] { return recorder.appendVideoFrame(numberedFrame(320, 240, frame), base + frame / 30.0); }, 10));
    recorder.stopRecording();
    const auto t = PlaybackTiming::read(url);
    ASSERT_TRUE(t.error.empty()) << t.error;
    EXPECT_NEAR(t.firstAudioTime, 0, 0.05) << "silence from the start";
    ASSERT_EQ(t.audioTimes.size(), 1u);
    EXPECT_NEAR(t.audioTimes[0], 4.0 + 9 * 1024 / 48000.0, 0.005) << "the late sound keeps its time";
}

// A flash and a click at the same capture time must line up in the file within one
// frame, before and after a pause; audio sent while paused must not shift anything.
TEST_F(StudioVideoRecorderTest, AudioFollowsCaptureTimeAcrossPause) {
    const auto url = start(settings(VideoCodecOption::h264));
    feed(500, 0, 1.5, 30, 0.5);
    ASSERT_TRUE(recorder.togglePause());
    // Paused for 4 s: this audio is not recorded.
    for (int k = 0; k < 50; ++k) recorder.appendMasterMixedPCM(pcmBlock(0, 1024, true), 1024, 500 + 1.6 + k * 0.05);
    ASSERT_FALSE(recorder.togglePause());
    feed(500, 5.5, 8.0, 30, 6.5);
    const auto result = recorder.stopRecording();
    EXPECT_NEAR(result.durationSeconds, (45 + 75 - 1) / 30.0, 0.1);   // the pause is cut

    const auto times = MediaProbe::videoFrameTimes(url);
    const auto light = MediaProbe::frameBrightness(url);
    ASSERT_EQ(times.size(), light.size());
    std::vector<double> flashes;
    for (std::size_t i = 0; i < light.size(); ++i)
        if (light[i] > 200 && (i == 0 || light[i - 1] <= 200)) flashes.push_back(times[i]);
    ASSERT_EQ(flashes.size(), 2u);

    const auto samples = MediaProbe::monoSamples(url);
    const double audioStart = MediaProbe::number(MediaProbe::stream(MediaProbe::probe(url, false), "audio"), "start_time");
    std::vector<double> clicks;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 15000 && (clicks.empty() || i / 48000.0 + audioStart - clicks.back() > 0.5))
            clicks.push_back(i / 48000.0 + audioStart);
    ASSERT_EQ(clicks.size(), 2u) << "paused audio leaked into the file; first click at " << (clicks.empty() ? -1 : clicks[0]) << ", flashes at " << flashes[0] << " and " << flashes[1];
    // The pause must not move sound against picture: the same offset before and after.
    EXPECT_NEAR(clicks[1] - flashes[1], clicks[0] - flashes[0], 0.002);
    // Counted from the audio stream's start, the AAC priming is included; the exact
    // player-side check is PlayersPresentPictureAndSoundAtTheirCaptureTimes.
    EXPECT_LT(std::fabs(clicks[0] - flashes[0]), 0.1);
    EXPECT_NEAR(flashes[1] - flashes[0], 2.0, 0.01);   // 1 s before the pause, 1 s after
}

// Played back as ffplay or mpv do (frame presentation times after edit lists and
// priming), the first picture and the first sample sit at time zero and every flash
// meets its click within half a frame, with B-frames on, for both codecs, and after
// a pause. Capture times: flashes at 0, 0.5 and (after a 4 s pause) 6.0 s, which is
// 2.0 s in the file.
TEST_F(StudioVideoRecorderTest, PlayersPresentPictureAndSoundAtTheirCaptureTimes) {
    struct Case {
        VideoCodecOption codec;
        const char* name;
    };
    const double halfFrame = 0.5 / 30;
    for (const Case& c : {Case{VideoCodecOption::h264, "h264"}, Case{VideoCodecOption::hevc, "hevc"}}) {
        SCOPED_TRACE(c.name);
        const auto url = start(settings(c.codec));
        // x265 under the sanitizers on a busy machine warms up slower than the
        // real-time queue fills: frames are offered until taken, and carry their
        // capture times, so the waits do not show in the file.
        feed(700, 0, 1.5, 30, std::vector<double>{0, 0.5});
        ASSERT_TRUE(recorder.togglePause());
        ASSERT_FALSE(recorder.togglePause());
        feed(700, 5.5, 7.0, 30, std::vector<double>{6.0});
        const auto result = recorder.stopRecording();
        ASSERT_EQ(result.frameCount, fedFrames) << "a missing frame would move the flashes";

        const auto t = PlaybackTiming::read(url);
        ASSERT_TRUE(t.error.empty()) << t.error;
        EXPECT_GT(t.videoReorderDelay, 0) << "the encoder must use B-frames here";
        ASSERT_FALSE(t.videoTimes.empty());
        EXPECT_NEAR(t.videoTimes.front(), 0, 1e-3);
        const auto flashes = PlaybackTiming::flashTimes(t);
        ASSERT_EQ(flashes.size(), 3u);
        const double expected[] = {0, 0.5, 2.0};
        ASSERT_EQ(t.audioTimes.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(flashes[i], expected[i], 1e-3) << "flash " << i;
            EXPECT_NEAR(t.audioTimes[i], flashes[i], halfFrame) << "click " << i << " at " << t.audioTimes[i]
                                                                 << ", flash at " << flashes[i];
        }
        // Sound is there from the first picture on (only the encoder's silent priming
        // may decode just before zero) and runs without holes, so players that play
        // it back to back agree with those that follow each frame's time.
        EXPECT_LE(t.firstAudioTime, 1e-3);
        EXPECT_GT(t.firstAudioTime, -0.03);
        EXPECT_LT(t.largestAudioJump, 1e-3);
        EXPECT_NEAR(t.audioTimes.front(), 0, 1e-3);
        std::this_thread::sleep_for(std::chrono::seconds(1));   // next file name
    }
}

TEST_F(StudioVideoRecorderTest, StopBeforeAnyFrameLeavesNothing) {
    const auto url = recorder.startRecording(settings(VideoCodecOption::h264), true, dir);
    try {
        recorder.stopRecording();
        FAIL() << "expected noFramesCaptured";
    } catch (const StudioRecorderError& e) {
        EXPECT_EQ(e.kind(), StudioRecorderError::Kind::noFramesCaptured);
        EXPECT_STREQ(e.what(), "Recording stopped before any composited video frames were written.");
    }
    EXPECT_FALSE(std::filesystem::exists(url));
    EXPECT_EQ(recorder.state(), StudioVideoRecorder::State::idle);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), StudioRecordingSnapshot{});
}

TEST_F(StudioVideoRecorderTest, StateRules) {
    EXPECT_FALSE(recorder.togglePause());
    EXPECT_TRUE(reports.empty());
    EXPECT_THROW(recorder.stopRecording(), StudioRecorderError);
    const auto url = recorder.startRecording(settings(VideoCodecOption::h264), false, dir);
    try {
        recorder.startRecording(settings(VideoCodecOption::h264), false, dir);
        FAIL();
    } catch (const StudioRecorderError& e) {
        EXPECT_EQ(e.kind(), StudioRecorderError::Kind::alreadyRecording);
    }
    EXPECT_EQ(reports.at(0), (StudioRecordingSnapshot{true, false, 0, 0, 0, url}));
    // A 1×1 first frame creates no writer; 1921×1081 makes a 1920×1080 file.
    EXPECT_FALSE(recorder.appendVideoFrame(numberedFrame(1, 1, 0), 10.0));
    EXPECT_FALSE(std::filesystem::exists(url));
    EXPECT_TRUE(recorder.appendVideoFrame(numberedFrame(1921, 1081, 0), 10.0));
    // Same time again: neither appended nor dropped.
    EXPECT_FALSE(recorder.appendVideoFrame(numberedFrame(1921, 1081, 1), 10.0));
    EXPECT_FALSE(recorder.appendVideoFrame(numberedFrame(1921, 1081, 1), std::nan("")));
    EXPECT_TRUE(recorder.appendVideoFrame(numberedFrame(1921, 1081, 1), 10.5));
    EXPECT_EQ(recorder.currentSnapshot().droppedFrames, 0);
    const auto result = recorder.stopRecording();
    EXPECT_EQ(result.frameCount, 2);
    const auto video = MediaProbe::stream(MediaProbe::probe(url), "video");
    EXPECT_EQ(video["width"], 1920);
    EXPECT_EQ(video["height"], 1080);
    EXPECT_TRUE(MediaProbe::stream(MediaProbe::probe(url), "audio").is_null());
}

TEST_F(StudioVideoRecorderTest, StatusReportsTwiceASecond) {
    struct Case {
        std::int64_t fps;
        std::vector<std::int64_t> frames;
    };
    for (const Case& c : {Case{30, {1, 15, 30, 45}}, Case{60, {1, 30}}}) {
        reports.clear();
        recorder.startRecording(settings(VideoCodecOption::h264, c.fps), false, dir);
        for (int i = 0; i < 45; ++i) {
            // Reports count the frames taken: this test is about the cadence.
            offerUntilTaken(recorder, numberedFrame(64, 64, i), 2000 + i / double(c.fps));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::vector<std::int64_t> reported;
        for (const auto& s : reports)
            if (s.frameCount > 0) reported.push_back(s.frameCount);
        EXPECT_EQ(reported, c.frames) << c.fps;
        recorder.stopRecording();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

TEST_F(StudioVideoRecorderTest, PauseBeforeFirstFrameAddsNoOffset) {
    recorder.startRecording(settings(VideoCodecOption::h264), false, dir);
    recorder.togglePause();
    recorder.togglePause();
    recorder.appendVideoFrame(numberedFrame(64, 64, 0), 50.0);
    recorder.appendVideoFrame(numberedFrame(64, 64, 1), 51.0);
    EXPECT_NEAR(recorder.currentSnapshot().elapsedSeconds, 1.0, 1e-9);
    recorder.stopRecording();
}

// A disk that fills mid-recording: the first failed write is reported once with the
// system's reason, nothing more is taken, the stop is quick, and the file holds
// what reached the disk, cut after its last whole fragment so it plays cleanly.
TEST_F(StudioVideoRecorderTest, AFullDiskEndsTheRecordingAndTheFileStillPlays) {
    VeskTest::ScratchFileSystem disk(dir / "small", 24 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
    std::mutex lock;
    std::vector<StudioRecorderFailure> failures;
    recorder.setOnFailure([&](const StudioRecorderFailure& f) {
        std::lock_guard guard(lock);
        failures.push_back(f);
    });
    auto failureCount = [&] {
        std::lock_guard guard(lock);
        return failures.size();
    };
    const auto url = recorder.startRecording(settings(VideoCodecOption::h264), true, disk.path());
    feed(100, 0, 3.5, 30);
    ASSERT_TRUE(disk.fill());
    // Frames and sound go on as the pipeline and the mixer would send them.
    int frame = 105;
    const bool reported = VeskTest::waitUntil(
        [&] {
            const double t = 100 + frame / 30.0;
            recorder.appendVideoFrame(numberedFrame(320, 240, frame), t);
            recorder.appendMasterMixedPCM(pcmBlock(frame * 1600, 1600, false), 1600, t);
            ++frame;
            return failureCount() > 0;
        },
        60);
    ASSERT_TRUE(reported) << "the failed write was never reported";
    const std::int64_t framesAtFailure = recorder.currentSnapshot().frameCount;
    // Another ten seconds of sound and pictures: refused, and no second report.
    for (int i = 0; i < 300; ++i, ++frame) {
        const double t = 100 + frame / 30.0;
        EXPECT_FALSE(recorder.appendVideoFrame(numberedFrame(320, 240, frame), t));
        recorder.appendMasterMixedPCM(pcmBlock(frame * 1600, 1600, false), 1600, t);
    }
    EXPECT_EQ(failureCount(), 1u);
    EXPECT_EQ(recorder.currentSnapshot().frameCount, framesAtFailure);
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(failures[0].kind, StudioRecorderFailure::Kind::writeFailed);
        EXPECT_EQ(failures[0].code, std::errc::no_space_on_device) << failures[0].message;
        EXPECT_EQ(failures[0].outputURL, url);
    }
    try {
        recorder.stopRecording();
        FAIL() << "expected writerFailed";
    } catch (const StudioRecorderError& e) {
        EXPECT_EQ(e.kind(), StudioRecorderError::Kind::writerFailed);
        EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
    }
    EXPECT_EQ(recorder.state(), StudioVideoRecorder::State::idle);
    ASSERT_TRUE(std::filesystem::exists(url));
    EXPECT_EQ(MediaProbe::decodeErrors(url), "");
    const auto probed = MediaProbe::probe(url);
    EXPECT_EQ(MediaProbe::stream(probed, "video").value("codec_name", ""), "h264");
    EXPECT_EQ(MediaProbe::stream(probed, "audio").value("codec_name", ""), "aac");
    EXPECT_GE(MediaProbe::number(probed["format"], "duration"), 1.9) << probed.dump();
}

// A file that cannot be made: a folder that takes no file is refused at the start
// with the system's reason; a folder that stops taking files between the start and
// the first frame ends the armed recording there, reported with its reason.
TEST_F(StudioVideoRecorderTest, AFileThatCannotBeMadeIsRefusedWithItsReason) {
    {
        VeskTest::ScratchFileSystem readOnly(dir / "ro", 1 << 20, true);
        if (!readOnly.mounted()) GTEST_SKIP() << readOnly.whyNot();
        EXPECT_EQ(StudioVideoRecorder::checkOutputDirectory(readOnly.path()), std::errc::read_only_file_system);
        EXPECT_EQ(StudioVideoRecorder::checkOutputDirectory(readOnly.path() / "VeskStudio"),
                  std::errc::read_only_file_system);
        try {
            recorder.startRecording(settings(VideoCodecOption::h264), true, readOnly.path());
            FAIL() << "expected the folder to be refused";
        } catch (const std::filesystem::filesystem_error& e) {
            EXPECT_EQ(e.code(), std::errc::read_only_file_system);
            EXPECT_EQ(e.path1(), readOnly.path());
        }
        EXPECT_EQ(recorder.state(), StudioVideoRecorder::State::idle);
    }
    VeskTest::ScratchFileSystem disk(dir / "later-ro", 1 << 20);
    ASSERT_TRUE(disk.mounted()) << disk.whyNot();
    std::vector<StudioRecorderFailure> failures;
    recorder.setOnFailure([&](const StudioRecorderFailure& f) { failures.push_back(f); });
    const auto url = recorder.startRecording(settings(VideoCodecOption::h264), true, disk.path());
    ASSERT_TRUE(disk.remountReadOnly());
    EXPECT_FALSE(recorder.appendVideoFrame(numberedFrame(320, 240, 0), 10.0));
    EXPECT_EQ(recorder.state(), StudioVideoRecorder::State::idle);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].kind, StudioRecorderFailure::Kind::setupFailed);
    EXPECT_EQ(failures[0].code, std::errc::read_only_file_system) << failures[0].message;
    EXPECT_EQ(failures[0].outputURL, url);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), StudioRecordingSnapshot{});
    EXPECT_FALSE(std::filesystem::exists(url));
}

// Runs only as the child of KilledRecordingStaysPlayable: records until killed.
TEST(StudioVideoRecorderChild, RecordUntilKilled) {
    const char* folder = std::getenv("VESK_RECORDER_KILL_DIR");
    if (!folder) GTEST_SKIP() << "runs as a child process only";
    VeskAppLogger childLogger("RecorderKill", std::filesystem::path(folder) / "kill-logs");
    StudioVideoRecorder r(childLogger);
    r.startRecording(settings(VideoCodecOption::h264), true, std::filesystem::path(folder));
    // Twice a second a flash with a click for its whole frame.
    for (int i = 0;; ++i) {
        offerUntilTaken(r, numberedFrame(320, 240, i, i % 15 == 5), 100 + i / 30.0);
        r.appendMasterMixedPCM(pcmBlock(i * 1600, 1600, i % 15 == 5), 1600, 100 + i / 30.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A recording killed with SIGKILL mid-way still opens and holds what was written.
TEST_F(StudioVideoRecorderTest, KilledRecordingStaysPlayable) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=StudioVideoRecorderChild.RecordUntilKilled";
    const std::string env = "VESK_RECORDER_KILL_DIR=" + dir.string();
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    envStrings.push_back(env);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    std::filesystem::path url;
    ASSERT_TRUE(VeskTest::waitUntil([&] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
            if (entry.path().extension() == ".mp4" && std::filesystem::file_size(entry.path(), ec) > 60000 && !ec) {
                url = entry.path();
                return true;
            }
        return false;
    }, 60));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const auto probed = MediaProbe::probe(url);
    ASSERT_FALSE(probed.contains("error")) << probed.dump();
    const auto video = MediaProbe::stream(probed, "video");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_GT(MediaProbe::number(video, "nb_read_frames"), 20);
    EXPECT_EQ(MediaProbe::stream(probed, "audio")["codec_name"], "aac");

    // What survived plays in sync: pictures from zero, each flash with its click.
    const auto t = PlaybackTiming::read(url);
    ASSERT_TRUE(t.error.empty()) << t.error;
    ASSERT_FALSE(t.videoTimes.empty());
    EXPECT_NEAR(t.videoTimes.front(), 0, 1e-3);
    const auto flashes = PlaybackTiming::flashTimes(t);
    ASSERT_GE(flashes.size(), 2u);
    ASSERT_GE(t.audioTimes.size(), 2u);
    // The kill may cut the file between a flash and its click: match each flash
    // with the nearest click.
    for (const double flash : flashes) {
        double nearest = 1e9;
        for (const double click : t.audioTimes)
            if (std::fabs(click - flash) < std::fabs(nearest - flash)) nearest = click;
        EXPECT_NEAR(nearest, flash, 0.5 / 30) << "flash at " << flash;
    }
}

} // namespace
