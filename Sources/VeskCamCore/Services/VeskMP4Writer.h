#pragma once

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// Writes an MP4 file from BGRA frames (and optionally interleaved float audio) with
// libavformat/libavcodec: H.264 High (libx264) or HEVC (libx265, tagged hvc1), AAC.
//
// - The file is fragmented (the moov with the first fragment, then a fragment per
//   keyframe, one keyframe a second) and every packet is flushed to the file, so a
//   process that is killed mid-recording leaves a playable MP4 holding everything up
//   to the last fragment. Edit lists in the moov cut the B-frame reorder delay and
//   the AAC priming, so players present the first frame and the first sample at zero.
// - Frames are queued and converted/encoded on the writer's own threads (one for
//   video, one for audio, meeting in the muxer): appendVideo() and appendAudio() only
//   take a reference and return, so callers may hold their own lock around them.
// - Time stamps are seconds on any clock; the first appended video frame is time zero
//   of the file. Video time stamps must increase strictly; audio before time zero is
//   cut, and silence fills from time zero to audio that starts later. Frames of
//   another size than the file are placed at the top-left corner (cropped or padded
//   with black), never scaled.
// - Not copyable; one producer thread at a time per stream.
class VeskMP4Writer {
public:
    enum class VideoCodec { h264, hevc };

    struct Settings {
        int width = 0;               // even, 2...8192
        int height = 0;              // even, 2...8192
        std::int64_t videoBitrate = 8'000'000;
        double expectedFrameRate = 30;
        VideoCodec codec = VideoCodec::h264;
        std::string preset = "veryfast";   // x264/x265 speed preset
        int encoderThreads = 0;             // 0: the encoder's own choice (x265: the processors we may run on)
        // More x264 options ("key=value:key=value") after the preset's, for callers
        // that tune a preset; ignored for HEVC. Our own constants only.
        std::string x264Options;
        // Real time: when the queue is full a frame is refused (appendVideo gives
        // false) instead of waiting, so a live source never stalls.
        bool expectsRealTime = true;
        int queueCapacity = 8;
        // The container and both encoders are set up (and the header is written) on the
        // writer's own thread, so create() returns once the file is claimed and frames
        // queue meanwhile: a live source loses no frames to the encoders' start (about
        // 15 ms, a whole frame at 60 fps). A failure there comes as a failed writer
        // (hasFailed), and no file is left.
        bool openInBackground = false;
        bool audio = false;          // AAC track, 48 kHz stereo
        int audioSampleRate = 48000;
        int audioChannels = 2;
        std::int64_t audioBitrate = 160'000;
    };

    // Creates the file (replacing nothing: an existing file is an error) and writes its
    // header. Returns nullptr and sets `error` when that fails; no file is left then.
    // `errorCode`, when given, gets the system's reason where there is one.
    static std::unique_ptr<VeskMP4Writer> create(const std::filesystem::path& path, const Settings& settings,
                                                 std::string& error, std::error_code* errorCode = nullptr);

    // Unfinished writers are finished (the file is kept).
    ~VeskMP4Writer();
    VeskMP4Writer(const VeskMP4Writer&) = delete;
    VeskMP4Writer& operator=(const VeskMP4Writer&) = delete;

    const std::filesystem::path& path() const;
    const Settings& settings() const;

    // False once the writer failed or finished, or while a real-time queue is full.
    bool hasRoomForVideoFrame() const;

    // Rows [first, last), columns [left, right) of a frame.
    struct ChangedPart {
        int first = 0, last = 0;
        int left = 0, right = std::numeric_limits<int>::max();
    };
    // Where a frame may differ from an earlier one: given the earlier frame's cache key,
    // the parts that changed since, or none when that is not known. Called on the
    // writer's video thread.
    using ChangedRows = std::function<std::optional<std::vector<ChangedPart>>(qint64 earlierKey)>;

    // Queues one frame at `seconds`. False (frame not taken) when the time is not
    // finite or not later than the previous frame's, the image is null, the writer has
    // failed or finished, or a real-time queue is full. With `changedRows`, only the
    // parts that changed since the frame converted last are converted again.
    bool appendVideo(const QImage& frame, double seconds, ChangedRows changedRows = {});

    // Queues one picture already in the file's layout, so no conversion is made:
    // 8-bit 4:2:0 planes, limited-range BT.601 (what libyuv's ARGBToI420 gives), Y of
    // width × height then U and V of (width/2) × (height/2), packed without padding
    // (planarFrameBytes in all). False for another size; otherwise as appendVideo.
    bool appendPlanarVideo(std::vector<std::uint8_t> planes, double seconds);
    static std::size_t planarFrameBytes(int width, int height);

    // Queues `frameCount` frames of interleaved float samples (channels as configured)
    // starting at `seconds`. False when the file has no audio track or the writer is
    // not writing.
    bool appendAudio(const float* interleaved, int frameCount, double seconds);

    // Drains the queue, flushes the encoders and closes the file. False with `error`
    // when anything failed on the way: the partial file stays, cut after its last
    // whole fragment so it plays. Quick once the writer has failed. Idempotent.
    bool finish(std::string& error);

    // Stops at once and deletes the file.
    void cancel();

    // Frames encoded and written so far (after finish: all of them).
    std::int64_t writtenVideoFrames() const;
    // The first error the writer met, if any; once it failed nothing more is taken.
    std::string lastError() const;
    bool hasFailed() const;
    // The system's reason for that error (ENOSPC for a full disk), when it gave one.
    std::error_code lastErrorCode() const;

private:
    struct Impl;
    explicit VeskMP4Writer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};
