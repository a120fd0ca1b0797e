/*
 * Checks that StudioOutputGraph hands the master sound to each output: blocks from a bus mixer or
 * pushed directly reach the recorder, publisher and replay buffer in order with their capture
 * times, missing outputs are skipped, and real services keep sound only while they want it. Every
 * test calls flush() on the graph's fan-out before reading what the sinks received.
 */
#include "MasterAudioBusMixer.h"
#include "MasterAudioFanOut.h"
#include "PipelineTestSupport.h"
#include "RTMPStreamPublisher.h"
#include "ReplayBufferEngine.h"
#include "StudioOutputGraph.h"
#include "StudioVideoRecorder.h"
#include "VeskAppLogger.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace PipelineTest;

// Interleaved stereo, so the buffer holds frames × 2 samples, every one 0.25.
StudioPCMBuffer stereo(int frames, double captureTime) {
    StudioPCMBuffer b;
    b.channelCount = 2;
    b.samples.assign(static_cast<std::size_t>(frames) * 2, 0.25f);
    b.captureTime = captureTime;
    return b;
}

TEST(StudioOutputGraph, TheMixersSoundReachesEveryOutputInOrder) {
    auto recorder = std::make_shared<FakeRecorder>();
    auto publisher = std::make_shared<FakePublisher>();
    auto replay = std::make_shared<FakeReplay>();
    auto deck = std::make_shared<FakeDeck>();
    StudioOutputGraph graph({recorder, publisher, replay, deck});
    // The pipeline is built over the same outputs.
    EXPECT_EQ(graph.outputs().recorder, recorder);
    EXPECT_EQ(graph.outputs().publisher, publisher);
    EXPECT_EQ(graph.outputs().replayBuffer, replay);
    EXPECT_EQ(graph.outputs().deckServer, deck);

    MasterAudioBusMixer bus;
    graph.takeSoundFrom(bus);
    constexpr int blocks = 40;
    // Forty blocks of 480 frames, 10 ms apart from time 100; each is expected to arrive as 480 × 4
    // bytes, four bytes per stereo frame.
    for (int i = 0; i < blocks; ++i) bus.ingestSystemAudioSample(stereo(480, 100 + i * 0.01), 1, 100 + i * 0.01);
    graph.soundFanOut()->flush();

    // The fake's mutex is held while its recorded blocks are read.
    std::lock_guard lock(recorder->mutex);
    ASSERT_EQ(recorder->sound.size(), static_cast<std::size_t>(blocks));
    for (int i = 0; i < blocks; ++i) {
        EXPECT_EQ(recorder->sound[i].first.size(), 480u * 4) << i;
        EXPECT_DOUBLE_EQ(recorder->sound[i].second, 100 + i * 0.01) << i;
    }
    EXPECT_EQ(publisher->soundBlocks.load(), blocks);
    EXPECT_EQ(replay->soundBlocks.load(), blocks);
}

TEST(StudioOutputGraph, AbsentOutputsAreSkipped) {
    auto recorder = std::make_shared<FakeRecorder>();
    StudioOutputGraph graph({recorder, nullptr, nullptr, nullptr});
    // Three 64-byte blocks of 16 frames at times 5, 6 and 7, with only the recorder present.
    for (int i = 0; i < 3; ++i) graph.pushMasterSound(std::vector<std::uint8_t>(64), 16, 5 + i);
    graph.soundFanOut()->flush();
    std::lock_guard lock(recorder->mutex);
    EXPECT_EQ(recorder->sound.size(), 3u);
}

TEST(StudioOutputGraph, TheServicesTakeSoundOnlyWhileTheyWantIt) {
    const auto dir = VeskTest::makeTempDirectory("output-graph");
    VeskAppLogger logger("OutputGraphTests", dir / "logs");
    auto recorder = std::make_shared<StudioVideoRecorder>(logger);
    auto publisher = std::make_shared<RTMPStreamPublisher>(logger);
    auto replay = std::make_shared<ReplayBufferEngine>(10, ReplayBufferEngine::minimumMemoryBytes, logger);
    StudioOutputGraph graph({recorder, publisher, replay, nullptr});
    // One 960-frame block of 3840 bytes, reused for every push.
    const std::vector<std::uint8_t> block(960 * 4, 1);

    // Nothing recording, nothing live, the replay buffer off: nobody keeps it.
    replay->configure(false, 10);
    graph.pushMasterSound(block, 960, 10);
    graph.soundFanOut()->flush();
    // A zero byte count shows the disabled replay buffer kept nothing.
    EXPECT_EQ(replay->stats().memoryBytes, 0);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(publisher->isLive());

    replay->configure(true, 10);
    for (int i = 0; i < 5; ++i) graph.pushMasterSound(block, 960, 10.02 + i * 0.02);
    graph.soundFanOut()->flush();
    // Once enabled, five blocks of 3840 bytes give 19200 bytes held.
    EXPECT_EQ(replay->stats().memoryBytes, 5 * static_cast<std::int64_t>(block.size()));
}

} // namespace
