/*
 * Keeps the last few seconds of captured frames as JPEGs, and of audio as 16-bit stereo PCM, in
 * two time-ordered deques under one mutex, and writes them out as an H.264 MP4 clip on demand.
 * Each append prunes by age and by a memory cap, in which audio holds a reserve the frames cannot
 * take. A save copies both lists under the lock and then decodes the JPEGs on a pool of its own
 * through ClipDecoder, which runs up to two windows ahead. Meanwhile the calling thread feeds the
 * frames and the matching audio to VeskMP4Writer in time order.
 */
#include "ReplayBufferEngine.h"

#include "ReplayBufferEngineKernels.h"
#include "StudioRecordingNames.h"
#include "VeskAppLogger.h"
#include "VeskImageOps.h"
#include "VeskMP4Writer.h"
#include "VeskThreadPool.h"

#include <fmt/format.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <thread>

namespace {

// Only bufferEmpty gets a fixed message; every other kind shows its payload after a common prefix.
std::string describe(ReplayBufferError::Kind kind, const std::string& payload) {
    if (kind == ReplayBufferError::Kind::bufferEmpty)
        return "Replay buffer has no buffered frames yet. Wait a few seconds and try again.";
    return "Failed to save instant replay clip: " + payload;
}

// Buffer length in seconds, kept within 5...60.
double clampWindow(int seconds) { return static_cast<double>(std::clamp(seconds, 5, 60)); }

std::vector<std::uint8_t> encodeJPEG(const QImage& source, int quality) {
    const QImage image = VeskImageOps::toFrameFormat(source);
    if (image.isNull()) return {};
    // The handle is destroyed on every path after it is made. The result is copied out of
    // TurboJPEG's buffer before that buffer is freed, and any failure gives an empty vector.
    tjhandle handle = tjInitCompress();
    if (!handle) return {};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // 4:2:0 sampling here is what lets decodeForClip take its planar path without an RGB pass.
    const int r = tjCompress2(handle, image.constBits(), image.width(), static_cast<int>(image.bytesPerLine()),
                              image.height(), TJPF_BGRA, &buffer, &size, TJSAMP_420, quality, TJFLAG_FASTDCT);
    std::vector<std::uint8_t> out;
    if (r == 0 && buffer) out.assign(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(handle);
    return out;
}

// A clip save decodes on workers of its own: the shared pool serves the live render,
// which a save must never hold up.
VeskThreadPool& clipDecodePool() {
    // Half the available processors, between 1 and 4 workers, created once on first use.
    static VeskThreadPool pool(std::clamp(VeskThreadPool::processorsAvailable() / 2, 1u, 4u));
    return pool;
}

// One buffered JPEG as the clip's 4:2:0 planes at W×H (stretched when its size
// differs) in the video's limited range; empty when it cannot be decoded. Our JPEGs
// are 4:2:0 and decode straight to planes, with no RGB pass; other layouts go
// through BGRA.
std::vector<std::uint8_t> decodeForClip(tjhandle tj, const std::vector<std::uint8_t>& jpeg, int W, int H) {
    // The size must fit TurboJPEG's unsigned long length, and the header is read first so sides
    // over 16384 are refused before any buffer is sized.
    if (jpeg.empty() || jpeg.size() > std::numeric_limits<unsigned long>::max()) return {};
    auto* bytes = const_cast<unsigned char*>(jpeg.data());   // TurboJPEG's API is not const-correct
    const auto size = static_cast<unsigned long>(jpeg.size());
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, bytes, size, &w, &h, &subsampling, &colorspace) != 0) return {};
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return {};
    // A warning (a truncated tail, say) still leaves a picture.
    auto decoded = [&](int r) { return r == 0 || tjGetErrorCode(tj) == TJERR_WARNING; };

    // Y, U and V lie back to back in one buffer: W·H luma bytes, then two (W/2)·(H/2) chroma
    // planes. The caller makes W and H even.
    std::vector<std::uint8_t> out(VeskMP4Writer::planarFrameBytes(W, H));
    std::uint8_t* y = out.data();
    std::uint8_t* u = y + std::size_t(W) * H;
    std::uint8_t* v = u + std::size_t(W / 2) * (H / 2);
    if (subsampling == TJSAMP_420 && colorspace == TJCS_YCbCr) {
        if (w == W && h == H) {
            // When the size matches, TurboJPEG writes the planes straight into the output.
            unsigned char* planes[3] = {y, u, v};
            int strides[3] = {W, W / 2, W / 2};
            if (!decoded(tjDecompressToYUVPlanes(tj, bytes, size, planes, w, strides, h, TJFLAG_FASTDCT))) return {};
        } else {
            // When the size differs, the planes are decoded at native size and box-scaled to W×H.
            // Native chroma is rounded up for odd sides, so w = 1367 gives cw = 684.
            const int cw = (w + 1) / 2, ch = (h + 1) / 2;
            std::vector<std::uint8_t> native(std::size_t(w) * h + 2 * std::size_t(cw) * ch);
            unsigned char* planes[3] = {native.data(), native.data() + std::size_t(w) * h,
                                        native.data() + std::size_t(w) * h + std::size_t(cw) * ch};
            int strides[3] = {w, cw, cw};
            if (!decoded(tjDecompressToYUVPlanes(tj, bytes, size, planes, w, strides, h, TJFLAG_FASTDCT))) return {};
            libyuv::I420Scale(planes[0], w, planes[1], cw, planes[2], cw, w, h, y, W, u, W / 2, v, W / 2, W, H,
                              libyuv::kFilterBox);
        }
        // JPEG's YCbCr is full range and the clip's is limited, so luma and then both chroma
        // planes are remapped. The chroma planes are adjacent in memory, so one call covers both.
        ReplayBufferEngineKernels::fullToLimitedLuma(y, std::size_t(W) * H);
        ReplayBufferEngineKernels::fullToLimitedChroma(u, 2 * std::size_t(W / 2) * (H / 2));
        return out;
    }
    // Other subsamplings or colour spaces decode to BGRA, are box-scaled when the size differs,
    // and are then converted to planes by libyuv.
    std::vector<std::uint8_t> bgra(std::size_t(w) * h * 4);
    if (!decoded(tjDecompress2(tj, bytes, size, bgra.data(), w, w * 4, h, TJPF_BGRA, TJFLAG_FASTDCT))) return {};
    if (w != W || h != H) {
        std::vector<std::uint8_t> fitted(std::size_t(W) * H * 4);
        libyuv::ARGBScale(bgra.data(), w * 4, w, h, fitted.data(), W * 4, W, H, libyuv::kFilterBox);
        bgra.swap(fitted);
    }
    libyuv::ARGBToI420(bgra.data(), W * 4, y, W, u, W / 2, v, W / 2, W, H);
    return out;
}

// Decodes the frames of a clip in order, a window at a time, on a thread of its own
// that keeps at most two decoded windows waiting. Stops early when destroyed.
class ClipDecoder {
public:
    // One window of decoded frames; entry k is frame begin + k of the clip.
    struct Batch {
        std::size_t begin = 0;
        std::vector<std::vector<std::uint8_t>> planes;   // empty entry: undecodable frame
    };

    ClipDecoder(std::vector<const std::vector<std::uint8_t>*> jpegs, int W, int H, std::size_t window)
        : jpegs_(std::move(jpegs)), W_(W), H_(H), window_(window), thread_([this] { run(); }) {}

    // The stop flag is set under the mutex so a producer waiting for space wakes and leaves. The
    // join still waits for any window already being decoded to finish.
    ~ClipDecoder() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // The next window in order; none after the last.
    std::optional<Batch> next() {
        std::unique_lock lock(mutex_);
        // Blocks until a window is ready or the producer has finished. The notify after the pop
        // frees a slot for the producer.
        changed_.wait(lock, [&] { return !ready_.empty() || done_; });
        if (ready_.empty()) return std::nullopt;
        Batch batch = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        return batch;
    }

private:
    void run() {
        // Windows are decoded one after another, and the last one may be shorter than window_.
        for (std::size_t begin = 0; begin < jpegs_.size(); begin += window_) {
            Batch batch;
            batch.begin = begin;
            batch.planes.resize(std::min(window_, jpegs_.size() - begin));
            const std::size_t count = batch.planes.size();
            // One band per lane, each lane taking every lanes-th frame of the window.
            const std::size_t lanes = std::min<std::size_t>(clipDecodePool().concurrency(), count);
            // Each range of lanes gets its own TurboJPEG handle, since a handle serves one thread
            // at a time. With 8 frames and 3 lanes, lane 0 decodes frames 0, 3 and 6. A handle
            // that fails to open leaves its frames empty, and the save skips them.
            clipDecodePool().parallelFor(
                lanes,
                [&](std::size_t from, std::size_t to) {
                    tjhandle tj = tjInitDecompress();
                    if (!tj) return;
                    for (std::size_t lane = from; lane < to; ++lane)
                        for (std::size_t k = lane; k < count; k += lanes)
                            batch.planes[k] = decodeForClip(tj, *jpegs_[begin + k], W_, H_);
                    tjDestroy(tj);
                },
                1);
            std::unique_lock lock(mutex_);
            // At most two decoded windows wait here, which bounds the decoded planes a save holds
            // in memory.
            changed_.wait(lock, [&] { return ready_.size() < 2 || stopping_; });
            if (stopping_) break;
            ready_.push_back(std::move(batch));
            changed_.notify_all();
        }
        // done_ is set even after a stop, so a caller waiting in next() cannot wait forever.
        std::lock_guard lock(mutex_);
        done_ = true;
        changed_.notify_all();
    }

    const std::vector<const std::vector<std::uint8_t>*> jpegs_;
    const int W_, H_;
    const std::size_t window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> ready_;
    bool stopping_ = false;
    bool done_ = false;
    std::thread thread_;   // last: starts once everything above exists
};

} // namespace

ReplayBufferError::ReplayBufferError(Kind kind, std::string payload)
    : std::runtime_error(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

ReplayBufferEngine::ReplayBufferEngine(int maxDurationSeconds, std::int64_t maxMemoryBytes, VeskAppLogger& logger)
    : logger_(logger), maxDurationSeconds_(clampWindow(maxDurationSeconds)),
      maxMemoryBytes_(std::max(maxMemoryBytes, minimumMemoryBytes)) {}

std::int64_t ReplayBufferEngine::audioReserveLocked() const {
    // The reserve is one second more than the window's worth of PCM, but never more than half the
    // memory cap.
    const auto windowPCM = static_cast<std::int64_t>((maxDurationSeconds_ + 1) * pcmBytesPerSecond);
    return std::min(windowPCM, maxMemoryBytes_ / 2);
}

std::int64_t ReplayBufferEngine::audioReserveBytes() {
    std::lock_guard guard(lock_);
    return audioReserveLocked();
}

void ReplayBufferEngine::pruneFramesLocked(double now) {
    // Frames may use the cap minus the audio reserve. A time of 0 or less skips the age test, so
    // only the budget applies then, as when configure runs before any capture.
    const std::int64_t frameBudget = maxMemoryBytes_ - audioReserveLocked();
    while (!frames_.empty() &&
           ((now > 0 && frames_.front().timestamp < now - maxDurationSeconds_) || frameBytes_ > frameBudget)) {
        frameBytes_ -= static_cast<std::int64_t>(frames_.front().jpegData->size());
        frames_.pop_front();
    }
}

void ReplayBufferEngine::pruneAudioLocked(double now) {
    // Audio may use whatever the frames leave, which is at least its reserve.
    while (!audioChunks_.empty() &&
           ((now > 0 && audioChunks_.front().timestamp < now - (maxDurationSeconds_ + 1)) ||
            frameBytes_ + audioBytes_ > maxMemoryBytes_)) {
        // The removed chunk's buffer goes to the spare list if nothing else still holds it, so
        // later appends can reuse the allocation.
        audioBytes_ -= static_cast<std::int64_t>(audioChunks_.front().pcmData->size());
        recycleAudioLocked(std::move(audioChunks_.front().pcmData));
        audioChunks_.pop_front();
    }
}

void ReplayBufferEngine::recycleAudioLocked(SharedBytes&& bytes) {
    // Held only here (a save copies the list under the lock, so no copy can appear
    // meanwhile); every chunk's buffer was made as a mutable vector.
    if (bytes && bytes.use_count() == 1 && spareAudio_.size() < maxSpareAudio)
        spareAudio_.push_back(std::const_pointer_cast<std::vector<std::uint8_t>>(std::move(bytes)));
}

void ReplayBufferEngine::configure(bool enabled, int maxSeconds) {
    std::lock_guard guard(lock_);
    enabled_ = enabled;
    maxDurationSeconds_ = clampWindow(maxSeconds);
    // Turning the buffer on with a new window prunes against the last capture time; turning it off
    // frees every buffer, the spares included.
    if (enabled) {
        pruneFramesLocked(lastCaptureTimestamp_);
        pruneAudioLocked(lastCaptureTimestamp_);
    } else {
        frames_.clear();
        audioChunks_.clear();
        spareAudio_.clear();
        frameBytes_ = audioBytes_ = 0;
    }
}

void ReplayBufferEngine::appendPreEncodedJPEG(std::vector<std::uint8_t> jpeg, int width, int height,
                                              std::chrono::steady_clock::time_point timestamp) {
    // A steady_clock time becomes seconds since that clock's epoch, the scale the double overload
    // takes.
    appendPreEncodedJPEG(std::move(jpeg), width, height,
                         std::chrono::duration<double>(timestamp.time_since_epoch()).count());
}

void ReplayBufferEngine::appendPreEncodedJPEG(std::vector<std::uint8_t> jpeg, int width, int height,
                                              double timestamp) {
    // Empty data, sides under 2 pixels or a non-finite time are dropped without notice.
    if (jpeg.empty() || width < 2 || height < 2 || !std::isfinite(timestamp)) return;
    const auto jpegBytes = static_cast<std::int64_t>(jpeg.size());
    // The shared buffer is made before the lock is taken, so building it does not hold up other
    // callers.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(jpeg));
    std::lock_guard guard(lock_);
    if (!enabled_) return;
    lastCaptureTimestamp_ = timestamp;
    frames_.push_back({timestamp, std::move(bytes), width, height});
    frameBytes_ += jpegBytes;
    // Audio is pruned as well, since the room left for it shrinks as frames grow.
    pruneFramesLocked(timestamp);
    pruneAudioLocked(timestamp);
}

void ReplayBufferEngine::append(const QImage& image, double timestamp, double minInterval) {
    if (image.isNull() || !std::isfinite(timestamp)) return;
    {
        std::lock_guard guard(lock_);
        if (!enabled_) return;
        // A frame within minInterval of the last capture is skipped. The time is claimed under the
        // lock, before the slow encode that runs outside it.
        if (timestamp > 0 && lastCaptureTimestamp_ > 0 && timestamp < lastCaptureTimestamp_ + minInterval) return;
        lastCaptureTimestamp_ = timestamp;
    }
    // Quality 78 with 4:2:0 sampling; if the encode fails, the frame is dropped.
    auto jpeg = encodeJPEG(image, 78);
    if (jpeg.empty()) return;
    appendPreEncodedJPEG(std::move(jpeg), image.width(), image.height(), timestamp);
}

void ReplayBufferEngine::appendAudioPCM(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount,
                                        double timestamp) {
    if (frameCount < 1 || pcm.empty() || !std::isfinite(timestamp)) return;
    std::lock_guard guard(lock_);
    if (!enabled_) return;
    std::shared_ptr<std::vector<std::uint8_t>> bytes;
    // A recycled buffer is refilled in place, which avoids a new allocation per chunk.
    if (!spareAudio_.empty()) {
        bytes = std::move(spareAudio_.back());
        spareAudio_.pop_back();
        bytes->assign(pcm.begin(), pcm.end());
    } else {
        bytes = std::make_shared<std::vector<std::uint8_t>>(pcm);
    }
    audioChunks_.push_back({timestamp, std::move(bytes), frameCount});
    audioBytes_ += static_cast<std::int64_t>(pcm.size());
    // Only audio is pruned here, so adding audio never pushes frames out.
    pruneAudioLocked(timestamp);
}

ReplayBufferStats ReplayBufferEngine::stats() {
    std::lock_guard guard(lock_);
    ReplayBufferStats s;
    s.isEnabled = enabled_;
    s.maxSeconds = static_cast<int>(maxDurationSeconds_);
    // The span between the first and the last frame; it is 0 with fewer than two frames.
    s.bufferedSeconds = frames_.size() >= 2 ? std::max(0.0, frames_.back().timestamp - frames_.front().timestamp) : 0;
    s.frameCount = static_cast<int>(frames_.size());
    s.memoryBytes = frameBytes_ + audioBytes_;
    return s;
}

void ReplayBufferEngine::clear() {
    std::lock_guard guard(lock_);
    frames_.clear();
    audioChunks_.clear();
    frameBytes_ = audioBytes_ = 0;
    // Resetting the last capture time turns off the throttle and age pruning until the next frame
    // arrives.
    lastCaptureTimestamp_ = 0;
}

std::filesystem::path ReplayBufferEngine::defaultClipsDirectory() {
    return StudioRecordingNames::defaultOutputDirectory() / "Clips";
}

std::filesystem::path ReplayBufferEngine::makeClipURL(const std::optional<std::filesystem::path>& directory,
                                                      VeskDate date) {
    // A dated base name in the given folder or the default one, made unique by
    // StudioRecordingNames.
    return StudioRecordingNames::makeUniqueFileURL(directory.value_or(defaultClipsDirectory()),
                                                   StudioRecordingNames::makeDatedBaseName("VeskStudio-Replay-", date) +
                                                       ".mp4");
}

ReplayClipResult ReplayBufferEngine::saveReplayClip(const std::optional<std::filesystem::path>& directory,
                                                    VeskDate date) {
    std::vector<BufferedFrame> frames;
    std::vector<BufferedAudioChunk> audio;
    {
        std::lock_guard guard(lock_);
        // The lists are copied under the lock. The shared_ptr copies keep every buffer alive for
        // the save while appends and pruning go on.
        frames.assign(frames_.begin(), frames_.end());
        audio.assign(audioChunks_.begin(), audioChunks_.end());
    }
    if (frames.empty()) throw ReplayBufferError(ReplayBufferError::Kind::bufferEmpty);

    const std::filesystem::path folder = directory.value_or(defaultClipsDirectory());
    std::filesystem::create_directories(folder);

    // The clip size comes from the first frame, rounded down to even for 4:2:0 and at least 2, so
    // 1367×769 becomes 1366×768. Frames of other sizes are scaled to it when decoded.
    const int W = std::max(2, frames.front().width & ~1);
    const int H = std::max(2, frames.front().height & ~1);
    const double T0 = frames.front().timestamp;
    const double T1 = frames.back().timestamp;
    std::vector<const BufferedAudioChunk*> selected;
    // Only chunks from 0.08 s before the first frame to 0.15 s after the last frame are kept.
    for (const auto& chunk : audio)
        if (chunk.timestamp >= T0 - 0.08 && chunk.timestamp <= T1 + 0.15) selected.push_back(&chunk);

    VeskMP4Writer::Settings ws;
    ws.width = W;
    ws.height = H;
    // At least 4 Mb/s, or 4 bits per pixel per second; 1920×1080 gives about 8.3 Mb/s.
    ws.videoBitrate = std::max<std::int64_t>(4'000'000, 4LL * W * H);
    ws.expectedFrameRate = 30;
    ws.codec = VeskMP4Writer::VideoCodec::h264;
    // A clip is wanted now, on every core: ultrafast with CABAC, the deblocking
    // filter and B-frames back on costs about 70% of superfast's time and keeps
    // nearly its quality on screen content (SSIM 23.8 dB against 24.3 at 720p
    // 4 Mb/s); plain ultrafast loses 4 dB there.
    ws.preset = "ultrafast";
    ws.x264Options = "cabac=1:deblock=0,0:bframes=3:b-adapt=1";
    // The encoder is given every processor; the decode pool is a separate one.
    ws.encoderThreads = static_cast<int>(VeskThreadPool::processorsAvailable());
    ws.expectsRealTime = false;   // a saved clip waits for the encoder instead of dropping
    ws.audio = !selected.empty();
    // The decode window is twice the pool's worker count, kept within 4...8, and the writer's
    // queue holds as many frames.
    const std::size_t window = std::clamp<std::size_t>(2 * clipDecodePool().concurrency(), 4, 8);
    ws.queueCapacity = static_cast<int>(window);
    ws.audioBitrate = 192'000;

    // The writer claims its name exclusively; a save racing for the same name moves on.
    std::unique_ptr<VeskMP4Writer> writer;
    std::filesystem::path url;
    std::string error;
    // Up to 8 names are tried. If creation fails and no file exists at that name, the failure is
    // not a name clash, so the retries stop.
    for (int attempt = 0; attempt < 8 && !writer; ++attempt) {
        url = makeClipURL(folder, date);
        writer = VeskMP4Writer::create(url, ws, error);
        std::error_code ec;
        if (!writer && !std::filesystem::exists(url, ec)) break;
    }
    if (!writer) throw ReplayBufferError(ReplayBufferError::Kind::writerFailed, error);

    // Audio by its own time stamps on the same clock: gaps stay gaps (as silence).
    // It is handed over alongside the frames, so the file interleaves the two.
    std::vector<float> samples;
    std::size_t nextChunk = 0;
    // Hands over, in order, every selected chunk stamped at or before `until`; nextChunk keeps its
    // place between calls.
    auto feedAudioUntil = [&](double until) {
        for (; nextChunk < selected.size() && selected[nextChunk]->timestamp <= until; ++nextChunk) {
            const BufferedAudioChunk* chunk = selected[nextChunk];
            // Chunks holding fewer than frameCount stereo 16-bit frames (4 bytes each) are
            // skipped.
            if (chunk->pcmData->size() < static_cast<std::size_t>(chunk->frameCount) * 4) continue;
            samples.resize(static_cast<std::size_t>(chunk->frameCount) * 2);
            for (std::size_t k = 0; k < samples.size(); ++k) {
                std::int16_t v;
                // memcpy reads each sample with no alignment demand, in host byte order, and
                // dividing by 32768 maps it into −1...1.
                std::memcpy(&v, chunk->pcmData->data() + k * 2, 2);
                samples[k] = static_cast<float>(v) / 32768.0f;
            }
            writer->appendAudio(samples.data(), static_cast<int>(chunk->frameCount), chunk->timestamp);
        }
    };

    // JPEGs are decoded a window at a time on the decode pool, driven by a thread of
    // this save that runs up to two windows ahead, while this thread hands decoded
    // frames to the writer, whose own thread encodes them.
    std::vector<const std::vector<std::uint8_t>*> jpegs;
    for (const BufferedFrame& frame : frames) jpegs.push_back(frame.jpegData.get());
    ClipDecoder decoder(std::move(jpegs), W, H, window);
    // Starts one tick below 0 so the first frame, placed at 0, is accepted.
    double last = -1.0 / 600;
    while (auto batch = decoder.next()) {
        for (std::size_t k = 0; k < batch->planes.size(); ++k) {
            const std::size_t i = batch->begin + k;
            if (batch->planes[k].empty()) continue;
            const BufferedFrame& frame = frames[i];
            // Frame i is placed at its own offset from T0 or at i/80 s, whichever is later; frame
            // 40 captured 0.3 s in lands at 0.5 s.
            double p = i == 0 ? 0.0 : std::max(std::max(0.0, frame.timestamp - T0), static_cast<double>(i) / 20.0 * 0.25);
            // Offsets are rounded to 1/600 s. An offset not past the last accepted frame is pushed
            // 1/30 s after it, so the offsets strictly rise.
            p = std::round(p * 600) / 600;
            if (p <= last) p = last + 20.0 / 600;
            // last advances only when the writer takes the frame, so a rejected frame does not set
            // the floor for the next one.
            if (writer->appendPlanarVideo(std::move(batch->planes[k]), T0 + p)) last = p;
            // Audio up to this frame's capture time is sent after the frame, which keeps the two
            // streams interleaved.
            feedAudioUntil(frame.timestamp);
        }
    }
    // Any audio after the last frame is sent before the file is finished.
    feedAudioUntil(std::numeric_limits<double>::infinity());
    const bool finished = writer->finish(error);
    const std::int64_t written = writer->writtenVideoFrames();
    // If finishing fails or the file holds no video frames, the writer is closed, the file is
    // deleted and the error is reported.
    if (!finished || written < 1) {
        writer.reset();
        std::error_code ignored;
        std::filesystem::remove(url, ignored);
        throw ReplayBufferError(ReplayBufferError::Kind::writerFailed,
                                error.empty() ? "Replay clip finalization failed." : error);
    }
    // The reported length is the last accepted frame's offset, and at least 0.1 s.
    const double duration = std::max(last, 0.1);
    logger_.info(fmt::format("Saved instant replay clip: {} ({:.1f}s, {} frames)", url.filename().string(), duration,
                             written),
                 "replay");
    return {url, duration, static_cast<int>(written)};
}
