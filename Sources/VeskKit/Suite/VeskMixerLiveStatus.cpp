/*
 * Implements both the mixer's and the music player's live status. Three file-local helpers clamp
 * doubles for the constructors; each fromJSON fills a default-constructed object straight from
 * required keys, so values read from a file skip that clamping, while toJSON sends doubles and the
 * channel list through VeskJSON::encode. Channel counts are recomputed on every call rather than
 * stored, and both classes delegate freshness to VeskSuiteFreshness.
 */
#include "VeskMixerLiveStatus.h"
#include "VeskMusicLiveStatus.h"

#include "VeskSuiteFreshness.h"
#include "VeskSuiteJSON.h"

#include <cmath>

using VeskJSON::encode;
using VeskJSON::require;

namespace {

// Clamps into 0...hi with NaN taken as hi: clampNaNHigh(2.5, 2) = 2, clampNaNHigh(-1, 2) = 0,
// clampNaNHigh(NaN, 2) = 2. The NaN test must come first, since NaN fails both comparisons.
double clampNaNHigh(double v, double hi) { return std::isnan(v) || v > hi ? hi : v < 0 ? 0 : v; }
// Same bounds, but NaN becomes 0: clampNaNLow(NaN, 1) = 0, clampNaNLow(1.3, 1) = 1.
double clampNaNLow(double v, double hi) { return std::isnan(v) || v < 0 ? 0 : v > hi ? hi : v; }
// Lower bound only: floorZero(-3) = 0, floorZero(NaN) = 0, and large values, even +infinity, pass
// through.
double floorZero(double v) { return std::isnan(v) || v < 0 ? 0 : v; }

} // namespace

VeskMixerAudioAppItem::VeskMixerAudioAppItem(std::string id, std::string bundleID, std::string appName,
                                             bool isPlayingAudio, bool isMuted, double volume, float rmsLevel)
    : id_(std::move(id)),
      bundleID_(std::move(bundleID)),
      appName_(std::move(appName)),
      isPlayingAudio_(isPlayingAudio),
      isMuted_(isMuted),
      volume_(clampNaNHigh(volume, 2)),
      rmsLevel_(std::isnan(rmsLevel) || rmsLevel < 0 ? 0.0f : rmsLevel) {}

VeskMixerAudioAppItem VeskMixerAudioAppItem::fromJSON(const nlohmann::json& j) {
    VeskMixerAudioAppItem c;
    c.id_ = require<std::string>(j, "id");
    c.bundleID_ = require<std::string>(j, "bundleID");
    c.appName_ = require<std::string>(j, "appName");
    c.isPlayingAudio_ = require<bool>(j, "isPlayingAudio");
    c.isMuted_ = require<bool>(j, "isMuted");
    c.volume_ = require<double>(j, "volume");
    c.rmsLevel_ = require<float>(j, "rmsLevel");
    return c;
}

nlohmann::json VeskMixerAudioAppItem::toJSON() const {
    return {{"id", id_},
            {"bundleID", bundleID_},
            {"appName", appName_},
            {"isPlayingAudio", isPlayingAudio_},
            {"isMuted", isMuted_},
            {"volume", encode(volume_)},
            {"rmsLevel", encode(rmsLevel_)}};
}

VeskMixerLiveStatus::VeskMixerLiveStatus(VeskDate timestamp, std::int32_t senderPID, double masterVolume,
                                         std::string outputDeviceName, std::vector<VeskMixerAudioAppItem> channels)
    : timestamp_(timestamp),
      senderPID_(senderPID),
      masterVolume_(clampNaNHigh(masterVolume, 1)),
      outputDeviceName_(std::move(outputDeviceName)),
      channels_(std::move(channels)) {}

std::int64_t VeskMixerLiveStatus::activePlayingCount() const {
    std::int64_t n = 0;
    // Each bool adds 0 or 1. Example: channels playing unmuted, playing muted, and silent unmuted
    // give activePlayingCount 1 and mutedCount 1.
    for (const auto& c : channels_) n += c.isPlayingAudio() && !c.isMuted();
    return n;
}

std::int64_t VeskMixerLiveStatus::mutedCount() const {
    std::int64_t n = 0;
    // Counts muted channels whether or not they are playing, so a muted silent channel counts here
    // but never in activePlayingCount.
    for (const auto& c : channels_) n += c.isMuted();
    return n;
}

bool VeskMixerLiveStatus::isFresh(VeskDate now, double maxAgeSeconds) const {
    return VeskSuiteFreshness::isFresh(timestamp_, senderPID_, now, maxAgeSeconds);
}

VeskMixerLiveStatus VeskMixerLiveStatus::fromJSON(const nlohmann::json& j) {
    VeskMixerLiveStatus s;
    s.timestamp_ = VeskSuiteJSON::requireDate(j, "timestamp");
    s.senderPID_ = require<std::int32_t>(j, "senderPID");
    s.masterVolume_ = require<double>(j, "masterVolume");
    s.outputDeviceName_ = require<std::string>(j, "outputDeviceName");
    // The list keeps the file's order; nothing here checks for repeated ids.
    s.channels_ = require<std::vector<VeskMixerAudioAppItem>>(j, "channels");
    return s;
}

nlohmann::json VeskMixerLiveStatus::toJSON() const {
    return {{"timestamp", VeskSuiteJSON::encodeDate(timestamp_)},
            {"senderPID", senderPID_},
            {"masterVolume", encode(masterVolume_)},
            {"outputDeviceName", outputDeviceName_},
            {"channels", encode(channels_)}};
}

VeskMusicLiveStatus::VeskMusicLiveStatus(VeskDate timestamp, std::int32_t senderPID, std::string title,
                                         std::string artist, std::string album, std::string qualityBadge,
                                         bool isPlaying, double elapsedSeconds, double durationSeconds, double volume)
    : timestamp_(timestamp),
      senderPID_(senderPID),
      title_(std::move(title)),
      artist_(std::move(artist)),
      album_(std::move(album)),
      qualityBadge_(std::move(qualityBadge)),
      isPlaying_(isPlaying),
      elapsedSeconds_(floorZero(elapsedSeconds)),
      durationSeconds_(floorZero(durationSeconds)),
      volume_(clampNaNLow(volume, 1)) {}

double VeskMusicLiveStatus::progress() const {
    // Written as !(d > 0) so that a NaN duration, possible after fromJSON, also returns 0; zero or
    // negative durations never reach the division.
    if (!(durationSeconds_ > 0)) return 0;
    const double q = elapsedSeconds_ / durationSeconds_;
    // Still needed after the guard: a negative elapsed read from a file gives q < 0, and infinity
    // over infinity gives NaN. Example: 90 of 180 seconds is 0.5; 200 of 180 is capped at 1.
    if (std::isnan(q) || q < 0) return 0;
    return q >= 1 ? 1 : q;
}

bool VeskMusicLiveStatus::isFresh(VeskDate now, double maxAgeSeconds) const {
    return VeskSuiteFreshness::isFresh(timestamp_, senderPID_, now, maxAgeSeconds);
}

VeskMusicLiveStatus VeskMusicLiveStatus::fromJSON(const nlohmann::json& j) {
    VeskMusicLiveStatus s;
    s.timestamp_ = VeskSuiteJSON::requireDate(j, "timestamp");
    s.senderPID_ = require<std::int32_t>(j, "senderPID");
    s.title_ = require<std::string>(j, "title");
    s.artist_ = require<std::string>(j, "artist");
    s.album_ = require<std::string>(j, "album");
    s.qualityBadge_ = require<std::string>(j, "qualityBadge");
    s.isPlaying_ = require<bool>(j, "isPlaying");
    s.elapsedSeconds_ = require<double>(j, "elapsedSeconds");
    s.durationSeconds_ = require<double>(j, "durationSeconds");
    // elapsed, duration and volume are stored as read, without floorZero or clampNaNLow, which is
    // why progress checks its inputs again.
    s.volume_ = require<double>(j, "volume");
    return s;
}

nlohmann::json VeskMusicLiveStatus::toJSON() const {
    return {{"timestamp", VeskSuiteJSON::encodeDate(timestamp_)},
            {"senderPID", senderPID_},
            {"title", title_},
            {"artist", artist_},
            {"album", album_},
            {"qualityBadge", qualityBadge_},
            {"isPlaying", isPlaying_},
            {"elapsedSeconds", encode(elapsedSeconds_)},
            {"durationSeconds", encode(durationSeconds_)},
            {"volume", encode(volume_)}};
}
