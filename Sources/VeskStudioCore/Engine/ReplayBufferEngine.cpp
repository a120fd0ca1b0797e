#include "ReplayBufferEngine.h"

#include "StudioRecordingNames.h"
#include "VeskAppLogger.h"
#include "VeskImageOps.h"
#include "VeskMP4Writer.h"

#include <fmt/format.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

std::string describe(ReplayBufferError::Kind kind, const std::string& payload) {
    if (kind == ReplayBufferError::Kind::bufferEmpty)
        return "Replay buffer has no buffered frames yet. Wait a few seconds and try again.";
    return "Failed to save instant replay clip: " + payload;
}

double clampWindow(int seconds) { return static_cast<double>(std::clamp(seconds, 5, 60)); }

std::vector<std::uint8_t> encodeJPEG(const QImage& source, int quality) {
    const QImage image = VeskImageOps::toFrameFormat(source);
    if (image.isNull()) return {};
    tjhandle handle = tjInitCompress();
    if (!handle) return {};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int r = tjCompress2(handle, image.constBits(), image.width(), static_cast<int>(image.bytesPerLine()),
                              image.height(), TJPF_BGRA, &buffer, &size, TJSAMP_420, quality, TJFLAG_FASTDCT);
    std::vector<std::uint8_t> out;
    if (r == 0 && buffer) out.assign(buffer, buffer + size);
    tjFree(buffer);
    tjDestroy(handle);
    return out;
}

} // namespace

ReplayBufferError::ReplayBufferError(Kind kind, std::string payload)
    : std::runtime_error(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

ReplayBufferEngine::ReplayBufferEngine(int maxDurationSeconds, std::int64_t maxMemoryBytes, VeskAppLogger& logger)
    : logger_(logger), maxDurationSeconds_(clampWindow(maxDurationSeconds)),
      maxMemoryBytes_(std::max(maxMemoryBytes, minimumMemoryBytes)) {}

std::int64_t ReplayBufferEngine::audioReserveLocked() const {
    const auto windowPCM = static_cast<std::int64_t>((maxDurationSeconds_ + 1) * pcmBytesPerSecond);
    return std::min(windowPCM, maxMemoryBytes_ / 2);
}

std::int64_t ReplayBufferEngine::audioReserveBytes() {
    std::lock_guard guard(lock_);
    return audioReserveLocked();
}

void ReplayBufferEngine::pruneFramesLocked(double now) {
    const std::int64_t frameBudget = maxMemoryBytes_ - audioReserveLocked();
    while (!frames_.empty() &&
           ((now > 0 && frames_.front().timestamp < now - maxDurationSeconds_) || frameBytes_ > frameBudget)) {
        frameBytes_ -= static_cast<std::int64_t>(frames_.front().jpegData.size());
        frames_.pop_front();
    }
}

void ReplayBufferEngine::pruneAudioLocked(double now) {
    // Audio may use whatever the frames leave, which is at least its reserve.
    while (!audioChunks_.empty() &&
           ((now > 0 && audioChunks_.front().timestamp < now - (maxDurationSeconds_ + 1)) ||
            frameBytes_ + audioBytes_ > maxMemoryBytes_)) {
        audioBytes_ -= static_cast<std::int64_t>(audioChunks_.front().pcmData.size());
        audioChunks_.pop_front();
    }
}

void ReplayBufferEngine::configure(bool enabled, int maxSeconds) {
    std::lock_guard guard(lock_);
    enabled_ = enabled;
    maxDurationSeconds_ = clampWindow(maxSeconds);
    if (enabled) {
        pruneFramesLocked(lastCaptureTimestamp_);
        pruneAudioLocked(lastCaptureTimestamp_);
    } else {
        frames_.clear();
        audioChunks_.clear();
        frameBytes_ = audioBytes_ = 0;
    }
}

void ReplayBufferEngine::appendPreEncodedJPEG(const std::vector<std::uint8_t>& jpeg, int width, int height,
                                              std::chrono::steady_clock::time_point timestamp) {
    appendPreEncodedJPEG(jpeg, width, height, std::chrono::duration<double>(timestamp.time_since_epoch()).count());
}

void ReplayBufferEngine::appendPreEncodedJPEG(const std::vector<std::uint8_t>& jpeg, int width, int height,
                                              double timestamp) {
    if (jpeg.empty() || width < 2 || height < 2 || !std::isfinite(timestamp)) return;
    std::lock_guard guard(lock_);
    if (!enabled_) return;
    lastCaptureTimestamp_ = timestamp;
    frames_.push_back({timestamp, jpeg, width, height});
    frameBytes_ += static_cast<std::int64_t>(jpeg.size());
    pruneFramesLocked(timestamp);
    pruneAudioLocked(timestamp);
}

void ReplayBufferEngine::append(const QImage& image, double timestamp, double minInterval) {
    if (image.isNull() || !std::isfinite(timestamp)) return;
    {
        std::lock_guard guard(lock_);
        if (!enabled_) return;
        if (timestamp > 0 && lastCaptureTimestamp_ > 0 && timestamp < lastCaptureTimestamp_ + minInterval) return;
        lastCaptureTimestamp_ = timestamp;
    }
    const auto jpeg = encodeJPEG(image, 78);
    if (jpeg.empty()) return;
    appendPreEncodedJPEG(jpeg, image.width(), image.height(), timestamp);
}

void ReplayBufferEngine::appendAudioPCM(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount,
                                        double timestamp) {
    if (frameCount < 1 || pcm.empty() || !std::isfinite(timestamp)) return;
    std::lock_guard guard(lock_);
    if (!enabled_) return;
    audioChunks_.push_back({timestamp, pcm, frameCount});
    audioBytes_ += static_cast<std::int64_t>(pcm.size());
    pruneAudioLocked(timestamp);
}

ReplayBufferStats ReplayBufferEngine::stats() {
    std::lock_guard guard(lock_);
    ReplayBufferStats s;
    s.isEnabled = enabled_;
    s.maxSeconds = static_cast<int>(maxDurationSeconds_);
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
    lastCaptureTimestamp_ = 0;
}

std::filesystem::path ReplayBufferEngine::defaultClipsDirectory() {
    return StudioRecordingNames::defaultOutputDirectory() / "Clips";
}

std::filesystem::path ReplayBufferEngine::makeClipURL(const std::optional<std::filesystem::path>& directory,
                                                      VeskDate date) {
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
        frames.assign(frames_.begin(), frames_.end());
        audio.assign(audioChunks_.begin(), audioChunks_.end());
    }
    if (frames.empty()) throw ReplayBufferError(ReplayBufferError::Kind::bufferEmpty);

    const std::filesystem::path folder = directory.value_or(defaultClipsDirectory());
    std::filesystem::create_directories(folder);

    const int W = std::max(2, frames.front().width & ~1);
    const int H = std::max(2, frames.front().height & ~1);
    const double T0 = frames.front().timestamp;
    const double T1 = frames.back().timestamp;
    std::vector<const BufferedAudioChunk*> selected;
    for (const auto& chunk : audio)
        if (chunk.timestamp >= T0 - 0.08 && chunk.timestamp <= T1 + 0.15) selected.push_back(&chunk);

    VeskMP4Writer::Settings ws;
    ws.width = W;
    ws.height = H;
    ws.videoBitrate = std::max<std::int64_t>(4'000'000, 4LL * W * H);
    ws.expectedFrameRate = 30;
    ws.codec = VeskMP4Writer::VideoCodec::h264;
    ws.preset = "superfast";
    ws.expectsRealTime = false;   // a saved clip waits for the encoder instead of dropping
    ws.audio = !selected.empty();
    ws.audioBitrate = 192'000;

    // The writer claims its name exclusively; a save racing for the same name moves on.
    std::unique_ptr<VeskMP4Writer> writer;
    std::filesystem::path url;
    std::string error;
    for (int attempt = 0; attempt < 8 && !writer; ++attempt) {
        url = makeClipURL(folder, date);
        writer = VeskMP4Writer::create(url, ws, error);
        std::error_code ec;
        if (!writer && !std::filesystem::exists(url, ec)) break;
    }
    if (!writer) throw ReplayBufferError(ReplayBufferError::Kind::writerFailed, error);

    double last = -1.0 / 600;
    int index = 0;
    for (const BufferedFrame& frame : frames) {
        const int i = index++;
        QImage image = VeskImageOps::fromJPEG(frame.jpegData.data(), frame.jpegData.size());
        if (image.isNull()) continue;
        if (image.width() != W || image.height() != H) image = VeskImageOps::scaled(image, W, H);
        double p = i == 0 ? 0.0 : std::max(std::max(0.0, frame.timestamp - T0), i / 20.0 * 0.25);
        p = std::round(p * 600) / 600;
        if (p <= last) p = last + 20.0 / 600;
        if (writer->appendVideo(image, T0 + p)) last = p;
    }
    // Audio by its own time stamps on the same clock: gaps stay gaps (as silence).
    std::vector<float> samples;
    for (const BufferedAudioChunk* chunk : selected) {
        if (chunk->pcmData.size() < static_cast<std::size_t>(chunk->frameCount) * 4) continue;
        samples.resize(static_cast<std::size_t>(chunk->frameCount) * 2);
        for (std::size_t k = 0; k < samples.size(); ++k) {
            std::int16_t v;
            std::memcpy(&v, chunk->pcmData.data() + k * 2, 2);
            samples[k] = static_cast<float>(v) / 32768.0f;
        }
        writer->appendAudio(samples.data(), static_cast<int>(chunk->frameCount), chunk->timestamp);
    }
    const bool finished = writer->finish(error);
    const std::int64_t written = writer->writtenVideoFrames();
    if (!finished || written < 1) {
        writer.reset();
        std::error_code ignored;
        std::filesystem::remove(url, ignored);
        throw ReplayBufferError(ReplayBufferError::Kind::writerFailed,
                                error.empty() ? "Replay clip finalization failed." : error);
    }
    const double duration = std::max(last, 0.1);
    logger_.info(fmt::format("Saved instant replay clip: {} ({:.1f}s, {} frames)", url.filename().string(), duration,
                             written),
                 "replay");
    return {url, duration, static_cast<int>(written)};
}
