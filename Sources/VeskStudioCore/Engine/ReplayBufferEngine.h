#pragma once

#include "StudioRenderPipelinePorts.h"
#include "VeskDate.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class VeskAppLogger;

struct ReplayBufferStats {
    bool isEnabled = false;
    int maxSeconds = 0;
    double bufferedSeconds = 0;   // newest minus oldest frame time; 0 below two frames
    int frameCount = 0;
    std::int64_t memoryBytes = 0;  // JPEG plus PCM bytes held
    double memoryMB() const { return static_cast<double>(memoryBytes) / 1'048'576.0; }
    bool operator==(const ReplayBufferStats&) const = default;
};

struct ReplayClipResult {
    std::filesystem::path url;
    double durationSeconds = 0;
    int frameCount = 0;
    bool operator==(const ReplayClipResult&) const = default;
};

class ReplayBufferError : public std::runtime_error {
public:
    enum class Kind { writerFailed, bufferEmpty };
    explicit ReplayBufferError(Kind kind, std::string payload = {});
    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }
    bool operator==(const ReplayBufferError& o) const { return kind_ == o.kind_ && payload_ == o.payload_; }

private:
    Kind kind_;
    std::string payload_;
};

// The last seconds of the program as JPEG frames plus master PCM blocks, in memory,
// saved on demand as an H.264/AAC MP4 clip. Times are monotonic seconds (the same
// clock for frames and audio); an audio block's time is its first sample's.
//
// Memory: JPEG and PCM bytes together stay within the cap, and a share of the cap
// (the window's PCM, at most half the cap) is kept for audio, so a buffer full of
// frames never yields a silent clip.
//
// Every operation may be called from any thread. One lock guards the lists; it is
// never held while encoding or writing.
class ReplayBufferEngine : public StudioReplayJPEGSink {
public:
    static constexpr std::int64_t minimumMemoryBytes = 16'777'216;
    static constexpr std::int64_t pcmBytesPerSecond = 192'000;

    ReplayBufferEngine(int maxDurationSeconds, std::int64_t maxMemoryBytes, VeskAppLogger& logger);

    void configure(bool enabled, int maxSeconds);

    void appendPreEncodedJPEG(std::vector<std::uint8_t> jpeg, int width, int height,
                              std::chrono::steady_clock::time_point timestamp) override;
    void appendPreEncodedJPEG(std::vector<std::uint8_t> jpeg, int width, int height, double timestamp);

    // An uncompressed frame, JPEG-encoded here (quality 0.78) unless it comes sooner
    // than `minInterval` after the last accepted frame.
    void append(const QImage& image, double timestamp, double minInterval);

    void appendAudioPCM(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount, double timestamp);
    void appendMasterSound(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount,
                           double captureSeconds) override {
        appendAudioPCM(pcm, frameCount, captureSeconds);
    }

    ReplayBufferStats stats();
    void clear();

    // Writes the buffered seconds as a clip. Blocking: run it off the main thread.
    // Throws ReplayBufferError or std::filesystem::filesystem_error.
    ReplayClipResult saveReplayClip(const std::optional<std::filesystem::path>& directory = std::nullopt,
                                    VeskDate date = std::chrono::system_clock::now());

    // The XDG videos folder + "VeskStudio/Clips".
    static std::filesystem::path defaultClipsDirectory();
    // "VeskStudio-Replay-yyyyMMdd-HHmmss.mp4" (local time), made unique in the folder.
    static std::filesystem::path makeClipURL(const std::optional<std::filesystem::path>& directory, VeskDate date);

    // Bytes of the cap kept for audio at the current window.
    std::int64_t audioReserveBytes();

private:
    // Bytes are shared, never changed: a save copies the lists without copying them.
    using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
    struct BufferedFrame {
        double timestamp;
        SharedBytes jpegData;
        int width;
        int height;
    };
    struct BufferedAudioChunk {
        double timestamp;
        SharedBytes pcmData;
        std::int64_t frameCount;
    };

    std::int64_t audioReserveLocked() const;
    void pruneFramesLocked(double now);
    void pruneAudioLocked(double now);

    std::mutex lock_;
    VeskAppLogger& logger_;
    bool enabled_ = true;
    double maxDurationSeconds_;
    std::int64_t maxMemoryBytes_;
    std::deque<BufferedFrame> frames_;
    std::deque<BufferedAudioChunk> audioChunks_;
    // Buffers of pruned sound chunks that no clip save holds carry the next blocks, so
    // a steady stream of sound allocates nothing per block once the window is full.
    static constexpr std::size_t maxSpareAudio = 32;
    void recycleAudioLocked(SharedBytes&& bytes);
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> spareAudio_;
    std::int64_t frameBytes_ = 0;
    std::int64_t audioBytes_ = 0;
    double lastCaptureTimestamp_ = 0;
};
