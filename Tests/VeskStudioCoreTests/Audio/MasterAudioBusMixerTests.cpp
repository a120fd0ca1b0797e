#include "MasterAudioBusMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {
struct Block {
    std::vector<std::int16_t> samples;
    std::int64_t frames = 0;
    double captureSeconds = 0;
};

struct Recorder {
    std::vector<Block> blocks;
    void attach(MasterAudioBusMixer& bus) {
        bus.setOnMasterMixedPCM([this](const std::vector<std::uint8_t>& pcm, std::int64_t frames, double captureSeconds) {
            Block b;
            b.samples.resize(pcm.size() / 2);
            std::memcpy(b.samples.data(), pcm.data(), pcm.size());
            b.frames = frames;
            b.captureSeconds = captureSeconds;
            blocks.push_back(std::move(b));
        });
    }
};

StudioPCMBuffer constant(double rate, int channels, std::size_t frames, float value) {
    StudioPCMBuffer b;
    b.sampleRate = rate;
    b.channelCount = channels;
    b.samples.assign(frames * static_cast<std::size_t>(channels), value);
    return b;
}

std::int16_t expected16(float x) {
    return static_cast<std::int16_t>(std::clamp(MasterAudioBusMixer::softLimit(x) * 32767.0f, -32767.0f, 32767.0f));
}
} // namespace

TEST(MasterAudioBusMixer, LimiterFiguresAndShape) {
    struct Case {
        float sum;
        std::int16_t pcm;
    };
    // Straight below the knee; the knee keeps rising toward full scale.
    const Case cases[] = {{0.5f, 16383}, {0.85f, 27851}, {-0.85f, -27851}, {0.9f, 29432},
                          {-1.0f, -31595}, {4.0f, 32767}, {0.0f, 0}};
    for (const Case& c : cases) {
        const auto bytes = MasterAudioBusMixer::mixToStereoInt16PCM({c.sum, c.sum}, 1.0f, {}, {});
        ASSERT_EQ(bytes.size(), 4u);
        std::int16_t left = 0;
        std::memcpy(&left, bytes.data(), 2);
        EXPECT_NEAR(left, c.pcm, 1) << "sum " << c.sum;
    }
    EXPECT_EQ(MasterAudioBusMixer::softLimit(std::nanf("")), 0.0f);

    // System sound alone: a quiet block takes a shorter way than one with a loud or a
    // NaN sample; each sample comes out as the limiter shapes it either way.
    for (const float odd : {0.3f, 1.4f, -2.0f, std::nanf("")}) {
        std::vector<float> system(64, 0.3f);
        system[1] = -0.84f;
        system[11] = odd;
        const auto bytes = MasterAudioBusMixer::mixToStereoInt16PCM(system, 1.0f, {}, {});
        ASSERT_EQ(bytes.size(), 128u);
        for (std::size_t i = 0; i < system.size(); ++i) {
            std::int16_t v = 0;
            std::memcpy(&v, bytes.data() + 2 * i, 2);
            // Exact below the knee; within one step in it (the knee may be computed
            // with fused multiply-adds).
            EXPECT_NEAR(v, expected16(system[i]), std::fabs(system[i]) <= 0.85f ? 0 : 1)
                << "sample " << i << " with " << odd;
        }
    }

    // Continuous and increasing across the whole range, never beyond 1.
    float previous = MasterAudioBusMixer::softLimit(-3.0f);
    for (int i = 1; i <= 6000; ++i) {
        const float x = -3.0f + static_cast<float>(i) * 0.001f;
        const float y = MasterAudioBusMixer::softLimit(x);
        ASSERT_GE(y, previous) << "not monotonic at " << x;
        ASSERT_LE(y - previous, 0.0011f) << "jump at " << x;
        ASSERT_LE(std::fabs(y), 1.0f);
        previous = y;
    }
}

TEST(MasterAudioBusMixer, SystemBlockUsesClampedGainAndCountsFrames) {
    MasterAudioBusMixer bus;
    Recorder rec;
    rec.attach(bus);
    StudioPCMBuffer system = constant(48000, 2, 1024, 0.2f);
    for (std::size_t i = 0; i < 1024; ++i) system.samples[2 * i + 1] = -0.1f;
    bus.ingestSystemAudioSample(system, 2.0, 100.0);
    bus.ingestSystemAudioSample(system, 0.5, 100.02);
    ASSERT_EQ(rec.blocks.size(), 2u);
    EXPECT_EQ(rec.blocks[0].frames, 1024);
    EXPECT_EQ(rec.blocks[0].samples.size(), 2048u);
    EXPECT_EQ(rec.blocks[0].samples[0], expected16(1.5f * 0.2f));
    EXPECT_EQ(rec.blocks[0].samples[1], expected16(1.5f * -0.1f));
    EXPECT_EQ(rec.blocks[1].samples[0], expected16(0.5f * 0.2f));
    // Without a capture time a block was captured its length before it arrived.
    EXPECT_DOUBLE_EQ(rec.blocks[0].captureSeconds, 100.0 - 1024 / 48000.0);
    EXPECT_DOUBLE_EQ(rec.blocks[1].captureSeconds, 100.02 - 1024 / 48000.0);

    // Mono system audio goes to both sides; an empty buffer is no arrival.
    bus.ingestSystemAudioSample(constant(48000, 1, 10, 0.25f), 1.0, 100.04);
    ASSERT_EQ(rec.blocks.size(), 3u);
    EXPECT_EQ(rec.blocks[2].samples[0], rec.blocks[2].samples[1]);
    bus.ingestSystemAudioSample(StudioPCMBuffer{}, 1.0, 100.06);
    EXPECT_EQ(rec.blocks.size(), 3u);
}

// The clocking buffer's own capture time reaches the block, whichever source clocks:
// system audio (microphone samples queued behind it ride along) or the microphone.
TEST(MasterAudioBusMixer, BlocksCarryTheirBuffersCaptureTime) {
    MasterAudioBusMixer bus;
    Recorder rec;
    rec.attach(bus);
    StudioPCMBuffer system = constant(48000, 2, 1024, 0.1f);
    system.captureTime = 41.9;
    bus.ingestSystemAudioSample(system, 1.0, 42.0);
    StudioPCMBuffer mic = constant(48000, 1, 512, 0.2f);
    mic.captureTime = 42.01;
    bus.ingestMicrophoneBuffer(mic, 42.05);   // queued behind system audio
    system.captureTime = 41.9 + 1024 / 48000.0;
    bus.ingestSystemAudioSample(system, 1.0, 42.06);
    mic.captureTime = 50.0;
    bus.ingestMicrophoneBuffer(mic, 50.1);    // system audio stopped: the microphone clocks
    ASSERT_EQ(rec.blocks.size(), 3u);
    EXPECT_DOUBLE_EQ(rec.blocks[0].captureSeconds, 41.9);
    EXPECT_DOUBLE_EQ(rec.blocks[1].captureSeconds, 41.9 + 1024 / 48000.0);
    EXPECT_NEAR(rec.blocks[1].samples[0], expected16(0.1f + 0.2f), 1) << "the queued microphone rides along";
    EXPECT_DOUBLE_EQ(rec.blocks[2].captureSeconds, 50.0);

    // A capture time that is not finite is no time at all.
    mic.captureTime = std::nan("");
    bus.ingestMicrophoneBuffer(mic, 60.0);
    ASSERT_EQ(rec.blocks.size(), 4u);
    EXPECT_DOUBLE_EQ(rec.blocks[3].captureSeconds, 60.0 - 512 / 48000.0);
}

TEST(MasterAudioBusMixer, ResamplesToFortyEightKilohertz) {
    struct Case {
        double rate;
        std::size_t in;
        std::size_t out;
    };
    const Case cases[] = {{44100, 1024, 1115}, {48000, 1024, 1024}, {16000, 160, 480}, {1000, 100, 0}};
    for (const Case& c : cases) {
        std::vector<float> in(c.in);
        for (std::size_t i = 0; i < c.in; ++i) in[i] = static_cast<float>(i);
        const auto out = MasterAudioBusMixer::resampleTo48kMono(in.data(), in.size(), c.rate, 1.0f);
        EXPECT_EQ(out.size(), c.out) << c.rate;
        if (c.out > 1) {
            EXPECT_FLOAT_EQ(out.back(), static_cast<float>(c.in - 1)) << "the tail repeats the last sample";
            EXPECT_FLOAT_EQ(out[0], 0.0f);
        }
    }
    // 16 kHz -> 48 kHz interpolates between neighbours.
    const float ramp[] = {0.0f, 3.0f};
    const auto up = MasterAudioBusMixer::resampleTo48kMono(ramp, 2, 16000, 2.0f);
    ASSERT_EQ(up.size(), 6u);
    EXPECT_FLOAT_EQ(up[1], 2.0f);
    EXPECT_FLOAT_EQ(up[2], 4.0f);
}

TEST(MasterAudioBusMixer, ClockHandOverBetweenSystemAudioAndMicrophone) {
    MasterAudioBusMixer bus;
    Recorder rec;
    rec.attach(bus);
    const double t0 = 500.0;
    bus.ingestSystemAudioSample(constant(48000, 2, 480, 0.0f), 1.0, t0);
    ASSERT_EQ(rec.blocks.size(), 1u);

    // 0.2 s later system audio still clocks: the microphone waits in the queue.
    bus.ingestMicrophoneBuffer(constant(48000, 1, 300, 0.4f), t0 + 0.2);
    EXPECT_EQ(rec.blocks.size(), 1u);
    EXPECT_EQ(bus.queuedMicrophoneSamples(), 300u);

    // 0.25 s later the microphone clocks itself; the stale queue is not replayed.
    bus.ingestMicrophoneBuffer(constant(48000, 1, 256, 0.3f), t0 + 0.25);
    ASSERT_EQ(rec.blocks.size(), 2u);
    EXPECT_EQ(rec.blocks[1].frames, 256);
    EXPECT_DOUBLE_EQ(rec.blocks[1].captureSeconds, t0 + 0.25 - 256 / 48000.0);
    EXPECT_EQ(rec.blocks[1].samples[0], expected16(0.3f));
    EXPECT_EQ(bus.queuedMicrophoneSamples(), 0u);

    // System audio returns and takes the clock back: it carries only fresh samples.
    bus.ingestSystemAudioSample(constant(48000, 2, 256, 0.0f), 1.0, t0 + 0.3);
    ASSERT_EQ(rec.blocks.size(), 3u);
    EXPECT_DOUBLE_EQ(rec.blocks[2].captureSeconds, t0 + 0.3 - 256 / 48000.0);
    EXPECT_EQ(rec.blocks[2].samples[0], 0) << "old microphone samples came back";
    bus.ingestMicrophoneBuffer(constant(48000, 1, 100, 0.3f), t0 + 0.31);
    bus.ingestSystemAudioSample(constant(48000, 2, 256, 0.0f), 1.0, t0 + 0.32);
    ASSERT_EQ(rec.blocks.size(), 4u);
    EXPECT_EQ(rec.blocks[3].samples[0], expected16(0.3f));
    EXPECT_EQ(rec.blocks[3].samples[2 * 100], 0) << "queued microphone samples end after 100 frames";
    EXPECT_EQ(bus.masterSampleCount(), 1248);

    // A microphone before any system audio clocks itself from the start.
    MasterAudioBusMixer fresh;
    Recorder rec2;
    rec2.attach(fresh);
    fresh.ingestMicrophoneBuffer(constant(44100, 1, 1024, 0.1f), 1.0);
    ASSERT_EQ(rec2.blocks.size(), 1u);
    EXPECT_EQ(rec2.blocks[0].frames, 1115);
}

TEST(MasterAudioBusMixer, QueuesKeepTheirNewestSamples) {
    MasterAudioBusMixer bus;
    bus.ingestSystemAudioSample(constant(48000, 2, 16, 0.0f), 1.0, 10.0);
    for (int i = 0; i < 20; ++i) bus.ingestMicrophoneBuffer(constant(48000, 1, 1024, 0.1f), 10.01);
    EXPECT_EQ(bus.queuedMicrophoneSamples(), MasterAudioBusMixer::maxQueuedMonoSamples);

    // Two 4 s pads together share the same 192,000 samples; a later pad extends the rest.
    MasterAudioBusMixer pads;
    Recorder rec;
    rec.attach(pads);
    pads.enqueueSoundboardBuffer(constant(48000, 1, 192000, 0.1f), 1.0f, 20.0);
    pads.enqueueSoundboardBuffer(constant(48000, 1, 192000, 0.2f), 1.0f, 20.0);
    EXPECT_EQ(pads.queuedEffectSamples(), 192000u);
    pads.ingestSystemAudioSample(constant(48000, 2, 96000, 0.0f), 1.0, 20.1);
    ASSERT_EQ(rec.blocks.size(), 1u);
    EXPECT_NEAR(rec.blocks[0].samples[0], expected16(0.3f), 2);
    pads.enqueueSoundboardBuffer(constant(48000, 1, 192000, 0.1f), 1.0f, 20.2);
    EXPECT_EQ(pads.queuedEffectSamples(), 192000u);
    // Ten 1 s pads at once cap the queue at its newest four seconds.
    pads.ingestSystemAudioSample(constant(48000, 2, 192000, 0.0f), 1.0, 20.3);
    for (int i = 0; i < 5; ++i) pads.enqueueSoundboardBuffer(constant(24000, 1, 48000, 0.01f), 1.0f, 20.4);
    EXPECT_EQ(pads.queuedEffectSamples(), 96000u);
    pads.enqueueSoundboardBuffer(constant(48000, 1, 250000, 0.01f), 1.0f, 20.4);
    EXPECT_EQ(pads.queuedEffectSamples(), 192000u);
    // A volume of 0.005 or below adds nothing.
    MasterAudioBusMixer quiet;
    quiet.enqueueSoundboardBuffer(constant(48000, 1, 100, 0.5f), 0.005f, 1.0);
    EXPECT_EQ(quiet.queuedEffectSamples(), 0u);
}

TEST(MasterAudioBusMixer, PadsWaitAtMostHalfASecondForAClock) {
    struct Case {
        double clockAfter;   // seconds between the pad and the first block
        bool heard;
    };
    const Case cases[] = {{0.1, true}, {0.45, true}, {0.6, false}, {30.0, false}};
    for (const Case& c : cases) {
        MasterAudioBusMixer bus;
        Recorder rec;
        rec.attach(bus);
        bus.enqueueSoundboardBuffer(constant(48000, 1, 4800, 0.5f), 1.0f, 100.0);
        bus.ingestMicrophoneBuffer(constant(48000, 1, 1024, 0.0f), 100.0 + c.clockAfter);
        ASSERT_EQ(rec.blocks.size(), 1u);
        EXPECT_EQ(rec.blocks[0].samples[0] != 0, c.heard) << "clock after " << c.clockAfter;
    }

    // A pad cut off by a clock that stops does not resume seconds later.
    MasterAudioBusMixer bus;
    Recorder rec;
    rec.attach(bus);
    bus.ingestSystemAudioSample(constant(48000, 2, 1024, 0.0f), 1.0, 200.0);
    bus.enqueueSoundboardBuffer(constant(48000, 1, 48000, 0.5f), 1.0f, 200.01);
    bus.ingestSystemAudioSample(constant(48000, 2, 1024, 0.0f), 1.0, 200.02);
    EXPECT_NE(rec.blocks.back().samples[0], 0);
    bus.ingestSystemAudioSample(constant(48000, 2, 1024, 0.0f), 1.0, 205.0);
    EXPECT_EQ(rec.blocks.back().samples[0], 0);
    EXPECT_EQ(bus.queuedEffectSamples(), 0u);
}

TEST(MasterAudioBusMixer, ResetStartsTheStreamAgain) {
    MasterAudioBusMixer bus;
    Recorder rec;
    rec.attach(bus);
    bus.ingestSystemAudioSample(constant(48000, 2, 100, 0.1f), 1.0, 1.0);
    bus.enqueueSoundboardBuffer(constant(48000, 1, 100, 0.1f), 1.0f, 1.0);
    bus.reset();
    EXPECT_EQ(bus.masterSampleCount(), 0);
    EXPECT_EQ(bus.queuedEffectSamples(), 0u);
    // After a reset system audio no longer clocks: the microphone is emitted alone.
    bus.ingestMicrophoneBuffer(constant(48000, 1, 64, 0.1f), 1.01);
    ASSERT_EQ(rec.blocks.size(), 2u);
    EXPECT_DOUBLE_EQ(rec.blocks[1].captureSeconds, 1.01 - 64 / 48000.0);
}
