/*
 * Declares the mixer's live status and its per-application channels. Both are immutable values
 * whose public constructors clamp volume-like inputs and whose private default constructors exist
 * for fromJSON to fill. The status holds its channels by value, and its counting helpers derive
 * their figures from that list each time they are called.
 */
#pragma once

#include "VeskDate.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

// One application's channel in the mixer, identified in lists by `id`.
class VeskMixerAudioAppItem {
public:
    // volume within 0...2 (NaN -> 2), rmsLevel at least 0 (NaN -> 0).
    VeskMixerAudioAppItem(std::string id, std::string bundleID, std::string appName, bool isPlayingAudio,
                          bool isMuted, double volume, float rmsLevel);

    const std::string& id() const { return id_; }
    const std::string& bundleID() const { return bundleID_; }
    const std::string& appName() const { return appName_; }
    bool isPlayingAudio() const { return isPlayingAudio_; }
    bool isMuted() const { return isMuted_; }
    double volume() const { return volume_; }
    float rmsLevel() const { return rmsLevel_; }

    bool operator==(const VeskMixerAudioAppItem&) const = default;

    // Values are taken as the file holds them.
    static VeskMixerAudioAppItem fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const;

private:
    // Private and used by fromJSON, which assigns all seven fields.
    VeskMixerAudioAppItem() = default;
    std::string id_, bundleID_, appName_;
    bool isPlayingAudio_ = false;
    bool isMuted_ = false;
    double volume_ = 0;
    float rmsLevel_ = 0;
};

// The mixer's live status ("veskmixer-live.json").
class VeskMixerLiveStatus {
public:
    // masterVolume within 0...1 (NaN -> 1).
    VeskMixerLiveStatus(VeskDate timestamp, std::int32_t senderPID, double masterVolume,
                        std::string outputDeviceName, std::vector<VeskMixerAudioAppItem> channels);

    VeskDate timestamp() const { return timestamp_; }
    std::int32_t senderPID() const { return senderPID_; }
    double masterVolume() const { return masterVolume_; }
    const std::string& outputDeviceName() const { return outputDeviceName_; }
    // Returned by reference, valid only while this status object lives.
    const std::vector<VeskMixerAudioAppItem>& channels() const { return channels_; }

    // Channels playing and not muted.
    std::int64_t activePlayingCount() const;
    std::int64_t mutedCount() const;
    bool isFresh(VeskDate now, double maxAgeSeconds) const;

    // Compares channels element by element in order, so the same channels in a different order
    // compare unequal.
    bool operator==(const VeskMixerLiveStatus&) const = default;

    static VeskMixerLiveStatus fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const;

private:
    // Private and used by fromJSON, which assigns all five fields.
    VeskMixerLiveStatus() = default;
    VeskDate timestamp_{};
    std::int32_t senderPID_ = 0;
    double masterVolume_ = 0;
    std::string outputDeviceName_;
    std::vector<VeskMixerAudioAppItem> channels_;
};
