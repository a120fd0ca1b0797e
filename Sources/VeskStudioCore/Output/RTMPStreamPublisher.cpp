#include "RTMPStreamPublisher.h"

#include "VeskAppLogger.h"
#include "VeskBinaryLocator.h"
#include "VeskKeychainStore.h"
#include "VeskPaths.h"
#include "VeskTextTrim.h"
#include "VeskUUID.h"

#include <fmt/format.h>
#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

extern char** environ;

namespace {

std::string describe(RTMPStreamError::Kind kind, const std::string& payload) {
    using K = RTMPStreamError::Kind;
    switch (kind) {
    case K::launchFailed: return "Unable to launch RTMP publisher: " + payload;
    case K::ffmpegMissing:
        return "Live RTMP streaming requires ffmpeg (install it with `sudo apt install ffmpeg` or set its path in "
               "Settings). Local recording, Instant Replay, and LAN VeskDeck work natively without ffmpeg.";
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

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The video input as a NUT stream of raw yuv420p frames, each stamped in milliseconds
// with the moment it was pushed, so ffmpeg places frames by when they were made, not
// by when its reader got to them (nor by a wall clock that can step).
class NUTFrameWriter {
public:
    NUTFrameWriter(int fd, int width, int height) : fd_(fd), width_(width), height_(height) {}
    ~NUTFrameWriter() {
        if (context_) avformat_free_context(context_);
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }
    NUTFrameWriter(const NUTFrameWriter&) = delete;
    NUTFrameWriter& operator=(const NUTFrameWriter&) = delete;

    // The header goes out before the first frame. False once the pipe has failed.
    bool write(std::vector<std::uint8_t>& frame, std::int64_t milliseconds) {
        if (failed_ || (!context_ && !open())) return false;
        AVPacket* packet = av_packet_alloc();
        if (!packet) return false;
        packet->data = frame.data();
        packet->size = static_cast<int>(frame.size());
        lastStamp_ = std::max(milliseconds, lastStamp_ + 1);   // strictly increasing
        // The muxer picks its own time base when it writes the header.
        packet->pts = packet->dts = av_rescale_q(lastStamp_, AVRational{1, 1000}, context_->streams[0]->time_base);
        packet->flags = AV_PKT_FLAG_KEY;
        packet->stream_index = 0;
        const int written = av_write_frame(context_, packet);
        av_packet_free(&packet);
        if (written < 0 || (avio_flush(io_), io_->error < 0)) failed_ = true;
        return !failed_;
    }

private:
    static int writePacket(void* opaque, std::uint8_t* data, int size) {
        const int fd = *static_cast<int*>(opaque);
        if (!writeAll(fd, data, static_cast<std::size_t>(size))) return AVERROR(errno ? errno : EPIPE);
        return size;
    }

    bool open() {
        constexpr int bufferSize = 1 << 16;
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
        if (!buffer) return failed_ = true, false;
        io_ = avio_alloc_context(buffer, bufferSize, 1, &fd_, nullptr, &NUTFrameWriter::writePacket, nullptr);
        if (!io_) {
            av_free(buffer);
            return failed_ = true, false;
        }
        io_->direct = 1;   // frames go straight to the pipe, not copied through the buffer
        if (avformat_alloc_output_context2(&context_, nullptr, "nut", nullptr) < 0 || !context_)
            return failed_ = true, false;
        context_->pb = io_;
        context_->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVStream* stream = avformat_new_stream(context_, nullptr);
        if (!stream) return failed_ = true, false;
        stream->time_base = AVRational{1, 1000};
        stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        stream->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
        stream->codecpar->format = AV_PIX_FMT_YUV420P;
        stream->codecpar->codec_tag = MKTAG('I', '4', '2', '0');   // how NUT names raw planes
        stream->codecpar->width = width_;
        stream->codecpar->height = height_;
        if (avformat_write_header(context_, nullptr) < 0) return failed_ = true, false;
        return true;
    }

    int fd_;
    int width_, height_;
    AVFormatContext* context_ = nullptr;
    AVIOContext* io_ = nullptr;
    std::int64_t lastStamp_ = -1;
    bool failed_ = false;
};

double monotonicNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::size_t i420FrameBytes(int width, int height) {
    return static_cast<std::size_t>(width) * height +
           2 * static_cast<std::size_t>((width + 1) / 2) * static_cast<std::size_t>((height + 1) / 2);
}

} // namespace

RTMPStreamError::RTMPStreamError(Kind kind, std::string payload)
    : std::runtime_error(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

// One running child with its pipes and threads. Threads touch only this object.
struct RTMPStreamPublisher::Stream {
    pid_t pid = 0;
    int stdinFD = -1;
    std::optional<std::filesystem::path> fifoFolder;
    std::optional<std::filesystem::path> fifoPath;
    double startedAt = 0;
    int width = 0, height = 0;

    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    // Video: one frame in flight.
    std::optional<QImage> pendingFrame;
    double pendingStamp = 0;   // when it was pushed (monotonic seconds)
    bool writingFrame = false;
    // ffmpeg opens its inputs and the connection before it reads frames steadily; until
    // its first progress report (or the deadline, for an ffmpeg that never sends one)
    // frames that meet a write in flight are left out instead of counted as dropped.
    bool takingFrames = false;
    double startPhaseDeadline = 0;
    // Audio: bounded queue.
    std::deque<std::vector<std::uint8_t>> audio;
    std::size_t audioBytes = 0;
    bool fifoOpen = false;
    // When the first frame sent was pushed: the video's time zero (monotonic seconds,
    // 0 until then).
    double videoOrigin = 0;
    std::atomic<bool> exited{false};

    std::thread videoThread, audioThread, stderrThread, progressThread, waitThread;

    void end() {
        {
            std::lock_guard guard(mutex);
            ended = true;
        }
        changed.notify_all();
    }

    void join() {
        for (std::thread* t : {&videoThread, &audioThread, &stderrThread, &progressThread, &waitThread})
            if (t->joinable() && t->get_id() != std::this_thread::get_id()) t->join();
    }

    // Ends the writers (the video thread closes standard input itself when it stops,
    // never while a write may use it), then removes the named pipe.
    void shutDown() {
        end();
        for (std::thread* t : {&videoThread, &audioThread})
            if (t->joinable() && t->get_id() != std::this_thread::get_id()) t->join();
        if (stdinFD >= 0) ::close(stdinFD);
        stdinFD = -1;
        removeFIFO();
    }

    void removeFIFO() {
        std::error_code ignored;
        if (fifoPath) std::filesystem::remove(*fifoPath, ignored);
        if (fifoFolder) std::filesystem::remove(*fifoFolder, ignored);
    }
};

void RTMPStreamPublisher::convertFrameToI420(const QImage& image, int width, int height, std::vector<std::uint8_t>& out) {
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    const std::size_t lumaBytes = static_cast<std::size_t>(width) * height;
    const std::size_t chromaBytes = static_cast<std::size_t>(chromaWidth) * chromaHeight;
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
    if (cw < width || ch < height) {
        std::memset(y, 16, lumaBytes);
        std::memset(u, 128, 2 * chromaBytes);
    }
    if (cw > 0 && ch > 0)
        libyuv::ARGBToI420(source.constBits(), static_cast<int>(source.bytesPerLine()), y, width, u, chromaWidth, v,
                           chromaWidth, cw, ch);
}

RTMPStreamPublisher::RTMPStreamPublisher(VeskAppLogger& logger) : logger_(logger) {
    // A pipe whose reader has gone must fail the write, not end the application.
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

std::vector<std::string> RTMPStreamPublisher::ffmpegArguments(int width, int height, int fps, int bitrateKbps,
                                                              const std::optional<std::string>& audioFIFOPath,
                                                              const std::string& publishURL) {
    const std::string bitrate = std::to_string(bitrateKbps) + "k";
    const std::string buffer = std::to_string(2 * bitrateKbps) + "k";
    // ffmpeg's reader thread queues up to about half a second of frames (at most
    // 48 MiB), so a short stall in its encoder does not reach the pipe at once.
    const std::size_t queued = std::clamp<std::size_t>((48u << 20) / std::max<std::size_t>(1, i420FrameBytes(width, height)),
                                                       8, static_cast<std::size_t>(std::max(8, fps / 2)));
    // Progress reports on standard output tell the publisher when ffmpeg reads steadily.
    // Frames come in NUT, each stamped with the moment it was pushed, not numbered: a
    // dropped frame leaves a gap, filled below by holding the previous picture, instead
    // of pulling every later frame earlier against the sound. The header describes the
    // stream, so nothing is probed and no frame rate is guessed from the first frames.
    std::vector<std::string> a = {"-hide_banner", "-loglevel", "error", "-progress", "pipe:1",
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
    a.insert(a.end(), {"-c:a", "aac", "-b:a", "160k", "-f", "flv", publishURL});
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

void RTMPStreamPublisher::startStream(const StreamDestinationConfig& destination,
                                      const BroadcastOutputSettings& output) {
    reapFinished();
    const auto ffmpeg = locateFFmpeg(destination.customFFmpegPath);
    if (!ffmpeg) throw RTMPStreamError(RTMPStreamError::Kind::ffmpegMissing);
    const auto key = loadStreamKey(destination.platform);
    if (!key || VeskTextTrim::whitespaceAndNewlines(*key).empty())
        throw RTMPStreamError(RTMPStreamError::Kind::missingStreamKey);
    const auto base = destination.resolvedIngestBaseURL();
    if (!base || !StreamDestinationConfig::isAcceptableIngestURL(*base))
        throw RTMPStreamError(RTMPStreamError::Kind::invalidIngestURL);
    const std::string url = buildRTMPTargetURL(*base, *key);
    {
        std::lock_guard guard(lock_);
        if (current_) throw RTMPStreamError(RTMPStreamError::Kind::alreadyStreaming);
    }

    auto stream = std::make_shared<Stream>();
    stream->width = static_cast<int>(width(output.resolution));
    stream->height = static_cast<int>(height(output.resolution));
    const int fps = static_cast<int>(output.fps);
    const int kbps = static_cast<int>(output.streamBitrateKbps);

    // The named pipe lives in a folder only we can enter.
    std::string folderTemplate = (std::filesystem::temp_directory_path() / "veskstudio-rtmp-XXXXXX").string();
    if (::mkdtemp(folderTemplate.data())) {
        stream->fifoFolder = folderTemplate;
        const auto path = *stream->fifoFolder / ("veskstudio-rtmp-audio-" + VeskUUID::make() + ".pcm");
        if (::mkfifo(path.c_str(), 0600) == 0) stream->fifoPath = path;
    }

    const auto arguments = ffmpegArguments(stream->width, stream->height, fps, kbps,
                                           stream->fifoPath ? std::optional(stream->fifoPath->string()) : std::nullopt,
                                           url);

    int inPipe[2], outPipe[2], errPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0) {
        stream->removeFIFO();
        throw RTMPStreamError(RTMPStreamError::Kind::launchFailed, std::strerror(errno));
    }
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(inPipe[0]);
        ::close(inPipe[1]);
        stream->removeFIFO();
        throw RTMPStreamError(RTMPStreamError::Kind::launchFailed, std::strerror(e));
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int e = errno;
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]}) ::close(fd);
        stream->removeFIFO();
        throw RTMPStreamError(RTMPStreamError::Kind::launchFailed, std::strerror(e));
    }
    ::fcntl(inPipe[1], F_SETPIPE_SZ, 1 << 20);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> argvStrings = {ffmpeg->string()};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, ffmpeg->c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        ::close(inPipe[1]);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        stream->removeFIFO();
        throw RTMPStreamError(RTMPStreamError::Kind::launchFailed, std::strerror(spawned));
    }
    stream->pid = pid;
    stream->stdinFD = inPipe[1];
    stream->startedAt = monotonicNow();
    stream->startPhaseDeadline = stream->startedAt + startPhaseLimitSeconds;

    StatusHandler callback;
    {
        std::lock_guard guard(lock_);
        current_ = stream;
        platformLabel_ = displayName(destination.platform);
        sentFrames_ = droppedFrames_ = 0;
        callback = onStatusChange_;
    }

    // Standard error is drained and dropped: it may quote the publish address.
    stream->stderrThread = std::thread([fd = errPipe[0]] {
        char buffer[4096];
        while (true) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        ::close(fd);
    });

    // Progress reports (key=value lines, one block every half second): the first one
    // means ffmpeg has opened everything and reads its inputs steadily.
    stream->progressThread = std::thread([stream, fd = outPipe[0]] {
        char buffer[4096];
        std::string carry;
        bool seen = false;
        while (true) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (seen) continue;
            carry.append(buffer, static_cast<std::size_t>(n));
            if (carry.find("progress=") != std::string::npos) {
                seen = true;
                std::lock_guard lock(stream->mutex);
                stream->takingFrames = true;
            } else if (carry.size() > 4096) {
                carry.erase(0, carry.size() - 16);
            }
        }
        ::close(fd);
    });

    stream->videoThread = std::thread([this, stream] {
        std::vector<std::uint8_t> frame;   // reused: one frame's yuv420p bytes
        NUTFrameWriter writer(stream->stdinFD, stream->width, stream->height);
        while (true) {
            QImage image;
            double stamp = 0, origin = 0;
            {
                std::unique_lock lock(stream->mutex);
                stream->changed.wait(lock, [&] { return stream->ended || stream->pendingFrame; });
                if (stream->ended) break;
                image = std::move(*stream->pendingFrame);
                stream->pendingFrame.reset();
                stamp = stream->pendingStamp;
                if (stream->videoOrigin == 0) stream->videoOrigin = stamp;
                origin = stream->videoOrigin;
            }
            convertFrameToI420(image, stream->width, stream->height, frame);
            image = QImage();   // the compositor may reuse its buffer now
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
        ::close(stream->stdinFD);
        stream->stdinFD = -1;
    });

    if (stream->fifoPath) {
        stream->audioThread = std::thread([stream] {
            // Wait for ffmpeg to open its end, without blocking past the stream's end.
            int fd = -1;
            while (fd < 0) {
                fd = ::open(stream->fifoPath->c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) break;
                std::unique_lock lock(stream->mutex);
                if (stream->changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return stream->ended; })) return;
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            double videoLead = 0;
            {
                std::lock_guard lock(stream->mutex);
                stream->fifoOpen = true;
                if (stream->videoOrigin > 0) videoLead = monotonicNow() - stream->videoOrigin;
            }
            // ffmpeg starts each input's time at its own first sample. The video's time
            // zero is when its first frame was pushed, before ffmpeg opened this pipe;
            // silence for the time in between puts the sound's start at the same moment.
            videoLead = std::clamp(videoLead, 0.0, 2.0);
            const double origin = monotonicNow() - videoLead;
            const std::vector<std::uint8_t> lead(static_cast<std::size_t>(48000 * videoLead) * 4, 0);
            if (!lead.empty() && !writeAll(fd, lead.data(), lead.size())) {
                ::close(fd);
                return;
            }
            LiveAudioClock clock(static_cast<std::int64_t>(lead.size() / 4),
                                 static_cast<std::int64_t>(48000 * silenceAfterSeconds));
            const std::vector<std::uint8_t> silence(static_cast<std::size_t>(48000 * silenceAfterSeconds) * 4, 0);
            while (true) {
                std::vector<std::uint8_t> block;
                std::int64_t waiting = 0;
                {
                    std::unique_lock lock(stream->mutex);
                    stream->changed.wait_for(lock, std::chrono::duration<double>(silenceAfterSeconds),
                                             [&] { return stream->ended || !stream->audio.empty(); });
                    if (stream->ended) break;
                    if (!stream->audio.empty()) {
                        block = std::move(stream->audio.front());
                        stream->audio.pop_front();
                        stream->audioBytes -= block.size();
                        waiting = static_cast<std::int64_t>(stream->audioBytes / 4);
                    }
                }
                const auto due = static_cast<std::int64_t>((monotonicNow() - origin) * 48000);
                bool written = true;
                if (block.empty()) {
                    const std::int64_t frames = clock.silenceFrames(due);
                    if (frames > 0) written = writeAll(fd, silence.data(), static_cast<std::size_t>(frames) * 4);
                } else {
                    const std::int64_t frames = static_cast<std::int64_t>(block.size() / 4);
                    const std::int64_t skip = clock.soundFrames(due, frames, waiting);
                    written = writeAll(fd, block.data() + skip * 4, block.size() - static_cast<std::size_t>(skip) * 4);
                }
                if (!written) break;
            }
            ::close(fd);
        });
    }

    stream->waitThread = std::thread([this, stream] {
        int status = 0;
        while (::waitpid(stream->pid, &status, 0) < 0 && errno == EINTR) {}
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        stream->exited = true;
        handleChildExit(stream, code);
    });

    logger_.info(fmt::format("RTMP live stream started -> {} ({}, {}x{} @ {}fps, {}k, liveAudio={})", platformLabel_,
                             redactedIngestAddress(*base), stream->width, stream->height, fps, kbps,
                             stream->fifoPath ? "true" : "false"),
                 "stream");
    if (callback) callback(snapshot(destination.customFFmpegPath));
}

void RTMPStreamPublisher::pushFrame(const QImage& image) {
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard guard(lock_);
        if (!current_) return;
        stream = current_;
    }
    {
        std::lock_guard lock(stream->mutex);
        if (stream->ended) return;
        if (stream->writingFrame) {
            if (!stream->takingFrames && monotonicNow() < stream->startPhaseDeadline) return;   // not streaming yet
            std::lock_guard guard(lock_);
            ++droppedFrames_;
            return;
        }
        stream->writingFrame = true;
        // A reference only: the video thread converts and writes it.
        stream->pendingFrame = image;
        stream->pendingStamp = monotonicNow();
    }
    stream->changed.notify_all();
}

std::int64_t LiveAudioClock::silenceFrames(std::int64_t due) {
    const std::int64_t frames = std::min(step_, due - lag_ - written_);
    if (frames <= 0) return 0;
    written_ += frames;
    // Before any sound came there is nothing late to make up: the silence stands.
    if (heard_) filled_ += frames;
    return frames;
}

std::int64_t LiveAudioClock::soundFrames(std::int64_t due, std::int64_t frames, std::int64_t waiting) {
    frames = std::max<std::int64_t>(frames, 0);
    std::int64_t skip = 0;
    if (filled_ > 0) {
        // The newest sound waiting ends where sound normally is by now; whatever the
        // silence already covered came late. Leaving out the oldest keeps the newest.
        const std::int64_t overlap = written_ + frames + std::max<std::int64_t>(waiting, 0) - (due - lag_);
        if (overlap > 0) {
            skip = std::min({overlap, filled_, frames});
            filled_ -= skip;
            onTime_ = 0;
        } else if ((onTime_ += frames) >= step_) {
            // Sound has come on time for a while: the gap was real and the silence right.
            filled_ = 0;
            onTime_ = 0;
        }
    }
    written_ += frames - skip;
    heard_ = true;
    if (filled_ == 0) {
        // Sound arriving normally: remember its usual distance from the clock (within
        // a second either way), the point silence fills up to.
        lag_ = std::clamp<std::int64_t>(due - written_, -48000, 48000);
    }
    return skip;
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
        stream->audio.push_back(pcm);
        stream->audioBytes += pcm.size();
        while (stream->audioBytes > maxQueuedAudioBytes && stream->audio.size() > 1) {
            stream->audioBytes -= stream->audio.front().size();
            stream->audio.pop_front();
        }
    }
    stream->changed.notify_all();
}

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
    ::kill(stream->pid, SIGTERM);
    // A child that ignores the request for 3 s is killed.
    const double deadline = monotonicNow() + 3;
    while (!stream->exited && monotonicNow() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!stream->exited) ::kill(stream->pid, SIGKILL);
    stream->shutDown();
    stream->join();
    logger_.info("RTMP live stream stopped.", "stream");
    if (callback) callback(snapshot(""));
}

void RTMPStreamPublisher::handleChildExit(const std::shared_ptr<Stream>& stream, int status) {
    std::string label;
    StatusHandler callback;
    bool wasCurrent = false;
    {
        std::lock_guard guard(lock_);
        if (current_ == stream) {
            wasCurrent = true;
            current_.reset();
            finished_.push_back(stream);
            label = platformLabel_;
            callback = onStatusChange_;
        }
    }
    if (!wasCurrent) return;   // stopped on purpose, or an old child
    stream->shutDown();
    logger_.warn(fmt::format("RTMP publisher exited with status {}.", status), "stream");
    if (callback) {
        RTMPStreamSnapshot s;
        s.platformName = label;
        s.ffmpegAvailable = true;
        s.statusMessage = fmt::format("Stream disconnected (exit {}).", status);
        callback(s);
    }
}
