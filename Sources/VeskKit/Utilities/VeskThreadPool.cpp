#include "VeskThreadPool.h"

#include <algorithm>

namespace {
thread_local bool insidePool = false;
}

VeskThreadPool& VeskThreadPool::shared() {
    static VeskThreadPool pool(std::max(1u, std::min(8u, std::thread::hardware_concurrency())) - 1);
    return pool;
}

VeskThreadPool::VeskThreadPool(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { workerLoop(); });
}

VeskThreadPool::~VeskThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
}

void VeskThreadPool::parallelFor(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body,
                                 std::size_t minChunk) {
    if (count == 0) return;
    minChunk = std::max<std::size_t>(1, minChunk);
    const std::size_t bands = std::min<std::size_t>(concurrency(), (count + minChunk - 1) / minChunk);
    if (bands <= 1 || insidePool || workers_.empty()) {
        body(0, count);
        return;
    }
    std::unique_lock submit(submitMutex_, std::try_to_lock);
    if (!submit.owns_lock()) {   // another thread is using the pool: do it here
        body(0, count);
        return;
    }
    std::unique_lock lock(mutex_);
    body_ = &body;
    count_ = count;
    chunk_ = (count + bands - 1) / bands;
    next_ = 0;
    // Rounding the chunk up can leave fewer chunks than bands (8 items in 5 bands
    // make 4 chunks of 2): count what will really run, or the wait never ends.
    remaining_ = (count + chunk_ - 1) / chunk_;
    ++generation_;
    lock.unlock();
    wake_.notify_all();

    insidePool = true;
    for (;;) {
        lock.lock();
        if (next_ >= count_) { lock.unlock(); break; }
        std::size_t b = next_;
        next_ = std::min(count_, next_ + chunk_);
        std::size_t e = next_;
        lock.unlock();
        body(b, e);
        lock.lock();
        --remaining_;
        lock.unlock();
    }
    insidePool = false;
    lock.lock();
    done_.wait(lock, [&] { return remaining_ == 0; });
    body_ = nullptr;
}

void VeskThreadPool::workerLoop() {
    insidePool = true;
    std::size_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && body_ && next_ < count_); });
        if (stopping_) return;
        seen = generation_;
        while (body_ && next_ < count_) {
            std::size_t b = next_;
            next_ = std::min(count_, next_ + chunk_);
            std::size_t e = next_;
            auto* body = body_;
            lock.unlock();
            (*body)(b, e);
            lock.lock();
            if (--remaining_ == 0) done_.notify_all();
        }
    }
}
