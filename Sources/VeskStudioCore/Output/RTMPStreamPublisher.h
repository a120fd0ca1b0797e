#pragma once

#include "BroadcastOutputSettings.h"
#include "StreamDestinationConfig.h"
#include "StreamPlatformPreset.h"
#include "LiveAudioClock.h"
#include "StudioRenderPipelinePorts.h"
#include "VeskFileDescriptor.h"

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
#include <vector>

class VeskAppLogger;

struct RTMPStreamSnapshot {
    bool isLive = false;
    // Live, but the ingest server has not accepted the publication yet.
    bool isConnecting = false;
    std::string platformName;   // label of the current or last stream
    double uptimeSeconds = 0;
    std::int64_t sentFrames = 0;
    std::int64_t droppedFrames = 0;
    bool ffmpegAvailable = false;
    std::optional<std::string> statusMessage;   // only when the stream ended by itself
    bool operator==(const RTMPStreamSnapshot&) const = default;
};

class RTMPStreamError : public std::runtime_error {
public:
    enum class Kind { launchFailed, ffmpegMissing, missingStreamKey, invalidIngestURL, alreadyStreaming };
    explicit RTMPStreamError(Kind kind, std::string payload = {});
    Kind kind() const { return kind_; }
    bool operator==(const RTMPStreamError& o) const { return kind_ == o.kind_ && payload_ == o.payload_; }

private:
    Kind kind_;
    std::string payload_;
};

// Streams the program live through an ffmpeg child: raw frames on its standard input
// (yuv420p, converted here with libyuv: 2.7 times fewer bytes than BGRA, and ffmpeg's
// single-threaded conversion leaves its encoding loop), master PCM (s16le stereo
// 48 kHz) through a named pipe in a private temporary folder; ffmpeg encodes H.264
// (libx264) + AAC and muxes FLV onto its standard output. The publisher itself sends
// that FLV to the rtmp:// or rtmps:// address (RTMPIngestConnection).
//
// Stream keys live only in the Secret Service (one per platform). The full address
// with the key stays in this process: no child gets it in its arguments or
// environment (/proc/<pid>/cmdline is readable by every local user), and logs carry
// the ingest address cut to scheme and host.
//
// Audio: blocks are queued (at most about 2 s, oldest dropped first) and written by
// the stream's audio thread; when no audio has come for 50 ms it writes silence, so
// ffmpeg never stalls waiting for sound. Video: about a fifth of a second of frames in
// flight (one written, the rest waiting; framesInFlight); a frame that finds no room
// is counted as dropped, except while ffmpeg is still starting (opening its inputs,
// until its first progress report on descriptor 3, at most startPhaseLimitSeconds):
// those are not part of the stream yet and are left out uncounted. The render thread
// only hands over a reference; conversion and writing run on the stream's video
// thread.
//
// Timing: frames go to ffmpeg in NUT, each stamped (monotonic clock, milliseconds)
// when it was pushed; ffmpeg sends a constant rate, holding the last picture over
// gaps, so a dropped frame never moves later pictures against the sound. The sound's
// first sample is placed at the moment the first frame was pushed (silence for the
// time ffmpeg spent opening the pipe), and LiveAudioClock keeps it there.
//
// A stream is live from startStream on, and connecting until the ingest server has
// accepted the publication (the RTMP handshake succeeded); the status handler then
// gets a snapshot that is live and no longer connecting.
//
// The stream ends by itself when ffmpeg exits or the connection cannot be made or
// breaks: the status handler then gets a snapshot that is not live, with a
// "Stream disconnected (...)" message.
//
// Every operation may be called from any thread. One lock guards the state; it is
// never held while writing, launching, logging or calling back.
class RTMPStreamPublisher : public StudioLiveFrameSink {
public:
    static constexpr const char* keychainService = "com.brennark.veskstudio.rtmp";
    static constexpr std::size_t maxQueuedAudioBytes = 2 * 192'000;
    static constexpr double silenceAfterSeconds = 0.05;
    static constexpr double startPhaseLimitSeconds = 10;

    using StatusHandler = std::function<void(const RTMPStreamSnapshot&)>;

    explicit RTMPStreamPublisher(VeskAppLogger& logger);
    ~RTMPStreamPublisher() override;   // stops a running stream
    RTMPStreamPublisher(const RTMPStreamPublisher&) = delete;
    RTMPStreamPublisher& operator=(const RTMPStreamPublisher&) = delete;

    // Keys. Saving a blank key deletes the stored one. Throws VeskKeychainError.
    static void saveStreamKey(const std::string& key, StreamPlatformPreset platform);
    static std::optional<std::string> loadStreamKey(StreamPlatformPreset platform);
    static bool hasStreamKey(StreamPlatformPreset platform);
    static void deleteStreamKey(StreamPlatformPreset platform);

    // The user's executable path when it is one, else the automatic search.
    static std::optional<std::filesystem::path> locateFFmpeg(const std::string& customPath);

    // base + "/" + key. Throws RTMPStreamError (invalidIngestURL, missingStreamKey).
    static std::string buildRTMPTargetURL(const std::string& ingestBase, const std::string& streamKey);

    // The address for logs: scheme and host only.
    static std::string redactedIngestAddress(const std::string& url);

    // Frames the stream holds at once at `fps` (one being written, the rest waiting):
    // about a fifth of a second, at least two, so a conversion or write held up by
    // the machine for that long costs no frame.
    static std::size_t framesInFlight(int fps);

    // ffmpeg's arguments (without the executable): FLV out on standard output,
    // progress reports on descriptor 3.
    static std::vector<std::string> ffmpegArguments(int width, int height, int fps, int bitrateKbps,
                                                    const std::optional<std::string>& audioFIFOPath);

    // One frame as ffmpeg's video input takes it: the image at the top-left of a
    // width × height yuv420p picture (BT.601 limited range, as ffmpeg's own BGRA
    // conversion), cropped or padded with black. `out` is resized and reused. With
    // `onlyRows`, `out` holds the frame converted before and only those rows of an
    // image of exactly that size are converted again.
    static void convertFrameToI420(const QImage& image, int width, int height, std::vector<std::uint8_t>& out,
                                   const StudioRowSpans* onlyRows = nullptr);

    void setOnStatusChange(StatusHandler handler);

    bool isLive() override;
    RTMPStreamSnapshot snapshot(const std::string& customFFmpegPath = {});

    // Throws RTMPStreamError.
    void startStream(const StreamDestinationConfig& destination, const BroadcastOutputSettings& output);

    // One composed frame; placed at the top-left of the stream size (cropped or padded).
    // `changes` links the frame to the program's earlier ones, when known (see
    // SceneCompositorEngine::outputHistory): only the rows that changed since the frame
    // converted last are converted again.
    void pushFrame(const QImage& image, std::shared_ptr<const StudioFrameHistory> changes) override;
    // One master block into the stream's sound; nothing while not live.
    void pushMasterAudioPCM(const std::vector<std::uint8_t>& pcm);
    void appendMasterSound(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount,
                           double captureSeconds) override;

    void stopStream();

    // The current stream's named pipe, for diagnostics and tests.
    std::optional<std::filesystem::path> audioFIFOPath();

private:
    struct Stream;

    // Starting.
    static void makeAudioFIFO(Stream& stream);
    static void launchFFmpeg(Stream& stream, const std::filesystem::path& ffmpeg, int fps, int kbps);
    void startWorkers(const std::shared_ptr<Stream>& stream);

    // The stream's threads.
    static void watchProgress(const std::shared_ptr<Stream>& stream, const VeskFileDescriptor& progress);
    void writeVideo(const std::shared_ptr<Stream>& stream);
    static int openAudioFIFO(Stream& stream);
    static void writeAudio(const std::shared_ptr<Stream>& stream);
    void relayToServer(const std::shared_ptr<Stream>& stream, VeskFileDescriptor flv);
    void announceConnected(const std::shared_ptr<Stream>& stream);
    void awaitExit(const std::shared_ptr<Stream>& stream);

    // Ending.
    void endDisconnected(const std::shared_ptr<Stream>& stream, const std::string& logLine,
                         const std::string& statusMessage);
    void reapFinished();

    VeskAppLogger& logger_;

    std::mutex lock_;
    // The following fields are protected by lock_.
    std::shared_ptr<Stream> current_;
    std::vector<std::shared_ptr<Stream>> finished_;
    std::string platformLabel_;
    std::int64_t sentFrames_ = 0;
    std::int64_t droppedFrames_ = 0;
    StatusHandler onStatusChange_;
};
