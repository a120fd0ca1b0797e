/*
 * Keeps frame-sized images for reuse. acquire returns a free buffer of the asked size, or else
 * drops buffers of other sizes and makes a new one, pooled while under capacity and otherwise kept
 * only in spare_. find looks up both the pool and spare_ by cache key. presentBuffer makes buffers
 * with every page already present, on a 2 MiB alignment for large ones.
 */
#include "VeskFramePool.h"

#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace {
// 2 << 20 = 2 MiB, the transparent huge page size.
constexpr std::size_t hugePageBytes = 2 << 20;
}

VeskFramePool::VeskFramePool(std::size_t capacity, Maker make)
    : capacity_(capacity == 0 ? 1 : capacity), make_(make ? std::move(make) : Maker(presentBuffer)) {}

QImage& VeskFramePool::acquire(int width, int height, const Preference& preference) {
    QImage* best = nullptr;
    long long bestRank = 0;
    for (auto& buffer : buffers_) {
        // A detached buffer has no copy alive outside the pool, so writing it in place changes
        // nothing handed out.
        if (buffer.width() != width || buffer.height() != height || !buffer.isDetached()) continue;
        if (!preference) return buffer;
        const long long rank = preference(buffer);
        // Strict > keeps the first of buffers with equal rank.
        if (!best || rank > bestRank) best = &buffer, bestRank = rank;
    }
    if (best) return *best;
    // Buffers of other sizes go only when none of this size is free; copies held elsewhere keep
    // their data.
    std::erase_if(buffers_, [&](const QImage& b) { return b.width() != width || b.height() != height; });
    ++allocations_;
    if (buffers_.size() >= capacity_) {
        // Each overflow replaces spare_, so only the latest overflow buffer can be found by find.
        spare_ = make_(width, height);
        return spare_;
    }
    buffers_.push_back(make_(width, height));
    if (buffers_.back().isNull()) {
        spare_ = QImage();
        buffers_.pop_back();
        return spare_;
    }
    return buffers_.back();
}

QImage VeskFramePool::find(qint64 cacheKey) const {
    for (const auto& buffer : buffers_)
        if (buffer.cacheKey() == cacheKey) return buffer;
    if (!spare_.isNull() && spare_.cacheKey() == cacheKey) return spare_;
    return QImage();
}

void VeskFramePool::reserve(int width, int height, std::size_t count) {
    std::erase_if(buffers_, [&](const QImage& b) { return b.width() != width || b.height() != height; });
    while (buffers_.size() < std::min(count, capacity_)) {
        QImage buffer = make_(width, height);
        if (buffer.isNull()) return;
        ++allocations_;
        buffers_.push_back(std::move(buffer));
    }
}

void VeskFramePool::clear() {
    buffers_.clear();
    spare_ = QImage();
}

QImage VeskFramePool::presentBuffer(int width, int height) {
    const auto stride = static_cast<std::size_t>(width) * 4;
    const std::size_t bytes = stride * static_cast<std::size_t>(height);
    if (width <= 0 || height <= 0) return QImage();
    if (bytes < hugePageBytes) return QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    // aligned_alloc needs a size that is a multiple of the alignment: 1920 × 1080 × 4 = 8,294,400
    // bytes rounds up to four huge pages, 8,388,608.
    const std::size_t rounded = (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
    void* data = std::aligned_alloc(hugePageBytes, rounded);
    if (!data) return QImage(width, height, QImage::Format_ARGB32_Premultiplied);
#ifdef MADV_HUGEPAGE
    madvise(data, rounded, MADV_HUGEPAGE);
#endif
    populate(data, rounded);
    QImage image(static_cast<uchar*>(data), width, height, static_cast<qsizetype>(stride),
                 QImage::Format_ARGB32_Premultiplied, [](void* p) { std::free(p); }, data);
    if (image.isNull()) std::free(data);
    return image;
}

void VeskFramePool::populate(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (madvise(data, bytes, MADV_POPULATE_WRITE) == 0) return;
#endif
    // Older kernels: one write per page. A read-modify-write, so what the pages
    // already hold stays.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    auto* bytesOf = static_cast<volatile std::uint8_t*>(data);
    // The volatile access keeps the self-assignment from being dropped, so every page is written
    // once.
    for (std::size_t i = 0; i < bytes; i += page) bytesOf[i] = bytesOf[i];
}
