#include "RTMPStreamPublisher.h"

#include "LiveAudioClock.h"
#include "NUTFrameWriter.h"
#include "RTMPIngestConnection.h"
#include "VeskAppLogger.h"
#include "VeskBinaryLocator.h"
#include "VeskChildProcess.h"
#include "VeskImageOps.h"
#include "VeskKeychainStore.h"
#include "VeskPaths.h"
#include "VeskTextTrim.h"
#include "VeskUUID.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <optional>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string describe(RTMPStreamError::Kind kind, const std::string& payload) {
    using K = RTMPStreamError::Kind;
    switch (kind) {
    case K::launchFailed: return "Unable to launch RTMP publisher: " + payload;
    case K::ffmpegMissing:
        return "Live RTMP streaming requires ffmpeg (install it with `sudo apt install ffmpeg`). Local recording, "
               "Instant Replay, and LAN VeskDeck work natively without ffmpeg.";
    case K::missingStreamKey:
        return "Enter and save your Stream Key first (stored securely in the system keyring).";
    case K::invalidIngestURL: return "Ingest URL must start with rtmp:// or rtmps://.";
    case K::alreadyStreaming: return "A live stream is already running.";
    }
    return payload;
}

std::string account(StreamPlatformPreset platform) { return std::string(VeskEnumNames<StreamPlatformPreset>::values[static_cast<std::size_t>(platform)].second); }

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

double monotonicNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::size_t i420FrameBytes(int width, int height) {
    return static_cast<std::size_t>(width) * height +
           2 * static_cast<std::size_t>((width + 1) / 2) * static_cast<std::size_t>((height + 1) / 2);
}

// Where a start goes: checked in the order the caller reports failures.
struct StartTarget {
    std::filesystem::path ffmpeg;
    std::string ingestBase;
    std::string publishURL;   // with the key: never logged, never handed to a child
};

StartTarget resolveStartTarget(const StreamDestinationConfig& destination) {
    StartTarget target;
    const auto ffmpeg = RTMPStreamPublisher::locateFFmpeg(destination.customFFmpegPath);
    if (!ffmpeg) throw RTMPStreamError(RTMPStreamError::Kind::ffmpegMissing);
    target.ffmpeg = *ffmpeg;
    const auto key = RTMPStreamPublisher::loadStreamKey(destination.platform);
    if (!key || VeskTextTrim::whitespaceAndNewlines(*key).empty())
        throw RTMPStreamError(RTMPStreamError::Kind::missingStreamKey);
    const auto base = destination.resolvedIngestBaseURL();
    if (!base || !StreamDestinationConfig::isAcceptableIngestURL(*base))
        throw RTMPStreamError(RTMPStreamError::Kind::invalidIngestURL);
    target.ingestBase = *base;
    target.publishURL = RTMPStreamPublisher::buildRTMPTargetURL(*base, *key);
    return target;
}

// Reads a descriptor to its end, keeping nothing.
void discardUntilEnd(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        return;
    }
}

} // namespace

RTMPStreamError::RTMPStreamError(Kind kind, std::string payload)
    : std::runtime_error(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

// One running stream: the ffmpeg child, its pipes, the connection's address and the
// state its threads share. Threads touch only this object (and the publisher's
// counters under its lock).
struct RTMPStreamPublisher::Stream {
    std::optional<VeskChildProcess> ffmpeg;
    VeskFileDescriptor videoInput;   // ffmpeg's standard input; the video thread closes it when it stops
    std::string publishURL;          // the full address, key included: only in this process
    std::string redactedAddress;     // for logs
    std::optional<std::filesystem::path> fifoFolder;
    std::optional<std::filesystem::path> fifoPath;
    double startedAt = 0;
    int width = 0, height = 0;
    RTMPIngestConnection connection;
    std::atomic<bool> connected{false};   // the server accepted the publication
    std::string customFFmpegPath;         // for the snapshots this stream reports

    std::mutex mutex;
    std::condition_variable changed;      // the audio side: sound queued, the pipe, the end
    std::condition_variable frameReady;   // the video side: a frame queued, the end
    bool ended = false;
    std::size_t framesInFlight = 2;   // RTMPStreamPublisher::framesInFlight(fps)
    struct PendingFrame {
        QImage image;
        double stamp = 0;   // when it was pushed (monotonic seconds)
        std::shared_ptr<const StudioFrameHistory> changes;
    };
    std::deque<PendingFrame> pendingFrames;
    bool writingFrame = false;
    // ffmpeg opens its inputs before it reads frames steadily; until its first
    // progress report (or the deadline, for an ffmpeg that never sends one) frames
    // that meet a write in flight are left out instead of counted as dropped.
    bool takingFrames = false;
    double startPhaseDeadline = 0;
    // Audio: bounded queue. Blocks are not signalled one by one (a wake-up would cost
    // the delivering thread a system call each time): the audio lane looks at this
    // interval. Buffers it is done with come back for the next blocks.
    static constexpr auto audioPollInterval = std::chrono::milliseconds(10);
    static constexpr std::size_t maxSpareAudioBlocks = 16;
    std::deque<std::vector<std::uint8_t>> audio;
    std::size_t audioBytes = 0;
    std::vector<std::vector<std::uint8_t>> spareAudio;
    void recycleAudioLocked(std::vector<std::uint8_t>&& block) {
        if (block.capacity() > 0 && spareAudio.size() < maxSpareAudioBlocks) spareAudio.push_back(std::move(block));
    }
    bool fifoOpen = false;
    // When the first frame sent was pushed: the video's time zero (monotonic seconds,
    // 0 until then).
    double videoOrigin = 0;

    std::thread videoThread, audioThread, errorThread, progressThread, relayThread, exitThread;

    void end() {
        {
            std::lock_guard guard(mutex);
            ended = true;
        }
        changed.notify_all();
        frameReady.notify_all();
    }

    void join() {
        for (std::thread* t : {&videoThread, &audioThread, &errorThread, &progressThread, &relayThread, &exitThread})
            if (t->joinable() && t->get_id() != std::this_thread::get_id()) t->join();
    }

    // Ends the writers (the video thread closes standard input itself when it stops,
    // never while a write may use it), then removes the named pipe.
    void shutDown() {
        end();
        for (std::thread* t : {&videoThread, &audioThread})
            if (t->joinable() && t->get_id() != std::this_thread::get_id()) t->join();
        videoInput.reset();
        removeFIFO();
    }

    void removeFIFO() {
        std::error_code ignored;
        if (fifoPath) std::filesystem::remove(*fifoPath, ignored);
        if (fifoFolder) std::filesystem::remove(*fifoFolder, ignored);
    }
};

void RTMPStreamPublisher::convertFrameToI420(const QImage& image, int width, int height, std::vector<std::uint8_t>& out,
                                             const StudioRowSpans* onlyRows) {
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    const std::size_t lumaBytes = static_cast<std::size_t>(width) * height;
    const std::size_t chromaBytes = static_cast<std::size_t>(chromaWidth) * chromaHeight;
    const bool keepsRest = onlyRows && out.size() == lumaBytes + 2 * chromaBytes;
    out.resize(lumaBytes + 2 * chromaBytes);
    std::uint8_t* y = out.data();
    std::uint8_t* u = y + lumaBytes;
    std::uint8_t* v = u + chromaBytes;
    QImage source = image;
    if (!source.isNull() && source.format() != QImage::Format_ARGB32_Premultiplied &&
        source.format() != QImage::Format_ARGB32 && source.format() != QImage::Format_RGB32)
        source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int cw = source.isNull() ? 0 : std::min(width, source.width());
    const int ch = source.isNull() ? 0 : std::min(height, source.height());
    const VeskImageOps::I420Planes planes{y, width, u, chromaWidth, v, chromaWidth};
    if (keepsRest && source.width() == width && source.height() == height) {
        for (std::size_t i = 0; i < onlyRows->spans().size(); ++i)
            VeskImageOps::convertRowsToI420(source, width, height, planes, onlyRows->spans()[i].first,
                                            onlyRows->spans()[i].second, onlyRows->columns()[i].first,
                                            onlyRows->columns()[i].second);
        return;
    }
    if (cw < width || ch < height) {
        std::memset(y, 16, lumaBytes);
        std::memset(u, 128, 2 * chromaBytes);
    }
    if (cw > 0 && ch > 0) VeskImageOps::convertRowsToI420(source, cw, ch, planes, 0, ch);
}

RTMPStreamPublisher::RTMPStreamPublisher(VeskAppLogger& logger) : logger_(logger) {
    // A pipe or connection whose reader has gone must fail the write, not end the
    // application.
    std::signal(SIGPIPE, SIG_IGN);
}

RTMPStreamPublisher::~RTMPStreamPublisher() {
    stopStream();
    reapFinished();
}

void RTMPStreamPublisher::saveStreamKey(const std::string& key, StreamPlatformPreset platform) {
    const std::string trimmed = VeskTextTrim::whitespaceAndNewlines(key);
    if (trimmed.empty())
        VeskKeychainStore::remove(keychainService, account(platform));
    else
        VeskKeychainStore::save(trimmed, keychainService, account(platform));
}

std::optional<std::string> RTMPStreamPublisher::loadStreamKey(StreamPlatformPreset platform) {
    return VeskKeychainStore::load(keychainService, account(platform));
}

bool RTMPStreamPublisher::hasStreamKey(StreamPlatformPreset platform) {
    const auto key = loadStreamKey(platform);
    return key && !VeskTextTrim::whitespaceAndNewlines(*key).empty();
}

void RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset platform) {
    VeskKeychainStore::remove(keychainService, account(platform));
}

std::optional<std::filesystem::path> RTMPStreamPublisher::locateFFmpeg(const std::string& customPath) {
    const std::string trimmed = VeskTextTrim::whitespaceAndNewlines(customPath);
    if (!trimmed.empty() && VeskBinaryLocator::isExecutableFile(trimmed)) return std::filesystem::path(trimmed);
    return VeskBinaryLocator::locate("ffmpeg", VeskPaths::resourcesDirectory(), {});
}

std::string RTMPStreamPublisher::buildRTMPTargetURL(const std::string& ingestBase, const std::string& streamKey) {
    const std::string base = VeskTextTrim::whitespaceAndNewlines(ingestBase);
    const std::string key = VeskTextTrim::whitespaceAndNewlines(streamKey);
    const std::string l = lower(base);
    if (l.rfind("rtmp://", 0) != 0 && l.rfind("rtmps://", 0) != 0)
        throw RTMPStreamError(RTMPStreamError::Kind::invalidIngestURL);
    if (key.empty()) throw RTMPStreamError(RTMPStreamError::Kind::missingStreamKey);
    return base + (base.ends_with('/') ? "" : "/") + key;
}

std::string RTMPStreamPublisher::redactedIngestAddress(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return "<address>";
    std::string rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    if (const auto colon = rest.rfind(':'); colon != std::string::npos && rest.find(']') == std::string::npos)
        rest = rest.substr(0, colon);
    return lower(url.substr(0, scheme)) + "://" + rest;
}

std::size_t RTMPStreamPublisher::framesInFlight(int fps) {
    return static_cast<std::size_t>(std::max(2, fps / 5));
}

std::vector<std::string> RTMPStreamPublisher::ffmpegArguments(int width, int height, int fps, int bitrateKbps,
                                                              const std::optional<std::string>& audioFIFOPath) {
    const std::string bitrate = std::to_string(bitrateKbps) + "k";
    const std::string buffer = std::to_string(2 * bitrateKbps) + "k";
    // ffmpeg's reader thread queues up to about half a second of frames (at most
    // 48 MiB), so a short stall in its encoder does not reach the pipe at once.
    const std::size_t queued = std::clamp<std::size_t>((48u << 20) / std::max<std::size_t>(1, i420FrameBytes(width, height)),
                                                       8, static_cast<std::size_t>(std::max(8, fps / 2)));
    // Progress reports on descriptor 3 tell the publisher when ffmpeg reads steadily.
    // Frames come in NUT, each stamped with the moment it was pushed, not numbered: a
    // dropped frame leaves a gap, filled below by holding the previous picture, instead
    // of pulling every later frame earlier against the sound. The header describes the
    // stream, so nothing is probed and no frame rate is guessed from the first frames.
    std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-progress", "pipe:3",
                                  "-f", "nut", "-probesize", "32", "-fpsprobesize", "0",
                                  "-thread_queue_size", std::to_string(queued), "-i", "pipe:0"};
    // The PCM format is given: nothing to probe, so ffmpeg takes no second of audio first.
    if (audioFIFOPath)
        a.insert(a.end(), {"-analyzeduration", "0", "-probesize", "32", "-thread_queue_size", "512", "-f", "s16le",
                           "-ar", "48000", "-ac", "2", "-i", *audioFIFOPath});
    else
        a.insert(a.end(), {"-f", "lavfi", "-i", "anullsrc=channel_layout=stereo:sample_rate=48000"});
    // No -re: the frames already arrive in real time, and pacing the reads as well
    // makes a frame in flight collide with the next one. zerolatency leaves out
    // B-frames and look-ahead (less than half the processor time on busy pictures);
    // its slice threads are swapped for four frame threads, so ffmpeg's loop takes the
    // next frame while earlier ones encode: about twice the frames per second for the
    // same processor time, at four frames of added delay.
    a.insert(a.end(), {"-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-threads", "4",
                       "-x264-params", "sliced-threads=0", "-b:v", bitrate, "-maxrate", bitrate, "-bufsize", buffer,
                       "-g", std::to_string(2 * fps), "-pix_fmt", "yuv420p"});
    // The stream goes out at a constant F: each frame on the nearest tick of its stamp
    // (one rounding), gaps filled with the previous picture, extras dropped.
    a.insert(a.end(), {"-vf", "fps=" + std::to_string(fps), "-fps_mode", "cfr", "-r", std::to_string(fps)});
    // FLV on standard output: the publisher sends it on to the ingest server itself,
    // so the stream key is in no process's argument list.
    a.insert(a.end(), {"-c:a", "aac", "-b:a", "160k", "-f", "flv", "pipe:1"});
    return a;
}

void RTMPStreamPublisher::setOnStatusChange(StatusHandler handler) {
    std::lock_guard guard(lock_);
    onStatusChange_ = std::move(handler);
}

bool RTMPStreamPublisher::isLive() {
    std::lock_guard guard(lock_);
    return current_ != nullptr;
}

std::optional<std::filesystem::path> RTMPStreamPublisher::audioFIFOPath() {
    std::lock_guard guard(lock_);
    return current_ ? current_->fifoPath : std::nullopt;
}

RTMPStreamSnapshot RTMPStreamPublisher::snapshot(const std::string& customFFmpegPath) {
    const bool available = locateFFmpeg(customFFmpegPath).has_value();
    std::lock_guard guard(lock_);
    RTMPStreamSnapshot s;
    s.isLive = current_ != nullptr;
    s.isConnecting = current_ && !current_->connected;
    s.platformName = platformLabel_;
    s.uptimeSeconds = current_ ? std::max(0.0, monotonicNow() - current_->startedAt) : 0;
    s.sentFrames = sentFrames_;
    s.droppedFrames = droppedFrames_;
    s.ffmpegAvailable = available;
    return s;
}

void RTMPStreamPublisher::reapFinished() {
    std::vector<std::shared_ptr<Stream>> done;
    {
        std::lock_guard guard(lock_);
        done.swap(finished_);
    }
    for (auto& s : done) s->join();
}

// ---- starting ------------------------------------------------------------------

void RTMPStreamPublisher::startStream(const StreamDestinationConfig& destination,
                                      const BroadcastOutputSettings& output) {
    reapFinished();
    StartTarget target = resolveStartTarget(destination);
    {
        std::lock_guard guard(lock_);
        if (current_) throw RTMPStreamError(RTMPStreamError::Kind::alreadyStreaming);
    }

    auto stream = std::make_shared<Stream>();
    stream->width = static_cast<int>(width(output.resolution));
    stream->height = static_cast<int>(height(output.resolution));
    stream->publishURL = std::move(target.publishURL);
    stream->redactedAddress = redactedIngestAddress(target.ingestBase);
    stream->customFFmpegPath = destination.customFFmpegPath;
    const int fps = static_cast<int>(output.fps);
    const int kbps = static_cast<int>(output.streamBitrateKbps);
    stream->framesInFlight = framesInFlight(fps);

    makeAudioFIFO(*stream);
    launchFFmpeg(*stream, target.ffmpeg, fps, kbps);

    StatusHandler callback;
    {
        std::lock_guard guard(lock_);
        current_ = stream;
        platformLabel_ = displayName(destination.platform);
        sentFrames_ = droppedFrames_ = 0;
        callback = onStatusChange_;
    }
    startWorkers(stream);

    logger_.info(fmt::format("RTMP live stream started -> {} ({}, {}x{} @ {}fps, {}k, liveAudio={})", platformLabel_,
                             stream->redactedAddress, stream->width, stream->height, fps, kbps,
                             stream->fifoPath ? "true" : "false"),
                 "stream");
    if (callback) callback(snapshot(destination.customFFmpegPath));
}

void RTMPStreamPublisher::makeAudioFIFO(Stream& stream) {
    // The named pipe lives in a folder only we can enter.
    std::string folderTemplate = (std::filesystem::temp_directory_path() / "veskstudio-rtmp-XXXXXX").string();
    if (!::mkdtemp(folderTemplate.data())) return;
    stream.fifoFolder = folderTemplate;
    const auto path = *stream.fifoFolder / ("veskstudio-rtmp-audio-" + VeskUUID::make() + ".pcm");
    if (::mkfifo(path.c_str(), 0600) == 0) stream.fifoPath = path;
}

void RTMPStreamPublisher::launchFFmpeg(Stream& stream, const std::filesystem::path& ffmpeg, int fps, int kbps) {
    VeskChildProcess::Options options;
    options.argv.push_back(ffmpeg.string());
    const auto arguments = ffmpegArguments(stream.width, stream.height, fps, kbps,
                                           stream.fifoPath ? std::optional(stream.fifoPath->string()) : std::nullopt);
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.input = VeskChildProcess::Stream::pipe;
    options.extraOutputs = 1;   // progress reports
    try {
        stream.ffmpeg.emplace(options);
    } catch (const std::system_error& e) {
        stream.removeFIFO();
        throw RTMPStreamError(RTMPStreamError::Kind::launchFailed, std::strerror(e.code().value()));
    }
    stream.videoInput = std::move(stream.ffmpeg->pipes().input);
    // Room for a whole frame in the video pipe, and for over a second of the stream
    // in the FLV pipe while the connection is made.
    ::fcntl(stream.videoInput.get(), F_SETPIPE_SZ, 1 << 20);
    ::fcntl(stream.ffmpeg->pipes().output.get(), F_SETPIPE_SZ, 1 << 20);
    stream.startedAt = monotonicNow();
    stream.startPhaseDeadline = stream.startedAt + startPhaseLimitSeconds;
}

void RTMPStreamPublisher::startWorkers(const std::shared_ptr<Stream>& stream) {
    auto& pipes = stream->ffmpeg->pipes();
    // Standard error is drained and dropped: ffmpeg's messages are not ours to show.
    stream->errorThread = std::thread([fd = std::move(pipes.error)] { discardUntilEnd(fd.get()); });
    stream->progressThread = std::thread(&RTMPStreamPublisher::watchProgress, stream, std::move(pipes.extraOutputs[0]));
    stream->relayThread = std::thread(&RTMPStreamPublisher::relayToServer, this, stream, std::move(pipes.output));
    stream->videoThread = std::thread(&RTMPStreamPublisher::writeVideo, this, stream);
    if (stream->fifoPath) stream->audioThread = std::thread(&RTMPStreamPublisher::writeAudio, stream);
    stream->exitThread = std::thread(&RTMPStreamPublisher::awaitExit, this, stream);
}

// ---- the stream's threads --------------------------------------------------------

// Progress reports (key=value lines, one block every half second): the first one
// means ffmpeg has opened everything and reads its inputs steadily.
void RTMPStreamPublisher::watchProgress(const std::shared_ptr<Stream>& stream, const VeskFileDescriptor& progress) {
    char buffer[4096];
    std::string carry;
    for (;;) {
        const ssize_t n = ::read(progress.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        carry.append(buffer, static_cast<std::size_t>(n));
        if (carry.find("progress=") != std::string::npos) break;
        if (carry.size() > 4096) carry.erase(0, carry.size() - 16);
    }
    {
        std::lock_guard lock(stream->mutex);
        stream->takingFrames = true;
    }
    discardUntilEnd(progress.get());
}

// Converts and writes one frame at a time into ffmpeg's standard input.
void RTMPStreamPublisher::writeVideo(const std::shared_ptr<Stream>& stream) {
    std::vector<std::uint8_t> frame;   // reused: one frame's yuv420p bytes
    qint64 convertedKey = 0;           // the picture `frame` shows, when known
    NUTFrameWriter writer(stream->videoInput.get(), stream->width, stream->height);
    for (;;) {
        QImage image;
        std::shared_ptr<const StudioFrameHistory> changes;
        double stamp = 0, origin = 0;
        {
            std::unique_lock lock(stream->mutex);
            stream->frameReady.wait(lock, [&] { return stream->ended || !stream->pendingFrames.empty(); });
            if (stream->ended) break;
            image = std::move(stream->pendingFrames.front().image);
            changes = std::move(stream->pendingFrames.front().changes);
            stamp = stream->pendingFrames.front().stamp;
            stream->pendingFrames.pop_front();
            stream->writingFrame = true;
            if (stream->videoOrigin == 0) stream->videoOrigin = stamp;
            origin = stream->videoOrigin;
        }
        // Only the rows that changed since the picture converted last, when the
        // program's history links the two.
        std::optional<StudioRowSpans> rows;
        if (convertedKey && changes) rows = studioChangesBetween(*changes, convertedKey, image.cacheKey());
        convertFrameToI420(image, stream->width, stream->height, frame, rows ? &*rows : nullptr);
        convertedKey = image.width() == stream->width && image.height() == stream->height ? image.cacheKey() : 0;
        image = QImage();   // the compositor may reuse its buffer now
        changes.reset();
        const bool ok = writer.write(frame, std::llround((stamp - origin) * 1000));
        {
            std::lock_guard guard(lock_);
            if (current_ == stream) ++(ok ? sentFrames_ : droppedFrames_);
        }
        std::lock_guard lock(stream->mutex);
        stream->writingFrame = false;
    }
    // The end of its video input lets ffmpeg finish at once; its reader would
    // otherwise wait on the pipe and keep it from exiting.
    stream->videoInput.reset();
}

// Opens the named pipe once ffmpeg has opened its end; -1 when the stream ends first.
int RTMPStreamPublisher::openAudioFIFO(Stream& stream) {
    for (;;) {
        const int fd = ::open(stream.fifoPath->c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        std::unique_lock lock(stream.mutex);
        if (stream.changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return stream.ended; })) return -1;
    }
}

// Writes the master sound into the named pipe, on the picture's clock (see
// LiveAudioClock), with silence while none comes.
void RTMPStreamPublisher::writeAudio(const std::shared_ptr<Stream>& stream) {
    const VeskFileDescriptor fifo(openAudioFIFO(*stream));
    if (!fifo) return;
    double videoLead = 0;
    {
        std::lock_guard lock(stream->mutex);
        stream->fifoOpen = true;
        if (stream->videoOrigin > 0) videoLead = monotonicNow() - stream->videoOrigin;
    }
    // ffmpeg starts each input's time at its own first sample. The video's time zero
    // is when its first frame was pushed, before ffmpeg opened this pipe; silence for
    // the time in between puts the sound's start at the same moment.
    videoLead = std::clamp(videoLead, 0.0, 2.0);
    const double origin = monotonicNow() - videoLead;
    const std::vector<std::uint8_t> lead(static_cast<std::size_t>(48000 * videoLead) * 4, 0);
    if (!lead.empty() && !veskWriteAll(fifo.get(), lead.data(), lead.size())) return;
    LiveAudioClock clock(static_cast<std::int64_t>(lead.size() / 4), static_cast<std::int64_t>(48000 * silenceAfterSeconds));
    const std::vector<std::uint8_t> silence(static_cast<std::size_t>(48000 * silenceAfterSeconds) * 4, 0);
    std::vector<std::uint8_t> block;
    double lastWrite = monotonicNow();
    for (;;) {
        std::int64_t waiting = 0;
        {
            std::unique_lock lock(stream->mutex);
            stream->recycleAudioLocked(std::move(block));
            block = {};
            stream->changed.wait_for(lock, Stream::audioPollInterval,
                                     [&] { return stream->ended || !stream->audio.empty(); });
            if (stream->ended) return;
            if (!stream->audio.empty()) {
                block = std::move(stream->audio.front());
                stream->audio.pop_front();
                stream->audioBytes -= block.size();
                waiting = static_cast<std::int64_t>(stream->audioBytes / 4);
            }
        }
        const double now = monotonicNow();
        const auto due = static_cast<std::int64_t>((now - origin) * 48000);
        bool written = true;
        if (block.empty()) {
            // Silence stands in only once no sound came for a while.
            if (now - lastWrite < silenceAfterSeconds) continue;
            lastWrite = now;
            const std::int64_t frames = clock.silenceFrames(due);
            if (frames > 0) written = veskWriteAll(fifo.get(), silence.data(), static_cast<std::size_t>(frames) * 4);
        } else {
            lastWrite = now;
            const std::int64_t frames = static_cast<std::int64_t>(block.size() / 4);
            const std::int64_t skip = clock.soundFrames(due, frames, waiting);
            written = veskWriteAll(fifo.get(), block.data() + skip * 4, block.size() - static_cast<std::size_t>(skip) * 4);
        }
        if (!written) return;
    }
}

// Sends ffmpeg's FLV on to the ingest server. The connection is made when the first
// bytes come (ffmpeg has its inputs open and its encoders running by then); the end
// of ffmpeg's output ends the publication cleanly. A connection that cannot be made
// or breaks ends the stream as disconnected.
void RTMPStreamPublisher::relayToServer(const std::shared_ptr<Stream>& stream, VeskFileDescriptor flv) {
    std::vector<std::uint8_t> buffer(1 << 16);
    std::string error;
    for (;;) {
        const ssize_t n = ::read(flv.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const bool connecting = !stream->connection.isOpen();
        if ((connecting && !stream->connection.open(stream->publishURL, error)) ||
            !stream->connection.write(buffer.data(), static_cast<std::size_t>(n), error)) {
            // Nothing more goes out: drop the connection at once, and ffmpeg's next
            // write fails, so it ends too.
            stream->connection.abortAt(monotonicNow());
            stream->connection.close();
            flv.reset();
            if (connecting)
                endDisconnected(stream, fmt::format("RTMP connection to {} failed: {}.", stream->redactedAddress, error),
                                "Stream disconnected (could not connect to the ingest server).");
            else
                endDisconnected(stream, fmt::format("RTMP connection to {} lost: {}.", stream->redactedAddress, error),
                                "Stream disconnected (connection lost).");
            return;
        }
        if (connecting) announceConnected(stream);
    }
    stream->connection.close();
}

// The handshake succeeded: the stream is on air from now on.
void RTMPStreamPublisher::announceConnected(const std::shared_ptr<Stream>& stream) {
    stream->connected = true;
    StatusHandler callback;
    {
        std::lock_guard guard(lock_);
        if (current_ != stream) return;
        callback = onStatusChange_;
    }
    logger_.info(fmt::format("RTMP connection to {} established.", stream->redactedAddress), "stream");
    if (callback) callback(snapshot(stream->customFFmpegPath));
}

void RTMPStreamPublisher::awaitExit(const std::shared_ptr<Stream>& stream) {
    const int status = stream->ffmpeg->wait();
    endDisconnected(stream, fmt::format("RTMP publisher exited with status {}.", status),
                    fmt::format("Stream disconnected (exit {}).", status));
}

// ---- feeding ---------------------------------------------------------------------

void RTMPStreamPublisher::pushFrame(const QImage& image, std::shared_ptr<const StudioFrameHistory> changes) {
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard guard(lock_);
        if (!current_) return;
        stream = current_;
    }
    {
        std::lock_guard lock(stream->mutex);
        if (stream->ended) return;
        if (stream->pendingFrames.size() + (stream->writingFrame ? 1 : 0) >= stream->framesInFlight) {
            if (!stream->takingFrames && monotonicNow() < stream->startPhaseDeadline) return;   // not streaming yet
            std::lock_guard guard(lock_);
            ++droppedFrames_;
            return;
        }
        // A reference only: the video thread converts and writes it.
        stream->pendingFrames.push_back({image, monotonicNow(), std::move(changes)});
    }
    stream->frameReady.notify_one();
}

void RTMPStreamPublisher::appendMasterSound(const std::vector<std::uint8_t>& pcm, std::int64_t, double) {
    pushMasterAudioPCM(pcm);
}

void RTMPStreamPublisher::pushMasterAudioPCM(const std::vector<std::uint8_t>& pcm) {
    if (pcm.empty()) return;
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard guard(lock_);
        stream = current_;
    }
    if (!stream) return;
    {
        std::lock_guard lock(stream->mutex);
        if (stream->ended || !stream->fifoOpen) return;   // ffmpeg has not opened its end yet
        std::vector<std::uint8_t> block;
        if (!stream->spareAudio.empty()) {
            block = std::move(stream->spareAudio.back());
            stream->spareAudio.pop_back();
        }
        block.assign(pcm.begin(), pcm.end());
        stream->audio.push_back(std::move(block));
        stream->audioBytes += pcm.size();
        while (stream->audioBytes > maxQueuedAudioBytes && stream->audio.size() > 1) {
            stream->audioBytes -= stream->audio.front().size();
            stream->recycleAudioLocked(std::move(stream->audio.front()));
            stream->audio.pop_front();
        }
    }
    // No wake-up: the audio lane polls (Stream::audioPollInterval).
}

// ---- ending ----------------------------------------------------------------------

void RTMPStreamPublisher::stopStream() {
    std::shared_ptr<Stream> stream;
    StatusHandler callback;
    {
        std::lock_guard guard(lock_);
        stream = std::move(current_);
        current_.reset();
        callback = onStatusChange_;
    }
    if (!stream) return;
    stream->end();
    // ffmpeg finishes the stream on SIGTERM (or at the end of its video input); one
    // that ignores both for the grace period is killed. The relay then sends what is
    // left, but does not wait on a dead server for long.
    stream->connection.abortAt(monotonicNow() + VeskChildProcess::defaultGraceSeconds + 2);
    stream->ffmpeg->terminate();
    stream->shutDown();
    stream->join();
    logger_.info("RTMP live stream stopped.", "stream");
    if (callback) callback(snapshot(""));
}

// The stream ended without being asked to: ffmpeg exited, or the connection could
// not be made or broke. Reported once, and only while it is the current stream.
void RTMPStreamPublisher::endDisconnected(const std::shared_ptr<Stream>& stream, const std::string& logLine,
                                          const std::string& statusMessage) {
    std::string label;
    StatusHandler callback;
    {
        std::lock_guard guard(lock_);
        if (current_ != stream) return;   // stopped on purpose, or already reported
        current_.reset();
        finished_.push_back(stream);
        label = platformLabel_;
        callback = onStatusChange_;
    }
    stream->end();
    stream->connection.abortAt(monotonicNow() + VeskChildProcess::defaultGraceSeconds + 2);
    stream->ffmpeg->terminate();   // at once when it has already exited
    stream->shutDown();
    logger_.warn(logLine, "stream");
    if (callback) {
        RTMPStreamSnapshot s;
        s.platformName = label;
        s.ffmpegAvailable = true;
        s.statusMessage = statusMessage;
        callback(s);
    }
}
