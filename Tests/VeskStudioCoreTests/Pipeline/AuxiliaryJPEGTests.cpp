/*
 * Tests StudioAuxiliaryJPEGEncoder on its own and as the render pipeline uses it to feed the
 * replay buffer and deck previews. The standalone cases check the reported output size and decode
 * the JPEG with TurboJPEG to check its size and colours. They also check that a frame history lets
 * the encoder rescale only changed pixels while producing identical bytes. The pipeline cases run
 * a JPEGRig of fake screen, recorder, replay and deck with a manual clock whose timer is fired by
 * hand. Waiting for the pipeline to go idle around each tick lets counts be read once that tick's
 * work is done.
 */
#include "FrameChangeTesting.h"
#include "PipelineTestSupport.h"
#include "SceneCompositorEngine.h"
#include "StudioAuxiliaryJPEGEncoder.h"
#include "StudioRenderPipelineEngine.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <cmath>
#include <thread>

using namespace PipelineTest;
using namespace FrameChangeTesting;
using CompositorTest::scene;
using CompositorTest::solid;

namespace {

// Holds a decoded JPEG; width and height stay 0 and the image stays null when the header cannot be
// read.
struct Decoded {
    int width = 0, height = 0;
    QImage image;
};
Decoded decode(const std::vector<std::uint8_t>& jpeg) {
    Decoded d;
    tjhandle h = tjInitDecompress();
    int sub = 0, cs = 0;
    // The header supplies the size to allocate, then the pixels decode straight into the QImage
    // rows with its bytesPerLine as pitch. TJPF_BGRA matches Format_ARGB32's byte order on
    // little-endian machines.
    if (tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &d.width, &d.height, &sub, &cs) == 0) {
        d.image = QImage(d.width, d.height, QImage::Format_ARGB32);
        tjDecompress2(h, jpeg.data(), jpeg.size(), d.image.bits(), d.width, d.image.bytesPerLine(), d.height, TJPF_BGRA, 0);
    }
    tjDestroy(h);
    return d;
}

} // namespace

// Width is capped at 1280 with the height scaled to match, then both sides are made even, at least
// 2. 1920x1080 gives 1280x720, and 1281x721 gives about 1280x720.4, so 1280x720. 1279x719 drops to
// 1278x718, and 1x1 rises to 2x2. Portrait 1080x1920 keeps its height. A zero, NaN or infinite
// side gives no size.
TEST(AuxiliaryJPEG, ReportedDimensionsAreEvenAndAtMost1280Wide) {
    struct Case {
        double w, h;
        std::optional<StudioAuxiliaryJPEGEncoder::Dimensions> expected;
    };
    const double nan = std::nan("");
    for (const Case& c : {Case{1920, 1080, {{1280, 720}}}, Case{1280, 720, {{1280, 720}}}, Case{1080, 1920, {{1080, 1920}}},
                          Case{2560, 1440, {{1280, 720}}}, Case{3, 3, {{2, 2}}}, Case{1, 1, {{2, 2}}},
                          Case{1279, 719, {{1278, 718}}}, Case{1281, 721, {{1280, 720}}}, Case{0, 720, std::nullopt},
                          Case{nan, 720, std::nullopt}, Case{1280, INFINITY, std::nullopt}})
        EXPECT_EQ(StudioAuxiliaryJPEGEncoder::reportedDimensions({c.w, c.h}), c.expected) << c.w << "x" << c.h;
}

TEST(AuxiliaryJPEG, EncodedPictureHasTheReportedSizeAndItsColours) {
    StudioAuxiliaryJPEGEncoder encoder;
    QImage frame = solid(1920, 1080, QColor(200, 40, 60));
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 960; ++x) reinterpret_cast<QRgb*>(frame.scanLine(y))[x] = qRgb(20, 180, 90);
    const auto size = *StudioAuxiliaryJPEGEncoder::reportedDimensions({1920, 1080});
    const Decoded d = decode(encoder.encode(frame, size));
    ASSERT_EQ(d.width, 1280);
    ASSERT_EQ(d.height, 720);
    // The green quarter scales to 640x360, so its centre is (320, 180) in the JPEG and the red
    // quarter's centre is (960, 540); 8 levels of slack absorb JPEG loss.
    const QRgb topLeft = d.image.pixel(320, 180), bottomRight = d.image.pixel(960, 540);
    EXPECT_NEAR(qRed(topLeft), 20, 8);
    EXPECT_NEAR(qGreen(topLeft), 180, 8);
    EXPECT_NEAR(qRed(bottomRight), 200, 8);
    EXPECT_NEAR(qBlue(bottomRight), 60, 8);

    // An empty picture encodes to no bytes, and a 3x3 picture sent at 2x2 decodes at 2x2.
    EXPECT_TRUE(encoder.encode(QImage(), size).empty());
    const Decoded odd = decode(encoder.encode(solid(3, 3, Qt::white), {2, 2}));
    EXPECT_EQ(odd.width, 2);
    EXPECT_EQ(odd.height, 2);
}

namespace {

struct JPEGRig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
    std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();
    std::shared_ptr<FakeReplay> replay = std::make_shared<FakeReplay>();
    std::shared_ptr<FakeDeck> deck = std::make_shared<FakeDeck>();
    // The pipeline gets its own compositor, the fake screen as capture, the recorder, replay and
    // deck as program outputs, and the manual clock, so only the test decides when ticks fire.
    std::unique_ptr<StudioRenderPipelineEngine> pipeline = std::make_unique<StudioRenderPipelineEngine>(
        std::make_shared<SceneCompositorEngine>(), screen, nullptr, StudioProgramOutputs{recorder, nullptr, replay, deck}, clock);
    std::atomic<int> rendered{0};
    JPEGRig() {
        // Counts every program image rendered, so a test can see rendering go on while encoding is
        // held.
        pipeline->onProgramImage = [this](const QImage&, StudioSize, const auto&) { ++rendered; };
    }
    // Releases any hand-over a test left blocked before the pipeline is destroyed, so teardown
    // does not wait on the held consumer.
    ~JPEGRig() {
        replay->release();
        pipeline.reset();
    }
    void tick(double seconds) {
        pipeline->waitUntilIdle();   // a start() still queued has made its timer
        // Advancing before firing lets the timer see the new time; the second wait lets that
        // tick's render and any encoding finish.
        clock->advanceSeconds(seconds);
        clock->fire();
        pipeline->waitUntilIdle();
    }
    std::size_t replays() {
        std::lock_guard lock(replay->mutex);
        return replay->entries.size();
    }
    std::size_t decks() {
        std::lock_guard lock(deck->mutex);
        return deck->previews.size();
    }
};

} // namespace

TEST(AuxiliaryJPEG, ReplayAndDeckPushesFollowTheirIntervals) {
    struct Case {
        StudioPerformanceMode mode;
        double tickSeconds;
        int ticks;
        std::size_t replays;
    };
    // Replay every 0.1 s (eco) or 0.065 s; the first tick pushes at once.
    for (const Case& c : {Case{StudioPerformanceMode::balanced, 1.0 / 60, 12, 3},
                          Case{StudioPerformanceMode::ecoLowCPU, 1.0 / 60, 12, 2},
                          Case{StudioPerformanceMode::ultra60, 0.07, 5, 5}}) {
        JPEGRig rig;
        rig.screen->display = solid(64, 36, Qt::red);
        rig.pipeline->start(60);
        auto s = snapshot(scene({}), 1920, 1080);
        s.performanceMode = c.mode;
        s.replayBufferEnabled = true;
        rig.pipeline->updateState(s);
        rig.pipeline->waitUntilIdle();
        EXPECT_EQ(rig.replays(), 0u) << "a forced tick encodes nothing";
        // Balanced ticks every 1/60 s push at about 0.017, 0.083 and 0.15 s, each at least 0.065 s
        // after the last; a fourth push would fall after the twelfth tick at 0.2 s. Eco's 0.1 s
        // fits only two pushes. Ultra60's 0.07 s ticks each exceed 0.065 s, so all five push.
        for (int i = 0; i < c.ticks; ++i) rig.tick(c.tickSeconds);
        EXPECT_EQ(rig.replays(), c.replays) << static_cast<int>(c.mode);
        for (const auto& e : rig.replay->entries) {
            EXPECT_EQ(e.width, 1280);
            EXPECT_EQ(e.height, 720);
        }
    }
}

TEST(AuxiliaryJPEG, ReplayKeepsItsPaceWhenTicksWakeEarlyOrLate) {
    // Ticks at the pipeline's rate, some woken a few milliseconds late: the replay
    // still gets every second tick at 30 fps and every fourth at 60 (0.065 s apart),
    // never a tick later because the tick before came late.
    struct Case {
        int fps;
        int ticksPerPush;
        double lateSeconds;
    };
    // At 30 fps and 0.012 s late, the first push comes at 1/30 + 0.012 ≈ 0.045 s. The third tick
    // at 0.1 s is only 0.055 s later, under 0.065, yet it must push, so the pace follows the
    // ticks' schedule rather than the late wake-up.
    for (const Case& c : {Case{30, 2, 0.004}, Case{30, 2, 0.012}, Case{60, 4, 0.003}, Case{60, 4, 0.007}}) {
        JPEGRig rig;
        rig.screen->display = solid(64, 36, Qt::red);
        rig.recorder->recording = true;
        rig.pipeline->start(c.fps);
        auto s = snapshot(scene({}), 640, 360);
        s.replayBufferEnabled = true;
        s.performanceMode = c.fps == 60 ? StudioPerformanceMode::ultra60 : StudioPerformanceMode::balanced;
        rig.pipeline->updateState(s);
        rig.pipeline->waitUntilIdle();
        const int ticks = 12 * c.ticksPerPush;
        std::vector<Clock::time_point> tickTimes;
        double previous = 0;
        for (int k = 1; k <= ticks; ++k) {
            // Every third tick wakes late, so pushes land on late and on-time ticks.
            const double at = static_cast<double>(k) / c.fps + (k % 3 == 1 ? c.lateSeconds : 0);
            // tick() advances by a step, so passing the difference from the previous target keeps
            // the clock on k / fps plus any lateness.
            rig.tick(at - previous);
            previous = at;
            tickTimes.push_back(rig.clock->now());
        }
        std::lock_guard lock(rig.replay->mutex);
        ASSERT_EQ(rig.replay->entries.size(), 12u) << c.fps << " fps, " << c.lateSeconds << " s late";
        // Push i must carry the time of tick i * ticksPerPush + 1 (ticks 1, 3, 5 and so on at 30
        // fps), whether or not that tick woke late.
        for (std::size_t i = 0; i < rig.replay->entries.size(); ++i)
            EXPECT_EQ(rig.replay->entries[i].time, tickTimes[i * c.ticksPerPush])
                << "push " << i << " at " << c.fps << " fps, " << c.lateSeconds << " s late";
    }
}

TEST(AuxiliaryJPEG, OneEncodingServesBothConsumersInTheSameTick) {
    JPEGRig rig;
    rig.screen->display = solid(64, 36, Qt::red);
    rig.pipeline->start(60);
    auto s = snapshot(scene({}), 1280, 720);
    s.replayBufferEnabled = true;
    s.deckServerRunning = true;
    rig.pipeline->updateState(s);
    rig.tick(0.02);
    ASSERT_EQ(rig.replays(), 1u);
    ASSERT_EQ(rig.decks(), 1u);
    // One encoding serves both: the deck preview holds the same bytes as the replay entry, stamped
    // with the tick's time.
    EXPECT_EQ(rig.replay->entries[0].jpeg, rig.deck->previews[0]);
    EXPECT_EQ(rig.replay->entries[0].time, rig.clock->now());
    for (int i = 0; i < 40; ++i) rig.tick(0.02);   // 0.8 s: deck not due yet
    EXPECT_EQ(rig.decks(), 1u);
    // The first preview came at 0.02 s. At 0.82 s the deck was not due, but at 0.88 s it is, so
    // its interval lies between 0.8 and 0.86 s.
    rig.tick(0.06);
    EXPECT_EQ(rig.decks(), 2u);
}

TEST(AuxiliaryJPEG, NoReplayJPEGWithoutLiveInputOrBusyOutput) {
    JPEGRig rig;
    rig.pipeline->start(60);
    auto s = snapshot(scene({}), 640, 360);
    s.replayBufferEnabled = true;
    s.spotlightNormalizedPoint = StudioPoint{0.5, 0.5};   // animating, so ticks render
    rig.pipeline->updateState(s);
    // No screen picture is set, so only the spotlight keeps ticks rendering. With nothing live and
    // nothing recording, six ticks push no replay, and starting the recorder makes the next tick
    // push.
    for (int i = 0; i < 6; ++i) rig.tick(0.1);
    EXPECT_EQ(rig.replays(), 0u);
    rig.recorder->recording = true;
    rig.tick(0.1);
    EXPECT_EQ(rig.replays(), 1u) << "a busy output makes it due";
}

TEST(AuxiliaryJPEG, PushesDueWhileEncodingArePostponedNotDropped) {
    JPEGRig rig;
    rig.screen->display = solid(64, 36, Qt::red);
    {
        std::lock_guard lock(rig.replay->mutex);
        rig.replay->hold = true;   // the first hand-over blocks the JPEG queue
    }
    rig.pipeline->start(60);
    auto s = snapshot(scene({}), 640, 360);
    s.replayBufferEnabled = true;
    rig.pipeline->updateState(s);
    rig.pipeline->waitUntilIdle();
    rig.clock->advanceSeconds(0.1);
    rig.clock->fire();
    // Wait for the first encoding to reach the blocked consumer, then tick on.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return rig.replays() != 0; }, 60));
    ASSERT_EQ(rig.replays(), 1u);
    // The render queue is not held up by the encoder: each due tick still renders.
    std::vector<Clock::time_point> dueTicks;
    for (int i = 0; i < 3; ++i) {
        // Each due tick must render exactly one program image even while the replay consumer is
        // blocked.
        const int before = rig.rendered;
        rig.clock->advanceSeconds(0.1);
        rig.clock->fire();
        dueTicks.push_back(rig.clock->now());
        ASSERT_TRUE(VeskTest::waitUntil([&] { return rig.rendered != before; }, 60));
        ASSERT_EQ(rig.rendered, before + 1);
    }
    EXPECT_EQ(rig.replays(), 1u) << "the second encoding waits behind the held one";
    // Releasing the consumer lets the queued second encoding through. The third due tick was
    // postponed rather than queued, and the next tick picks up encoding again.
    rig.replay->release();
    rig.pipeline->waitUntilIdle();
    ASSERT_EQ(rig.replays(), 2u) << "two encodings in flight, the third due tick postponed";
    EXPECT_EQ(rig.replay->entries[1].time, dueTicks[0]) << "the push after the held one keeps its own tick";
    rig.tick(0.1);
    EXPECT_EQ(rig.replays(), 3u) << "the next due tick after the encoder frees up encodes again";
}

TEST(AuxiliaryJPEG, AnUnchangedProgramIsEncodedOnceAndAChangeAgain) {
    // A screen that does not change: every replay push still gets its JPEG, made once.
    JPEGRig rig;
    rig.screen->display = solid(192, 108, QColor(200, 40, 60));
    rig.pipeline->start(60);
    auto s = snapshot(scene({CompositorTest::layer(StudioSourceKind::displayCapture, NormalizedLayerRect(0, 0, 1, 1))}),
                      1920, 1080);
    s.replayBufferEnabled = true;
    rig.pipeline->updateState(s);
    rig.pipeline->waitUntilIdle();
    // Six ticks give six pushes, but with the screen unchanged they share one encoding and
    // identical bytes.
    for (int i = 0; i < 6; ++i) rig.tick(0.07);
    ASSERT_EQ(rig.replays(), 6u);
    EXPECT_EQ(rig.pipeline->auxiliaryJPEGEncodingCount(), 1u) << "the same picture six times";
    {
        std::lock_guard lock(rig.replay->mutex);
        for (const auto& e : rig.replay->entries) EXPECT_EQ(e.jpeg, rig.replay->entries.front().jpeg);
    }

    // The screen changes: encoded again, and the JPEG shows the new picture.
    {
        std::lock_guard lock(rig.screen->mutex);
        rig.screen->display = solid(192, 108, QColor(20, 180, 90));
    }
    rig.tick(0.07);
    ASSERT_EQ(rig.replays(), 7u);
    EXPECT_EQ(rig.pipeline->auxiliaryJPEGEncodingCount(), 2u);
    std::lock_guard lock(rig.replay->mutex);
    const Decoded d = decode(rig.replay->entries.back().jpeg);
    ASSERT_EQ(d.width, 1280);
    const QRgb shown = d.image.pixel(320, 180);
    EXPECT_NEAR(qRed(shown), 20, 8);
    EXPECT_NEAR(qGreen(shown), 180, 8);
}

// The program's history lets the encoder scale again only the pixels that read changed
// pixels; the JPEG is byte for byte the one a fresh encoder makes of the whole picture.
// A history that does not link the pictures, or none, scales the whole picture.
TEST(AuxiliaryJPEG, OnlyPixelsReadingChangedPixelsAreScaledAgainAndTheJPEGIsTheSame) {
    const auto size = *StudioAuxiliaryJPEGEncoder::reportedDimensions({1920, 1080});
    const QImage a = pattern(1920, 1080, 0);
    const QImage b = withRowsChanged(a, 300, 400, 40);
    const QImage c = withPartChanged(b, 800, 900, 1000, 1300, 90);
    const QImage d = withRowsChanged(c, 0, 10, 7);
    // Each history entry pairs a picture's cache key with the region that changed to make it: all
    // of a, rows 300 to 400 for b, and one part for c.
    StudioFrameHistory linked{{a.cacheKey(), rowsOf(0, 1080)}, {b.cacheKey(), rowsOf(300, 400)},
                              {c.cacheKey(), partOf(800, 900, 1000, 1300)}};
    const std::uint64_t all = 1280u * 720u;
    // Lacking c's entry, d cannot be linked to the picture this encoder last scaled, so d is
    // rescaled whole.
    const StudioFrameHistory unlinked{{b.cacheKey(), rowsOf(0, 1080)}, {d.cacheKey(), rowsOf(0, 10)}};   // no c
    const auto whole = [&](const QImage& image) { return StudioAuxiliaryJPEGEncoder().encode(image, size); };

    StudioAuxiliaryJPEGEncoder encoder;
    EXPECT_EQ(encoder.encode(a, size, StudioAuxiliaryJPEGEncoder::quality, &linked), whole(a));
    EXPECT_EQ(encoder.scaledPixelCount(), all);
    // b is skipped (the replay takes every other picture); c is two changes away from a:
    // whole rows, then a part of rows.
    EXPECT_EQ(encoder.encode(c, size, StudioAuxiliaryJPEGEncoder::quality, &linked), whole(c));
    // From the message below, 71 * 1280 + 71 * 205 = 90880 + 14555 = 105435 pixels, within the
    // asserted bounds.
    const auto partial = encoder.scaledPixelCount() - all;
    EXPECT_GT(partial, 100000u);
    EXPECT_LT(partial, 110000u) << "about 71 rows of 1280 pixels, then 71 rows of 205";
    EXPECT_EQ(encoder.encode(d, size, StudioAuxiliaryJPEGEncoder::quality, &unlinked), whole(d));
    EXPECT_EQ(encoder.scaledPixelCount() - all - partial, all);
    const QImage e = withRowsChanged(d, 500, 510, 3);
    // With no history at all the encoder rescales the whole picture again, bringing the
    // whole-picture total to two.
    EXPECT_EQ(encoder.encode(e, size), whole(e));
    EXPECT_EQ(encoder.scaledPixelCount() - all - partial, 2 * all);
}
