// The recording flow (countdown, disk guard, start, pause, stop and what follows a
// finished file) and the engine callbacks through which sound, recorder and stream
// status and keystrokes reach the controller.
#include "StudioViewModel.h"

#include "AudioMixerEngine.h"
#include "KeystrokeMonitorService.h"
#include "ReplayBufferEngine.h"
#include "ScreenSourceCaptureService.h"
#include "StudioOutputGraph.h"
#include "StudioVideoRecorder.h"
#include "VeskAppLogger.h"
#include "VeskDesktop.h"
#include "VeskSerialQueue.h"

#include <QTimer>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {
// Drives a recording from the button press to the saved file, and carries engine reports into the
// view model's properties. configureCallbacks wires the recorder, stream publisher, screen capture
// and keystroke monitor; status, failure and interruption reports pass through hopToMain with a
// life token. toggleRecordingWithCountdown checks the output folder, runs an optional countdown
// and calls startRecording, which refuses to start when disk space is critically low.
// stopRecording sets isFinalizingRecording and finishes the file on finalizeQueue_, after which
// handleRecordingStopped reports one of three things: a mid-recording failure kept in
// recorderFailure_, a saved result, or a stop error. recordingFolderProblem turns error codes into
// the messages these paths show.
constexpr const char* recorderCategory = "recorder";
}

void StudioViewModel::configureCallbacks() {
    // System audio goes into the mixer on the capture queue.
    screenCapture_->setOnSystemAudioSample(
        [mixer = audioMixer_](const StudioPCMBuffer& buffer) { mixer->ingestSystemAudioSample(buffer); });

    recorder_->setOnStatusChange([this, weak = lifeToken()](const StudioRecordingSnapshot& status) {
        hopToMain(weak, [this, status] {
            // A report that was on its way when the stop finished must not undo the
            // final figures.
            if (!isRecording() || !status.isRecording) return;
            recordingElapsedSeconds.set(status.elapsedSeconds);
            recordedFrameCount.set(status.frameCount);
            droppedFrameCount.set(status.droppedFrames);
            isRecordingPaused.set(status.isPaused);
        });
    });
    // Failures are handled by handleRecorderFailure, which decides whether to stop the recording.
    recorder_->setOnFailure([this, weak = lifeToken()](const StudioRecorderFailure& failure) {
        hopToMain(weak, [this, failure] { handleRecorderFailure(failure); });
    });

    rtmpPublisher_->setOnStatusChange([this, weak = lifeToken()](const RTMPStreamSnapshot& status) {
        hopToMain(weak, [this, status] {
            publishStreamSnapshot(status);
            // A status message is shown as an error toast only when the stream is not live.
            if (status.statusMessage && !status.isLive) showToast(*status.statusMessage, true);
        });
    });

    keystrokeMonitor_->setOnKeysChanged([this, weak = lifeToken()](const std::vector<std::string>& keys) {
        // Unlike the others, this handler checks the life token itself and updates the keys
        // directly, without hopToMain.
        if (weak.expired()) return;
        activeKeystrokes.set(keys);
        syncRenderPipelineState();
    });

    screenCapture_->setOnCaptureInterrupted([this, weak = lifeToken()](const std::string& reason) {
        hopToMain(weak, [this, reason] {
            // Clears the active display and window IDs along with the flag, so no captured source
            // is still marked active.
            isScreenCaptureActive.set(false);
            activeCaptureDisplayID.set(std::nullopt);
            activeCaptureWindowID.set(std::nullopt);
            syncRenderPipelineState();
            showToast(reason, true);
        });
    });

    configureDeckServerHandlers();
}

void StudioViewModel::toggleRecordingWithCountdown() {
    // One button with four outcomes, tested in order: a running countdown is cancelled, a
    // recording stops, a countdown length of 0 or less starts at once, and otherwise the countdown
    // begins.
    if (recordingCountdownRemaining() >= 1) {
        cancelRecordingCountdown();
    } else if (isRecording()) {
        stopRecording();
    } else if (recordingCountdownSeconds() <= 0) {
        startRecording();
    } else {
        // A folder that cannot take the file is said now, not after the countdown.
        const auto folder = StudioVideoRecorder::defaultOutputDirectory();
        if (const std::error_code ec = StudioVideoRecorder::checkOutputDirectory(folder)) {
            logger_->error("Recording folder check failed: " + folder.string() + ": " + ec.message(), recorderCategory);
            showToast(recordingFolderProblem(folder, ec), true);
            return;
        }
        if (!recordingCountdownTimer_) {
            recordingCountdownTimer_ = new QTimer(this);
            recordingCountdownTimer_->setTimerType(Qt::PreciseTimer);
            connect(recordingCountdownTimer_, &QTimer::timeout, this, [this] {
                // Each tick lowers the count, floored at 0. With 3 seconds the display shows 2,
                // then 1, then 0, and that tick stops the timer and starts recording.
                const std::int64_t left = recordingCountdownRemaining() - 1;
                recordingCountdownRemaining.set(std::max<std::int64_t>(left, 0));
                if (left > 0) return;
                recordingCountdownTimer_->stop();
                startRecording();
            });
        }
        // Stopping before restarting makes the first second count from now. The length is read
        // each time, so a changed setting applies to the next countdown.
        recordingCountdownTimer_->stop();
        recordingCountdownRemaining.set(recordingCountdownSeconds());
        recordingCountdownTimer_->start(1000);
    }
}

void StudioViewModel::cancelRecordingCountdown() {
    if (recordingCountdownTimer_) recordingCountdownTimer_->stop();
    // Setting 0 keeps the next toggle from reading this as a running countdown.
    recordingCountdownRemaining.set(0);
    showToast(text("Countdown cancelled.", "Geri sayım iptal edildi."), false);
}

void StudioViewModel::startRecording() {
    // Ignored while recording or while the last file is still being finished.
    if (isRecording() || isFinalizingRecording()) return;
    const DiskSpaceStatus space = options_.diskSpace();
    // The disk status is stored for display even when the start is refused.
    diskSpace.set(space);
    if (space.isCriticalBlock) {
        const std::string free = space.formattedFreeGB();
        showToast(text("Critically low disk space (" + free + " free). Free space before recording.",
                       "Disk alanı kritik derecede düşük (" + free + " boş). Kayıt için yer açın."),
                  true);
        return;
    }
    const AudioMixerSettings& mix = audio();
    try {
        // The second argument is true when either the mic or system audio is enabled.
        recorder_->startRecording(output(), mix.micEnabled || mix.systemAudioEnabled);
    } catch (const std::filesystem::filesystem_error& e) {
        logger_->error(std::string("Start recording failed: ") + e.what(), recorderCategory);
        showToast(recordingFolderProblem(e.path1(), e.code()), true);
        return;
    } catch (const std::exception& e) {
        logger_->error(std::string("Start recording failed: ") + e.what(), recorderCategory);
        showToast(e.what(), true);
        return;
    }
    // State is reset only after the recorder has accepted the start, so a failed start leaves the
    // previous figures in place.
    recorderFailure_.reset();
    isRecording.set(true);
    isRecordingPaused.set(false);
    recordingElapsedSeconds.set(0);
    recordedFrameCount.set(0);
    droppedFrameCount.set(0);
    const auto program = activeScene();
    // Chapters restart with the sanitized name of the on-air scene when there is one.
    chapterEngine_.reset(program ? std::optional<std::string>(sanitizedChapterTitle(program->name)) : std::nullopt);
    chapters.set(chapterEngine_.markers());
    showToast(text("Studio MP4 recording started.", "Stüdyo MP4 kaydı başladı."), false);
}

void StudioViewModel::togglePauseRecording() {
    if (!isRecording()) return;
    // The property takes the recorder's answer instead of flipping locally.
    isRecordingPaused.set(recorder_->togglePause());
    showToast(isRecordingPaused() ? text("Recording paused.", "Kayıt duraklatıldı.")
                                  : text("Recording resumed.", "Kayıt devam ediyor."),
              false);
}

void StudioViewModel::stopRecording() {
    if (!isRecording() || isFinalizingRecording()) return;
    // Set first so that a second stop, or a start, is refused until handleRecordingStopped clears
    // it.
    isFinalizingRecording.set(true);
    // Finishing the file and writing the chapter files wait on the disk: both run on
    // the finalize queue with copies of what they need.
    ioWork(*finalizeQueue_, [finish = recordingFinish()] { return finish.run(); },
           [this](StudioRecordingFinish::Outcome stopped) { handleRecordingStopped(stopped); });
}

StudioRecordingFinish StudioViewModel::recordingFinish() const {
    // Gathers the recorder, the sound fan-out, the chapter engine, the chapter export flag and the
    // localized default chapter title into one value for the finish job.
    return {recorder_, outputGraph_->soundFanOut(), chapterEngine_, output->exportYouTubeChapters,
            text("Intro", "Giriş"), {}};
}

void StudioViewModel::handleRecordingStopped(const StudioRecordingFinish::Outcome& stopped) {
    const std::string chaptersLost = text(" Its chapter files could not be written.", " Bölüm dosyaları yazılamadı.");
    if (stopped.chapterError)
        logger_->error("Chapter files could not be written: " + *stopped.chapterError, recorderCategory);
    // A stored mid-recording failure wins even if a result came back. After that comes a result,
    // then the stop error.
    if (recorderFailure_) {
        // The writer failed mid-recording: what reached the disk is kept and playable.
        const StudioRecorderFailure& f = *recorderFailure_;
        logger_->error("Recording stopped after a failed write: " + f.message, recorderCategory);
        const std::string folder = f.outputURL.parent_path().string();
        const std::string file = f.outputURL.filename().string();
        std::error_code ec;
        const bool kept = std::filesystem::exists(f.outputURL, ec);
        std::string message;
        // A full disk is recognised both by the standard no-space code and by the quota errno
        // EDQUOT.
        if (f.code == std::errc::no_space_on_device || f.code.value() == EDQUOT) {
            message = text("Recording stopped: the disk is full (" + folder + ").",
                           "Kayıt durdu: disk dolu (" + folder + ").");
        } else {
            message = text("Recording stopped: writing to " + folder + " failed (" + f.message + ").",
                           "Kayıt durdu: " + folder + " klasörüne yazılamadı (" + f.message + ").");
        }
        // The partial file becomes the last saved recording only if it still exists. An error from
        // exists counts as not kept.
        if (kept) {
            message += text(" What was recorded until then is kept in " + file + ".",
                            " O ana kadar kaydedilenler " + file + " dosyasında duruyor.");
            lastSavedRecordingURL.set(f.outputURL);
        }
        // The chapter warning is added only when markers existed, export was on and the files were
        // not written.
        if (stopped.markerCount > 0 && output->exportYouTubeChapters && !stopped.wroteChapters) message += chaptersLost;
        showToast(message, true);
        recorderFailure_.reset();
    } else if (stopped.result) {
        const StudioRecordingResult& r = *stopped.result;
        lastSavedRecordingURL.set(r.url);
        recordingElapsedSeconds.set(r.durationSeconds);
        recordedFrameCount.set(r.frameCount);
        droppedFrameCount.set(r.droppedFrames);
        if (stopped.chapterError) {
            showToast(text("The recording was saved, but its chapter files could not be written: " +
                               *stopped.chapterError,
                           "Kayıt kaydedildi, ancak bölüm dosyaları yazılamadı: " + *stopped.chapterError),
                      true);
        }
        // The banner names chapters only when their files are really there.
        showRecentExportBanner(r.url, r.durationSeconds, false, stopped.wroteChapters);
        if (output->revealInFinderOnStop) VeskDesktop::reveal(r.url);
    } else {
        logger_->error("Stop recording failed: " + stopped.error, recorderCategory);
        showToast(stopped.error, true);
    }
    // Cleared in every branch, and last, so the studio shows idle only once the outcome has been
    // reported.
    isRecording.set(false);
    isRecordingPaused.set(false);
    isFinalizingRecording.set(false);
}

void StudioViewModel::handleRecorderFailure(const StudioRecorderFailure& failure) {
    // After the quit, its own finish reports the recording in the log.
    if (!isRecording() || hasShutDown_) return;
    // A failed setup ends the recording on the spot, unless a stop is already finishing it.
    if (failure.kind == StudioRecorderFailure::Kind::setupFailed) {
        // The recorder is idle again: so is the studio.
        if (isFinalizingRecording()) return;
        logger_->error("Start recording failed: " + failure.message, recorderCategory);
        isRecording.set(false);
        isRecordingPaused.set(false);
        showToast(recordingFolderProblem(failure.outputURL.parent_path(), failure.code), true);
        return;
    }
    // Only the first failure is kept and triggers the stop. Later ones that arrive during
    // finishing are dropped.
    if (recorderFailure_) return;
    recorderFailure_ = failure;
    stopRecording();
}

std::string StudioViewModel::recordingFolderProblem(const std::filesystem::path& folder,
                                                    const std::error_code& code) const {
    const std::string f = folder.string();
    // Codes fall into four groups: full disk, not writable, cannot be created, and a generic
    // fallback. A zero code reads "unknown error".
    if (code == std::errc::no_space_on_device || code.value() == EDQUOT)
        return text("Cannot record: the disk holding " + f + " is full.",
                    "Kayıt yapılamıyor: " + f + " klasörünün bulunduğu disk dolu.");
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted ||
        code == std::errc::read_only_file_system)
        return text("Cannot record: the folder " + f + " cannot be written to.",
                    "Kayıt yapılamıyor: " + f + " klasörüne yazılamıyor.");
    if (code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory)
        return text("Cannot record: the folder " + f + " cannot be created.",
                    "Kayıt yapılamıyor: " + f + " klasörü oluşturulamıyor.");
    const std::string reason = code ? code.message() : std::string("unknown error");
    return text("Cannot record in " + f + ": " + reason + ".", "Kayıt yapılamıyor (" + f + "): " + reason + ".");
}
