#include "StudioRenderPipelineEngine.h"

#include "SceneCompositorEngine.h"
#include "VeskSerialQueue.h"
#include "VeskUUID.h"

#include <algorithm>
#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point later, Clock::time_point earlier) {
    return std::chrono::duration<double>(later - earlier).count();
}

bool hasVisibleCamera(const StudioScene& scene) {
    return std::any_of(scene.layers.begin(), scene.layers.end(), [](const StudioSourceLayer& layer) {
        return layer.isVisible && layer.kind == StudioSourceKind::veskCam;
    });
}

// The first layer `layerID` of `scene` takes `rect`; true when there was one.
bool moveLayer(StudioScene& scene, const std::string& layerID, const NormalizedLayerRect& rect) {
    for (auto& layer : scene.layers) {
        if (layer.id() == layerID) {
            layer.rect = rect;
            return true;
        }
    }
    return false;
}

// Ids are stored upper case; a caller's lower-case text names the same layer.
std::string canonical(const std::string& id) { return VeskUUID::normalized(id).value_or(id); }

bool stateAnimates(const StudioRenderStateSnapshot& state) {
    if (state.outgoingTransitionScene) return true;
    if (!state.activeAlerts.empty()) return true;
    if (std::any_of(state.annotations.begin(), state.annotations.end(), [](const StudioCanvasAnnotation& a) {
            return a.mode() == PresentationOverlayMode::fadingLaser;
        }))
        return true;
    return state.spotlightNormalizedPoint.has_value();
}

} // namespace

StudioRenderPipelineEngine::StudioRenderPipelineEngine(std::shared_ptr<SceneCompositorEngine> compositor,
                                                       std::shared_ptr<StudioScreenFrameSource> screenCapture,
                                                       std::shared_ptr<StudioCameraFrameSource> veskCamSource,
                                                       StudioProgramOutputs outputs,
                                                       std::shared_ptr<StudioRenderClock> clock)
    : compositor_(compositor ? std::move(compositor) : std::make_shared<SceneCompositorEngine>()),
      screenCapture_(std::move(screenCapture)), veskCamSource_(std::move(veskCamSource)),
      recorder_(std::move(outputs.recorder)), replayBuffer_(std::move(outputs.replayBuffer)),
      rtmpPublisher_(std::move(outputs.publisher)), deckServer_(std::move(outputs.deckServer)), clock_(clock ? std::move(clock) : StudioRenderClock::system()),
      fpsWindowStart_(clock_->now()),
      exportAuxQueue_(std::make_unique<VeskSerialQueue>("com.brennark.veskstudio.aux-jpeg")),
      renderQueue_(std::make_unique<VeskSerialQueue>("com.brennark.veskstudio.render")) {
    // The frame clock cannot raise its priority without privileges, but it can wake on
    // time (no timer slack). The JPEG encoder, woken by the ticks, is a batch thread: it
    // never preempts the tick that woke it.
    renderQueue_->post([] { StudioRenderClock::prepareRenderThread(); });
    exportAuxQueue_->post([] { StudioRenderClock::prepareBatchThread(); });
}

StudioRenderPipelineEngine::~StudioRenderPipelineEngine() {
    renderQueue_->postAndWait([this] {
        if (timer_) timer_->cancel();
        timer_.reset();
    });
    renderQueue_.reset();
    exportAuxQueue_.reset();
}

void StudioRenderPipelineEngine::start(int fps) {
    const int target = fps < 50 ? 30 : 60;
    requestedFPS_.store(target);
    renderQueue_->post([this, target] {
        currentFPS_ = target;
        startTimer();
        // Until a frame has been composed the ticks have nothing to draw; the first
        // compose (cold caches, fresh buffers) restarts the schedule after it instead
        // of running over its first deadlines.
        scheduleAwaitsFirstFrame_ = !hasComposed_;
    });
}

void StudioRenderPipelineEngine::startTimer() {
    if (timer_) timer_->cancel();
    timer_.reset();
    scheduleStart_ = clock_->now();
    lastSlot_.reset();
    timer_ = clock_->startRepeating(*renderQueue_, frameInterval(), [this] { executeRenderTick(false); });
}

void StudioRenderPipelineEngine::stop() {
    renderQueue_->post([this] {
        if (timer_) timer_->cancel();
        timer_.reset();
        scheduleAwaitsFirstFrame_ = false;
    });
}

void StudioRenderPipelineEngine::updateState(StudioRenderStateSnapshot snapshot) {
    bool cameraNeeded = hasVisibleCamera(snapshot.programScene);
    if (!cameraNeeded && snapshot.studioModeEnabled && snapshot.previewScene)
        cameraNeeded = hasVisibleCamera(*snapshot.previewScene);
    const bool ecoMode = snapshot.performanceMode == StudioPerformanceMode::ecoLowCPU;
    if (veskCamSource_) veskCamSource_->setActiveDemand(cameraNeeded, ecoMode);
    const bool animates = stateAnimates(snapshot);
    {
        std::lock_guard lock(stateLock_);
        currentState_ = std::move(snapshot);
        stateAnimates_ = animates;
        stateDirty_ = true;
    }
    requestImmediatePreviewRender();
}

void StudioRenderPipelineEngine::updateLayerRectFast(const std::string& sceneID, const std::string& layerID,
                                                     NormalizedLayerRect rect) {
    const std::string scene = canonical(sceneID), layer = canonical(layerID);
    bool changed = false;
    {
        std::lock_guard lock(stateLock_);
        if (!currentState_) return;
        if (currentState_->programScene.id() == scene) changed |= moveLayer(currentState_->programScene, layer, rect);
        if (currentState_->previewScene && currentState_->previewScene->id() == scene)
            changed |= moveLayer(*currentState_->previewScene, layer, rect);
        if (changed) stateDirty_ = true;
    }
    if (changed) requestImmediatePreviewRender();
}

void StudioRenderPipelineEngine::requestImmediatePreviewRender() {
    {
        std::lock_guard lock(stateLock_);
        if (immediateRenderScheduled_) return;
        immediateRenderScheduled_ = true;
    }
    renderQueue_->post([this] {
        {
            std::lock_guard lock(stateLock_);
            immediateRenderScheduled_ = false;
        }
        executeRenderTick(true);
    });
}

std::optional<StudioRenderStateSnapshot> StudioRenderPipelineEngine::currentState() const {
    std::lock_guard lock(stateLock_);
    return currentState_;
}

RenderPipelineTelemetry StudioRenderPipelineEngine::telemetry() const {
    const double hitRate = compositor_->overlayCacheHitRate();
    std::lock_guard lock(stateLock_);
    return {measuredFPS_, smoothedFrameMs_, hitRate, requestedFPS_.load(), missedRecordingFrames_ + missedStreamFrames_};
}

void StudioRenderPipelineEngine::waitUntilIdle() {
    renderQueue_->postAndWait([] {});
    exportAuxQueue_->postAndWait([] {});
}

StudioRenderPipelineEngine::Clock::duration StudioRenderPipelineEngine::frameInterval() const {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(std::llround(1e9 / currentFPS_)));
}

StudioRenderPipelineEngine::RecordedFrames StudioRenderPipelineEngine::recordedFrames(Clock::time_point tickTime) {
    // Timer ticks never run before their deadline, and one that runs late (less than an
    // interval) still stands for it; the small margin absorbs rounding of the interval.
    const Clock::duration interval = frameInterval();
    const auto slot =
        static_cast<std::int64_t>(std::floor(secondsBetween(tickTime, scheduleStart_) * currentFPS_ + 0.01));
    Clock::time_point at = scheduleStart_ + interval * (slot - 1);
    RecordedFrames frames{at, 1, interval};
    if (lastRecordedTime_) {
        // A schedule started again (another rate) must not take the stream back in time.
        if (at <= *lastRecordedTime_) at = *lastRecordedTime_ + interval;
        // A late wake covers the deadlines it slept through with one tick; for a short
        // stall those deadlines get this picture too, as a screen recorder that wakes
        // late grabs twice. A longer stall stays a gap (a burst would fill the queue).
        const auto skipped = (at - *lastRecordedTime_) / interval - 1;
        frames.count = skipped >= 1 && skipped <= maxFilledDeadlines ? skipped + 1 : 1;
        frames.first = at - interval * (frames.count - 1);
        if (skipped > maxFilledDeadlines) {
            std::lock_guard lock(stateLock_);
            missedRecordingFrames_ += skipped;
        }
    }
    lastRecordedTime_ = at;
    return frames;
}

void StudioRenderPipelineEngine::executeRenderTick(bool forcePreviewEmit) {
    if (isTicking_) return;
    isTicking_ = true;
    bool restartScheduleAfterTick = false;
    struct Clear {
        StudioRenderPipelineEngine& pipeline;
        bool& restartSchedule;
        ~Clear() {
            pipeline.isTicking_ = false;
            if (restartSchedule && pipeline.scheduleAwaitsFirstFrame_ && pipeline.timer_) {
                pipeline.scheduleAwaitsFirstFrame_ = false;
                pipeline.startTimer();   // first deadline now, after the first frame
            }
        }
    } clear{*this, restartScheduleAfterTick};

    std::optional<QImage> display = screenCapture_ ? screenCapture_->currentDisplayFrame() : std::nullopt;
    std::map<std::uint32_t, QImage> windows;
    if (screenCapture_) windows = screenCapture_->currentWindowFrames();
    std::optional<QImage> camera = veskCamSource_ ? veskCamSource_->currentFrame() : std::nullopt;
    const bool liveInput = display.has_value() || camera.has_value() || !windows.empty();
    const bool zooming = cursorZoom_.isZoomEnabled();

    // A recording (paused too) renders every tick; otherwise a live stream counts as a reason.
    const bool recording = recorder_ && recorder_->isRecording();
    const bool streaming = rtmpPublisher_ && rtmpPublisher_->isLive();
    const bool live = !recording && streaming;
    const bool outputBusy = recording || live;
    if (!forcePreviewEmit) measureTimerTick(recording, streaming);
    // A paused recording takes no frames; the first after it starts a new run (the
    // recorder cuts the pause), neither filled back nor a gap.
    if (!recording || recorder_->isPaused()) lastRecordedTime_.reset();

    // The snapshot is copied only when the tick renders: an idle tick costs a few reads.
    bool dirty = false;
    std::optional<StudioRenderStateSnapshot> snapshot;
    {
        std::lock_guard lock(stateLock_);
        if (!currentState_) return;
        const bool animating = stateAnimates_ || zooming;
        if (!recording && !stateDirty_ && !liveInput && !animating && !live) return;
        dirty = stateDirty_;
        stateDirty_ = false;
        snapshot = currentState_;
    }
    const StudioRenderStateSnapshot& state = *snapshot;
    // The next screen frame is taken while this one is drawn, so the next tick finds a
    // newer one.
    if (screenCapture_ && !forcePreviewEmit) screenCapture_->requestNextFrame();

    const Clock::time_point tickTime = clock_->now();
    const StudioSize canvas = state.canvasSize;

    if (display) {
        std::optional<StudioPoint> cursor;
        if (cursorZoom_.isZoomEnabled())
            cursor = LiveCursorZoomEngine::currentNormalizedCursor(screenCapture_->capturedDisplayBounds());
        display = cursorZoom_.apply(*display, cursor, std::chrono::duration<double>(tickTime.time_since_epoch()).count());
    }

    const CompositorFrameInputs inputs{canvas,
                                       std::move(display),
                                       std::move(windows),
                                       std::move(camera),
                                       state.veskCamAdjustments,
                                       state.countdownRemainingSeconds,
                                       state.healthMetrics,
                                       state.activeKeystrokes,
                                       state.activeAlerts,
                                       state.annotations,
                                       state.spotlightNormalizedPoint,
                                       tickTime,
                                       screenCapture_ && screenCapture_->framesAreOpaque(),
                                       screenCapture_ ? screenCapture_->displayFrameHistory() : StudioFrameHistory{}};
    QImage program = compositor_->compose(state.programScene, inputs);
    if (!hasComposed_) {
        hasComposed_ = true;
        if (scheduleAwaitsFirstFrame_) restartScheduleAfterTick = true;
    }

    if (state.outgoingTransitionScene && state.transitionStartedAt) {
        const double elapsed = secondsBetween(tickTime, *state.transitionStartedAt);
        const double duration =
            std::isnan(state.transitionDurationSeconds) ? 0.08 : std::max(state.transitionDurationSeconds, 0.08);
        if (elapsed >= duration) {
            if (onTransitionCompleted) onTransitionCompleted();
        } else {
            const QImage outgoing = compositor_->compose(*state.outgoingTransitionScene, inputs);
            program = compositor_->transition(outgoing, program, state.transitionStyle, elapsed / duration, canvas);
        }
    }

    // The program's history, read once before a preview composition replaces it.
    const auto programChanges = compositor_->outputHistory();
    if (!forcePreviewEmit) {
        if (recording && !recorder_->isPaused()) {
            const RecordedFrames frames = recordedFrames(tickTime);
            for (std::int64_t i = 0; i < frames.count; ++i)
                recorder_->appendVideoFrame(program, frames.first + frames.interval * i, programChanges);
        }
        if (rtmpPublisher_ && rtmpPublisher_->isLive()) rtmpPublisher_->pushFrame(program, programChanges);
    }

    const bool previewDue =
        forcePreviewEmit || dirty || !lastPreviewEmitTime_ ||
        secondsBetween(tickTime, *lastPreviewEmitTime_) >= 0.92 * previewIntervalSeconds(state.performanceMode);
    if (previewDue) {
        lastPreviewEmitTime_ = tickTime;
        if (onProgramImage) onProgramImage(program, canvas, programChanges);
        if (state.studioModeEnabled && state.previewScene && onPreviewImage) {
            if (state.previewScene->id() == state.programScene.id()) {
                onPreviewImage(program, canvas, programChanges);
            } else {
                const QImage preview = compositor_->compose(*state.previewScene, inputs);
                onPreviewImage(preview, canvas, compositor_->outputHistory());
            }
        }
    }

    if (forcePreviewEmit) return;
    scheduleAuxiliaryJPEG(state, program, programChanges, tickTime, liveInput, outputBusy);

    const double frameMs = secondsBetween(clock_->now(), tickTime) * 1000;
    std::lock_guard lock(stateLock_);
    smoothedFrameMs_ = 0.14 * frameMs + 0.86 * smoothedFrameMs_;
}

void StudioRenderPipelineEngine::measureTimerTick(bool recording, bool streaming) {
    const Clock::time_point now = clock_->now();
    std::int64_t missed = 0;
    // Deadlines that passed while a tick ran are one tick: the stream, which gets one
    // frame per tick, never gets theirs. (The recording's are counted where its frames
    // are placed: a short stall is filled.)
    // The deadline this tick stands for (a tick may wake a little early or late).
    const auto slot = static_cast<std::int64_t>(std::floor(secondsBetween(now, scheduleStart_) * currentFPS_ + 0.25));
    if (streaming && streamWasLive_ && lastSlot_) missed = std::max<std::int64_t>(0, slot - *lastSlot_ - 1);
    lastSlot_ = std::max(slot, lastSlot_.value_or(slot));
    std::lock_guard lock(stateLock_);
    // Each output's count starts with it, as its own drop count does.
    if (recording && !recordingWasOn_) missedRecordingFrames_ = 0;
    if (streaming && !streamWasLive_) missedStreamFrames_ = 0;
    recordingWasOn_ = recording;
    streamWasLive_ = streaming;
    missedStreamFrames_ += missed;
    frameCounter_ += 1;
    const double window = secondsBetween(now, fpsWindowStart_);
    if (window >= 0.95) {
        measuredFPS_ = static_cast<double>(frameCounter_) / window;
        frameCounter_ = 0;
        fpsWindowStart_ = now;
    }
}

void StudioRenderPipelineEngine::scheduleAuxiliaryJPEG(const StudioRenderStateSnapshot& state, const QImage& program,
                                                       std::shared_ptr<const StudioFrameHistory> changes,
                                                       Clock::time_point tickTime, bool liveInput, bool outputBusy) {
    // Ticks wake a little early or late: a push is due at the tick nearest its time, so
    // a tick that came a millisecond early does not put it off by a whole tick (the
    // replay would miss a picture).
    const double halfTick = 0.5 / std::max(currentFPS_, 1);
    const bool replayDue = state.replayBufferEnabled && (liveInput || outputBusy) &&
                           (!lastReplayPushTime_ || secondsBetween(tickTime, *lastReplayPushTime_) >=
                                                        replayPushInterval(state.performanceMode) - halfTick);
    const bool deckDue = state.deckServerRunning &&
                         (!lastDeckPushTime_ || secondsBetween(tickTime, *lastDeckPushTime_) >= deckPushInterval);
    if (!replayDue && !deckDue) return;
    const auto size = StudioAuxiliaryJPEGEncoder::reportedDimensions(state.canvasSize);
    if (!size || program.isNull()) return;
    {
        // Past the encodings in flight, a due push waits for the next tick.
        std::lock_guard lock(auxLock_);
        if (auxEncodings_ >= maxAuxEncodings) return;
        ++auxEncodings_;
    }
    if (replayDue) lastReplayPushTime_ = tickTime;
    if (deckDue) lastDeckPushTime_ = tickTime;
    exportAuxQueue_->post([this, program, changes = std::move(changes), size = *size, replayDue, deckDue, tickTime] {
        std::vector<std::uint8_t> jpeg;
        if (!lastJPEG_.empty() && program.cacheKey() == lastJPEGKey_ && size == lastJPEGSize_) {
            jpeg = lastJPEG_;
        } else {
            jpeg = encoder_.encode(program, size, StudioAuxiliaryJPEGEncoder::quality, changes.get());
            ++jpegEncodings_;
            lastJPEG_ = jpeg;
            lastJPEGKey_ = program.cacheKey();
            lastJPEGSize_ = size;
        }
        if (!jpeg.empty()) {
            // The deck copies what it keeps; the replay buffer then takes the bytes.
            if (deckDue && deckServer_) deckServer_->updatePreviewJPEGData(jpeg);
            if (replayDue && replayBuffer_)
                replayBuffer_->appendPreEncodedJPEG(std::move(jpeg), size.width, size.height, tickTime);
        }
        std::lock_guard lock(auxLock_);
        --auxEncodings_;
    });
}
