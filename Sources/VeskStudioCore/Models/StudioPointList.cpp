/*
 * A point list stored in fixed-size chunks that copies of a list share through shared_ptr, so
 * copying a long stroke copies only pointers. Writing through operator[] first gives this list its
 * own copy of a shared chunk. Appending claims the next slot of a shared last chunk through that
 * chunk's atomic fill mark. Only the first copy to append gets the slot; the others continue on
 * private copies. size_ alone decides how many points of each chunk belong to this list.
 */
#include "StudioPointList.h"

#include <algorithm>

StudioPointList::StudioPointList(std::initializer_list<StudioPoint> points) {
    for (const StudioPoint& p : points) push_back(p);
}

StudioPointList::StudioPointList(const std::vector<StudioPoint>& points) {
    for (const StudioPoint& p : points) push_back(p);
}

// Full chunks hold chunkCapacity points and the last holds the remainder. chunkIndex must be below
// chunks_.size(), or size_ - start underflows.
std::size_t StudioPointList::countInChunk(std::size_t chunkIndex) const {
    const std::size_t start = chunkIndex * chunkCapacity;
    return std::min(chunkCapacity, size_ - start);
}

void StudioPointList::detachChunk(std::size_t chunkIndex) {
    const std::size_t count = countInChunk(chunkIndex);
    auto copy = std::make_shared<Chunk>();
    // Only this list's points are copied, and the new fill mark equals them, so the next append
    // lands right after.
    std::copy_n(chunks_[chunkIndex]->points.begin(), count, copy->points.begin());
    copy->filled.store(count, std::memory_order_relaxed);
    chunks_[chunkIndex] = std::move(copy);
}

StudioPoint& StudioPointList::operator[](std::size_t index) {
    const std::size_t c = index / chunkCapacity;
    // Only this list holds the chunk: nobody else can read it while it is written.
    if (chunks_[c].use_count() > 1) detachChunk(c);
    return chunks_[c]->points[index % chunkCapacity];
}

void StudioPointList::push_back(StudioPoint point) {
    const std::size_t slot = size_ % chunkCapacity;
    if (slot == 0) {
        // A fresh chunk starts every chunkCapacity points and cannot yet be shared.
        chunks_.push_back(std::make_shared<Chunk>());
    } else {
        // The slot is free in the shared chunk unless another copy appended there
        // first; then this list continues on its own copy of the chunk.
        std::size_t expected = slot;
        // The swap succeeds only while the fill mark still equals this list's count in that chunk.
        // After a copy appended there, the mark is higher, the swap fails, and this list copies
        // its first `slot` points before writing.
        if (!chunks_.back()->filled.compare_exchange_strong(expected, slot + 1, std::memory_order_acq_rel)) {
            detachChunk(chunks_.size() - 1);
            chunks_.back()->filled.store(slot + 1, std::memory_order_relaxed);
        }
        chunks_.back()->points[slot] = point;
        ++size_;
        return;
    }
    chunks_.back()->points[0] = point;
    chunks_.back()->filled.store(1, std::memory_order_relaxed);
    ++size_;
}

void StudioPointList::clear() {
    // Dropping the pointers leaves chunks alive for any copies that still share them.
    chunks_.clear();
    size_ = 0;
}

std::vector<StudioPoint> StudioPointList::toVector() const {
    std::vector<StudioPoint> out;
    out.reserve(size_);
    for (std::size_t c = 0; c < chunks_.size(); ++c)
        out.insert(out.end(), chunks_[c]->points.begin(), chunks_[c]->points.begin() + static_cast<std::ptrdiff_t>(countInChunk(c)));
    return out;
}

bool StudioPointList::sharesChunkWith(const StudioPointList& other, std::size_t chunkIndex) const {
    // Pointer identity of the chunk; false when either list has no chunk at that index.
    return chunkIndex < chunks_.size() && chunkIndex < other.chunks_.size() &&
           chunks_[chunkIndex] == other.chunks_[chunkIndex];
}

bool operator==(const StudioPointList& a, const StudioPointList& b) {
    // Equal sizes mean equal chunk counts, so indexing b by a's chunk index stays in range.
    if (a.size_ != b.size_) return false;
    for (std::size_t c = 0; c < a.chunks_.size(); ++c) {
        // A shared chunk holds the same points below both fill marks.
        if (a.chunks_[c] == b.chunks_[c]) continue;
        const std::size_t n = a.countInChunk(c);
        if (!std::equal(a.chunks_[c]->points.begin(), a.chunks_[c]->points.begin() + static_cast<std::ptrdiff_t>(n),
                        b.chunks_[c]->points.begin()))
            return false;
    }
    return true;
}
