#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class VeskSerialQueue;
class VeskRepeatingTimer;

// Carries master blocks from the thread that mixes them to the services that take
// them (recorder, stream, replay) on a thread of its own, in order. The mixing thread
// is the screen capture's queue, which also grabs frames: it must not wait on those
// services' locks, allocations or wake-ups. So it only copies each block into a ring
// allocated up front, and the hand-off thread empties the ring every ten
// milliseconds; nobody wakes it per block.
class MasterAudioFanOut {
public:
    using BlockHandler =
        std::function<void(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount, double captureSeconds)>;

    static constexpr std::size_t capacityBlocks = 128;        // 2.7 s of 1024-frame blocks
    static constexpr std::size_t reservedBlockBytes = 16384;  // 4096 stereo frames
    static constexpr double drainIntervalSeconds = 0.01;

    // `onDropped` (may be empty) runs on the hand-off thread after blocks were
    // dropped, with the total so far, so the loss is reported where reporting may wait.
    explicit MasterAudioFanOut(BlockHandler handler, std::function<void(std::int64_t dropped)> onDropped = {});
    // Delivers what is still queued, then stops the hand-off thread.
    ~MasterAudioFanOut();
    MasterAudioFanOut(const MasterAudioFanOut&) = delete;
    MasterAudioFanOut& operator=(const MasterAudioFanOut&) = delete;

    // From any thread (mixing threads take turns). False, and the block is dropped and
    // counted, when the hand-off thread has fallen a whole ring behind.
    bool push(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount, double captureSeconds);
    // Returns once every block pushed before the call has been delivered. Not from
    // the handler.
    void flush();
    std::int64_t droppedBlocks() const { return dropped_.load(std::memory_order_relaxed); }

private:
    struct Slot {
        std::vector<std::uint8_t> pcm;
        std::int64_t frameCount = 0;
        double captureSeconds = 0;
    };
    void drain();

    BlockHandler handler_;
    std::function<void(std::int64_t)> onDropped_;
    std::int64_t reportedDrops_ = 0;   // hand-off thread only
    std::vector<Slot> slots_;
    std::mutex pushLock_;                     // only mixing threads; never held by the hand-off thread
    std::atomic<std::size_t> written_{0};     // blocks pushed (the producer's index)
    std::atomic<std::size_t> delivered_{0};   // blocks handed on (the consumer's index)
    std::atomic<std::int64_t> dropped_{0};
    std::unique_ptr<VeskSerialQueue> queue_;
    std::unique_ptr<VeskRepeatingTimer> timer_;
};
