// The one finish of a recording that Stop and quit share: the sound still on its way
// goes into the file, and the chapter files are on disk before the file is finished.
#include "ChapterMarkerEngine.h"
#include "MasterAudioFanOut.h"
#include "MediaProbe.h"
#include "StudioRecordingFinish.h"
#include "StudioVideoRecorder.h"
#include "VeskAppLogger.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace fs = std::filesystem;

namespace {

BroadcastOutputSettings settings() {
    return BroadcastOutputSettings(CanvasResolutionPreset::hd720, 30, VideoCodecOption::h264,
                                   RecordingQualityPreset::balanced, 6000, true, 30, false, false);
}

std::vector<std::uint8_t> pcm(int frames, std::int16_t level) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames) * 4);
    for (int i = 0; i < frames * 2; ++i) std::memcpy(bytes.data() + i * 2, &level, 2);
    return bytes;
}

QImage frame(int i) {
    QImage image(320, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 30 + i % 100, 60));
    return image;
}

void offer(StudioVideoRecorder& recorder, int i, double base) {
    ASSERT_TRUE(VeskTest::waitUntil([&] { return recorder.appendVideoFrame(frame(i), base + i / 30.0); }, 60));
}

struct Finish : ::testing::Test {
    fs::path dir = VeskTest::makeTempDirectory("finish");
    VeskAppLogger logger{"FinishTests", dir / "logs"};
    std::shared_ptr<StudioVideoRecorder> recorder = std::make_shared<StudioVideoRecorder>(logger);
    ChapterMarkerEngine chapters;
    Finish() { chapters.reset(std::string("Opening")); }
};

} // namespace

// Sound still in the fan-out when the finish begins (its hand-off thread busy) is in
// the file: a loud last stretch, pushed just before the finish, is heard at its end.
TEST_F(Finish, TheLastSoundReachesTheFileBeforeItIsFinished) {
    std::atomic<bool> hold{false};
    auto fanOut = std::make_shared<MasterAudioFanOut>(
        [&](const std::vector<std::uint8_t>& block, std::int64_t frames, double at) {
            while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            recorder->appendMasterMixedPCM(block, frames, at);
        });
    const double base = 500;
    recorder->startRecording(settings(), true, dir);
    std::int64_t sample = 0;
    // Quiet sound with the pictures for 3 s, the last 0.6 s of it loud and held up in
    // the hand-off.
    for (int i = 0; i <= 90; ++i) {
        offer(*recorder, i, base);
        while (sample < std::llround((i + 1) / 30.0 * 48000)) {
            const double at = base + sample / 48000.0;
            if (at >= base + 2.4) hold = true;
            ASSERT_TRUE(fanOut->push(pcm(1024, at >= base + 2.4 ? 20000 : 200), 1024, at));
            sample += 1024;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        hold = false;
    });
    const StudioRecordingFinish finish{recorder, fanOut, chapters, false, "Intro", {}};
    const auto outcome = finish.run();
    release.join();
    ASSERT_TRUE(outcome.result) << outcome.error;
    const auto samples = MediaProbe::monoSamples(outcome.result->url);
    // The loud stretch starts 2.4 s in: count loud samples after 2.5 s.
    std::size_t loud = 0;
    for (std::size_t i = 120000; i < samples.size(); ++i) loud += std::abs(samples[i]) > 10000;
    EXPECT_GT(loud, 9600u) << "less than 0.2 s of the last sound is in the file (" << samples.size() << " samples)";
}

// The chapter files are written while the file is still open, so a finish cut short
// keeps them; without a recording (no frame written) and with export off none are
// written.
TEST_F(Finish, ChapterFilesComeBeforeTheFileIsFinished) {
    struct Case {
        const char* name;
        int frames;
        bool exportChapters;
        bool expectResult;
        bool expectChapters;
    };
    for (const Case& c : {Case{"recorded", 40, true, true, true}, Case{"nothing recorded", 0, true, false, false},
                          Case{"export off", 40, false, true, false}}) {
        SCOPED_TRACE(c.name);
        const auto url = recorder->startRecording(settings(), false, dir);
        for (int i = 0; i < c.frames; ++i) offer(*recorder, i, 900);
        const auto sidecars = ChapterMarkerEngine::sidecarURLs(url);
        bool onDiskWhileOpen = false;
        StudioRecordingFinish finish{recorder, nullptr, chapters, c.exportChapters, "Intro", {}};
        finish.beforeFinishingFile = [&] {
            onDiskWhileOpen = fs::exists(sidecars.textURL) && fs::exists(sidecars.jsonURL) && recorder->isRecording();
        };
        const auto outcome = finish.run();
        EXPECT_EQ(outcome.result.has_value(), c.expectResult) << outcome.error;
        EXPECT_EQ(outcome.markerCount, 1u);
        EXPECT_EQ(onDiskWhileOpen, c.expectChapters);
        EXPECT_EQ(outcome.wroteChapters, c.expectChapters);
        EXPECT_EQ(fs::exists(sidecars.textURL), c.expectChapters);
        EXPECT_EQ(fs::exists(sidecars.jsonURL), c.expectChapters);
        if (c.expectChapters) {
            EXPECT_EQ(VeskTest::readFile(sidecars.textURL), "00:00 Opening\n");
        }
        EXPECT_FALSE(outcome.chapterError);
        std::this_thread::sleep_for(std::chrono::seconds(1));   // next file name
    }
}
