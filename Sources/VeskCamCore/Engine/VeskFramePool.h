#pragma once

#include <QImage>

#include <cstddef>
#include <functional>
#include <vector>

// Frame-sized pictures made once and written again and again: writing a frame into
// fresh pages costs a page fault per 4 KiB (tens of milliseconds for 1080p on a
// virtual machine) against a couple of milliseconds into memory already in use.
//
// acquire() gives a picture of the asked size that only the pool holds (QImage's own
// reference count says so), so it may be written in place: every copy handed out
// keeps its buffer out of reach until that copy goes. The pool grows on demand up to
// its capacity; when every buffer is still held there, the picture is a fresh one
// that the pool does not keep. A new size drops the buffers of the old one (copies
// still held elsewhere stay valid).
//
// Not thread-safe: one owner thread writes; consumers on any thread hold copies.
class VeskFramePool {
public:
    using Maker = std::function<QImage(int width, int height)>;

    // `make` gives a new ARGB32_Premultiplied buffer (presentBuffer by default).
    explicit VeskFramePool(std::size_t capacity, Maker make = presentBuffer);

    // A buffer only the pool holds, of width × height; its pixels are whatever it held
    // before. Null when no buffer could be made. The reference stays valid until the
    // next acquire or clear; hand out copies of it. With `preference`, of the free
    // buffers the one it ranks highest (the first of equals).
    using Preference = std::function<long long(const QImage& buffer)>;
    QImage& acquire(int width, int height, const Preference& preference = {});
    // A copy of the buffer whose QImage cache key is `cacheKey` (its content unchanged
    // since that frame was handed out, as any write changes the key); null when none is.
    QImage find(qint64 cacheKey) const;
    // Makes buffers of this size until `count` are pooled (the first frames of a new
    // size then find them ready instead of making them one tick at a time).
    void reserve(int width, int height, std::size_t count);
    void clear();

    // Buffers made so far (pooled or not): after a warm-up, steady work makes none.
    std::size_t allocations() const { return allocations_; }
    std::size_t pooled() const { return buffers_.size(); }

    // An ARGB32_Premultiplied buffer whose pages are all present before its first
    // write; large ones on transparent huge pages where the kernel offers them.
    static QImage presentBuffer(int width, int height);
    // Makes every page of a writable mapping present now, so its first write takes no
    // page fault (a fault per 4 KiB of a frame not yet written is tens of milliseconds).
    static void populate(void* data, std::size_t bytes);

private:
    std::size_t capacity_;
    Maker make_;
    std::vector<QImage> buffers_;
    QImage spare_;
    std::size_t allocations_ = 0;
};
