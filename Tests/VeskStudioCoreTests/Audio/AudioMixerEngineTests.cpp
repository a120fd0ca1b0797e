/*
 * Tests AudioMixerEngine's microphone and system-audio paths with synthetic buffers and no
 * devices. Results are read back from meterSnapshot, currentSystemGainMultiplier and a BusTap on
 * the master bus. The expected numbers trace the engine's smoothing rules buffer by buffer: one
 * loud buffer moves the ducking factor 35 % toward 1 − reduction; a closing gate recovers 8 % of
 * the gap, or 18 % while muted; the gate holds open for 19 quiet buffers.
 */
#include "AudioMixerEngine.h"

#include "VeskAppLogger.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {
// Half-period of 24 samples, so one period is 48 samples (1 kHz at 48 kHz). Every sample has
// magnitude `amplitude`, so levels such as 0.125 are exact.
StudioPCMBuffer tone(double amplitude, std::size_t frames = 1024) {
    StudioPCMBuffer b;
    b.sampleRate = 48000;
    b.channelCount = 1;
    b.samples.resize(frames);
    // A square wave: its RMS equals its amplitude.
    for (std::size_t i = 0; i < frames; ++i) b.samples[i] = static_cast<float>((i / 24) % 2 ? -amplitude : amplitude);
    return b;
}

AudioMixerSettings settingsWith(bool ducking = true, double reduction = 0.55) {
    // Starts from studioDefaults and overrides only the two ducking fields.
    AudioMixerSettings s = AudioMixerSettings::studioDefaults();
    s.autoDuckingEnabled = ducking;
    s.autoDuckingReduction = reduction;
    return s;
}

// Keeps only the newest block, as int16 at 2 bytes per sample, and counts blocks. The tests read
// it right after each ingest, so they expect the callback to run inside that call.
struct BusTap {
    std::vector<std::int16_t> last;
    int blocks = 0;
    void attach(AudioMixerEngine& engine) {
        engine.masterBus().setOnMasterMixedPCM([this](const std::vector<std::uint8_t>& pcm, std::int64_t, double) {
            last.resize(pcm.size() / 2);
            std::memcpy(last.data(), pcm.data(), pcm.size());
            ++blocks;
        });
    }
};

VeskAppLogger& logger() {
    static VeskAppLogger instance("VeskStudioCaptureTests");
    return instance;
}
} // namespace

TEST(AudioMixerEngine, GateOpensAtTheThresholdAndHoldsForNineteenQuietBuffers) {
    AudioMixerEngine engine(logger());
    // A level that binary arithmetic measures exactly.
    const double threshold = 0.125;
    AudioMixerSettings s = settingsWith();
    s.micNoiseGateThreshold = threshold;
    engine.updateSettings(s);

    // Exactly at the threshold opens the gate.
    engine.processIncomingMicBuffer(tone(threshold), 1.0);
    AudioMeterSnapshot m = engine.meterSnapshot();
    EXPECT_TRUE(m.isMicGateOpen());
    // The open-gate meter reads three times the level: 0.125 → 0.375.
    EXPECT_NEAR(m.micLevel(), threshold * 3, 1e-6);
    EXPECT_TRUE(m.isAutoDuckingActive());

    // Nineteen quiet buffers stay within the hold.
    for (int i = 1; i <= 19; ++i) {
        engine.processIncomingMicBuffer(tone(0.001), 1.0);
        EXPECT_TRUE(engine.meterSnapshot().isMicGateOpen()) << "quiet buffer " << i;
    }
    // The twentieth quiet buffer closes the gate.
    engine.processIncomingMicBuffer(tone(0.001), 1.0);
    m = engine.meterSnapshot();
    EXPECT_FALSE(m.isMicGateOpen());
    // The closed-gate meter reads 1.2 × level, 0.001 → 0.0012, and the peak is zeroed.
    EXPECT_NEAR(m.micLevel(), 0.001 * 1.2, 1e-6);
    EXPECT_EQ(m.micPeak(), 0);
    // Loud input below a raised threshold: the closed gate's meter is capped at 0.08.
    AudioMixerSettings high = settingsWith();
    high.micNoiseGateThreshold = 0.25;
    engine.updateSettings(high);
    engine.processIncomingMicBuffer(tone(0.2), 1.0);
    // By the ×1.2 rule, 0.2 would read 0.24; the cap brings it to 0.08.
    EXPECT_NEAR(engine.meterSnapshot().micLevel(), 0.08, 1e-9);
}

TEST(AudioMixerEngine, DuckingFactorFollowsTheGate) {
    struct Case {
        const char* name;
        bool ducking;
        double reduction;
        double afterFirstLoud;
    };
    // Each value is 1 + (target − 1)·0.35 with target 1 − reduction: 1 − 0.55·0.35 = 0.8075 and 1
    // − 0.9·0.35 = 0.685. With ducking off the factor stays at 1.
    const Case cases[] = {{"defaults", true, 0.55, 0.8075}, {"strong", true, 0.9, 0.685}, {"off", false, 0.55, 1.0}};
    for (const Case& c : cases) {
        AudioMixerEngine engine(logger());
        engine.updateSettings(settingsWith(c.ducking, c.reduction));
        engine.processIncomingMicBuffer(tone(0.2), 1.0);
        const double volume = 0.85;
        EXPECT_NEAR(engine.currentSystemGainMultiplier(), volume * c.afterFirstLoud, 1e-9) << c.name;
    }

    // After the gate closes the factor climbs back by 8 % of the remaining gap.
    AudioMixerEngine engine(logger());
    engine.updateSettings(settingsWith());
    engine.processIncomingMicBuffer(tone(0.2), 1.0);
    for (int i = 0; i < 20; ++i) engine.processIncomingMicBuffer(tone(0.0), 1.0);
    double m = 0.8075;
    // While held, the factor moves 35 % toward 1 − 0.55 = 0.45.
    for (int i = 0; i < 19; ++i) m += (0.45 - m) * 0.35;   // the hold keeps ducking
    m += (1 - m) * 0.08;                                    // the 20th closes the gate
    EXPECT_NEAR(engine.currentSystemGainMultiplier() / 0.85, m, 1e-9);
    engine.processIncomingMicBuffer(tone(0.0), 1.0);
    // Each further quiet buffer recovers another 8 % toward 1.
    EXPECT_NEAR(engine.currentSystemGainMultiplier() / 0.85, m + (1 - m) * 0.08, 1e-9);
}

TEST(AudioMixerEngine, MutedMicrophoneSendsNothingAndRelaxesTheFactor) {
    AudioMixerEngine engine(logger());
    BusTap tap;
    tap.attach(engine);
    engine.updateSettings(settingsWith());
    engine.processIncomingMicBuffer(tone(0.2), 1.0);   // opens the gate, ducks to 0.8075
    EXPECT_EQ(tap.blocks, 1);
    AudioMixerSettings muted = settingsWith();
    muted.micMuted = true;
    engine.updateSettings(muted);
    // The gate is still open from before, but ducking is not shown while muted.
    EXPECT_FALSE(engine.meterSnapshot().isAutoDuckingActive());
    engine.processIncomingMicBuffer(tone(0.2), 1.0);
    EXPECT_EQ(tap.blocks, 1) << "a muted microphone reached the bus";
    const AudioMeterSnapshot m = engine.meterSnapshot();
    EXPECT_EQ(m.micLevel(), 0);
    EXPECT_FALSE(m.isMicGateOpen());
    // Muted recovery takes 18 % of the gap: 0.8075 + 0.1925·0.18 = 0.84215.
    EXPECT_NEAR(engine.currentSystemGainMultiplier() / 0.85, 0.8075 + (1 - 0.8075) * 0.18, 1e-9);
}

TEST(AudioMixerEngine, GateScalesWhatReachesTheBus) {
    AudioMixerEngine engine(logger());
    BusTap tap;
    tap.attach(engine);
    AudioMixerSettings s = settingsWith();
    s.micGain = 2.0;
    engine.updateSettings(s);
    // 0.3 × 2 = 0.6 is below the 0.98 clamp, so the bus receives the limiter's shape of 0.6.
    engine.processIncomingMicBuffer(tone(0.3), 1.0);   // open: gain 2, copy clamped to 0.98
    ASSERT_EQ(tap.blocks, 1);
    EXPECT_EQ(tap.last[0], static_cast<std::int16_t>(MasterAudioBusMixer::softLimit(0.6f) * 32767.0f));
    for (int i = 0; i < 20; ++i) engine.processIncomingMicBuffer(tone(0.001), 1.0);
    // One loud block, then 20 quiet ones (19 held and the closing one), gives 21 in total.
    EXPECT_EQ(tap.blocks, 21) << "a closed gate still sends silence to keep the clock";
    EXPECT_EQ(tap.last[0], 0);
    const StudioPCMBuffer clamped = AudioMixerEngine::copyAndScaleBuffer(tone(0.9, 4), 2.0f);
    // 0.9 × 2 = 1.8, clamped to 0.98.
    EXPECT_FLOAT_EQ(clamped.samples[0], 0.98f);
}

TEST(AudioMixerEngine, SystemAudioGainAndMeters) {
    AudioMixerEngine engine(logger());
    BusTap tap;
    tap.attach(engine);
    AudioMixerSettings s = settingsWith();
    s.systemAudioMuted = true;
    engine.updateSettings(s);
    engine.updateSystemAudioLevels(0.5, 0.7);
    AudioMeterSnapshot m = engine.meterSnapshot();
    // Muting zeroes the multiplier and both meters, even though levels were supplied.
    EXPECT_EQ(m.effectiveSystemMultiplier(), 0);
    EXPECT_EQ(m.systemLevel(), 0);
    EXPECT_EQ(m.systemPeak(), 0);
    StudioPCMBuffer system;
    system.channelCount = 2;
    system.samples.assign(2048, 0.5f);
    engine.ingestSystemAudioSample(system);
    EXPECT_EQ(tap.blocks, 1) << "muted system audio still clocks the bus";
    EXPECT_EQ(tap.last[0], 0);

    s.systemAudioMuted = false;
    s.systemAudioVolume = 1.2;
    engine.updateSettings(s);
    engine.updateSystemAudioLevels(0.5, 0.9);
    m = engine.meterSnapshot();
    // The meters scale by volume: 0.5·1.2 = 0.6, while the peak of 0.9·1.2 = 1.08 is capped at
    // 1.0. No microphone is active, so the multiplier is the bare 1.2.
    EXPECT_NEAR(m.systemLevel(), 0.6, 1e-9);
    EXPECT_EQ(m.systemPeak(), 1.0);
    EXPECT_NEAR(m.effectiveSystemMultiplier(), 1.2, 1e-9);
}
