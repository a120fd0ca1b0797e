#pragma once

#include "StudioFrameChanges.h"
#include "StudioGeometry.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The narrow faces through which the render pipeline reaches its inputs and outputs.
// The capture services, the camera source, the recorder, the RTMP publisher, the
// replay buffer and the deck server implement the one that concerns them (by
// inheriting it) and are handed to the pipeline at construction. Every operation
// takes and releases its owner's lock by itself and may be called from the render
// queue ("render") or the JPEG queue ("aux-jpeg"), never under a pipeline lock.
// Images are ARGB32_Premultiplied; times are steady_clock instants.
//
// The three outputs (recorder, publisher, replay buffer) take the program's sound
// through the same port: appendMasterSound gets each master block (interleaved
// stereo s16le, 48 kHz, `frameCount` frames) with the monotonic time in seconds of
// its first sample, on the sound hand-off thread (see StudioOutputGraph). Each output
// decides under its own lock whether it takes the block now.

// Screen and window capture: the newest frames, without waiting.
class StudioScreenFrameSource {
public:
    virtual ~StudioScreenFrameSource() = default;
    // The newest display image, none before the first one.
    virtual std::optional<QImage> currentDisplayFrame() = 0;
    // The newest image of each captured window, by window id.
    virtual std::map<std::uint32_t, QImage> currentWindowFrames() = 0;
    // Where the captured display lies in X11 root coordinates (origin top left), so
    // cursor zoom follows the pointer on that display; none for the primary monitor.
    virtual std::optional<StudioRect> capturedDisplayBounds() { return std::nullopt; }
    // Asked once per render tick, right after the tick took the newest frames: take
    // the next one now, so the following tick finds a frame taken since this one.
    virtual void requestNextFrame() {}
    // The newest display frames with the rows each changed since the one before (none
    // known: the compositor then treats every frame as new throughout).
    virtual StudioFrameHistory displayFrameHistory() { return {}; }
    // True when every pixel of the display and window frames is opaque (the compositor
    // then copies them where nothing lies below instead of blending them).
    virtual bool framesAreOpaque() const { return false; }
};

// The camera source: told whether a camera layer is on screen, asked for its newest
// processed frame.
class StudioCameraFrameSource {
public:
    virtual ~StudioCameraFrameSource() = default;
    // Called from the controller's thread on every state push.
    virtual void setActiveDemand(bool isNeeded, bool ecoMode) = 0;
    virtual std::optional<QImage> currentFrame() = 0;
};

// The studio recorder. isRecording() stays true while paused. appendVideoFrame gets
// the program image of every rendered timer tick while recording and not paused;
// presentationTime is a monotonic instant (a wall-clock step cannot reorder or stall
// frames): when the program shows the screen, when its picture was grabbed, else the
// tick's. An instant that does not advance is the same picture again and is skipped.
// `changes` links the image to the program's earlier frames (see
// SceneCompositorEngine::outputHistory), when known. The pipeline ignores the result.
class StudioRecorderFrameSink {
public:
    virtual ~StudioRecorderFrameSink() = default;
    virtual bool isRecording() = 0;
    virtual bool isPaused() = 0;
    virtual bool appendVideoFrame(const QImage& image, std::chrono::steady_clock::time_point presentationTime,
                                  std::shared_ptr<const StudioFrameHistory> changes) = 0;
    // Taken only while recording and not paused.
    virtual void appendMasterSound(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount,
                                   double captureSeconds) = 0;
};

// The RTMP publisher: gets the program image of every rendered timer tick while live;
// it sends or drops the frame itself.
class StudioLiveFrameSink {
public:
    virtual ~StudioLiveFrameSink() = default;
    virtual bool isLive() = 0;
    virtual void pushFrame(const QImage& image, std::shared_ptr<const StudioFrameHistory> changes) = 0;
    // Taken only while live.
    virtual void appendMasterSound(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount,
                                   double captureSeconds) = 0;
};

// The instant-replay buffer: one JPEG of the program (at most 1280 wide, even
// reported dimensions that equal the JPEG's own) with its tick's monotonic instant.
class StudioReplayJPEGSink {
public:
    virtual ~StudioReplayJPEGSink() = default;
    // The bytes are the sink's to keep (moved in when the caller is done with them).
    virtual void appendPreEncodedJPEG(std::vector<std::uint8_t> jpeg, int width, int height,
                                      std::chrono::steady_clock::time_point timestamp) = 0;
    // Taken only while enabled.
    virtual void appendMasterSound(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount,
                                   double captureSeconds) = 0;
};

// The phone remote server: keeps the newest preview JPEG for its preview route.
class StudioPreviewJPEGSink {
public:
    virtual ~StudioPreviewJPEGSink() = default;
    virtual void updatePreviewJPEGData(const std::vector<std::uint8_t>& jpeg) = 0;
};

// Where the program goes: picture and sound to the recorder, the publisher and the
// replay buffer, the preview JPEG to the deck server. Any may be null (absent).
struct StudioProgramOutputs {
    std::shared_ptr<StudioRecorderFrameSink> recorder;
    std::shared_ptr<StudioLiveFrameSink> publisher;
    std::shared_ptr<StudioReplayJPEGSink> replayBuffer;
    std::shared_ptr<StudioPreviewJPEGSink> deckServer;
};
