// Time-driven state: the housekeeping and telemetry timers, the toast, the export
// banner, and the orderly stop when the application quits.
#include "StudioViewModel.h"

#include "AudioMixerEngine.h"
#include "KeystrokeMonitorService.h"
#include "ScreenSourceCaptureService.h"
#include "StudioDeckRemoteServer.h"
#include "StudioProjectWriter.h"
#include "StudioRenderPipelineEngine.h"
#include "StudioVideoRecorder.h"
#include "VeskAppLogger.h"
#include "VeskCamBridgeService.h"
#include "VeskCamSourceService.h"
#include "VeskUUID.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
using Seconds = std::chrono::duration<double>;

std::chrono::steady_clock::duration toDuration(double seconds) {
    // Converts fractional seconds into steady_clock's own tick type; duration_cast truncates any
    // part smaller than one tick.
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(Seconds(seconds));
}
} // namespace

double StudioViewModel::quantisedMeterValue(double value, double steps) {
    // std::round rounds halves away from zero.
    return std::isfinite(value) ? std::round(value * steps) / steps : 0;
}

AudioMeterSnapshot StudioViewModel::quantisedMeters(const AudioMeterSnapshot& m) {
    // Levels snap to 0.02 steps. The ducking multiplier uses 20 steps (0.05): 0.83 gives
    // round(16.6) = 17, which is 0.85. The gate and ducking flags pass through unchanged.
    const auto level = [](double v) { return quantisedMeterValue(v, 50); };
    return AudioMeterSnapshot(level(m.micLevel()), level(m.micPeak()), m.isMicGateOpen(), level(m.systemLevel()),
                              level(m.systemPeak()), level(m.soundboardLevel()), m.isAutoDuckingActive(),
                              quantisedMeterValue(m.effectiveSystemMultiplier(), 20));
}

void StudioViewModel::startHousekeepingAndTelemetryTimers() {
    // Each timer is created once and parented to the controller. A second call only restarts both
    // with the current intervals.
    if (!housekeepingTimer_) {
        housekeepingTimer_ = new QTimer(this);
        housekeepingTimer_->setTimerType(Qt::PreciseTimer);
        connect(housekeepingTimer_, &QTimer::timeout, this, [this] { housekeepingTick(); });
    }
    if (!telemetryTimer_) {
        telemetryTimer_ = new QTimer(this);
        connect(telemetryTimer_, &QTimer::timeout, this, [this] { refreshStudioHealthMetrics(); });
    }
    // Intervals are held in seconds and Qt wants whole milliseconds, so 0.25 s gives 250.
    housekeepingTimer_->start(static_cast<int>(std::lround(housekeepingIntervalSeconds * 1000)));
    telemetryTimer_->start(static_cast<int>(std::lround(telemetryIntervalSeconds * 1000)));
}

void StudioViewModel::housekeepingTick() {
    // Meters: quantised, and published only when a step changed, so steady levels
    // redraw nothing.
    const auto levels = screenCapture_->currentSystemAudioLevels();
    audioMixer_->updateSystemAudioLevels(levels.rms, levels.peak);
    audioMeters.set(quantisedMeters(audioMixer_->meterSnapshot()));

    const Clock::time_point t = now();
    bool changed = false;
    if (keystrokeHUDEnabled()) {
        const double seconds = Seconds(t.time_since_epoch()).count();
        // The monitor takes the time as seconds since the clock's epoch. The result of set adds to
        // changed only when the pruned list differs.
        changed |= activeKeystrokes.set(keystrokeMonitor_->pruneExpired(seconds));
    }
    const auto& alerts = activeAlerts();
    // any_of runs first so the list is modified only when at least one alert has actually expired.
    if (std::any_of(alerts.begin(), alerts.end(), [&](const BroadcastAlertEvent& a) { return a.isExpired(t); })) {
        changed |= activeAlerts.modify([&](auto& list) {
            std::erase_if(list, [&](const BroadcastAlertEvent& a) { return a.isExpired(t); });
        });
    }
    const auto isFaded = [&](const StudioCanvasAnnotation& a) {
        return a.mode() == PresentationOverlayMode::fadingLaser &&
               t - a.touchedAt() >= toDuration(laserLifetimeSeconds);
    };
    const auto& strokes = annotations();
    if (std::any_of(strokes.begin(), strokes.end(), isFaded)) {
        annotations.modify([&](auto& list) { std::erase_if(list, isFaded); });
        changed = true;
    }
    // At most one pipeline sync per tick, however many lists changed; meter updates alone never
    // trigger one.
    if (changed) syncRenderPipelineState();
}

void StudioViewModel::showToast(const std::string& message, bool isError) {
    // The style first, so a view that redraws on the text sees the right one.
    toastIsError.set(isError);
    toastMessage.set(message);
    // The sequence changes on every call, even when the message and style repeat the previous
    // toast.
    toastSequence.set(toastSequence() + 1);
    // A new toast replaces the previous toast's deadline. Toast and banner share one timer,
    // re-armed for the earlier deadline.
    toastHidesAt_ = now() + toDuration(toastSeconds);
    armSelfHidingTimer();
}

void StudioViewModel::showRecentExportBanner(const std::filesystem::path& url, double durationSeconds,
                                             bool isReplayClip, bool hasChapters) {
    // Every banner gets a fresh UUID, so two banners for the same file still differ.
    recentExportBanner.set(RecentExportBannerInfo{VeskUUID::make(), url,
                                                  StudioVideoRecorder::formatDuration(durationSeconds), isReplayClip,
                                                  hasChapters});
    bannerHidesAt_ = now() + toDuration(exportBannerSeconds);
    armSelfHidingTimer();
}

void StudioViewModel::dismissRecentExportBanner() { recentExportBanner.set(std::nullopt); }

void StudioViewModel::expireSelfHidingState() {
    const Clock::time_point t = now();
    // Each deadline is cleared only once reached; the other one stays pending and the timer is
    // re-armed for it below.
    if (toastHidesAt_ && t >= *toastHidesAt_) {
        toastHidesAt_.reset();
        toastMessage.set(std::nullopt);   // the style stays until the next toast
    }
    if (bannerHidesAt_ && t >= *bannerHidesAt_) {
        bannerHidesAt_.reset();
        recentExportBanner.set(std::nullopt);
    }
    armSelfHidingTimer();
}

void StudioViewModel::armSelfHidingTimer() {
    if (!selfHidingTimer_) {
        selfHidingTimer_ = new QTimer(this);
        selfHidingTimer_->setSingleShot(true);
        selfHidingTimer_->setTimerType(Qt::PreciseTimer);
        connect(selfHidingTimer_, &QTimer::timeout, this, [this] { expireSelfHidingState(); });
    }
    std::optional<Clock::time_point> next;
    // Picks the earlier of the two deadlines that are set.
    for (const auto& at : {toastHidesAt_, bannerHidesAt_})
        if (at && (!next || *at < *next)) next = at;
    if (!next) {
        selfHidingTimer_->stop();
        return;
    }
    // A deadline already past gives 0, so the timer fires at once. The value is capped at
    // exportBannerSeconds; a capped timer fires early, finds nothing due, and re-arms. ceil keeps
    // the timer from firing before the deadline: 1.2004 s becomes 1201 ms.
    const double remaining = std::clamp(Seconds(*next - now()).count(), 0.0, exportBannerSeconds);
    selfHidingTimer_->start(static_cast<int>(std::ceil(remaining * 1000)));
}

void StudioViewModel::installGracefulShutdownHook() {
    // The hook is installed at most once. Without an application instance nothing is installed,
    // and a later call may try again.
    if (shutdownHookInstalled_) return;
    auto* app = QCoreApplication::instance();
    if (!app) return;
    shutdownHookInstalled_ = true;
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { performGracefulShutdown(); });
}

bool StudioViewModel::performGracefulShutdown() {
    // A repeated call, including the aboutToQuit one after a manual call, stops nothing again and
    // returns the first call's result.
    if (hasShutDown_) return shutdownFinished_;
    hasShutDown_ = true;
    // The deadline is fixed before anything stops, so the service stops, the project flush and the
    // finish wait all share one budget.
    const auto deadline = Clock::now() + toDuration(options_.quitFinalizeWaitSeconds.value_or(quitFinalizeWaitSeconds));

    veskCamBridge_->stopWatchingStore();
    renderPipeline_->stop();
    deckServer_->stop(true);
    audioMixer_->stopMicrophone();
    veskCamSource_->stop();
    keystrokeMonitor_->stop();
    emit floatingWindowsShouldHide();

    // What may block (ffmpeg's exit, the recording's last fragments, the chapter
    // files) runs on a thread of its own that owns what it uses, so the quit goes on
    // when it does not finish in time.
    struct Progress {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    };
    auto progress = std::make_shared<Progress>();
    // Recording state and the finish are taken on this thread before detaching; the thread gets
    // its own copies and the shared publisher and logger.
    const bool recording = recorder_->isRecording();
    StudioRecordingFinish finish = recordingFinish();
    finish.beforeFinishingFile = options_.beforeQuitFinalize;
    // Progress lives in a shared_ptr so it outlives this function when the wait below times out
    // and the detached thread finishes later.
    std::thread([progress, recording, publisher = rtmpPublisher_, finish = std::move(finish), logger = logger_] {
        // The recording first: its chapter files must not wait for ffmpeg's exit.
        if (recording) {
            const StudioRecordingFinish::Outcome outcome = finish.run();
            if (outcome.result)
                logger->info("Recording finished at quit: " + outcome.result->url.filename().string(), "recorder");
            else
                logger->error("Finishing the recording at quit failed: " + outcome.error, "recorder");
            if (outcome.chapterError)
                logger->error("Chapter files could not be written at quit: " + *outcome.chapterError, "recorder");
        }
        // The stream stops only after the recording's finish, on the same thread.
        publisher->stopStream();
        std::lock_guard guard(progress->lock);
        progress->finished = true;
        progress->done.notify_all();
    }).detach();

    // Saves still on their way reach the disk within the same limit.
    projectWriter_->flush(std::max(0.0, Seconds(deadline - Clock::now()).count()));

    std::unique_lock lock(progress->lock);
    // The predicate covers spurious wakeups and the case where the thread finished before the wait
    // began.
    const bool finished = progress->done.wait_until(lock, deadline, [&] { return progress->finished; });
    if (!finished) logger_->warn("Quit went on before the recording was finished.", "recorder");
    shutdownFinished_ = finished;
    return finished;
}
