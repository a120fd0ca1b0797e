#include "MasterAudioFanOut.h"

#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {
std::vector<std::uint8_t> block(std::uint8_t tag, std::size_t bytes = 4096) { return std::vector<std::uint8_t>(bytes, tag); }
} // namespace

// Blocks arrive on the hand-off thread, whole and in order, with their frame counts and
// times; a flush returns only once everything pushed before it was delivered.
TEST(MasterAudioFanOut, DeliversEveryBlockInOrderAndFlushWaitsForThem) {
    std::mutex m;
    std::vector<std::pair<std::vector<std::uint8_t>, double>> got;
    std::thread::id handOff;
    MasterAudioFanOut fanOut([&](const std::vector<std::uint8_t>& pcm, std::int64_t frames, double at) {
        std::lock_guard g(m);
        EXPECT_EQ(static_cast<std::size_t>(frames) * 4, pcm.size());
        handOff = std::this_thread::get_id();
        got.emplace_back(pcm, at);
    });
    for (int i = 0; i < 100; ++i) {
        // Sizes vary, one beyond the slots' reserve.
        const std::size_t bytes = i == 50 ? MasterAudioFanOut::reservedBlockBytes * 2 : 4096 + 4 * (i % 7);
        ASSERT_TRUE(fanOut.push(block(static_cast<std::uint8_t>(i), bytes), static_cast<std::int64_t>(bytes / 4), i * 0.5));
    }
    fanOut.flush();
    std::lock_guard g(m);
    ASSERT_EQ(got.size(), 100u);
    EXPECT_NE(handOff, std::this_thread::get_id());
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(got[i].second, i * 0.5);
        EXPECT_EQ(got[i].first, block(static_cast<std::uint8_t>(i), got[i].first.size())) << "block " << i;
    }
    EXPECT_EQ(got[50].first.size(), MasterAudioFanOut::reservedBlockBytes * 2);
    EXPECT_EQ(fanOut.droppedBlocks(), 0);
}

// A hand-off thread held up for a whole ring: later blocks are refused and counted,
// the report comes once the thread runs again, and the stream goes on after it.
TEST(MasterAudioFanOut, AFullRingDropsNewBlocksAndReportsThem) {
    std::atomic<bool> hold{true};
    std::atomic<int> delivered{0};
    std::atomic<std::int64_t> reported{0};
    MasterAudioFanOut fanOut(
        [&](const std::vector<std::uint8_t>&, std::int64_t, double) {
            while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++delivered;
        },
        [&](std::int64_t dropped) { reported = dropped; });
    int accepted = 0;
    for (int i = 0; i < 300; ++i) accepted += fanOut.push(block(1), 1024, i);
    // The first block may already be in the handler (holding its slot) or not.
    EXPECT_GE(accepted, static_cast<int>(MasterAudioFanOut::capacityBlocks));
    EXPECT_LE(accepted, static_cast<int>(MasterAudioFanOut::capacityBlocks) + 1);
    EXPECT_EQ(fanOut.droppedBlocks(), 300 - accepted);
    hold = false;
    fanOut.flush();
    EXPECT_EQ(delivered, accepted);
    EXPECT_TRUE(VeskTest::waitUntil([&] { return reported == 300 - accepted; }, 10));
    EXPECT_TRUE(fanOut.push(block(2), 1024, 1000));
    fanOut.flush();
    EXPECT_EQ(delivered, accepted + 1);
}
