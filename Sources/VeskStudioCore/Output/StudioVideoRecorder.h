#pragma once

#include "BroadcastOutputSettings.h"
#include "StudioRecordingNames.h"
#include "StudioRenderPipelinePorts.h"
#include "VeskDate.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

class VeskAppLogger;
class VeskMP4Writer;

// What the recorder reports to its owner.
struct StudioRecordingSnapshot {
    bool isRecording = false;   // armed or running (also while paused)
    bool isPaused = false;
    double elapsedSeconds = 0;  // recorded video time, pauses excluded
    std::int64_t frameCount = 0;
    std::int64_t droppedFrames = 0;
    std::optional<std::filesystem::path> outputURL;
    bool operator==(const StudioRecordingSnapshot&) const = default;
};

// A recording the writer gave up on: its file could not be made (the recorder is idle
// again), or a write failed (no more picture or sound is taken; the owner stops it).
struct StudioRecorderFailure {
    enum class Kind { setupFailed, writeFailed };
    Kind kind = Kind::writeFailed;
    std::string message;        // the writer's own words, for the log
    std::error_code code;       // the system's reason, when there is one (ENOSPC, EACCES)
    std::filesystem::path outputURL;
};

struct StudioRecordingResult {
    std::filesystem::path url;
    double durationSeconds = 0.1;   // never below 0.1
    std::int64_t frameCount = 0;
    std::int64_t droppedFrames = 0;
    bool operator==(const StudioRecordingResult&) const = default;
};

class StudioRecorderError : public std::runtime_error {
public:
    enum class Kind { writerSetupFailed, writerFailed, alreadyRecording, notRecording, noFramesCaptured };
    explicit StudioRecorderError(Kind kind, std::string message = {});
    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    std::string localizedDescription() const { return what(); }
    bool operator==(const StudioRecorderError& o) const { return kind_ == o.kind_ && message_ == o.message_; }

private:
    Kind kind_;
    std::string message_;
};

// Writes the composed program and the master audio mix into one MP4 (fragmented, so
// a killed recording stays playable). The writer is created by the first frame, at
// that frame's size (rounded down to even). Encoding runs on the writer's own thread
// behind a short queue: a frame that meets a full queue is dropped and counted.
//
// Threads: start/pause from the controller, frames from the render queue, audio from
// the audio thread, stop from a background task (it blocks until the file is
// closed). One mutex guards the state; callbacks and logs run outside it.
class StudioVideoRecorder : public StudioRecorderFrameSink {
public:
    enum class State { idle, recording, paused, finishing };
    using StatusHandler = std::function<void(const StudioRecordingSnapshot&)>;
    using FailureHandler = std::function<void(const StudioRecorderFailure&)>;

    explicit StudioVideoRecorder(VeskAppLogger& logger);
    ~StudioVideoRecorder() override;
    StudioVideoRecorder(const StudioVideoRecorder&) = delete;
    StudioVideoRecorder& operator=(const StudioVideoRecorder&) = delete;

    // Set once by the owner before use.
    void setOnStatusChange(StatusHandler handler);
    // Called once per recording the writer failed, on the thread that met it (render
    // queue, sound hand-off, or the stop when the last writes failed), outside the lock.
    void setOnFailure(FailureHandler handler);

    // Creates `folder` when missing and checks that a file can be made in it; the
    // system's reason when not.
    static std::error_code checkOutputDirectory(const std::filesystem::path& folder);

    bool isRecording() override;
    bool isPaused() override;
    State state();
    StudioRecordingSnapshot currentSnapshot();

    // Creates and checks the folder (default: the recordings folder), picks a unique
    // name, arms a session. Throws std::filesystem::filesystem_error (with the folder and
    // the system's reason) or StudioRecorderError.
    std::filesystem::path startRecording(const BroadcastOutputSettings& settings, bool recordAudio,
                                         const std::optional<std::filesystem::path>& directory = std::nullopt,
                                         VeskDate date = std::chrono::system_clock::now());

    // True when now paused; false when nothing was toggled or now running.
    bool togglePause();

    // One composed frame at its monotonic instant. True when queued for the file.
    // `changes`, when it links the frame to the one converted before, spares the
    // conversion of the rows that did not change.
    bool appendVideoFrame(const QImage& image, std::chrono::steady_clock::time_point presentationTime,
                          std::shared_ptr<const StudioFrameHistory> changes) override;
    bool appendVideoFrame(const QImage& image, double monotonicSeconds,
                          std::shared_ptr<const StudioFrameHistory> changes = nullptr);

    // One master block (interleaved stereo s16le, 48 kHz). `captureSeconds` is the
    // monotonic time (studioAudioNow()) of the block's first sample: audio is placed
    // on the video timeline by that time, so it stays in sync across gaps and pauses.
    void appendMasterMixedPCM(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount, double captureSeconds);
    void appendMasterSound(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount,
                           double captureSeconds) override {
        appendMasterMixedPCM(pcm, frameCount, captureSeconds);
    }

    // Finishes the file. Blocks until it is closed.
    StudioRecordingResult stopRecording();

    // The shared naming rules, for callers without a recorder.
    static std::filesystem::path defaultOutputDirectory() { return StudioRecordingNames::defaultOutputDirectory(); }
    static std::string makeRecordingFilename(VeskDate date, const std::string& timeZoneId = {}) {
        return StudioRecordingNames::makeRecordingFilename(date, timeZoneId);
    }
    static std::filesystem::path makeRecordingURL(const std::optional<std::filesystem::path>& directory, VeskDate date,
                                                  const std::string& timeZoneId = {}) {
        return StudioRecordingNames::makeRecordingURL(directory, date, timeZoneId);
    }
    static std::string formatDuration(double seconds) { return StudioRecordingNames::formatDuration(seconds); }

    // Sound this far behind the picture is taken to be missing and filled with silence.
    static constexpr double missingSoundSeconds = 1.0;
    // The most the encoder's queue holds in pictures waiting to be encoded.
    static constexpr std::int64_t maxQueuedVideoBytes = 256LL << 20;

private:
    struct Session;
    StudioRecordingSnapshot snapshotLocked() const;
    static void padMissingSoundLocked(Session& session, double videoTime);
    // When the session's writer has failed: marks the session so nothing more is
    // taken, and gives the report to send (once).
    std::optional<StudioRecorderFailure> noteWriterFailureLocked(Session& session);
    bool appendMasterMixedPCMLocked(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount,
                                    double captureSeconds);

    std::mutex lock_;
    VeskAppLogger& logger_;
    State state_ = State::idle;
    std::unique_ptr<Session> activeSession_;
    StatusHandler onStatusChange_;
    FailureHandler onFailure_;
};
