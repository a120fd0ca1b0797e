/*
 * Tests StudioRenderPipelineEngine against the fakes: when a tick renders, which outputs each tick
 * feeds, the time stamps recorded frames carry, how skipped deadlines are counted, camera demand,
 * transitions, studio-mode previews, fast layer moves, timer scheduling and thread scheduling.
 * Each test builds a Rig, pushes snapshots through updateState and fires the timer by hand through
 * ManualClock. It waits for the render queue to go idle after each step, so every check sees
 * finished work. StudioFrameDropWatch's warnings are tested on their own with hand-made totals.
 */
#include "PipelineTestSupport.h"
#include "SceneCompositorEngine.h"
#include "StudioAuxiliaryJPEGEncoder.h"
#include "StudioFrameDropWatch.h"
#include "StudioRenderPipelineEngine.h"

#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace PipelineTest;
using CompositorTest::layer;
using CompositorTest::scene;
using CompositorTest::solid;

namespace {

// Wires a fresh pipeline to fresh fakes and collects every program and preview image, plus a count
// of reported transition completions.
struct Rig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();
    std::shared_ptr<FakeCamera> camera = std::make_shared<FakeCamera>();
    std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();
    std::shared_ptr<FakeReplay> replay = std::make_shared<FakeReplay>();
    std::shared_ptr<FakePublisher> publisher = std::make_shared<FakePublisher>();
    std::shared_ptr<FakeDeck> deck = std::make_shared<FakeDeck>();
    std::unique_ptr<StudioRenderPipelineEngine> pipeline;

    std::mutex mutex;
    std::vector<QImage> programs, previews;
    std::atomic<int> completions{0};
    std::function<void()> onProgramHook;

    Rig() {
        pipeline = std::make_unique<StudioRenderPipelineEngine>(std::make_shared<SceneCompositorEngine>(), screen, camera,
                                                                StudioProgramOutputs{recorder, publisher, replay, deck},
                                                                clock);
        // The hook runs before the lock, so a test can hold the render queue inside a frame
        // without blocking the image list.
        pipeline->onProgramImage = [this](const QImage& image, StudioSize, const auto&) {
            if (onProgramHook) onProgramHook();
            std::lock_guard lock(mutex);
            programs.push_back(image);
        };
        pipeline->onPreviewImage = [this](const QImage& image, StudioSize, const auto&) {
            std::lock_guard lock(mutex);
            previews.push_back(image);
        };
        pipeline->onTransitionCompleted = [this] { ++completions; };
    }
    // Releases the replay fake so any append still blocked on it returns before the pipeline is
    // torn down.
    ~Rig() { replay->release(); }

    // One timer tick at `seconds` after the current time.
    void tick(double seconds = 1.0 / 60) {
        pipeline->waitUntilIdle();   // a start() still queued has made its timer
        clock->advanceSeconds(seconds);
        clock->fire();
        // Waits for the posted tick to finish before the test reads its results.
        pipeline->waitUntilIdle();
    }
    void push(StudioRenderStateSnapshot s) {
        // Each push also makes the pipeline render once (the forced tick), and this waits for that
        // render.
        pipeline->updateState(std::move(s));
        pipeline->waitUntilIdle();
    }
    std::size_t programCount() {
        std::lock_guard lock(mutex);
        return programs.size();
    }
    std::size_t previewCount() {
        std::lock_guard lock(mutex);
        return previews.size();
    }
};

// An empty program scene on the default 320 × 180 canvas.
StudioRenderStateSnapshot plain() { return snapshot(scene({})); }

// sched_getattr(2)'s record (no glibc wrapper).
struct SchedulingAttributes {
    std::uint32_t size, policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime, deadline, period;
};

// Returns nullopt when the call fails; the record's field order must match the kernel's, and flags
// are passed as 0.
std::optional<SchedulingAttributes> schedulingOf(pid_t tid) {
    SchedulingAttributes attributes{};
    if (syscall(SYS_sched_getattr, tid, &attributes, sizeof attributes, 0) != 0) return std::nullopt;
    return attributes;
}

} // namespace

// No snapshot has arrived, so even with a display frame available the ticks draw nothing and
// record nothing.
TEST(RenderPipeline, TicksBeforeTheFirstSnapshotDoNothing) {
    Rig rig;
    rig.pipeline->start(60);
    rig.screen->display = solid(64, 36, Qt::red);
    for (int i = 0; i < 5; ++i) rig.tick();
    EXPECT_EQ(rig.programCount(), 0u);
    EXPECT_TRUE(rig.recorder->times.empty());
}

TEST(RenderPipeline, AnIdleStudioRendersOnlyWhenTheStateChanges) {
    Rig rig;
    rig.pipeline->start(30);
    rig.push(plain());
    EXPECT_EQ(rig.programCount(), 1u) << "the forced tick after the push";
    rig.tick();   // the dirty flag was consumed by the forced tick
    const auto before = rig.pipeline->telemetry();
    for (int i = 0; i < 10; ++i) rig.tick(0.1);
    EXPECT_EQ(rig.programCount(), 1u);
    // Nothing is drawn, so no frame time; the ticks still count for the frame rate.
    const auto after = rig.pipeline->telemetry();
    EXPECT_EQ(after.averageFrameTimeMs, before.averageFrameTimeMs);
    // Ten ticks 0.1 s apart span one second, so about 10 ticks per second.
    EXPECT_NEAR(after.renderFPS, 10, 1.5);
    rig.push(plain());
    EXPECT_EQ(rig.programCount(), 2u);
}

// Each case sets one possible reason to keep drawing; renders tells whether ticks after the first
// still produce program images. The pen stroke case expects none, while the fading laser does, and
// a paused recording still renders.
TEST(RenderPipeline, EachReasonToRenderMakesTimerTicksRender) {
    struct Case {
        const char* name;
        std::function<void(Rig&, StudioRenderStateSnapshot&)> setup;
        bool renders;
    };
    // Matches ManualClock's start time, so the alert and annotations are stamped at the moment of
    // the push.
    const auto now = Clock::time_point{} + 100h;
    const std::vector<Case> cases = {
        {"nothing", [](Rig&, auto&) {}, false},
        {"display frame", [](Rig& r, auto&) { r.screen->display = solid(8, 8, Qt::red); }, true},
        {"window frame", [](Rig& r, auto&) { r.screen->windows[3] = solid(8, 8, Qt::red); }, true},
        {"camera frame", [](Rig& r, auto&) { r.camera->frame = solid(8, 8, Qt::red); }, true},
        {"outgoing scene without a start", [](Rig&, auto& s) { s.outgoingTransitionScene = scene({}); }, true},
        {"alert", [&](Rig&, auto& s) { s.activeAlerts = {BroadcastAlertEvent(VeskUUID::make(), AlertStyleKind::question, "Q", "", now, 4)}; }, true},
        {"laser stroke", [&](Rig&, auto& s) { s.annotations = {StudioCanvasAnnotation(VeskUUID::make(), PresentationOverlayMode::fadingLaser, {{0.5, 0.5}}, 0xFF0000, 4, std::nullopt, now)}; }, true},
        {"pen stroke", [&](Rig&, auto& s) { s.annotations = {StudioCanvasAnnotation(VeskUUID::make(), PresentationOverlayMode::freehandPen, {{0.5, 0.5}}, 0xFF0000, 4, std::nullopt, now)}; }, false},
        {"spotlight", [](Rig&, auto& s) { s.spotlightNormalizedPoint = StudioPoint{0.5, 0.5}; }, true},
        {"cursor zoom", [](Rig& r, auto&) { r.pipeline->cursorZoom().setZoomEnabled(true); }, true},
        {"recording", [](Rig& r, auto&) { r.recorder->recording = true; }, true},
        {"recording paused", [](Rig& r, auto&) { r.recorder->recording = true; r.recorder->paused = true; }, true},
        {"live", [](Rig& r, auto&) { r.publisher->live = true; }, true},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.pipeline->start(60);
        auto s = plain();
        c.setup(rig, s);
        rig.push(s);
        // The first tick takes up whatever the push left pending; only the four ticks after it
        // decide the case.
        rig.tick();
        const auto after = rig.programCount();
        for (int i = 0; i < 4; ++i) rig.tick(0.05);
        EXPECT_EQ(rig.programCount() > after, c.renders) << c.name;
    }
}

TEST(RenderPipeline, PreviewsAreThrottledPerPerformanceProfile) {
    struct Case {
        StudioPerformanceMode mode;
        double tickSeconds;
        int ticks;
        std::size_t emitted;
    };
    // 0.92 × interval: 46 ms (eco), 30.7 ms (balanced), 15.3 ms (ultra).
    for (const Case& c : {Case{StudioPerformanceMode::ultra60, 1.0 / 60, 12, 12},
                          Case{StudioPerformanceMode::balanced, 1.0 / 60, 12, 6},
                          Case{StudioPerformanceMode::ecoLowCPU, 1.0 / 60, 12, 4},
                          Case{StudioPerformanceMode::balanced, 1.0 / 30, 12, 12}}) {
        // emitted counts program images over the ticks. For balanced at 60 Hz, 16.7 ms ticks pass
        // the 30.7 ms floor every second tick, so 12 ticks give 6; eco's 46 ms floor passes every
        // third tick, giving 4.
        Rig rig;
        rig.screen->display = solid(8, 8, Qt::red);
        rig.pipeline->start(60);
        auto s = plain();
        s.performanceMode = c.mode;
        rig.push(s);
        const auto base = rig.programCount();
        for (int i = 0; i < c.ticks; ++i) rig.tick(c.tickSeconds);
        EXPECT_EQ(rig.programCount() - base, c.emitted) << static_cast<int>(c.mode) << " every " << c.tickSeconds;
    }
}

TEST(RenderPipeline, RecorderAndPublisherGetTimerTicksOnly) {
    Rig rig;
    rig.recorder->recording = true;
    rig.publisher->live = true;
    rig.pipeline->start(60);
    rig.push(plain());   // forced: no output
    EXPECT_TRUE(rig.recorder->times.empty());
    EXPECT_EQ(rig.publisher->frames, 0);
    const Clock::time_point start = rig.clock->now();
    std::vector<Clock::time_point> expected;
    for (int i = 0; i < 3; ++i) {
        rig.tick();
        // Each frame carries the deadline before the one its tick stands for, so the first carries
        // the schedule's start and tick i carries start + i intervals.
        expected.push_back(start + i * std::chrono::nanoseconds(16'666'667));
    }
    EXPECT_EQ(rig.recorder->times, expected) << "frames carry their ticks' deadlines, one interval apart";
    EXPECT_EQ(rig.publisher->frames, 3);

    // While paused, the recorder is handed nothing, but program images and stream frames go on.
    rig.recorder->paused = true;
    const auto previews = rig.programCount();
    for (int i = 0; i < 3; ++i) rig.tick(0.05);
    EXPECT_EQ(rig.recorder->times.size(), 3u) << "paused: no frames";
    EXPECT_EQ(rig.programCount(), previews + 3) << "paused: previews go on";
    EXPECT_EQ(rig.publisher->frames, 6);
}

// Recorded frames lie on the tick schedule, one interval apart: each carries the
// deadline before the one its tick stands for (when the screen picture it shows was
// asked for), however late the tick woke, whatever the scene shows. A tick held up
// past the next deadline and the one right after it are two frames; only a deadline
// no tick stood for leaves a gap, of exactly its frame.
TEST(RenderPipeline, RecordedFramesLieOnTheTickSchedule) {
    Rig rig;
    rig.recorder->recording = true;
    rig.screen->display = solid(64, 36, Qt::red);
    rig.pipeline->start(60);
    rig.push(plain());
    const Clock::time_point start = rig.clock->now();
    const auto interval = std::chrono::nanoseconds(16'666'667);
    const auto screenLayer = layer(StudioSourceKind::displayCapture, NormalizedLayerRect::fullCanvas);
    struct Tick {
        double at;              // intervals after the schedule's start
        bool showsScreen;
        std::int64_t carries;   // the deadline the frame carries, in intervals after the start
    };
    const Tick ticks[] = {
        {1.0, true, 0},  {2.3, true, 1},  {3.95, false, 2},   // woke late, still its own deadline
        {4.97, true, 3}, {5.02, true, 4},                     // held up, then one at once
        {6.0, false, 5}, {8.4, true, 6}, {8.4, true, 7},      // woke past deadline 7: its picture for 6 too
        {9.0, true, 8},  {13.2, true, 12},                    // past three deadlines: a stall, left a gap
        {14.0, true, 13},
    };
    bool screenShown = false;
    for (const Tick& t : ticks) {
        // A snapshot is pushed only when whether the screen shows changes; its forced render feeds
        // no output, so the recorder list stays one entry per table row.
        if (t.showsScreen != screenShown) {
            rig.push(snapshot(scene(t.showsScreen ? std::vector<StudioSourceLayer>{screenLayer}
                                                  : std::vector<StudioSourceLayer>{})));
            screenShown = t.showsScreen;
        }
        const auto due = start + std::chrono::duration_cast<Clock::duration>(t.at * interval);
        // Only rows later than the clock's current time advance it and fire a tick.
        if (due > rig.clock->now()) rig.tick(std::chrono::duration<double>(due - rig.clock->now()).count());
    }
    std::lock_guard lock(rig.recorder->mutex);
    ASSERT_EQ(rig.recorder->times.size(), std::size(ticks));
    for (std::size_t i = 0; i < std::size(ticks); ++i)
        EXPECT_EQ(rig.recorder->times[i], start + ticks[i].carries * interval) << "tick at " << ticks[i].at;
}

TEST(RenderPipeline, ManyStateChangesBeforeTheQueueRunsGiveOneForcedTick) {
    Rig rig;
    std::promise<void> entered, proceed;
    auto proceedFuture = proceed.get_future().share();
    std::atomic<bool> blockOnce{true};
    // Blocks only the first program render, holding the render queue busy until proceed is set.
    rig.onProgramHook = [&] {
        if (blockOnce.exchange(false)) {
            entered.set_value();
            proceedFuture.wait();
        }
    };
    // No start() is called, so only forced renders can happen here.
    rig.pipeline->updateState(plain());
    entered.get_future().wait();   // the render queue is busy in the first tick
    // These ten updates arrive while the queue is busy, and the expected total of two images shows
    // they give a single forced render.
    for (int i = 0; i < 10; ++i) rig.pipeline->updateState(plain());
    proceed.set_value();
    rig.pipeline->waitUntilIdle();
    rig.pipeline->waitUntilIdle();
    EXPECT_EQ(rig.programCount(), 2u);
}

TEST(RenderPipeline, CameraDemandFollowsVisibleCameraLayers) {
    struct Case {
        const char* name;
        std::function<void(StudioRenderStateSnapshot&)> setup;
        bool needed;
        bool eco;
    };
    auto cam = [](bool visible) {
        return layer(StudioSourceKind::veskCam, NormalizedLayerRect(0, 0, 1, 1), [&](auto& l) { l.isVisible = visible; });
    };
    const std::vector<Case> cases = {
        {"visible camera on program", [&](auto& s) { s.programScene = scene({cam(true)}); }, true, false},
        {"hidden camera", [&](auto& s) { s.programScene = scene({cam(false)}); }, false, false},
        {"camera on preview in studio mode", [&](auto& s) { s.studioModeEnabled = true; s.previewScene = scene({cam(true)}); }, true, false},
        {"camera on preview outside studio mode", [&](auto& s) { s.previewScene = scene({cam(true)}); }, false, false},
        {"camera on the outgoing scene only", [&](auto& s) { s.outgoingTransitionScene = scene({cam(true)}); }, false, false},
        {"eco profile", [&](auto& s) { s.performanceMode = StudioPerformanceMode::ecoLowCPU; }, false, true},
    };
    // start() is never called; the push alone makes the pipeline report a demand, which is set
    // even when the camera is not needed.
    for (const auto& c : cases) {
        Rig rig;
        auto s = plain();
        c.setup(s);
        rig.push(s);
        ASSERT_TRUE(rig.camera->demand) << c.name;
        EXPECT_EQ(rig.camera->demand->first, c.needed) << c.name;
        EXPECT_EQ(rig.camera->demand->second, c.eco) << c.name;
    }
}

TEST(RenderPipeline, TransitionsBlendUntilTheirDurationThenReportCompletionEveryTick) {
    Rig rig;
    rig.pipeline->start(60);
    auto s = snapshot(scene({layer(StudioSourceKind::gradientBackdrop, NormalizedLayerRect(0, 0, 1, 1))}));
    s.outgoingTransitionScene = scene({});
    s.transitionStyle = SceneTransitionStyle::fade;
    s.transitionStartedAt = rig.clock->now();
    s.transitionDurationSeconds = 0;   // counts as 0.08 s
    rig.push(s);
    // A zero duration counts as 0.08 s, so at 0.05 s the fade is still running.
    rig.tick(0.05);
    EXPECT_EQ(rig.completions, 0);
    rig.tick(0.05);
    // At 0.10 s the fade has passed its 0.08 s and completes.
    EXPECT_EQ(rig.completions, 1);
    rig.tick(0.05);
    rig.tick(0.05);
    EXPECT_EQ(rig.completions, 3) << "until a snapshot without the outgoing scene";
    // The new snapshot carries no outgoing scene, so completions stop.
    rig.push(snapshot(s.programScene));
    rig.tick(0.05);
    EXPECT_EQ(rig.completions, 3);
}

TEST(RenderPipeline, StudioModePreviewOfTheProgramSceneIsTheProgramImage) {
    Rig rig;
    auto s = plain();
    s.studioModeEnabled = true;
    s.previewScene = s.programScene;
    rig.push(s);
    ASSERT_EQ(rig.previewCount(), 1u);
    // An equal cacheKey means the preview is the very program image, not a second drawing.
    EXPECT_EQ(rig.previews[0].cacheKey(), rig.programs[0].cacheKey());

    auto other = plain();
    other.previewScene = scene({});
    // Outside studio mode the push still renders a program image but emits no preview.
    rig.push(other);
    EXPECT_EQ(rig.previewCount(), 1u) << "outside studio mode no preview";
}

TEST(RenderPipeline, FastLayerMovesTouchOnlyMatchingScenes) {
    Rig rig;
    // The layer starts at the top-left quarter of the canvas: 0–80 by 0–45 on 320 × 180.
    auto red = layer(StudioSourceKind::displayCapture, NormalizedLayerRect(0, 0, 1, 1), [](auto& l) {
        l.rect.x = 0, l.rect.y = 0, l.rect.width = 0.25, l.rect.height = 0.25;
    });
    rig.screen->display = solid(32, 32, Qt::red);
    auto s = snapshot(scene({red}));
    s.studioModeEnabled = true;
    s.previewScene = s.programScene;
    rig.push(s);
    const auto count = rig.programCount();

    // Both calls name one unknown id: first the scene, then the layer.
    rig.pipeline->updateLayerRectFast(VeskUUID::make(), red.id(), NormalizedLayerRect(0.5, 0.5, 0.25, 0.25));
    rig.pipeline->updateLayerRectFast(s.programScene.id(), VeskUUID::make(), NormalizedLayerRect(0.5, 0.5, 0.25, 0.25));
    rig.pipeline->waitUntilIdle();
    EXPECT_EQ(rig.programCount(), count) << "unknown ids change nothing and request no render";

    std::string lower = red.id();
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // The lowercased layer id still matches, so the ids are compared without regard to case.
    rig.pipeline->updateLayerRectFast(s.programScene.id(), lower, NormalizedLayerRect(0.5, 0.5, 0.25, 0.25));
    rig.pipeline->waitUntilIdle();
    ASSERT_EQ(rig.programCount(), count + 1);
    const QImage moved = rig.programs.back();
    // The new rect covers x 160–240, y 90–135, so (200, 110) is red and (20, 20), inside the old
    // rect, is not.
    EXPECT_TRUE(CompositorTest::near(CompositorTest::at(moved, 200, 110), 255, 0, 0));
    EXPECT_FALSE(CompositorTest::near(CompositorTest::at(moved, 20, 20), 255, 0, 0));
    EXPECT_TRUE(CompositorTest::near(CompositorTest::at(rig.previews.back(), 200, 110), 255, 0, 0)) << "preview copy moved too";
}

TEST(RenderPipeline, StartChoosesThirtyOrSixtyAndKeepsOneTimer) {
    struct Case {
        int fps;
        long long nanoseconds;
    };
    // Rates below 50 get the 30 Hz interval and 50 or above get 60 Hz; e.g. 49 gives 33'333'333 ns
    // and 50 gives 16'666'667 ns.
    for (const Case& c : {Case{24, 33'333'333}, Case{49, 33'333'333}, Case{50, 16'666'667}, Case{120, 16'666'667}}) {
        Rig rig;
        rig.pipeline->start(c.fps);
        // A second start() leaves exactly one running timer.
        rig.pipeline->start(c.fps);
        rig.pipeline->waitUntilIdle();
        const auto intervals = rig.clock->runningIntervals();
        ASSERT_EQ(intervals.size(), 1u) << c.fps;
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(intervals[0]).count(), c.nanoseconds) << c.fps;
    }
    Rig stopped;
    stopped.pipeline->start(30);
    stopped.pipeline->stop();
    stopped.pipeline->waitUntilIdle();
    // stop() cancels the timer, so none is left running.
    EXPECT_TRUE(stopped.clock->runningIntervals().empty());
}

TEST(RenderPipeline, TelemetryMeasuresRenderedTimerTicks) {
    Rig rig;
    rig.screen->display = solid(8, 8, Qt::red);
    rig.pipeline->start(60);
    rig.push(plain());
    // 25 ticks 0.04 s apart span one second, so about 25 rendered frames per second.
    for (int i = 0; i < 25; ++i) rig.tick(0.04);   // 25 frames per second for one second
    EXPECT_NEAR(rig.pipeline->telemetry().renderFPS, 25, 1.5);
    EXPECT_DOUBLE_EQ(rig.pipeline->telemetry().overlayCacheHitRate, 1.0);
}

// An unchanged picture still gets its ticks: the figure follows the ticks that come,
// rendered or not, and is measured again every second.
TEST(RenderPipeline, TheFrameRateFollowsTheTicksOnAnIdleScreen) {
    Rig rig;
    rig.pipeline->start(60);
    rig.push(plain());   // nothing live, nothing changes: the ticks draw nothing
    const std::size_t drawn = rig.programCount();
    for (int i = 0; i < 20; ++i) rig.tick(0.05);
    EXPECT_EQ(rig.programCount(), drawn);
    // 20 ticks of 0.05 s give about 20 per second.
    EXPECT_NEAR(rig.pipeline->telemetry().renderFPS, 20, 1.5);
    for (int i = 0; i < 12; ++i) rig.tick(0.1);
    // 12 ticks of 0.1 s take 1.2 s, and the figure measured again reads about 10.
    EXPECT_NEAR(rig.pipeline->telemetry().renderFPS, 10, 1.5);
    EXPECT_EQ(rig.pipeline->telemetry().targetFPS, 60);
    EXPECT_EQ(rig.pipeline->telemetry().missedOutputFrames, 0) << "no output was busy";
}

// A tick held up past later deadlines stands for all of them: while streaming, the
// slots in between are frames the stream never got (it gets one frame per tick).
TEST(RenderPipeline, LateTicksCountTheStreamFramesTheySkipped) {
    Rig rig;
    rig.screen->display = solid(8, 8, Qt::red);
    rig.pipeline->start(30);
    rig.push(plain());
    rig.tick(0.1);                    // not busy: nothing counted
    rig.publisher->live = true;
    for (int i = 0; i < 5; ++i) rig.tick(1.0 / 30);
    rig.tick(0.001);                  // a tick a little early or late is the same slot
    rig.tick(1.0 / 30 - 0.001);
    EXPECT_EQ(rig.pipeline->telemetry().missedOutputFrames, 0);
    // Three deadlines lie between the last tick and this one, 4/30 s later, so three stream frames
    // are counted as missed.
    rig.tick(4.0 / 30);               // three deadlines passed without a tick
    EXPECT_EQ(rig.pipeline->telemetry().missedOutputFrames, 3);
    rig.tick(1.0 / 30);
    EXPECT_EQ(rig.pipeline->telemetry().missedOutputFrames, 3);
    // The count starts again with the next stream.
    rig.publisher->live = false;
    rig.tick(1.0);
    rig.publisher->live = true;
    rig.tick(1.0 / 30);
    rig.tick(3.0 / 30);
    // After going live again, a 3/30 s gap skips two deadlines, and the count reads 2, not 5: it
    // covers only the current stream.
    EXPECT_EQ(rig.pipeline->telemetry().missedOutputFrames, 2);
}

// Every deadline of a recording is either a frame the recorder is handed (its tick's
// picture, or a late tick's filling in for it) or a frame counted as missed, never
// both: a handed frame the recorder then drops is the recorder's count alone. A pause
// is neither, and each recording counts from its start.
TEST(RenderPipeline, EachDeadlineOfARecordingIsAFrameOrAMissNeverBoth) {
    Rig rig;
    rig.screen->display = solid(8, 8, Qt::red);
    rig.recorder->recording = true;
    rig.pipeline->start(30);
    rig.push(plain());
    const auto interval = std::chrono::nanoseconds(33'333'333);
    // Intervals since the tick before: on time; late past one or two deadlines (filled);
    // held up, then one at once; stalls past five deadlines and past three.
    for (const double gap : {1.0, 1.0, 2.0, 1.0, 3.0, 1.0, 1.02, 0.01, 4.0, 1.0, 2.9, 6.0, 1.0, 4.0})
        rig.tick(gap / 30);
    std::vector<Clock::time_point> times;
    {
        std::lock_guard lock(rig.recorder->mutex);
        times = rig.recorder->times;
    }
    ASSERT_FALSE(times.empty());
    // The span between first and last frame in intervals, plus one, is the number of deadlines;
    // e.g. frames 10 intervals apart give 11.
    const auto deadlines = (times.back() - times.front()) / interval + 1;
    const auto missed = rig.pipeline->telemetry().missedOutputFrames;
    // Handed frames and missed ones together cover every deadline exactly once.
    EXPECT_EQ(static_cast<std::int64_t>(times.size()) + missed, deadlines);
    EXPECT_EQ(missed, 5 + 3) << "the five-deadline stall and the three-deadline one";

    // Paused for a while, with late ticks: nothing missed, and no gap when it resumes.
    rig.recorder->paused = true;
    rig.tick(1.0 / 30);
    rig.tick(5.0 / 30);
    rig.recorder->paused = false;
    rig.tick(1.0 / 30);
    rig.tick(1.0 / 30);
    // Late ticks during the pause add nothing, and resuming leaves the count at 8.
    EXPECT_EQ(rig.pipeline->telemetry().missedOutputFrames, 8);

    // The next recording counts its own.
    rig.recorder->recording = false;
    rig.tick(1.0);
    rig.recorder->recording = true;
    rig.tick(1.0 / 30);
    rig.tick(5.0 / 30);
    // The new recording counts from its own start: the 5/30 s gap skips four deadlines.
    EXPECT_EQ(rig.pipeline->telemetry().missedOutputFrames, 4);
}

// Sustained losses (5 % of the frames due over 5 s) raise one warning per busy spell,
// naming where most were lost; short bursts below that, or a spell too short to judge,
// raise none.
TEST(FrameDropWatch, WarnsOnceOnSustainedLossesAndNamesTheCause) {
    using Cause = StudioFrameDropWatch::Cause;
    using T = StudioFrameDropWatch::Totals;
    struct Case {
        const char* name;
        // Added in the order recorder, stream, missed, matching the three additions below.
        T perSecond;                   // added every second
        std::optional<Cause> warning;  // after six readings
    };
    const std::vector<Case> cases = {
        {"none", {0, 0, 0}, std::nullopt},
        {"below 5 %", {1, 0, 0}, std::nullopt},   // 5 of 150
        {"encoder behind", {2, 0, 0}, Cause::recordingEncoder},
        {"stream behind", {0, 3, 1}, Cause::streamEncoder},
        {"late ticks", {1, 1, 5}, Cause::rendering},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StudioFrameDropWatch watch;
        T totals;
        std::vector<std::optional<Cause>> got;
        for (int second = 0; second < 12; ++second) {
            // Each reading is taken before that second's additions, so got[5] sees five seconds of
            // them.
            got.push_back(watch.sample(totals, 30));
            totals.recorder += c.perSecond.recorder;
            totals.stream += c.perSecond.stream;
            totals.missed += c.perSecond.missed;
        }
        const auto warned = std::count_if(got.begin(), got.end(), [](const auto& w) { return w.has_value(); });
        EXPECT_EQ(warned, c.warning ? 1 : 0);
        if (c.warning) {
            EXPECT_EQ(got[5], c.warning) << "after five seconds of it";
        }
    }
    // A burst that fills the window, then a fresh spell after reset().
    StudioFrameDropWatch watch;
    // Five readings, with missed totals from 0 to 400, are too short a spell to judge.
    for (int s = 0; s < 5; ++s) EXPECT_FALSE(watch.sample({0, 0, 100 * s}, 30)) << "too short to judge";
    EXPECT_EQ(watch.sample({0, 0, 500}, 30), Cause::rendering);
    // The spell has already warned once, so a further jump raises nothing.
    EXPECT_FALSE(watch.sample({0, 0, 900}, 30));
    watch.reset();
    // After reset() the missed total stays at 900 while the recorder's grows by 50 each second, so
    // the next warning names only the recorder.
    for (int s = 0; s < 5; ++s) EXPECT_FALSE(watch.sample({50 * s, 0, 900}, 30));
    EXPECT_EQ(watch.sample({250, 0, 900}, 30), Cause::recordingEncoder);
}

TEST(RenderPipeline, AScheduleStartedBeforeAnyStateRestartsAfterTheFirstFrame) {
    Rig rig;
    rig.recorder->recording = true;
    rig.pipeline->start(60);
    for (int i = 0; i < 3; ++i) rig.tick();
    ASSERT_EQ(rig.clock->startedCount(), 1);
    EXPECT_TRUE(rig.recorder->times.empty()) << "nothing to draw yet";

    std::atomic<int> framesAtRestart{-1};
    // Records how many program images exist at the moment the schedule starts again.
    rig.clock->onStartRepeating = [&] { framesAtRestart = static_cast<int>(rig.programCount()); };
    rig.push(plain());   // the first, slow compose: a forced tick
    EXPECT_EQ(rig.clock->startedCount(), 2) << "the schedule starts again after the first frame";
    // A value of 1 shows the timer restarted only after the first frame was drawn.
    EXPECT_EQ(framesAtRestart, 1) << "the restart comes after that frame was drawn and shown";
    ASSERT_EQ(rig.clock->runningIntervals().size(), 1u);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(rig.clock->runningIntervals()[0]).count(), 16'666'667);
    EXPECT_TRUE(rig.recorder->times.empty()) << "the forced first frame feeds no output";

    rig.tick();
    EXPECT_EQ(rig.recorder->times.size(), 1u) << "one recorded frame per deadline";
    rig.push(plain());
    rig.tick();
    // Later pushes do not start the timer again.
    EXPECT_EQ(rig.clock->startedCount(), 2) << "later state changes keep the schedule";
    EXPECT_EQ(rig.recorder->times.size(), 2u);
}

// When the first frame already exists as start() is called, start() makes one timer and no later
// push starts another.
TEST(RenderPipeline, AScheduleStartedAfterTheFirstFrameIsNotRestarted) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> beforeStart;
    };
    const std::vector<Case> cases = {
        {"state pushed before start", [](Rig& r) { r.push(plain()); }},
        {"stopped and started again", [](Rig& r) {
             r.pipeline->start(60);
             r.push(plain());
             r.pipeline->stop();
         }},
    };
    for (const auto& c : cases) {
        Rig rig;
        c.beforeStart(rig);
        const int started = rig.clock->startedCount();
        rig.pipeline->start(60);
        rig.pipeline->waitUntilIdle();
        rig.push(plain());
        rig.tick();
        EXPECT_EQ(rig.clock->startedCount(), started + 1) << c.name;
        EXPECT_EQ(rig.clock->runningIntervals().size(), 1u) << c.name;
    }
}

TEST(RenderPipeline, TheJPEGThreadRunsAsBatchAndFrameThreadsWakeWithoutSlack) {
    Rig rig;
    rig.push(plain());
    bool sawJPEG = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        // Each entry under /proc/self/task is named by a thread id.
        const pid_t tid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
        std::string name = VeskTest::readFile(entry.path() / "comm");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        // Thread names keep the last 15 bytes of the queue labels.
        if (name == "studio.aux-jpeg") {
            sawJPEG = true;
            // The JPEG encoder thread runs under SCHED_BATCH, with the same nice value as the
            // process.
            EXPECT_EQ(sched_getscheduler(tid), SCHED_BATCH);
            const auto attributes = schedulingOf(tid);
            ASSERT_TRUE(attributes);
            EXPECT_EQ(attributes->nice, getpriority(PRIO_PROCESS, 0)) << "its nice value is kept";
        } else if (name == "skstudio.render") {
            EXPECT_EQ(sched_getscheduler(tid), SCHED_OTHER) << "the frame clock stays an ordinary thread";
        }
    }
    EXPECT_TRUE(sawJPEG);

    int slack = -1;
    bool prepared = false;
    // prepareRenderThread() runs on a fresh thread so its effect can be read there alone.
    std::thread([&] {
        prepared = StudioRenderClock::prepareRenderThread();
        slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    }).join();
    EXPECT_TRUE(prepared);
    // The timer slack is read in nanoseconds, so the prepared thread asked for 1 ns.
    EXPECT_EQ(slack, 1);
    EXPECT_NE(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), 1) << "only the thread that asked";
}
