#pragma once

#include "LiveCursorZoomEngine.h"
#include "NormalizedLayerRect.h"
#include "RenderPipelineTelemetry.h"
#include "StudioAuxiliaryJPEGEncoder.h"
#include "StudioRenderClock.h"
#include "StudioRenderPipelinePorts.h"
#include "StudioRenderStateSnapshot.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class SceneCompositorEngine;
class VeskSerialQueue;

// The studio's frame clock. A repeating timer on its own serial queue
// ("com.brennark.veskstudio.render") ticks 30 or 60 times a second on absolute
// monotonic deadlines (deadlines passed while a tick ran are one tick at once, never a
// burst). Each tick takes the newest state snapshot and the newest display, window and
// camera frames, asks the screen source for its next frame (taken while this tick
// draws, so the next tick finds a newer one), zooms the display around the pointer, has
// the compositor draw the program scene, blends a running transition, and fans the
// result out: to the recorder and the publisher while they record or stream, to the
// program (and in studio mode the preview) callback no faster than the performance
// profile allows unless the state just changed, and, as one small JPEG encoded on a
// second queue ("com.brennark.veskstudio.aux-jpeg"), to the replay buffer and the phone
// preview. A tick with no change, no live input, no animation and no busy output does
// nothing.
//
// Every time here is a monotonic instant from the injected clock: frame time stamps,
// transition ages, preview and JPEG intervals. A wall-clock step changes nothing.
//
// Forced ticks (after a state change or a fast layer move) run on the same queue,
// coalesced: they emit the preview at once but feed no output, encode no JPEG and are
// not measured. The frame rate measured is that of the timer ticks, idle ones
// included. Deadlines a late timer tick skipped are frames the stream never gets; the
// recording's are filled up to maxFilledDeadlines, and only a longer stall leaves it
// frames short. Those are counted per output (missedOutputFrames); a filled frame the
// recorder then drops is the recorder's count, not this one.
//
// A timer started before any state has been composed restarts its schedule right after
// the first compose, so that slow first frame (fonts, overlay bitmaps, fresh buffers)
// does not run over the first deadlines. The render thread asks for no timer slack; the
// JPEG queue runs as a batch thread.
//
// Inputs and outputs may be null (absent): no frames, not recording, not live. The
// outputs are the ones StudioOutputGraph also sends the sound to.
// Callbacks run on the render queue with no lock held; set them before start().
// Destruction stops the timer and waits for the tick or JPEG in progress.
class StudioRenderPipelineEngine {
public:
    using Clock = std::chrono::steady_clock;
    // `changes`: the compositor's history of the pictures it handed out, linking this
    // one to those before it (which rows changed); null when there is none.
    using ImageCallback = std::function<void(const QImage& image, StudioSize canvasSize,
                                             const std::shared_ptr<const StudioFrameHistory>& changes)>;

    StudioRenderPipelineEngine(std::shared_ptr<SceneCompositorEngine> compositor,
                               std::shared_ptr<StudioScreenFrameSource> screenCapture,
                               std::shared_ptr<StudioCameraFrameSource> veskCamSource,
                               StudioProgramOutputs outputs,
                               std::shared_ptr<StudioRenderClock> clock = StudioRenderClock::system());
    ~StudioRenderPipelineEngine();
    StudioRenderPipelineEngine(const StudioRenderPipelineEngine&) = delete;
    StudioRenderPipelineEngine& operator=(const StudioRenderPipelineEngine&) = delete;

    // 30 frames per second below 50, else 60; replaces a running timer. Returns at once.
    void start(int fps);
    void stop();
    // The rate the last start asked for (30 or 60).
    int frameRate() const { return requestedFPS_.load(); }

    // Any thread. Tells the camera source whether a camera layer is on screen, stores
    // the snapshot and asks for one (coalesced) forced tick.
    void updateState(StudioRenderStateSnapshot snapshot);
    // Any thread. Moves the first layer `layerID` of the program and/or preview scene
    // `sceneID` (not the outgoing one) without a full snapshot.
    void updateLayerRectFast(const std::string& sceneID, const std::string& layerID, NormalizedLayerRect rect);
    void requestImmediatePreviewRender();
    RenderPipelineTelemetry telemetry() const;
    // The snapshot the next frame is drawn from; none before the first updateState.
    std::optional<StudioRenderStateSnapshot> currentState() const;

    LiveCursorZoomEngine& cursorZoom() { return cursorZoom_; }

    // Waits until the work queued so far on both queues has run.
    void waitUntilIdle();
    // JPEGs encoded so far for the replay buffer and the deck (a picture pushed again
    // unchanged reuses the last one).
    std::uint64_t auxiliaryJPEGEncodingCount() const { return jpegEncodings_.load(); }

    ImageCallback onProgramImage;
    ImageCallback onPreviewImage;
    std::function<void()> onTransitionCompleted;

    // Intervals of the auxiliary JPEG pushes.
    static constexpr double replayPushInterval(StudioPerformanceMode mode) {
        return mode == StudioPerformanceMode::ecoLowCPU ? 0.1 : 0.065;
    }
    static constexpr double deckPushInterval = 0.85;

private:
    void startTimer();
    Clock::duration frameInterval() const;
    // The instant a recorded frame carries: the deadline before the one its tick stands
    // for, when the screen picture it shows was asked for. Frames are thus one interval
    // apart whatever the grabs took, and a held-up tick followed by one at once gives two
    // frames, never two at one instant. A tick that woke late past up to
    // maxFilledDeadlines deadlines gives their instants too, before its own: `count`
    // frames from `first`, one interval apart.
    struct RecordedFrames {
        Clock::time_point first;
        std::int64_t count = 1;
        Clock::duration interval{};
    };
    RecordedFrames recordedFrames(Clock::time_point tickTime);
    static constexpr std::int64_t maxFilledDeadlines = 2;
    void executeRenderTick(bool forcePreviewEmit);
    // Counts a timer tick for the frame rate, and the stream's frame slots it skipped.
    void measureTimerTick(bool recording, bool streaming);
    void scheduleAuxiliaryJPEG(const StudioRenderStateSnapshot& state, const QImage& program,
                               std::shared_ptr<const StudioFrameHistory> changes, Clock::time_point tickTime,
                               bool liveInput, bool outputBusy);

    // Set at construction and never replaced; each guards itself.
    std::shared_ptr<SceneCompositorEngine> compositor_;
    std::shared_ptr<StudioScreenFrameSource> screenCapture_;
    std::shared_ptr<StudioCameraFrameSource> veskCamSource_;
    std::shared_ptr<StudioRecorderFrameSink> recorder_;
    std::shared_ptr<StudioReplayJPEGSink> replayBuffer_;
    std::shared_ptr<StudioLiveFrameSink> rtmpPublisher_;
    std::shared_ptr<StudioPreviewJPEGSink> deckServer_;
    std::shared_ptr<StudioRenderClock> clock_;
    LiveCursorZoomEngine cursorZoom_;

    mutable std::mutex stateLock_;
    // The following fields are protected by stateLock_.
    std::optional<StudioRenderStateSnapshot> currentState_;
    bool stateDirty_ = true;
    bool stateAnimates_ = false;   // isAnimating() of currentState_, cursor zoom aside
    bool immediateRenderScheduled_ = false;
    std::int64_t frameCounter_ = 0;
    Clock::time_point fpsWindowStart_;
    double measuredFPS_ = 30;
    double smoothedFrameMs_ = 1.2;
    std::int64_t missedRecordingFrames_ = 0;   // since the recording started
    std::int64_t missedStreamFrames_ = 0;      // since the stream went live

    // The following fields belong to the render queue: only work on it touches them.
    std::unique_ptr<StudioRenderTimer> timer_;
    int currentFPS_ = 30;
    std::atomic<int> requestedFPS_{30};       // the rate asked for last; read from any thread
    bool isTicking_ = false;
    bool hasComposed_ = false;                 // some state has been composed
    bool scheduleAwaitsFirstFrame_ = false;    // restart the timer after the first compose
    std::optional<Clock::time_point> lastPreviewEmitTime_;
    std::optional<Clock::time_point> lastReplayPushTime_;
    std::optional<Clock::time_point> lastDeckPushTime_;
    Clock::time_point scheduleStart_;          // the timer's first deadline
    std::optional<std::int64_t> lastSlot_;     // the deadline the previous timer tick stood for
    bool recordingWasOn_ = false;
    bool streamWasLive_ = false;
    std::optional<Clock::time_point> lastRecordedTime_;   // while recording and not paused

    // Two encodings may be in flight: one the scheduler holds up does not make the next
    // replay push late.
    static constexpr int maxAuxEncodings = 2;
    std::mutex auxLock_;
    int auxEncodings_ = 0;   // protected by auxLock_
    StudioAuxiliaryJPEGEncoder encoder_;   // JPEG queue only
    // The last JPEG made and the picture it was made of (JPEG queue only): the same
    // picture again (an unchanged screen) is not encoded again.
    std::vector<std::uint8_t> lastJPEG_;
    qint64 lastJPEGKey_ = 0;
    StudioAuxiliaryJPEGEncoder::Dimensions lastJPEGSize_;
    std::atomic<std::uint64_t> jpegEncodings_{0};

    // Last, so they stop (and join) before anything they use goes away.
    std::unique_ptr<VeskSerialQueue> exportAuxQueue_;
    std::unique_ptr<VeskSerialQueue> renderQueue_;
};
