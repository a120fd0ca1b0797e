/*
 * Records the composed program into an MP4 through VeskMP4Writer, with video frames and master PCM
 * on one shared timeline. startRecording arms a Session without a writer. The first frame fixes
 * the picture size and creates the writer, and later frames and audio blocks are placed on a
 * timeline with paused time cut out through totalPausedOffset. One mutex guards state_ and the
 * session; handlers and the logger are called only after it is released, from copies taken under
 * it. stopRecording moves the session out, finishes or discards the file and returns the state to
 * idle.
 */
#include "StudioVideoRecorder.h"

#include "VeskAppLogger.h"
#include "VeskMP4Writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Builds the text that what() returns; the kinds with fixed wording ignore the message.
std::string describe(StudioRecorderError::Kind kind, const std::string& message) {
    using K = StudioRecorderError::Kind;
    switch (kind) {
    case K::writerSetupFailed: return "Failed to configure MP4 encoder: " + message;
    case K::writerFailed: return "Failed to finalize MP4 recording: " + message;
    case K::alreadyRecording: return "A studio recording is already active.";
    case K::notRecording: return "No active recording to stop.";
    case K::noFramesCaptured: return "Recording stopped before any composited video frames were written.";
    }
    return message;
}

// Seconds since steady_clock's own epoch, meaningful only as differences: frame times and audio
// capture seconds must come from the same clock to line up.
double monotonicSeconds(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

// The writer's question, answered from the program's history.
VeskMP4Writer::ChangedRows changedRows(std::shared_ptr<const StudioFrameHistory> history, qint64 key) {
    // Without a history the writer gets an empty function object.
    if (!history) return {};
    // The callable keeps the history and the current frame's cache key. Asked about an earlier
    // key, it turns studioChangesBetween's rows into (row span, column span) parts, or returns
    // nullopt when the history cannot relate the two frames.
    return [history = std::move(history), key](qint64 earlier) -> std::optional<std::vector<VeskMP4Writer::ChangedPart>> {
        const auto rows = studioChangesBetween(*history, earlier, key);
        if (!rows) return std::nullopt;
        std::vector<VeskMP4Writer::ChangedPart> parts;
        for (std::size_t i = 0; i < rows->spans().size(); ++i)
            parts.push_back({rows->spans()[i].first, rows->spans()[i].second, rows->columns()[i].first,
                             rows->columns()[i].second});
        return parts;
    };
}

} // namespace

// message_ keeps the raw detail, while what() carries the described text.
StudioRecorderError::StudioRecorderError(Kind kind, std::string message)
    : std::runtime_error(describe(kind, message)), kind_(kind), message_(std::move(message)) {}

// One recording's data, owned through activeSession_ and read or changed only under lock_.
// stopRecording moves it out so the file can be finished unlocked.
struct StudioVideoRecorder::Session {
    std::filesystem::path outputURL;
    BroadcastOutputSettings settings;
    bool recordAudio = false;
    VeskDate startedAt;
    // Null until the first frame arrives; its size becomes videoSize.
    std::shared_ptr<VeskMP4Writer> writer{};
    std::optional<std::pair<int, int>> videoSize{};
    // Adjusted time of the first written frame; the elapsed time is measured from it, and audio is
    // refused until it is set.
    std::optional<double> firstPTS{};
    // Adjusted time of the last accepted frame; each new frame must come strictly later.
    std::optional<double> lastVideoPTS{};
    // lastVideoPTS captured at pause; consumed by the first frame after resuming to size the cut.
    std::optional<double> pausedAtPTS{};
    // Set on pause; audio waits for the first frame after resuming, which fixes how
    // much of the pause is cut from the timeline.
    bool awaitingResumeFrame = false;
    // Seconds subtracted from every raw frame time and capture time; it grows by each pause's
    // length.
    double totalPausedOffset = 0;
    // Timeline position (adjusted seconds) where the next audio sample belongs.
    std::optional<double> audioCursor{};
    std::int64_t frameCount = 0;
    std::int64_t droppedFrames = 0;
    double elapsedSeconds = 0;
    // The writer failed: frames and sound are refused at once until the stop.
    bool writerFailed = false;
};

StudioVideoRecorder::StudioVideoRecorder(VeskAppLogger& logger) : logger_(logger) {}

// The writer is copied under the lock and finished after releasing it. Its error text is dropped,
// since a destructor has no one to report to.
StudioVideoRecorder::~StudioVideoRecorder() {
    // An abandoned recording is closed, not discarded: the file stays playable.
    std::shared_ptr<VeskMP4Writer> writer;
    {
        std::lock_guard guard(lock_);
        if (activeSession_) writer = activeSession_->writer;
    }
    if (writer) {
        std::string ignored;
        writer->finish(ignored);
    }
}

void StudioVideoRecorder::setOnStatusChange(StatusHandler handler) {
    std::lock_guard guard(lock_);
    onStatusChange_ = std::move(handler);
}

void StudioVideoRecorder::setOnFailure(FailureHandler handler) {
    std::lock_guard guard(lock_);
    onFailure_ = std::move(handler);
}

// Creates the folder and its parents, then proves the folder is writable by creating a file in it.
std::error_code StudioVideoRecorder::checkOutputDirectory(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return ec;
    // An unnamed file leaves nothing behind; file systems without them get a named one.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    // These errors mean O_TMPFILE itself is unsupported there, so a named probe is tried. Any
    // other error, such as EACCES, answers the question directly.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return {errno, std::generic_category()};
    // mkostemp replaces XXXXXX in place, hence the mutable string; the probe is unlinked right
    // after closing.
    std::string probe = (folder / ".vesk-write-check-XXXXXX").string();
    fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return {errno, std::generic_category()};
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

// Reports a writer failure once per session: the first call that sees hasFailed sets writerFailed
// and returns the failure, and later calls return nullopt. The caller holds lock_.
std::optional<StudioRecorderFailure> StudioVideoRecorder::noteWriterFailureLocked(Session& s) {
    if (s.writerFailed || !s.writer || !s.writer->hasFailed()) return std::nullopt;
    s.writerFailed = true;
    return StudioRecorderFailure{StudioRecorderFailure::Kind::writeFailed, s.writer->lastError(),
                                 s.writer->lastErrorCode(), s.outputURL};
}

bool StudioVideoRecorder::isRecording() {
    std::lock_guard guard(lock_);
    return state_ == State::recording || state_ == State::paused;
}

bool StudioVideoRecorder::isPaused() {
    std::lock_guard guard(lock_);
    return state_ == State::paused;
}

StudioVideoRecorder::State StudioVideoRecorder::state() {
    std::lock_guard guard(lock_);
    return state_;
}

StudioRecordingSnapshot StudioVideoRecorder::snapshotLocked() const {
    // Finishing and idle both give a default snapshot, which handlers receive as not recording.
    if ((state_ != State::recording && state_ != State::paused) || !activeSession_) return {};
    const Session& s = *activeSession_;
    return {true, state_ == State::paused, s.elapsedSeconds, s.frameCount, s.droppedFrames, s.outputURL};
}

StudioRecordingSnapshot StudioVideoRecorder::currentSnapshot() {
    std::lock_guard guard(lock_);
    return snapshotLocked();
}

std::filesystem::path StudioVideoRecorder::startRecording(const BroadcastOutputSettings& settings, bool recordAudio,
                                                          const std::optional<std::filesystem::path>& directory,
                                                          VeskDate date) {
    // The folder check and the name choice touch the disk, so they run before the lock is taken; a
    // second concurrent start can pass them and still throw alreadyRecording below.
    const std::filesystem::path folder = directory.value_or(defaultOutputDirectory());
    if (const std::error_code ec = checkOutputDirectory(folder))
        throw std::filesystem::filesystem_error("Cannot record in this folder", folder, ec);
    const std::filesystem::path url = makeRecordingURL(folder, date);
    StatusHandler callback;
    {
        std::lock_guard guard(lock_);
        // Only idle accepts a start, so a stop still finishing its file also refuses a new
        // recording.
        if (state_ != State::idle) throw StudioRecorderError(StudioRecorderError::Kind::alreadyRecording);
        state_ = State::recording;
        // Only path, settings, audio choice and start time are set; the writer waits for the first
        // frame.
        activeSession_ = std::make_unique<Session>(Session{url, settings, recordAudio, std::chrono::system_clock::now()});
        callback = onStatusChange_;
    }
    logger_.info(fmt::format("Studio recording armed ({}, {}, {}fps) -> {}", label(settings.resolution),
                             settings.codec == VideoCodecOption::hevc ? "hevc" : "h264", settings.fps,
                             url.filename().string()),
                 "recorder");
    // The armed snapshot: recording, not paused, zero time and counts.
    if (callback) callback({true, false, 0, 0, 0, url});
    return url;
}

bool StudioVideoRecorder::togglePause() {
    StudioRecordingSnapshot snapshot;
    StatusHandler callback;
    {
        std::lock_guard guard(lock_);
        if (!activeSession_ || (state_ != State::recording && state_ != State::paused)) return false;
        Session& s = *activeSession_;
        // While paused, appendVideoFrame refuses frames and audio is refused by state, so nothing
        // is written until resuming.
        if (state_ == State::recording) {
            state_ = State::paused;
            s.pausedAtPTS = s.lastVideoPTS;
            // Without any frame yet there is nothing to cut and no audio to hold back, since audio
            // already waits for firstPTS.
            s.awaitingResumeFrame = s.lastVideoPTS.has_value();
        } else {
            // pausedAtPTS stays set; the next accepted frame computes the cut from it.
            state_ = State::recording;
        }
        snapshot = snapshotLocked();
        callback = onStatusChange_;
    }
    if (callback) callback(snapshot);
    logger_.info(snapshot.isPaused ? "Studio recording paused." : "Studio recording resumed.", "recorder");
    return snapshot.isPaused;
}

bool StudioVideoRecorder::appendVideoFrame(const QImage& image, std::chrono::steady_clock::time_point presentationTime,
                                           std::shared_ptr<const StudioFrameHistory> changes) {
    return appendVideoFrame(image, monotonicSeconds(presentationTime), std::move(changes));
}

bool StudioVideoRecorder::appendVideoFrame(const QImage& image, double time,
                                           std::shared_ptr<const StudioFrameHistory> changes) {
    // A non-finite time could never be ordered against lastVideoPTS, so it is refused before
    // locking.
    if (!std::isfinite(time)) return false;
    std::optional<StudioRecordingSnapshot> snapshot;
    StatusHandler callback;
    std::string setupError;
    std::optional<StudioRecorderFailure> failure;
    FailureHandler failureCallback;
    bool result = false;
    {
        std::lock_guard guard(lock_);
        // Paused sessions and sessions whose writer failed take no frames; neither case counts as
        // a drop.
        if (state_ != State::recording || !activeSession_ || activeSession_->writerFailed) return false;
        Session& s = *activeSession_;
        const std::int64_t fps = s.settings.fps;

        if (!s.writer) {
            const int w = image.width(), h = image.height();
            // A picture under 2 pixels in either dimension has no even size; the frame is refused
            // and the next one tries again.
            if (w < 2 || h < 2) return false;
            VeskMP4Writer::Settings ws;
            // Odd sizes are rounded down to even, e.g. 1281×721 becomes 1280×720, since 4:2:0
            // chroma needs even dimensions.
            ws.width = w & ~1;
            ws.height = h & ~1;
            ws.videoBitrate = videoBitrate(s.settings.quality, s.settings.resolution, fps);
            ws.expectedFrameRate = static_cast<double>(std::max<std::int64_t>(fps, 1));
            ws.codec = s.settings.codec == VideoCodecOption::hevc ? VeskMP4Writer::VideoCodec::hevc
                                                                  : VeskMP4Writer::VideoCodec::h264;
            ws.preset = s.settings.codec == VideoCodecOption::hevc ? "ultrafast" : "veryfast";
            ws.expectsRealTime = true;
            // Frames are taken on the render tick: opening the encoder there held the
            // tick up for a tenth of a second, and the frames of those ticks were never
            // made. They queue instead while the encoder opens on the writer's thread.
            ws.openInBackground = true;
            // Room for half a second: an encoder's first frames (x264's frame threads
            // and lookahead filling, x265's above all) take several frame times while
            // it warms up, and a real-time queue must ride that out instead of
            // dropping (a quarter second dropped frames at 60 fps). The queued frames
            // are whole canvases, so memory bounds it too.
            const auto frameBytes = static_cast<std::int64_t>(ws.width) * ws.height * 4;
            const std::int64_t byMemory = maxQueuedVideoBytes / std::max<std::int64_t>(frameBytes, 1);
            // Half a second of frames, capped by memory, then clamped to 8..30. For example, 30
            // fps gives 15 unless fewer fit in maxQueuedVideoBytes; the floor of 8 holds even when
            // memory allows fewer.
            ws.queueCapacity = static_cast<int>(std::clamp<std::int64_t>(std::min(fps / 2, byMemory), 8, 30));
            ws.audio = s.recordAudio;
            ws.audioBitrate = 192'000;
            std::string error;
            std::error_code code;
            auto writer = VeskMP4Writer::create(s.outputURL, ws, error, &code);
            // A setup failure ends the session on the spot: state goes back to idle, the session
            // is destroyed, this frame returns false, and both handlers run after unlocking.
            if (!writer) {
                setupError = StudioRecorderError(StudioRecorderError::Kind::writerSetupFailed, error).what();
                failure = StudioRecorderFailure{StudioRecorderFailure::Kind::setupFailed, setupError, code, s.outputURL};
                failureCallback = onFailure_;
                state_ = State::idle;
                activeSession_.reset();
                snapshot = StudioRecordingSnapshot{};
                callback = onStatusChange_;
            } else {
                s.writer = std::move(writer);
                s.videoSize = std::pair{ws.width, ws.height};
            }
        }

        // After a setup failure `s` refers to the destroyed session, so nothing below may run
        // then.
        if (setupError.empty()) {
            // Resuming: cut the pause from the timeline, keeping one frame's spacing.
            if (s.pausedAtPTS) {
                // Example at 30 fps: paused at 10.0 with offset 0, first frame back at raw 15.0.
                // gap is 5.0, d = 5.0 − 1/30 ≈ 4.967, and the offset becomes 4.967, so the frame
                // lands one frame after 10.0. The floor of 15 fps caps that spacing at 1/15 s.
                const double gap = (time - s.totalPausedOffset) - *s.pausedAtPTS;
                const double d = gap - 1.0 / static_cast<double>(std::max<std::int64_t>(fps, 15));
                if (d > 0) s.totalPausedOffset += d;
                s.pausedAtPTS.reset();
            }
            // Releases audio held back since the pause, now that the offset is fixed.
            s.awaitingResumeFrame = false;
            const double adjusted = time - s.totalPausedOffset;
            // Keeps presentation times strictly increasing.
            if (s.lastVideoPTS && adjusted <= *s.lastVideoPTS) {
                result = false;   // does not advance: skipped, not a drop
            } else if (!s.writer->hasRoomForVideoFrame() ||
                       !s.writer->appendVideo(image, adjusted, changedRows(std::move(changes), image.cacheKey()))) {
                // A full queue or refused frame counts as dropped, unless the writer has failed;
                // that failure is reported once and further frames are refused.
                failure = noteWriterFailureLocked(s);
                if (failure) failureCallback = onFailure_;
                else ++s.droppedFrames;
            } else {
                if (!s.firstPTS) s.firstPTS = adjusted;
                ++s.frameCount;
                s.lastVideoPTS = adjusted;
                // Runs after each accepted frame so the audio track never falls far behind the
                // picture.
                padMissingSoundLocked(s, adjusted);
                const double elapsed = adjusted - *s.firstPTS;
                if (std::isfinite(elapsed) && elapsed >= 0) s.elapsedSeconds = elapsed;
                result = true;
                // Status goes out on the first frame and then every fps/2 frames; e.g. at 30 fps
                // on frames 1, 15, 30, 45 and so on.
                const std::int64_t every = std::max<std::int64_t>(1, fps / 2);
                if (s.frameCount == 1 || s.frameCount % every == 0) {
                    snapshot = snapshotLocked();
                    callback = onStatusChange_;
                }
            }
        }
    }
    // Logging and handlers run only after the lock is released.
    if (!setupError.empty()) logger_.error("Failed to configure Studio MP4 writer: " + setupError, "recorder");
    if (snapshot && callback) callback(*snapshot);
    if (failure) {
        if (failure->kind == StudioRecorderFailure::Kind::writeFailed)
            logger_.error("Studio recording writer failed: " + failure->message, "recorder");
        if (failureCallback) failureCallback(*failure);
    }
    return result;
}

void StudioVideoRecorder::padMissingSoundLocked(Session& s, double videoTime) {
    // The muxer interleaves: while the audio track gets nothing, no fragment can be
    // written, and a kill would lose the whole recording. When sound has fallen a
    // second behind the picture (no source runs, or it stalled), silence fills up to
    // half a second behind; sound that still comes later is placed by its time.
    if (!s.recordAudio || !s.firstPTS) return;
    // Before any audio the cursor starts at the first frame's time, so the silence begins with the
    // video.
    const double cursor = s.audioCursor ? *s.audioCursor : *s.firstPTS;
    if (videoTime - cursor < missingSoundSeconds) return;
    const double until = videoTime - missingSoundSeconds / 2;
    // Frames at 48 kHz; the silence vector holds two floats per frame for stereo. The cursor
    // advances only when the writer accepts the block, so a refused block is retried on the next
    // frame.
    const auto frames = static_cast<int>(std::llround((until - cursor) * 48000));
    if (frames <= 0) return;
    const std::vector<float> silence(static_cast<std::size_t>(frames) * 2, 0.0f);
    if (s.writer->appendAudio(silence.data(), frames, cursor)) s.audioCursor = cursor + frames / 48000.0;
}

void StudioVideoRecorder::appendMasterMixedPCM(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount,
                                               double captureSeconds) {
    // The PCM is s16le interleaved stereo, 4 bytes per frame: e.g. 480 frames need at least 1920
    // bytes, and a shorter buffer is ignored.
    if (frameCount <= 0 || !std::isfinite(captureSeconds)) return;
    if (pcm.size() < static_cast<std::size_t>(frameCount) * 4) return;
    std::optional<StudioRecorderFailure> failure;
    FailureHandler failureCallback;
    {
        std::lock_guard guard(lock_);
        // False only when the writer refused the block. noteWriterFailureLocked then reports it if
        // the writer has failed; otherwise the block is simply lost.
        if (!appendMasterMixedPCMLocked(pcm, frameCount, captureSeconds)) {
            if (activeSession_) failure = noteWriterFailureLocked(*activeSession_);
            if (failure) failureCallback = onFailure_;
        }
    }
    if (failure) {
        logger_.error("Studio recording writer failed: " + failure->message, "recorder");
        if (failureCallback) failureCallback(*failure);
    }
}

bool StudioVideoRecorder::appendMasterMixedPCMLocked(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount,
                                                     double captureSeconds) {
    // One lock per block (the conversion is a microsecond), and a buffer the
    // delivering thread keeps instead of one allocated per block. True unless the
    // writer refused the block.
    if (state_ != State::recording || !activeSession_ || !activeSession_->writer || !activeSession_->firstPTS ||
        !activeSession_->recordAudio || activeSession_->awaitingResumeFrame || activeSession_->writerFailed)
        return true;
    // One buffer per delivering thread; resize keeps its capacity, so steady block sizes allocate
    // once.
    thread_local std::vector<float> samples;
    samples.resize(static_cast<std::size_t>(frameCount) * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t v;
        std::memcpy(&v, pcm.data() + i * 2, 2);
        // Dividing by 32768 maps the 16-bit range to [-1, 1).
        samples[i] = static_cast<float>(v) / 32768.0f;
    }
    Session& s = *activeSession_;
    // Placed by capture time: a gap becomes silence, an overlap (audio that came
    // before a pause point, say) is cut, each exact to the sample beyond 5 ms.
    const double t = captureSeconds - s.totalPausedOffset;
    double start = t;
    if (s.audioCursor) {
        // Example with the cursor at 20.000: a block at 20.010 gets 480 frames of silence in front
        // of it, and one at 19.990 loses 480 frames from its front. A block entirely older than
        // the cursor is dropped (returning true). Within ±5 ms the block is taken unchanged.
        const double delta = t - *s.audioCursor;
        const auto shift = static_cast<std::int64_t>(std::llround(std::fabs(delta) * 48000));
        if (delta > 0.005) {
            samples.insert(samples.begin(), static_cast<std::size_t>(shift) * 2, 0.0f);
        } else if (delta < -0.005) {
            if (shift >= frameCount) return true;
            samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(shift) * 2);
        }
        // Each block starts where the last ended, so the track has no gaps or overlaps of its own.
        start = *s.audioCursor;
    }
    const auto frames = static_cast<int>(samples.size() / 2);
    if (!s.writer->appendAudio(samples.data(), frames, start)) return false;
    s.audioCursor = start + frames / 48000.0;
    return true;
}

StudioRecordingResult StudioVideoRecorder::stopRecording() {
    std::unique_ptr<Session> session;
    StatusHandler callback;
    FailureHandler failureCallback;
    {
        std::lock_guard guard(lock_);
        if ((state_ != State::recording && state_ != State::paused) || !activeSession_)
            throw StudioRecorderError(StudioRecorderError::Kind::notRecording);
        // The session leaves activeSession_ under the lock. Frames and audio arriving meanwhile
        // find none, and the finish below runs unlocked.
        session = std::move(activeSession_);
        state_ = State::finishing;
        callback = onStatusChange_;
        failureCallback = onFailure_;
    }
    auto backToIdle = [&] {
        {
            std::lock_guard guard(lock_);
            state_ = State::idle;
        }
        if (callback) callback({});
    };
    // No writer means no frame ever came; a writer with no counted frame is cancelled. The output
    // file is removed and noFramesCaptured thrown after returning to idle.
    if (!session->writer || session->frameCount < 1) {
        if (session->writer) session->writer->cancel();
        std::error_code ignored;
        std::filesystem::remove(session->outputURL, ignored);
        backToIdle();
        throw StudioRecorderError(StudioRecorderError::Kind::noFramesCaptured);
    }
    std::string error;
    const bool ok = session->writer->finish(error);
    const std::int64_t written = session->writer->writtenVideoFrames();
    // Idle is restored before returning or throwing, so handlers see an empty snapshot in either
    // outcome.
    backToIdle();
    if (!ok) {
        // A write that failed while finishing (the disk filled just before Stop) is the
        // same fault as one during the recording, and is reported the same way.
        if (!session->writerFailed && session->writer->hasFailed()) {
            logger_.error("Studio recording writer failed while finishing: " + error, "recorder");
            if (failureCallback)
                failureCallback({StudioRecorderFailure::Kind::writeFailed, session->writer->lastError(),
                                 session->writer->lastErrorCode(), session->outputURL});
        }
        throw StudioRecorderError(StudioRecorderError::Kind::writerFailed, error.empty() ? "Unknown MP4 writer error." : error);
    }
    // Floored at 0.1 s; a single-frame recording has elapsed 0 and reports 0.1.
    const double duration = std::max(session->elapsedSeconds, 0.1);
    // Frames the encoder thread lost after queueing count as dropped too.
    const std::int64_t lost = std::max<std::int64_t>(0, session->frameCount - written);
    logger_.info(fmt::format("Studio recording saved: {} ({}, {} frames, dropped={})",
                             session->outputURL.filename().string(), formatDuration(duration), written,
                             session->droppedFrames + lost),
                 "recorder");
    return {session->outputURL, duration, written, session->droppedFrames + lost};
}
