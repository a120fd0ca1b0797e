#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// One persistent pool for splitting pixel work into row bands: spawning threads per
// frame costs more than a 1080p pass. parallelFor blocks until every band is done;
// the calling thread takes a band itself. Nested calls run inline.
class VeskThreadPool {
public:
    static VeskThreadPool& shared();

    explicit VeskThreadPool(unsigned workers);
    ~VeskThreadPool();
    VeskThreadPool(const VeskThreadPool&) = delete;
    VeskThreadPool& operator=(const VeskThreadPool&) = delete;

    unsigned concurrency() const { return static_cast<unsigned>(workers_.size()) + 1; }

    // Calls body(begin, end) over [0, count) in at most concurrency() bands of at
    // least `minChunk` items.
    void parallelFor(std::size_t count, const std::function<void(std::size_t, std::size_t)>& body,
                     std::size_t minChunk = 16);

private:
    void workerLoop();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::mutex submitMutex_;   // one parallelFor at a time
    const std::function<void(std::size_t, std::size_t)>* body_ = nullptr;
    std::size_t count_ = 0, chunk_ = 0, next_ = 0, remaining_ = 0;
    std::size_t generation_ = 0;
    bool stopping_ = false;
};
