/*
 * Records processed camera frames into an MP4 file, one session at a time. startRecording creates
 * the folder, picks a file name not already taken and moves from idle to recording; the writer is
 * created by the first append, sized from that frame, whose timestamp becomes the session's start.
 * append takes frames in strictly increasing time and reports progress once per whole elapsed
 * second. stopRecording goes through finishing to idle and returns the saved file's result or
 * throws, discarding an empty file; cancelRecording discards the file. State lives behind lock_,
 * and status callbacks run after the lock is released.
 */
#include "CameraVideoRecorder.h"

#include "VeskAppLogger.h"
#include "VeskMP4Writer.h"
#include "VeskPaths.h"
#include "VeskUUID.h"

#include <QDateTime>
#include <QTimeZone>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

const char* const category = "recorder";

// Only the two writer kinds include the payload; a value outside the enum gives an empty text.
std::string describe(CameraRecorderError::Kind kind, const std::string& payload) {
    using K = CameraRecorderError::Kind;
    switch (kind) {
    case K::writerSetupFailed: return "Failed to initialize MP4 video writer: " + payload;
    case K::writerFailed: return "Failed to finalize MP4 video recording: " + payload;
    case K::alreadyRecording: return "A camera recording session is already in progress.";
    case K::notRecording: return "No active camera recording session to stop.";
    case K::invalidDimensions: return "Video frame dimensions are invalid for H.264 encoding.";
    case K::noFramesCaptured: return "No camera frames were captured before stopping the recording.";
    }
    return {};
}

// Example: points 1500 ms apart give 1.5.
double secondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

// what() carries the full message while the raw payload is kept on its own.
CameraRecorderError::CameraRecorderError(Kind kind, std::string payload)
    : std::runtime_error(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

// startedAt is measured by clock_ for the session's duration; firstPTS and lastPTS are frame
// timestamps; writer stays null until the first frame arrives.
struct CameraVideoRecorder::ActiveSession {
    std::filesystem::path outputURL;
    std::chrono::steady_clock::time_point startedAt;
    std::unique_ptr<VeskMP4Writer> writer;
    std::optional<EvenSize> videoSize;
    std::optional<double> firstPTS;
    std::optional<double> lastPTS;
    std::int64_t frameCount = 0;
    double elapsedSeconds = 0;
    // -1 matches no whole second, so the first reported second always differs.
    std::int64_t lastReportedSecond = -1;
};

// A null clock falls back to steady_clock::now.
CameraVideoRecorder::CameraVideoRecorder(VeskAppLogger& logger, Clock clock)
    : logger_(logger), clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

CameraVideoRecorder::~CameraVideoRecorder() = default;   // an active writer finishes its file

bool CameraVideoRecorder::isRecording() const {
    std::lock_guard lock(lock_);
    return state_ == LifecycleState::recording;
}

void CameraVideoRecorder::setOnStatusChange(StatusCallback callback) {
    std::lock_guard lock(lock_);
    onStatusChange_ = std::move(callback);
}

CameraVideoRecorder::StatusCallback CameraVideoRecorder::onStatusChange() const {
    std::lock_guard lock(lock_);
    return onStatusChange_;
}

std::filesystem::path CameraVideoRecorder::startRecording(const std::optional<std::filesystem::path>& directory,
                                                          VeskDate date) {
    const std::filesystem::path folder = directory ? *directory : defaultOutputDirectory();
    std::filesystem::create_directories(folder);   // throws filesystem_error as it comes
    const std::filesystem::path url = makeRecordingURL(folder, date);
    StatusCallback callback;
    {
        std::lock_guard lock(lock_);
        if (state_ != LifecycleState::idle) throw CameraRecorderError(CameraRecorderError::Kind::alreadyRecording);
        state_ = LifecycleState::recording;
        activeSession_ = std::make_unique<ActiveSession>();
        activeSession_->outputURL = url;
        activeSession_->startedAt = clock_();
        callback = onStatusChange_;
    }
    logger_.info("MP4 recording started: " + url.filename().string(), category);
    // Listeners first see the session with zero time and zero frames.
    if (callback) callback(CameraRecordingSnapshot{true, 0, 0, url});
    return url;
}

bool CameraVideoRecorder::append(const QImage& image, double t) {
    // A NaN or infinite timestamp is refused before the lock is taken.
    if (!std::isfinite(t)) return false;
    std::optional<CameraRecordingSnapshot> report;
    StatusCallback callback;
    bool result = false;
    {
        std::lock_guard lock(lock_);
        if (state_ != LifecycleState::recording || !activeSession_) return false;
        ActiveSession& s = *activeSession_;
        if (!s.writer) {
            // The first frame fixes the size: 1281x721 becomes 1280x720.
            const auto size = evenDimensions(image.width(), image.height());
            if (!size) {
                logger_.error(fmt::format("Invalid frame dimensions for MP4 recording: ({:.1f}, {:.1f})",
                                          double(image.width()), double(image.height())),
                              category);
                return false;
            }
            VeskMP4Writer::Settings settings;
            settings.width = size->width;
            settings.height = size->height;
            settings.videoBitrate = recommendedBitrate(size->width, size->height);
            settings.expectedFrameRate = 30;
            settings.codec = VeskMP4Writer::VideoCodec::h264;
            settings.expectsRealTime = true;
            std::string error;
            auto writer = VeskMP4Writer::create(s.outputURL, settings, error);
            // A failed writer ends the session and returns to idle; listeners receive an empty
            // snapshot. s then refers to the released session, so the check below tests
            // activeSession_ before s is read.
            if (!writer) {
                logger_.error("MP4 writer configuration failed: " +
                                  describe(CameraRecorderError::Kind::writerSetupFailed, error),
                              category);
                state_ = LifecycleState::idle;
                activeSession_.reset();
                report = CameraRecordingSnapshot{};
                callback = onStatusChange_;
            } else {
                s.writer = std::move(writer);
                s.videoSize = size;
                s.firstPTS = t;
            }
        }
        if (activeSession_ && s.writer) {
            // Timestamps must rise strictly: a frame at or before the last one, or one the writer
            // has no room for, is dropped and append returns false.
            const bool inOrder = s.frameCount == 0 || !s.lastPTS || t > *s.lastPTS;
            if (inOrder && s.writer->hasRoomForVideoFrame() && s.writer->appendVideo(image, t)) {
                s.frameCount += 1;
                s.lastPTS = t;
                // Example: first frame at 10.0, this one at 12.4, so elapsed is 2.4.
                const double elapsed = t - *s.firstPTS;
                if (std::isfinite(elapsed) && elapsed >= 0) s.elapsedSeconds = elapsed;
                result = true;
                // Frames at elapsed 0, 0.5, 1.0, 1.7 and 2.1 report at 0 (the first frame), 1.0
                // and 2.1.
                const auto whole = static_cast<std::int64_t>(std::trunc(s.elapsedSeconds));
                if (s.frameCount == 1 || whole != s.lastReportedSecond) {
                    s.lastReportedSecond = whole;
                    report = CameraRecordingSnapshot{true, s.elapsedSeconds, s.frameCount, s.outputURL};
                    callback = onStatusChange_;
                }
            }
        }
    }
    if (report && callback) callback(*report);
    return result;
}

CameraRecordingResult CameraVideoRecorder::stopRecording() {
    std::unique_ptr<ActiveSession> session;
    StatusCallback callback;
    {
        std::lock_guard lock(lock_);
        if (state_ != LifecycleState::recording || !activeSession_)
            throw CameraRecorderError(CameraRecorderError::Kind::notRecording);
        // finishing lasts while the file is written outside the lock; append refuses frames (it
        // needs recording) and startRecording refuses (it needs idle) until becomeIdle runs.
        state_ = LifecycleState::finishing;
        session = std::move(activeSession_);
        callback = onStatusChange_;
    }
    // The recording ends now: finishing the file is not part of its duration.
    const auto stoppedAt = clock_();
    // Every path below calls this before returning or throwing, so the recorder never stays in
    // finishing.
    auto becomeIdle = [&] {
        {
            std::lock_guard lock(lock_);
            state_ = LifecycleState::idle;
        }
        if (callback) callback(CameraRecordingSnapshot{});
    };

    // With no frames the writer is cancelled and the partial file removed, removal errors being
    // ignored, before the throw.
    if (!session->writer || session->frameCount == 0) {
        if (session->writer) session->writer->cancel();
        std::error_code ignored;
        std::filesystem::remove(session->outputURL, ignored);
        becomeIdle();
        logger_.warn("MP4 recording stopped before any video frames were captured.", category);
        throw CameraRecorderError(CameraRecorderError::Kind::noFramesCaptured);
    }

    std::string error;
    const bool finished = session->writer->finish(error);
    becomeIdle();
    if (finished) {
        // The larger of clock time and frame span wins: 5.0 s on the clock against frames spanning
        // 5.2 s gives 5.2.
        const double duration = std::max(secondsBetween(session->startedAt, stoppedAt), session->elapsedSeconds);
        logger_.info(fmt::format("MP4 recording saved: {} ({}, {} frames)", session->outputURL.filename().string(),
                                 formatDuration(duration), session->frameCount),
                     category);
        return CameraRecordingResult{session->outputURL, duration, session->frameCount};
    }
    // An empty writer error is replaced by a generic text so the message is never blank.
    const std::string message = error.empty() ? "Unknown writer error" : error;
    logger_.error("MP4 recording failed to finalize: " + message, category);
    throw CameraRecorderError(CameraRecorderError::Kind::writerFailed, message);
}

// Acts only while recording: when idle or finishing it returns without effect or callback.
void CameraVideoRecorder::cancelRecording() {
    std::unique_ptr<ActiveSession> session;
    StatusCallback callback;
    {
        std::lock_guard lock(lock_);
        if (state_ != LifecycleState::recording) return;
        session = std::move(activeSession_);
        callback = onStatusChange_;
        state_ = LifecycleState::idle;
    }
    if (!session) return;
    if (session->writer) session->writer->cancel();
    std::error_code ignored;
    std::filesystem::remove(session->outputURL, ignored);
    logger_.warn("MP4 recording cancelled: " + session->outputURL.filename().string(), category);
    if (callback) callback(CameraRecordingSnapshot{});
}

CameraRecordingSnapshot CameraVideoRecorder::currentSnapshot() const {
    std::lock_guard lock(lock_);
    if (state_ != LifecycleState::recording || !activeSession_) return {};
    const ActiveSession& s = *activeSession_;
    // Elapsed time is live from the clock, never less than the span of frames already written.
    return {true, std::max(secondsBetween(s.startedAt, clock_()), s.elapsedSeconds), s.frameCount, s.outputURL};
}

std::filesystem::path CameraVideoRecorder::defaultOutputDirectory() { return VeskPaths::videosDirectory() / "VeskCam"; }

std::string CameraVideoRecorder::makeRecordingFilename(VeskDate date, const std::string& timeZone) {
    // An empty or unknown zone name falls back to the system zone.
    QTimeZone zone = timeZone.empty() ? QTimeZone::systemTimeZone() : QTimeZone(QByteArray::fromStdString(timeZone));
    if (!zone.isValid()) zone = QTimeZone::systemTimeZone();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    // A format string on QDateTime uses the C locale: Western digits, 24-hour time.
    const QString stamp = QDateTime::fromMSecsSinceEpoch(ms, zone).toString(QStringLiteral("yyyyMMdd-HHmmss"));
    return "VeskCam-" + stamp.toStdString() + ".mp4";
}

std::filesystem::path CameraVideoRecorder::makeRecordingURL(const std::optional<std::filesystem::path>& directory,
                                                            VeskDate date, const std::string& timeZone) {
    const std::filesystem::path folder = directory ? *directory : defaultOutputDirectory();
    const std::string name = makeRecordingFilename(date, timeZone);
    std::error_code ec;
    // exists() with an error code reports false on failure, so an unreadable folder yields the
    // plain name.
    if (!std::filesystem::exists(folder / name, ec)) return folder / name;
    const std::string stem = std::filesystem::path(name).stem().string();
    // Tries name-2 up to name-999: if X.mp4 and X-2.mp4 exist, X-3.mp4 is chosen; beyond that six
    // characters of a UUID are appended.
    for (int i = 2; i <= 999; ++i) {
        const auto candidate = folder / (stem + "-" + std::to_string(i) + ".mp4");
        if (!std::filesystem::exists(candidate, ec)) return candidate;
    }
    return folder / (stem + "-" + VeskUUID::make().substr(0, 6) + ".mp4");
}

// NaN and negatives become 0. Under an hour the result is mm:ss, otherwise h:mm:ss: 59.9 gives
// 00:59 and 3725 gives 1:02:05.
std::string CameraVideoRecorder::formatDuration(double seconds) {
    constexpr double largest = 1e15;   // far beyond any recording, well inside 64-bit integers
    const double clamped = std::isnan(seconds) || seconds < 0 ? 0 : std::min(seconds, largest);
    const auto t = static_cast<long long>(std::floor(clamped));
    const long long h = t / 3600, m = (t - 3600 * h) / 60, s = t % 60;
    if (t < 3600) return fmt::format("{:02d}:{:02d}", m, s);
    return fmt::format("{}:{:02d}:{:02d}", h, m, s);
}

// Each side is floored and its lowest bit cleared: 1281.7 gives 1280 and 3 gives 2; values below
// 2, non-finite ones or ones at INT_MAX and above are rejected.
std::optional<CameraVideoRecorder::EvenSize> CameraVideoRecorder::evenDimensions(double width, double height) {
    auto side = [](double v) -> std::optional<int> {
        if (!std::isfinite(v) || v < 2 || v >= double(INT_MAX)) return std::nullopt;
        return static_cast<int>(std::floor(v)) & ~1;
    };
    const auto w = side(width), h = side(height);
    if (!w || !h) return std::nullopt;
    return EvenSize{*w, *h};
}

// Pixel count picks the tier: 640x480 (307,200) gives 4.5 Mbit/s, 1280x720 (921,600, not below the
// first limit) gives 8 Mbit/s, and 1920x1080 gives 12 Mbit/s.
std::int64_t CameraVideoRecorder::recommendedBitrate(int width, int height) {
    const std::int64_t p = std::int64_t(width) * std::int64_t(height);
    if (p < 921'600) return 4'500'000;
    if (p < 2'073'600) return 8'000'000;
    return 12'000'000;
}
