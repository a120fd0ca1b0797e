#pragma once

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

class VeskAppLogger;
class VeskMP4Writer;

// Status of a camera recording as reported to its owner.
struct CameraRecordingSnapshot {
    bool isRecording = false;
    double elapsedSeconds = 0;
    std::int64_t frameCount = 0;
    std::optional<std::filesystem::path> outputURL;
    bool operator==(const CameraRecordingSnapshot&) const = default;
};

struct CameraRecordingResult {
    std::filesystem::path url;
    double durationSeconds = 0;
    std::int64_t frameCount = 0;
    bool operator==(const CameraRecordingResult&) const = default;
};

class CameraRecorderError : public std::runtime_error {
public:
    enum class Kind { writerSetupFailed, writerFailed, alreadyRecording, notRecording, invalidDimensions, noFramesCaptured };

    CameraRecorderError(Kind kind, std::string payload = {});
    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }
    // The English description (also what()).
    std::string localizedDescription() const { return what(); }
    bool operator==(const CameraRecorderError& other) const {
        return kind_ == other.kind_ && payload_ == other.payload_;
    }

private:
    Kind kind_;
    std::string payload_;
};

// Records the processed camera picture alone (no audio) to an H.264 High MP4 in
// videosDirectory()/"VeskCam". The writer is configured from the first frame, at
// that frame's size rounded down to even numbers. Files are fragmented MP4, so a
// recording cut short by a crash stays playable.
//
// One lock guards the state, the active session and the status callback; frames are
// handed to the writer under it (the writer encodes on its own thread). The callback
// is always called after the lock is released, on the thread of the operation.
class CameraVideoRecorder {
public:
    using StatusCallback = std::function<void(const CameraRecordingSnapshot&)>;
    // Monotonic clock for durations (tests pass their own).
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit CameraVideoRecorder(VeskAppLogger& logger, Clock clock = {});
    ~CameraVideoRecorder();
    CameraVideoRecorder(const CameraVideoRecorder&) = delete;
    CameraVideoRecorder& operator=(const CameraVideoRecorder&) = delete;

    bool isRecording() const;
    void setOnStatusChange(StatusCallback callback);
    StatusCallback onStatusChange() const;

    // Begins a recording in `directory` (default folder when none) named after `date`
    // in the current time zone; returns the file's path. No file exists until the
    // first frame. Throws alreadyRecording, or std::filesystem::filesystem_error when
    // the folder cannot be made.
    std::filesystem::path startRecording(const std::optional<std::filesystem::path>& directory, VeskDate date);

    // Offers one frame at `presentationSeconds` (a monotonic media time); true when
    // it was taken for writing. Frames are dropped (false) when not finite, not later
    // than the previous one, while the writer is busy, or when not recording.
    bool append(const QImage& image, double presentationSeconds);

    // Finishes the file (blocking, without holding the lock while the writer drains).
    // Throws notRecording, noFramesCaptured or writerFailed.
    CameraRecordingResult stopRecording();

    // Abandons the recording and deletes its file; nothing when not recording.
    void cancelRecording();

    CameraRecordingSnapshot currentSnapshot() const;

    // The Movies folder's "VeskCam": videosDirectory()/"VeskCam".
    static std::filesystem::path defaultOutputDirectory();
    // "VeskCam-yyyyMMdd-HHmmss.mp4" in the given IANA time zone (empty: the current
    // one), with Western digits and 24-hour time.
    static std::string makeRecordingFilename(VeskDate date, const std::string& timeZone = {});
    // A path in `directory` that does not exist yet: the plain name, then "-2" ...
    // "-999" before the extension, then a 6-character random suffix.
    static std::filesystem::path makeRecordingURL(const std::optional<std::filesystem::path>& directory, VeskDate date,
                                                  const std::string& timeZone = {});
    // "mm:ss" below an hour, "h:mm:ss" from an hour on; negative and NaN count as 0,
    // values too large for the clock as the largest it shows.
    static std::string formatDuration(double seconds);
    struct EvenSize {
        int width;
        int height;
        bool operator==(const EvenSize&) const = default;
    };
    // Each side rounded down to an integer and then to an even number; none unless
    // both are finite, at least 2 and within the integer range.
    static std::optional<EvenSize> evenDimensions(double width, double height);
    // Bits per second by pixel count: below 921,600 4.5 Mbit/s, below 2,073,600 8 Mbit/s,
    // else 12 Mbit/s.
    static std::int64_t recommendedBitrate(int width, int height);

private:
    enum class LifecycleState { idle, recording, finishing };
    struct ActiveSession;

    VeskAppLogger& logger_;
    Clock clock_;
    mutable std::mutex lock_;
    LifecycleState state_ = LifecycleState::idle;
    std::unique_ptr<ActiveSession> activeSession_;
    StatusCallback onStatusChange_;
};
