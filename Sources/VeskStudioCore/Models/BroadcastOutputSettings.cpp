/*
 * Constructs, defaults, decodes and encodes the recording and streaming output settings. The
 * constructor normalizes fps, bitrate and replay length. fromJSON has no default constructor to
 * use, so it starts from studioDefaults() and overwrites all nine fields with the stored values,
 * without applying those bounds. toJSON writes the three enum fields through encode and the
 * integers and booleans directly.
 */
#include "BroadcastOutputSettings.h"

#include <algorithm>

// fps snaps to one of two rates: 48 becomes 30, 50 becomes 60, 120 becomes 60, and 0 becomes 30. A
// 30000 kb/s bitrate becomes 25000, and a 5 s replay becomes 10.
BroadcastOutputSettings::BroadcastOutputSettings(CanvasResolutionPreset resolution_, std::int64_t fps_,
                                                 VideoCodecOption codec_, RecordingQualityPreset quality_,
                                                 std::int64_t streamBitrateKbps_, bool replayBufferEnabled_,
                                                 std::int64_t replayBufferSeconds_, bool revealInFinderOnStop_,
                                                 bool exportYouTubeChapters_)
    : resolution(resolution_), fps(fps_ >= 50 ? 60 : 30), codec(codec_), quality(quality_),
      streamBitrateKbps(std::clamp<std::int64_t>(streamBitrateKbps_, 1500, 25000)),
      replayBufferEnabled(replayBufferEnabled_),
      replayBufferSeconds(std::clamp<std::int64_t>(replayBufferSeconds_, 10, 60)),
      revealInFinderOnStop(revealInFinderOnStop_), exportYouTubeChapters(exportYouTubeChapters_) {}

BroadcastOutputSettings BroadcastOutputSettings::studioDefaults() {
    // The values 30 fps, 6000 kb/s and a 30 s replay already satisfy the constructor's rules, so
    // the defaults come out as written.
    return BroadcastOutputSettings(CanvasResolutionPreset::fullHD1080, 30, VideoCodecOption::h264,
                                   RecordingQualityPreset::high, 6000, true, 30, false, true);
}

BroadcastOutputSettings BroadcastOutputSettings::fromJSON(const VeskJSONValue& json) {
    using namespace VeskJSON;
    requireObject(json);
    BroadcastOutputSettings s = studioDefaults();
    s.resolution = require<CanvasResolutionPreset>(json, "resolution");
    // A stored fps of 45 stays 45 here, whereas passing 45 to the constructor would give 30.
    s.fps = require<std::int64_t>(json, "fps");
    s.codec = require<VideoCodecOption>(json, "codec");
    s.quality = require<RecordingQualityPreset>(json, "quality");
    s.streamBitrateKbps = require<std::int64_t>(json, "streamBitrateKbps");
    s.replayBufferEnabled = require<bool>(json, "replayBufferEnabled");
    s.replayBufferSeconds = require<std::int64_t>(json, "replayBufferSeconds");
    s.revealInFinderOnStop = require<bool>(json, "revealInFinderOnStop");
    s.exportYouTubeChapters = require<bool>(json, "exportYouTubeChapters");
    return s;
}

VeskJSONValue BroadcastOutputSettings::toJSON() const {
    using namespace VeskJSON;
    // Unlike the mixer's doubles, these integers and booleans are written without a number() call.
    return {{"resolution", encode(resolution)},
            {"fps", fps},
            {"codec", encode(codec)},
            {"quality", encode(quality)},
            {"streamBitrateKbps", streamBitrateKbps},
            {"replayBufferEnabled", replayBufferEnabled},
            {"replayBufferSeconds", replayBufferSeconds},
            {"revealInFinderOnStop", revealInFinderOnStop},
            {"exportYouTubeChapters", exportYouTubeChapters}};
}
