#pragma once

#include "CanvasResolutionPreset.h"
#include "RecordingQualityPreset.h"
#include "VeskJSON.h"
#include "VideoCodecOption.h"

#include <cstdint>

// How the studio records and streams. The constructor normalizes fps (60 at 50 or
// more, else 30), the stream bitrate (1500...25000 kb/s) and the replay length
// (10...60 s); assignment and decoding store values as they come.
struct BroadcastOutputSettings {
    CanvasResolutionPreset resolution;
    std::int64_t fps;
    VideoCodecOption codec;
    RecordingQualityPreset quality;
    std::int64_t streamBitrateKbps;
    bool replayBufferEnabled;
    std::int64_t replayBufferSeconds;
    bool revealInFinderOnStop;     // show the finished recording in the file manager
    bool exportYouTubeChapters;    // write chapter sidecars when a recording stops

    BroadcastOutputSettings(CanvasResolutionPreset resolution, std::int64_t fps, VideoCodecOption codec,
                            RecordingQualityPreset quality, std::int64_t streamBitrateKbps, bool replayBufferEnabled,
                            std::int64_t replayBufferSeconds, bool revealInFinderOnStop, bool exportYouTubeChapters);

    static BroadcastOutputSettings studioDefaults();

    // Strict: all nine keys are required; other keys are ignored.
    static BroadcastOutputSettings fromJSON(const VeskJSONValue& json);
    VeskJSONValue toJSON() const;

    friend bool operator==(const BroadcastOutputSettings&, const BroadcastOutputSettings&) = default;
};
