/*
 * Declares the music player's live status, whose members are defined in VeskMixerLiveStatus.cpp.
 * It holds the current track's text, play state, position, length and volume; progress turns
 * position and length into a fraction, and the private default constructor lets fromJSON fill
 * fields directly.
 */
#pragma once

#include "VeskDate.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

// The music player's live status ("veskmusic-live.json").
class VeskMusicLiveStatus {
public:
    // elapsed and duration at least 0 (NaN -> 0); volume within 0...1 (NaN -> 0).
    VeskMusicLiveStatus(VeskDate timestamp, std::int32_t senderPID, std::string title, std::string artist,
                        std::string album, std::string qualityBadge, bool isPlaying, double elapsedSeconds,
                        double durationSeconds, double volume);

    VeskDate timestamp() const { return timestamp_; }
    std::int32_t senderPID() const { return senderPID_; }
    const std::string& title() const { return title_; }
    const std::string& artist() const { return artist_; }
    const std::string& album() const { return album_; }
    const std::string& qualityBadge() const { return qualityBadge_; }
    bool isPlaying() const { return isPlaying_; }
    double elapsedSeconds() const { return elapsedSeconds_; }
    double durationSeconds() const { return durationSeconds_; }
    double volume() const { return volume_; }

    // elapsed / duration within 0...1; 0 without a positive duration.
    double progress() const;
    bool isFresh(VeskDate now, double maxAgeSeconds) const;

    bool operator==(const VeskMusicLiveStatus&) const = default;

    static VeskMusicLiveStatus fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const;

private:
    // Private; fromJSON assigns all ten fields after this.
    VeskMusicLiveStatus() = default;
    VeskDate timestamp_{};
    std::int32_t senderPID_ = 0;
    std::string title_, artist_, album_, qualityBadge_;
    bool isPlaying_ = false;
    double elapsedSeconds_ = 0;
    // Zero in a default object, so progress() returns 0 until a positive duration is stored.
    double durationSeconds_ = 0;
    double volume_ = 0;
};
