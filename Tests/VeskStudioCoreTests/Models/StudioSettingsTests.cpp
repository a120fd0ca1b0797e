/*
 * Checks the audio mixer, audio meter, output and stream-destination models. Each follows one
 * pattern: constructors clamp or normalise their numbers, and encoding writes a fixed set of keys
 * whose exact text is compared. Decoding is strict about types and presence but keeps numbers as
 * stored, without the constructor's rules. Helpers fix every argument except the ones a test
 * varies. The output section also pins the bitrate table and preset labels, and the stream section
 * checks which typed ingest addresses are kept, replaced by a platform default or refused.
 */
#include "AudioMeterSnapshot.h"
#include "AudioMixerSettings.h"
#include "BroadcastOutputSettings.h"
#include "ModelTestSupport.h"
#include "StreamDestinationConfig.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using ModelTest::with;

// ---- audio -----------------------------------------------------------------

AudioMixerSettings mixer(double gain, double gate, double system, double board, double ducking) {
    // The five varied numbers go to mic gain, noise-gate threshold, system volume, soundboard
    // volume and ducking reduction; the mic device is left empty.
    return AudioMixerSettings(true, false, gain, gate, std::nullopt, true, false, system, board, true, ducking);
}

TEST(AudioMixerSettings, ConstructorClampsEachNumber) {
    struct Case {
        double in[5];
        double want[5];
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rows give the ranges: gain 0 to 2, gate 0 to 0.25, system and soundboard 0 to 1.5, and
    // ducking 0.15 to 0.9. NaN lands on each lower bound, so it gives 0 for the first four and
    // 0.15 for ducking.
    const Case cases[] = {
        {{3, 0.5, 2, 2, 0.05}, {2, 0.25, 1.5, 1.5, 0.15}},
        {{-1, -0.1, -3, -1, 0.95}, {0, 0, 0, 0, 0.9}},
        {{2, 0.25, 1.5, 1.5, 0.15}, {2, 0.25, 1.5, 1.5, 0.15}},
        {{1, 0.015, 0.85, 0.9, 0.9}, {1, 0.015, 0.85, 0.9, 0.9}},
        {{nan, nan, nan, nan, nan}, {0, 0, 0, 0, 0.15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in[0] << " " << c.in[1] << " " << c.in[4]);
        auto s = mixer(c.in[0], c.in[1], c.in[2], c.in[3], c.in[4]);
        EXPECT_DOUBLE_EQ(s.micGain, c.want[0]);
        EXPECT_DOUBLE_EQ(s.micNoiseGateThreshold, c.want[1]);
        EXPECT_DOUBLE_EQ(s.systemAudioVolume, c.want[2]);
        EXPECT_DOUBLE_EQ(s.soundboardVolume, c.want[3]);
        EXPECT_DOUBLE_EQ(s.autoDuckingReduction, c.want[4]);
    }
}

TEST(AudioMixerSettings, StudioDefaultsEncodeTenKeys) {
    auto json = AudioMixerSettings::studioDefaults().toJSON();
    // The dump is compared as text, so the alphabetical key order and the writing of 1.0 both
    // matter; the empty mic device is left out, giving ten keys.
    EXPECT_EQ(VeskJSON::dump(json),
              R"({"autoDuckingEnabled":true,"autoDuckingReduction":0.55,"micEnabled":true,"micGain":1.0,)"
              R"("micMuted":false,"micNoiseGateThreshold":0.015,"soundboardVolume":0.9,)"
              R"("systemAudioEnabled":true,"systemAudioMuted":false,"systemAudioVolume":0.85})");
}

TEST(AudioMixerSettings, DecodingIsStrictAndUnclamped) {
    auto base = AudioMixerSettings::studioDefaults().toJSON();
    // A gain of 5 is beyond the constructor's limit of 2, yet it survives decoding.
    EXPECT_EQ(AudioMixerSettings::fromJSON(with(base, "micGain", 5)).micGain, 5);
    auto withDevice = AudioMixerSettings::fromJSON(with(base, "selectedMicDeviceID", "alsa_input.usb-Shure"));
    EXPECT_EQ(withDevice.selectedMicDeviceID, "alsa_input.usb-Shure");
    EXPECT_EQ(AudioMixerSettings::fromJSON(withDevice.toJSON()), withDevice);
    EXPECT_FALSE(AudioMixerSettings::fromJSON(with(base, "selectedMicDeviceID", nullptr)).selectedMicDeviceID);

    // Each entry drops a required key, gives a wrong JSON type, or nulls a required number, and
    // each must throw.
    const std::pair<const char*, VeskJSONValue> bad[] = {
        {"missing soundboardVolume", with(base, "soundboardVolume", std::nullopt)},
        {"muted as text", with(base, "micMuted", "false")},
        {"device as number", with(base, "selectedMicDeviceID", 3)},
        {"gain as null", with(base, "micGain", nullptr)},
    };
    for (const auto& [why, json] : bad) {
        SCOPED_TRACE(why);
        EXPECT_THROW(AudioMixerSettings::fromJSON(json), VeskJSONError);
    }
}

TEST(AudioMeterSnapshot, EveryFieldTakesPartInEquality) {
    // Changing any single field, such as one level from 0.5 to 0.51 or one flag to true, makes the
    // snapshots unequal.
    AudioMeterSnapshot a(0.1, 0.2, true, 0.3, 0.4, 0.5, false, 0.85);
    EXPECT_EQ(a, AudioMeterSnapshot(0.1, 0.2, true, 0.3, 0.4, 0.5, false, 0.85));
    EXPECT_NE(a, AudioMeterSnapshot(0.1, 0.2, true, 0.3, 0.4, 0.51, false, 0.85));
    EXPECT_NE(a, AudioMeterSnapshot(0.1, 0.2, true, 0.3, 0.4, 0.5, true, 0.85));
}

// ---- output ----------------------------------------------------------------

TEST(RecordingQualityPreset, BitrateTable) {
    using Q = RecordingQualityPreset;
    using R = CanvasResolutionPreset;
    const R columns[] = {R::hd720, R::fullHD1080, R::qhd1440, R::verticalShorts1080};
    struct Row {
        Q quality;
        std::int64_t base[4];
        std::int64_t high[4];
    };
    // Each high figure is the base times 1.45, for example 4,500,000 × 1.45 = 6,525,000 and
    // 8,000,000 × 1.45 = 11,600,000; the vertical column repeats the full-HD figures.
    const Row rows[] = {
        {Q::balanced, {4'500'000, 8'000'000, 14'000'000, 8'000'000}, {6'525'000, 11'600'000, 20'300'000, 11'600'000}},
        {Q::high, {7'500'000, 14'000'000, 22'000'000, 14'000'000}, {10'875'000, 20'300'000, 31'900'000, 20'300'000}},
        {Q::ultra, {12'000'000, 24'000'000, 36'000'000, 24'000'000}, {17'400'000, 34'800'000, 52'200'000, 34'800'000}},
    };
    for (const auto& row : rows) {
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(testing::Message() << VeskJSON::rawValue(row.quality) << " " << VeskJSON::rawValue(columns[c]));
            // Frame rates below 50, zero and negative included, give the base bitrate, and 50 and
            // above give the raised one, so the switch is at exactly 50.
            for (std::int64_t fps : {-5, 0, 24, 30, 49}) EXPECT_EQ(videoBitrate(row.quality, columns[c], fps), row.base[c]);
            for (std::int64_t fps : {50, 60, 120}) EXPECT_EQ(videoBitrate(row.quality, columns[c], fps), row.high[c]);
        }
    }
}

TEST(RecordingQualityPreset, Labels) {
    EXPECT_STREQ(labelEN(RecordingQualityPreset::balanced), "Balanced (6–10 Mbps)");
    EXPECT_STREQ(labelTR(RecordingQualityPreset::high), "Yüksek Stüdyo (12–18 Mbps)");
    EXPECT_STREQ(labelEN(RecordingQualityPreset::ultra), "Ultra Gamer (24–32 Mbps)");
    EXPECT_STREQ(labelTR(RecordingQualityPreset::ultra), "Ultra Oyuncu (24–32 Mbps)");
}

BroadcastOutputSettings output(std::int64_t fps, std::int64_t kbps, std::int64_t replay) {
    return BroadcastOutputSettings(CanvasResolutionPreset::hd720, fps, VideoCodecOption::hevc,
                                   RecordingQualityPreset::ultra, kbps, false, replay, true, false);
}

TEST(BroadcastOutputSettings, ConstructorNormalizes) {
    struct Case {
        std::int64_t fps, kbps, replay, wantFps, wantKbps, wantReplay;
    };
    // Frame rate becomes 60 at 50 or more and 30 otherwise, so 49 and 24 give 30 and 120 gives 60.
    // Stream bitrate is clamped to 1500 through 25000 kbps, and the replay buffer to 10 through 60
    // seconds.
    const Case cases[] = {
        {49, 1000, 5, 30, 1500, 10},   {50, 30000, 90, 60, 25000, 60}, {24, 1500, 10, 30, 1500, 10},
        {120, 25000, 60, 60, 25000, 60}, {-1, -1, -1, 30, 1500, 10},   {60, 6000, 30, 60, 6000, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " " << c.kbps << " " << c.replay);
        auto s = output(c.fps, c.kbps, c.replay);
        EXPECT_EQ(s.fps, c.wantFps);
        EXPECT_EQ(s.streamBitrateKbps, c.wantKbps);
        EXPECT_EQ(s.replayBufferSeconds, c.wantReplay);
    }
}

TEST(BroadcastOutputSettings, DefaultsAndStrictUnnormalizedDecoding) {
    auto defaults = BroadcastOutputSettings::studioDefaults();
    EXPECT_EQ(VeskJSON::dump(defaults.toJSON()),
              R"({"codec":"h264","exportYouTubeChapters":true,"fps":30,"quality":"high","replayBufferEnabled":true,)"
              R"("replayBufferSeconds":30,"resolution":"fullHD1080","revealInFinderOnStop":false,)"
              R"("streamBitrateKbps":6000})");

    auto base = defaults.toJSON();
    auto odd = base;
    // The values 24 fps, 800 kbps and 300 seconds are outside what the constructor allows, but
    // decoding keeps them, ignores the unknown key, and they survive a second round trip.
    odd["fps"] = 24;
    odd["streamBitrateKbps"] = 800;
    odd["replayBufferSeconds"] = 300;
    odd["unknownKey"] = true;
    auto decoded = BroadcastOutputSettings::fromJSON(odd);
    EXPECT_EQ(decoded.fps, 24);
    EXPECT_EQ(decoded.streamBitrateKbps, 800);
    EXPECT_EQ(decoded.replayBufferSeconds, 300);
    EXPECT_EQ(BroadcastOutputSettings::fromJSON(decoded.toJSON()), decoded);

    // Enums must be raw names, not display labels, and numbers must be integers of the right JSON
    // type.
    const std::pair<const char*, VeskJSONValue> bad[] = {
        {"missing chapters switch", with(base, "exportYouTubeChapters", std::nullopt)},
        {"unknown quality", with(base, "quality", "extreme")},
        {"fps as fraction", with(base, "fps", 29.97)},
        {"bitrate as text", with(base, "streamBitrateKbps", "6000")},
        {"resolution by label", with(base, "resolution", "1920×1080 (FHD 16:9)")},
    };
    for (const auto& [why, json] : bad) {
        SCOPED_TRACE(why);
        EXPECT_THROW(BroadcastOutputSettings::fromJSON(json), VeskJSONError);
    }
}

// ---- stream ----------------------------------------------------------------

TEST(StreamDestinationConfig, ResolvedIngestAddress) {
    using P = StreamPlatformPreset;
    struct Case {
        P platform;
        const char* custom;
        std::optional<std::string> want;
    };
    // A whitespace-only custom address falls back to the platform default, and trailing spaces are
    // trimmed. An empty address under the custom preset gives the local default. A typed address
    // overrides the youtube preset. The multi-byte characters around the kick address are
    // stripped, and its upper-case scheme is accepted.
    const Case cases[] = {
        {P::twitch, " \n\t \r\n", std::string(defaultIngestURL(P::twitch))},
        {P::twitch, "rtmp://ingest.example.net/app ", "rtmp://ingest.example.net/app"},
        {P::custom, "", "rtmp://localhost/live"},
        {P::youtube, "rtmps://studio.example.org:1936/live", "rtmps://studio.example.org:1936/live"},
        {P::kick, "\xC2\xA0RTMP://Host.Example/app\xE2\x80\xA8", "RTMP://Host.Example/app"},
        // A typed address that ffmpeg would treat as something other than an RTMP
        // server is refused rather than used or silently replaced.
        {P::custom, "file:///home/ada/.ssh/id_rsa", std::nullopt},
        {P::youtube, "-f null", std::nullopt},
        {P::custom, "rtmp://", std::nullopt},
        {P::custom, "rtmp:// host/app", std::nullopt},
        {P::custom, "rtmp://host/app\x01", std::nullopt},
        {P::custom, "http://host/live", std::nullopt},
        {P::custom, "rtmp://:1935/live", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.custom);
        // An empty optional means refused: other schemes, text starting with a dash, an empty
        // host, a host with a space, a control byte and a port with no host all give it.
        StreamDestinationConfig config(c.platform, c.custom, "");
        EXPECT_EQ(config.resolvedIngestBaseURL(), c.want);
    }
}

TEST(StreamDestinationConfig, PlatformDefaults) {
    using P = StreamPlatformPreset;
    // Each default must carry its scheme and path ending and must pass isAcceptableIngestURL
    // itself, so the five fallbacks checked here are never refused.
    const std::tuple<P, const char*, const char*, const char*> rows[] = {
        {P::youtube, "YouTube Live", "rtmp://", "/live2"},
        {P::twitch, "Twitch", "rtmp://", "/app"},
        {P::kick, "Kick", "rtmps://", "/app"},
        {P::facebook, "Facebook Live", "rtmps://", ":443/rtmp"},
        {P::custom, "Custom RTMP / RTMPS", "rtmp://localhost", "/live"},
    };
    for (const auto& [platform, name, prefix, suffix] : rows) {
        std::string url = defaultIngestURL(platform);
        EXPECT_STREQ(displayName(platform), name);
        EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
        EXPECT_EQ(url.substr(url.size() - std::string(suffix).size()), suffix);
        EXPECT_TRUE(StreamDestinationConfig::isAcceptableIngestURL(url)) << url;
    }
}

TEST(StreamDestinationConfig, StrictCoding) {
    StreamDestinationConfig c(StreamPlatformPreset::facebook, "rtmps://a/b", "/usr/bin/ffmpeg");
    auto json = c.toJSON();
    EXPECT_EQ(StreamDestinationConfig::fromJSON(json), c);
    // Decoding keeps whatever was stored; only resolving refuses it.
    auto odd = StreamDestinationConfig::fromJSON(with(json, "customIngestURL", "ftp://x"));
    EXPECT_EQ(odd.customIngestURL, "ftp://x");
    // Platform must be a known raw name, the ffmpeg path key is required, and the custom address
    // must be a string.
    EXPECT_THROW(StreamDestinationConfig::fromJSON(with(json, "platform", "vimeo")), VeskJSONError);
    EXPECT_THROW(StreamDestinationConfig::fromJSON(with(json, "customFFmpegPath", std::nullopt)), VeskJSONError);
    EXPECT_THROW(StreamDestinationConfig::fromJSON(with(json, "customIngestURL", 1)), VeskJSONError);
}

} // namespace
