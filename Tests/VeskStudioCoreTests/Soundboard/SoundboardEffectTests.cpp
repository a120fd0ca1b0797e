/*
 * Checks how the audio mixer synthesizes built-in sound effects, how it decodes audio files, and
 * how soundboard pads reach a live engine, all by measuring the resulting samples. Two helpers do
 * the measuring: goertzel gives the amplitude of one frequency in a window at 48 kHz, and peakIn
 * gives the largest absolute sample. The synthesis tests call the static synthesizeEffectBuffer
 * directly. The pad test runs only through VESK_REQUIRE_RIG_SERVICE with a reachable PulseAudio
 * server. The decode test makes files with the ffmpeg command-line tool and reads them back with
 * decodeAudioFile.
 */
#include "AudioMixerEngine.h"

#include "StudioPulseContext.h"
#include "VeskAppLogger.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {
// Goertzel recurrence with the rate fixed at 48 kHz, scaled by 2/count so that a pure sine of
// amplitude A at exactly this frequency reads about A. The caller must keep begin + count within
// x.size().
double goertzel(const std::vector<float>& x, std::size_t begin, std::size_t count, double frequency) {
    // Angle per sample: for 880 Hz, w = 2π·880/48000 ≈ 0.115 rad.
    const double w = 2 * std::numbers::pi * frequency / 48000.0;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = begin; i < begin + count; ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // s1² + s2² − c·s1·s2 is the squared bin magnitude; the max with 0 stops rounding from handing
    // sqrt a tiny negative.
    return 2 * std::sqrt(std::max(s1 * s1 + s2 * s2 - c * s1 * s2, 0.0)) / static_cast<double>(count);
}

// Stops at x.size(), so a window that reaches past the end scans only what exists; an empty window
// gives 0.
double peakIn(const std::vector<float>& x, std::size_t begin, std::size_t count) {
    double p = 0;
    for (std::size_t i = begin; i < begin + count && i < x.size(); ++i) p = std::max(p, std::fabs(double(x[i])));
    return p;
}

// With PULSE_SERVER unset it returns false without ever trying a server; otherwise a probe context
// connects, and a false result from connect() counts as reachable.
bool pulseReachable() {
    if (!std::getenv("PULSE_SERVER")) return false;
    StudioPulseContext pulse("VeskStudio test probe");
    return !pulse.connect();
}

// The function-local static makes one logger, built on first use and shared by every test here.
VeskAppLogger& logger() {
    static VeskAppLogger instance("VeskStudioCaptureTests");
    return instance;
}
} // namespace

// Table-driven: each effect at 48 kHz must have a fixed frame count, one channel, a first sample
// of exactly zero, a last sample within endMagnitude and a peak no higher than 0.95. For example,
// ggFanfare's 34560 frames are 0.72 s.
TEST(SoundboardEffects, LengthsAndEnvelopes) {
    struct Case {
        BuiltInSoundEffect effect;
        std::size_t frames;
        bool fadesOut;       // linear release to 0 at the end
        double endMagnitude; // largest allowed last sample
    };
    // Per-sample step of a 0.14 s linear release at 48 kHz, 1/6720 ≈ 1.49e-4, so a faded effect
    // may end at most one step away from zero.
    const double releaseStep = 1.0 / (0.14 * 48000);
    // quizCorrect lasts 21600 frames, which is 0.45 s, so its bound is the decay
    // 0.52·e^(−5.2·0.45) at its last sample plus 1e-3 of slack, about 0.0511.
    const Case cases[] = {
        {BuiltInSoundEffect::ggFanfare, 34560, true, releaseStep},
        {BuiltInSoundEffect::hypeHorn, 31200, true, releaseStep},
        {BuiltInSoundEffect::levelUp, 26880, true, releaseStep},
        {BuiltInSoundEffect::quizCorrect, 21600, false, 0.52 * std::exp(-5.2 * 0.45) + 1e-3},
        {BuiltInSoundEffect::buzzer, 20160, true, releaseStep},
        {BuiltInSoundEffect::whooshTransition, 16320, false, 0.02},
        {BuiltInSoundEffect::customFile, 12000, true, releaseStep},
    };
    for (const Case& c : cases) {
        const auto buffer = AudioMixerEngine::synthesizeEffectBuffer(c.effect, 48000);
        ASSERT_TRUE(buffer.has_value());
        const auto& s = buffer->samples;
        // The effect's raw name labels each failure message.
        const std::string name = VeskJSON::rawValue(c.effect);
        EXPECT_EQ(s.size(), c.frames) << name;
        EXPECT_EQ(buffer->channelCount, 1);
        // A non-zero first sample would jump out of silence as an audible click, so exact equality
        // is required.
        EXPECT_EQ(s.front(), 0.0f) << name << " starts with a click";
        EXPECT_LE(std::fabs(s.back()), c.endMagnitude) << name;
        EXPECT_LE(peakIn(s, 0, s.size()), 0.95) << name;
        // The attack takes 12 ms: the first millisecond stays far below the body.
        const double body = peakIn(s, s.size() / 3, 4800);
        EXPECT_GT(body, 0.1) << name;
        if (c.fadesOut) {
            // The first 48 frames (1 ms) are checked only for effects that fade out.
            EXPECT_LT(peakIn(s, 0, 48), body * 0.2) << name;
            // The last 480 frames (10 ms) must sit under 15% of the body.
            EXPECT_LT(peakIn(s, s.size() - 480, 480), body * 0.15) << name << " does not fade out";
        }
    }
    // The quiz chime has no fade-out: its end is still audible (about 0.05).
    const auto quiz = AudioMixerEngine::synthesizeEffectBuffer(BuiltInSoundEffect::quizCorrect, 48000);
    // Together with the table's bound of about 0.0511, this keeps the chime's last 200 frames
    // between 0.04 and 0.0511.
    EXPECT_GT(peakIn(quiz->samples, quiz->samples.size() - 200, 200), 0.04);
    // A rate that cannot make a buffer gives none.
    EXPECT_FALSE(AudioMixerEngine::synthesizeEffectBuffer(BuiltInSoundEffect::buzzer, 0).has_value());
}

// Each fanfare note lasts 0.14 s; inside every note its own frequency must dominate the other
// notes.
TEST(SoundboardEffects, FanfareStepsThroughItsNotes) {
    const auto fanfare = AudioMixerEngine::synthesizeEffectBuffer(BuiltInSoundEffect::ggFanfare, 48000);
    ASSERT_TRUE(fanfare.has_value());
    struct Note {
        double start;
        double frequency;
    };
    const Note notes[] = {{0.0, 523.25}, {0.14, 659.25}, {0.28, 783.99}, {0.42, 1046.5}};
    for (const Note& n : notes) {
        // The window skips the first 20 ms of each note, clear of its attack and of the previous
        // note's tail; for the second note, (0.14 + 0.02)·48000 = 7680.
        const auto begin = static_cast<std::size_t>((n.start + 0.02) * 48000);
        const std::size_t count = 4800;   // 0.1 s inside the note
        const double own = goertzel(fanfare->samples, begin, count, n.frequency);
        // Under goertzel's scaling this is amplitude, so the note plays above 0.4.
        EXPECT_GT(own, 0.4) << n.frequency;
        for (const Note& other : notes) {
            // The note's own octave overtone is part of its sound.
            if (other.frequency != n.frequency && std::fabs(other.frequency - 2 * n.frequency) > 1) {
                EXPECT_LT(goertzel(fanfare->samples, begin, count, other.frequency), own * 0.2)
                    << n.frequency << " vs " << other.frequency;
            }
        }
    }
    // The quiz chime moves from 880 Hz to 1318.5 Hz at 0.15 s.
    const auto quiz = AudioMixerEngine::synthesizeEffectBuffer(BuiltInSoundEffect::quizCorrect, 48000);
    // Frames 960 to 5760 cover 0.02 to 0.12 s, before the switch; 880 Hz must be more than five
    // times stronger there.
    EXPECT_GT(goertzel(quiz->samples, 960, 4800, 880), goertzel(quiz->samples, 960, 4800, 1318.5) * 5);
    // Frames 8160 to 12960 cover 0.17 to 0.27 s, after the switch, where the ratio must be
    // reversed.
    EXPECT_GT(goertzel(quiz->samples, 8160, 4800, 1318.5), goertzel(quiz->samples, 8160, 4800, 880) * 5);
}

// Needs a live engine: pads feed both the master bus, where effect samples are counted, and a
// speaker stream that must drain.
TEST(SoundboardPads, PlayOnTheSpeakersAndInTheMasterStream) {
    VESK_REQUIRE_RIG_SERVICE(pulseReachable(), "PulseAudio");
    AudioMixerEngine engine(logger());

    // Built-in pad: the meter shows 0.9 × volume and decays by 0.84 per read.
    engine.playSoundPad(SoundPadItem::defaultPads().at(0));
    // The first default pad queues the same 34560 frames as ggFanfare.
    EXPECT_EQ(engine.masterBus().queuedEffectSamples(), 34560u);
    const AudioMeterSnapshot first = engine.meterSnapshot();
    // 0.81 = 0.9 × 0.9, which means a soundboard volume of 0.9 in the engine's starting settings.
    EXPECT_NEAR(first.soundboardLevel(), 0.81, 1e-6);
    // Each read decays the level, so the second read gives 0.81 × 0.84 = 0.6804; the order of the
    // reads matters.
    EXPECT_NEAR(engine.meterSnapshot().soundboardLevel(), 0.6804, 1e-6);
    // Passes only once the speaker stream has taken every pending sample within the wait limit.
    EXPECT_TRUE(VeskTest::waitUntil([&] { return engine.pendingSpeakerSamples() == 0; }, 5))
        << "the speaker stream does not take the pad";

    // A custom file of 10 s at 44.1 kHz: the master stream carries its first 4 s.
    const auto dir = VeskTest::makeTempDirectory("pads");
    const auto file = dir / "long.wav";
    // The lavfi sine source writes 10 s of 500 Hz at 44.1 kHz, which is longer than the master
    // stream's limit.
    const std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=500:sample_rate=44100:duration=10 \"" +
                                file.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Clears the earlier pad so that the count below covers only the custom file.
    engine.masterBus().reset();
    SoundPadItem custom("5E1A0000-0000-4000-8000-000000000001", "Mine", "Benim", "music.note", 0x112233,
                        BuiltInSoundEffect::customFile, file.string());
    engine.playSoundPad(custom);
    // 192000 = 4 s × 48000, so the file reaches the master bus at 48 kHz and cut to 4 s.
    EXPECT_EQ(engine.masterBus().queuedEffectSamples(), 192000u);
    // At the same volume, a custom file meters at 0.765, against 0.81 for a built-in pad.
    EXPECT_NEAR(engine.meterSnapshot().soundboardLevel(), 0.765, 1e-6);
    // More than 5 s is pending, so the 4 s cut applies to the master stream and not to the
    // speakers.
    EXPECT_GT(engine.pendingSpeakerSamples(), 48000u * 5) << "the speakers play the whole file";

    // A missing file plays the short tone instead.
    engine.masterBus().reset();
    // A copy of the custom pad whose path names a file that was never written.
    SoundPadItem missing = custom;
    missing.customAudioPath = (dir / "gone.wav").string();
    engine.playSoundPad(missing);
    // 12000 frames is the synthesized customFile length from the table, so the fallback tone went
    // in.
    EXPECT_EQ(engine.masterBus().queuedEffectSamples(), 12000u);

    // Volume 1.5 caps the meter at 1; volume 0.01 does nothing at all.
    AudioMixerSettings loud = AudioMixerSettings::studioDefaults();
    // 0.9 × 1.5 = 1.35 is clamped to 1.0 on the meter.
    loud.soundboardVolume = 1.5;
    engine.updateSettings(loud);
    engine.playSoundPad(SoundPadItem::defaultPads().at(1));
    EXPECT_EQ(engine.meterSnapshot().soundboardLevel(), 1.0);
    engine.masterBus().reset();
    // At 0.01 nothing is queued, and the meter is not raised.
    loud.soundboardVolume = 0.01;
    engine.updateSettings(loud);
    // Reading here decays the level, so the following read must be exactly one more step down,
    // before × 0.84.
    const double before = engine.meterSnapshot().soundboardLevel();
    engine.playSoundPad(SoundPadItem::defaultPads().at(1));
    EXPECT_EQ(engine.masterBus().queuedEffectSamples(), 0u);
    EXPECT_NEAR(engine.meterSnapshot().soundboardLevel(), before * 0.84, 1e-9);
}

// Three containers with different codecs, rates and channel counts, each holding 1 s of 700 Hz,
// must each decode to about one second of single-channel 48 kHz audio with the tone present.
TEST(SoundboardPads, DecodesCommonFileFormats) {
    const auto dir = VeskTest::makeTempDirectory("decode");
    struct Case {
        const char* name;
        const char* args;
    };
    const Case cases[] = {{"stereo.wav", "-ac 2 -ar 22050"}, {"mono.ogg", "-ac 1 -ar 48000 -c:a libvorbis"},
                          {"clip.m4a", "-ac 2 -ar 44100 -c:a aac"}};
    for (const Case& c : cases) {
        const auto path = dir / c.name;
        // Only the output options change between cases; the source is always the same sine.
        const std::string command = std::string("ffmpeg -v error -y -f lavfi -i sine=frequency=700:duration=1 ") +
                                    c.args + " \"" + path.string() + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0) << c.name;
        const auto decoded = AudioMixerEngine::decodeAudioFile(path);
        ASSERT_TRUE(decoded.has_value()) << c.name;
        // About 48000 samples come back whether the source ran at 22050, 48000 or 44100 Hz and had
        // one or two channels, within 5% (2400).
        EXPECT_NEAR(static_cast<double>(decoded->samples.size()), 48000, 2400) << c.name;
        // Frames 9600 to 19200 are 0.2 to 0.4 s, clear of any start-up padding the encoder adds.
        EXPECT_GT(goertzel(decoded->samples, 9600, 9600, 700), 0.05) << c.name;
    }
    // Text with an audio extension must give no buffer.
    VeskTest::writeFile(dir / "noise.mp3", "not audio at all");
    EXPECT_FALSE(AudioMixerEngine::decodeAudioFile(dir / "noise.mp3").has_value());
    // A playlist dressed as a pad file must not lead the decoder to another file.
    VeskTest::writeFile(dir / "list.wav", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1,\n" +
                                              (dir / "clip.m4a").string() + "\n#EXT-X-ENDLIST\n");
    // clip.m4a exists and decodes, so a success here would mean the playlist's reference had been
    // followed.
    EXPECT_FALSE(AudioMixerEngine::decodeAudioFile(dir / "list.wav").has_value());
    // A path with nothing at it also gives no buffer.
    EXPECT_FALSE(AudioMixerEngine::decodeAudioFile(dir / "missing.wav").has_value());
}
