#include "../Recorder/PlaybackTiming.h"
#include "MediaProbe.h"
#include "VeskProcessRunner.h"
#include "ReplayBufferEngine.h"
#include "VeskAppLogger.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <turbojpeg.h>

#include <array>
#include <cmath>
#include <thread>

namespace {

QImage frameImage(int w, int h, bool flash) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(flash ? QColor(255, 255, 255) : QColor(10, 40, 90));
    return image;
}

std::vector<std::uint8_t> pcm(int frames, std::int16_t value) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames) * 4);
    for (int i = 0; i < frames * 2; ++i) std::memcpy(bytes.data() + i * 2, &value, 2);
    return bytes;
}

struct ReplayTest : ::testing::Test {
    std::filesystem::path dir = VeskTest::makeTempDirectory("replay");
    VeskAppLogger logger{"ReplayTests", dir / "logs"};
};

TEST_F(ReplayTest, WindowAndSwitches) {
    ReplayBufferEngine small(3, 1000, logger);
    EXPECT_EQ(small.stats().maxSeconds, 5);
    small.configure(true, 90);
    EXPECT_EQ(small.stats().maxSeconds, 60);

    ReplayBufferEngine e(10, 251'658'240, logger);
    const std::vector<std::uint8_t> jpeg(100, 0xAB);
    for (int t = 100; t <= 120; ++t) e.appendAudioPCM(pcm(480, 1), 480, t);
    for (int t = 100; t <= 120; ++t) e.appendPreEncodedJPEG(jpeg, 64, 64, double(t));
    auto s = e.stats();
    EXPECT_EQ(s.frameCount, 11);   // 110...120
    EXPECT_DOUBLE_EQ(s.bufferedSeconds, 10);
    EXPECT_EQ(s.memoryBytes, 11 * 100 + 12 * 1920);   // audio from 109 on

    // Ignored inputs.
    e.appendPreEncodedJPEG(jpeg, 1, 64, 121.0);
    e.appendPreEncodedJPEG({}, 64, 64, 121.0);
    e.appendAudioPCM({}, 10, 121);
    e.appendAudioPCM(pcm(10, 1), 0, 121);
    EXPECT_EQ(e.stats(), s);

    e.configure(false, 10);
    EXPECT_EQ(e.stats().memoryBytes, 0);
    e.appendPreEncodedJPEG(jpeg, 64, 64, 130.0);
    EXPECT_EQ(e.stats().frameCount, 0);
    e.configure(true, 10);
    e.appendPreEncodedJPEG(jpeg, 64, 64, 131.0);
    EXPECT_EQ(e.stats().bufferedSeconds, 0);
}

// Frames alone can never push the window's audio out: a full buffer still has sound.
TEST_F(ReplayTest, MemoryCapKeepsRoomForAudio) {
    ReplayBufferEngine e(10, ReplayBufferEngine::minimumMemoryBytes, logger);
    const std::int64_t reserve = e.audioReserveBytes();
    ASSERT_EQ(reserve, 11 * ReplayBufferEngine::pcmBytesPerSecond);
    for (int k = 0; k < 100; ++k) e.appendAudioPCM(pcm(960, 5), 960, 200 + k * 0.02);
    const std::vector<std::uint8_t> big(1'000'000, 0xAB);
    for (int k = 0; k < 30; ++k) e.appendPreEncodedJPEG(big, 640, 360, 200 + k * 0.1);
    const auto s = e.stats();
    const std::int64_t audioBytes = 100 * 960 * 4;
    EXPECT_EQ(s.frameCount, static_cast<int>((ReplayBufferEngine::minimumMemoryBytes - reserve) / 1'000'000));
    EXPECT_EQ(s.memoryBytes, s.frameCount * 1'000'000LL + audioBytes);
    EXPECT_LE(s.memoryBytes, ReplayBufferEngine::minimumMemoryBytes);

    // Audio beyond what the frames leave drops the oldest audio, not frames.
    for (int k = 0; k < 400; ++k) e.appendAudioPCM(pcm(960, 5), 960, 202 + k * 0.02);
    EXPECT_EQ(e.stats().frameCount, s.frameCount);
    EXPECT_LE(e.stats().memoryBytes, ReplayBufferEngine::minimumMemoryBytes);
}

TEST_F(ReplayTest, EmptyBufferRefusesToSave) {
    ReplayBufferEngine e(30, 251'658'240, logger);
    try {
        e.saveReplayClip(dir);
        FAIL();
    } catch (const ReplayBufferError& error) {
        EXPECT_STREQ(error.what(), "Replay buffer has no buffered frames yet. Wait a few seconds and try again.");
    }
}

// A clip from a filled buffer: odd-sized frames become even, audio is placed by its
// time stamps (a gap in the audio stays a gap), and the click meets the flash.
TEST_F(ReplayTest, SavedClipPlaysWithAlignedAudio) {
    ReplayBufferEngine e(30, 251'658'240, logger);
    const double base = 5000, flashAt = 1.5;
    for (int i = 0; i < 90; ++i) {
        const double t = base + i / 30.0;
        e.append(frameImage(i == 45 ? 641 : 641, 361, i == 45), t, 0);
    }
    // 20 ms blocks for 3 s with 400 ms missing before the click.
    for (int k = 0; k < 150; ++k) {
        const double t = k * 0.02;
        if (t >= 1.0 && t < 1.4) continue;
        e.appendAudioPCM(pcm(960, std::fabs(t - flashAt) < 1e-9 ? 30000 : 800), 960, base + t);
    }
    const VeskDate date = std::chrono::system_clock::now();
    const auto result = e.saveReplayClip(dir, date);
    EXPECT_EQ(result.frameCount, 90);
    EXPECT_NEAR(result.durationSeconds, 89 / 30.0, 1e-3);
    EXPECT_EQ(result.url.parent_path(), dir);
    EXPECT_EQ(result.url.filename().string().rfind("VeskStudio-Replay-", 0), 0u);

    const auto probed = MediaProbe::probe(result.url);
    const auto video = MediaProbe::stream(probed, "video");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["profile"], "High");
    EXPECT_EQ(video["width"], 640);
    EXPECT_EQ(video["height"], 360);
    EXPECT_EQ(MediaProbe::number(video, "nb_read_frames"), 90);
    ASSERT_EQ(MediaProbe::stream(probed, "audio")["codec_name"], "aac");

    const auto times = MediaProbe::videoFrameTimes(result.url);
    const auto light = MediaProbe::frameBrightness(result.url);
    ASSERT_EQ(times.size(), light.size());
    double flashTime = -1;
    for (std::size_t i = 0; i < light.size(); ++i)
        if (light[i] > 200) { flashTime = times[i]; break; }
    const auto samples = MediaProbe::monoSamples(result.url);
    const double audioStart = MediaProbe::number(MediaProbe::stream(probed, "audio"), "start_time");
    double clickTime = -1;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 15000) { clickTime = i / 48000.0 + audioStart; break; }
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(flashTime - times[0], flashAt, 1e-3);
    // Laid end to end, the click would come 0.4 s early; by time stamp it stays with
    // the flash.
    EXPECT_LT(std::fabs(clickTime - flashTime), 0.1);
    // As a player presents it (B-frames on): the first picture at zero, the flash at
    // 1.5 s and its click within half a frame of it.
    const auto played = PlaybackTiming::read(result.url);
    ASSERT_TRUE(played.error.empty()) << played.error;
    EXPECT_GT(played.videoReorderDelay, 0);
    ASSERT_FALSE(played.videoTimes.empty());
    EXPECT_NEAR(played.videoTimes.front(), 0, 1e-3);
    const auto flashes = PlaybackTiming::flashTimes(played);
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_NEAR(flashes[0], flashAt, 1e-3);
    ASSERT_EQ(played.audioTimes.size(), 1u);
    EXPECT_NEAR(played.audioTimes[0], flashes[0], 0.5 / 30);
    EXPECT_LT(played.largestAudioJump, 1e-3);

    // The same second again: "-2".
    const auto second = e.saveReplayClip(dir, date);
    EXPECT_EQ(second.url.stem().string(), result.url.stem().string() + "-2");
}

// A JPEG of one flat colour in the given chroma layout, as another encoder might hand it.
std::vector<std::uint8_t> flatJPEG(int w, int h, QColor colour, int subsampling) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    tjhandle tj = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int r = tjCompress2(tj, image.constBits(), w, static_cast<int>(image.bytesPerLine()), h, TJPF_BGRA, &buffer,
                              &size, subsampling, 95, 0);
    std::vector<std::uint8_t> out;
    if (r == 0) out.assign(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(tj);
    return out;
}

// Mean RGB of the clip's first picture, as ffmpeg shows it (using the file's own
// matrix and range tags).
std::array<double, 3> firstPictureColour(const std::filesystem::path& file) {
    const auto r = VeskProcessRunner::run("/usr/bin/ffmpeg",
                                          {"-v", "error", "-i", file.string(), "-frames:v", "1", "-vf", "scale=8:8",
                                           "-pix_fmt", "rgb24", "-f", "rawvideo", "-"},
                                          std::nullopt, std::nullopt, true);
    std::array<double, 3> mean{0, 0, 0};
    const std::size_t pixels = r.standardOutput.size() / 3;
    for (std::size_t i = 0; i < pixels * 3; ++i) mean[i % 3] += static_cast<unsigned char>(r.standardOutput[i]);
    for (double& m : mean) m /= std::max<std::size_t>(pixels, 1);
    return mean;
}

// Every way a buffered JPEG can come in (the file's size or another, 4:2:0 or another
// layout) gives the clip the colours it had: dark, mid and light tones keep their
// levels, so the JPEG's full-range samples are never passed off as video range.
TEST_F(ReplayTest, ClipKeepsTheColoursOfEveryKindOfJPEG) {
    struct Case {
        const char* name;
        int w, h;
        int subsampling;
    };
    const QColor colours[] = {QColor(20, 24, 30), QColor(128, 128, 128), QColor(235, 220, 40)};
    for (const Case& c : {Case{"420", 320, 180, TJSAMP_420}, Case{"420 odd size", 321, 181, TJSAMP_420},
                          Case{"444", 320, 180, TJSAMP_444}, Case{"422 scaled", 480, 270, TJSAMP_422}}) {
        for (const QColor& colour : colours) {
            SCOPED_TRACE(std::string(c.name) + " " + colour.name().toStdString());
            ReplayBufferEngine e(30, 251'658'240, logger);
            // The first frame fixes the clip's size: 320×180 for all but "422 scaled".
            const int firstW = c.subsampling == TJSAMP_422 ? 320 : c.w, firstH = c.subsampling == TJSAMP_422 ? 180 : c.h;
            e.appendPreEncodedJPEG(flatJPEG(firstW, firstH, colour, c.subsampling), firstW, firstH, 10.0);
            for (int i = 1; i < 10; ++i) e.appendPreEncodedJPEG(flatJPEG(c.w, c.h, colour, c.subsampling), c.w, c.h, 10.0 + i / 30.0);
            const auto clip = e.saveReplayClip(dir);
            EXPECT_EQ(clip.frameCount, 10);
            const auto rgb = firstPictureColour(clip.url);
            EXPECT_NEAR(rgb[0], colour.red(), 6);
            EXPECT_NEAR(rgb[1], colour.green(), 6);
            EXPECT_NEAR(rgb[2], colour.blue(), 6);
            std::filesystem::remove(clip.url);
        }
    }
}

// Sound buffers of pruned chunks carry later blocks; one that a save still holds
// must not: the clip keeps the quiet sound it was taken with while loud blocks keep
// coming and the window moves past all of it.
TEST_F(ReplayTest, ReusedSoundBuffersNeverChangeAClipBeingSaved) {
    ReplayBufferEngine e(5, 251'658'240, logger);
    const double base = 7000;
    for (int k = 0; k < 400; ++k) {   // 8 s: the window has moved, buffers are being reused
        const double t = k * 0.02;
        if (k % 5 == 0) e.append(frameImage(160, 90, false), base + t, 0);
        e.appendAudioPCM(pcm(960, 800), 960, base + t);
    }
    ReplayClipResult result;
    std::thread save([&] { result = e.saveReplayClip(dir); });
    // The save has its lists once its file exists; it is still encoding then.
    auto clipFileExists = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".mp4") return true;
        return false;
    };
    EXPECT_TRUE(VeskTest::waitUntil(clipFileExists, 30));
    for (int k = 400; k < 800; ++k) e.appendAudioPCM(pcm(960, 30000), 960, base + k * 0.02);
    save.join();
    const auto samples = MediaProbe::monoSamples(result.url);
    ASSERT_GT(samples.size(), 48000u * 4);
    std::size_t loud = 0;
    for (const auto s : samples) loud += std::abs(s) > 15000;
    EXPECT_EQ(loud, 0u);
}

TEST_F(ReplayTest, ConcurrentSavesNeverShareAFile) {
    ReplayBufferEngine e(30, 251'658'240, logger);
    for (int i = 0; i < 20; ++i) e.append(frameImage(320, 180, false), 10 + i / 30.0, 0);
    const VeskDate date = std::chrono::system_clock::now();
    std::vector<std::filesystem::path> urls(4);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) threads.emplace_back([&, k] { urls[k] = e.saveReplayClip(dir, date).url; });
    for (auto& t : threads) t.join();
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(std::unique(urls.begin(), urls.end()), urls.end());
    for (const auto& url : urls) EXPECT_EQ(MediaProbe::number(MediaProbe::stream(MediaProbe::probe(url), "video"), "nb_read_frames"), 20);
}

TEST_F(ReplayTest, UndecodableFramesFailAndLeaveNoFile) {
    ReplayBufferEngine e(30, 251'658'240, logger);
    for (int i = 0; i < 5; ++i) e.appendPreEncodedJPEG(std::vector<std::uint8_t>(50, 0x11), 64, 64, 10.0 + i);
    try {
        e.saveReplayClip(dir);
        FAIL();
    } catch (const ReplayBufferError& error) {
        EXPECT_STREQ(error.what(), "Failed to save instant replay clip: Replay clip finalization failed.");
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".mp4") << entry.path();
}

} // namespace
