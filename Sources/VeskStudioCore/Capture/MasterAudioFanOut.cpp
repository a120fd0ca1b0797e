/*
 * Carries mixed master blocks from mixing threads to one serial queue through a fixed ring of
 * pre-sized slots. push copies a block into slot written_ % 128 under pushLock_ and publishes it
 * by advancing written_. A repeating timer on the queue runs drain, which hands each slot up to
 * written_ to the handler and advances delivered_, freeing that slot. The destructor and flush run
 * drain synchronously on that same queue.
 */
#include "MasterAudioFanOut.h"

#include "VeskSerialQueue.h"

MasterAudioFanOut::MasterAudioFanOut(BlockHandler handler, std::function<void(std::int64_t)> onDropped)
    : handler_(std::move(handler)), onDropped_(std::move(onDropped)), slots_(capacityBlocks) {
    // Allocated and touched here, so a push never meets a fresh page.
    for (Slot& slot : slots_) slot.pcm.assign(reservedBlockBytes, 0);
    queue_ = std::make_unique<VeskSerialQueue>("com.brennark.veskstudio.master-audio");
    timer_ = std::make_unique<VeskRepeatingTimer>(*queue_, drainIntervalSeconds, [this] { drain(); });
}

MasterAudioFanOut::~MasterAudioFanOut() {
    timer_->cancel();
    // The timer is cancelled first, then one last drain on the queue delivers the blocks pushed so
    // far before the queue is destroyed.
    queue_->postAndWait([this] { drain(); });
    timer_.reset();
    queue_.reset();
}

bool MasterAudioFanOut::push(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount, double captureSeconds) {
    std::lock_guard guard(pushLock_);
    const std::size_t w = written_.load(std::memory_order_relaxed);
    // Both indices only grow, so the unsigned difference is the number of filled slots even after
    // wrap-around. For example, written 130 and delivered 2 give 128, a full ring, so the block is
    // dropped.
    if (w - delivered_.load(std::memory_order_acquire) >= slots_.size()) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    Slot& slot = slots_[w % slots_.size()];
    slot.pcm.assign(pcm.begin(), pcm.end());   // within the reserve: no allocation
    slot.frameCount = frameCount;
    slot.captureSeconds = captureSeconds;
    // This release pairs with drain's acquire load, so the slot's contents are visible before the
    // index that exposes them.
    written_.store(w + 1, std::memory_order_release);
    return true;
}

void MasterAudioFanOut::drain() {
    const std::size_t w = written_.load(std::memory_order_acquire);
    for (std::size_t d = delivered_.load(std::memory_order_relaxed); d != w; ++d) {
        const Slot& slot = slots_[d % slots_.size()];
        if (handler_) handler_(slot.pcm, slot.frameCount, slot.captureSeconds);
        // Advancing per block frees each slot as soon as it has been delivered. The release pairs
        // with push's acquire load, so push never overwrites a slot still being read.
        delivered_.store(d + 1, std::memory_order_release);
    }
    const std::int64_t dropped = dropped_.load(std::memory_order_relaxed);
    // The running total is reported only when it changed since the last drain.
    if (dropped != reportedDrops_) {
        reportedDrops_ = dropped;
        if (onDropped_) onDropped_(dropped);
    }
}

void MasterAudioFanOut::flush() {
    queue_->postAndWait([this] { drain(); });
}
