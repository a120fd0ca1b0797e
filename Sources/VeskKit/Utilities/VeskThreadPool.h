#pragma once

#include <climits>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The one persistent pool for splitting pixel work: spawning threads per frame costs
// more than a 1080p pass. Work is cut into chunks that the calling thread and the
// workers claim one at a time, so a worker the scheduler has pushed aside holds up
// only the chunk it took, never the rest of the job: the caller (or another worker)
// takes what is left. The caller waits for chunks still running, never for a worker
// that holds none (woken but not run yet, or stopped before its first claim or after
// its last chunk). Several threads may run jobs at once (the render thread and the
// camera thread, say); the workers help whichever job still has chunks, and each
// caller always works on its own job, so no job waits for another. Calls block until
// their job is done; nested calls (from inside a chunk) run inline.
class VeskThreadPool {
public:
    using Body = std::function<void(std::size_t, std::size_t)>;

    static VeskThreadPool& shared();

    // The processors the calling thread may run on (the process's affinity mask, which
    // a cpuset or taskset narrows, unless the thread narrowed its own), at least 1.
    // Size workers from this, not from the machine's count: threads beyond it only
    // wait their turn and wake each other up.
    static unsigned processorsAvailable();

    // `beforeClaim` (for tests) runs on a worker that has joined a job, before it
    // claims a chunk.
    explicit VeskThreadPool(unsigned workers, std::string threadName = "vesk-pool",
                            std::function<void()> beforeClaim = {});
    ~VeskThreadPool();
    VeskThreadPool(const VeskThreadPool&) = delete;
    VeskThreadPool& operator=(const VeskThreadPool&) = delete;

    unsigned concurrency() const { return static_cast<unsigned>(threads_.size()) + 1; }

    // Calls body(begin, end) over [0, count) in at most concurrency() bands of at
    // least `minChunk` items.
    void parallelFor(std::size_t count, const Body& body, std::size_t minChunk = 16);

    // Calls body(begin, end) over [0, count) in chunks of `chunk` items, with the
    // caller and at most `maxHelpers` workers claiming them.
    void parallelChunks(std::size_t count, std::size_t chunk, const Body& body, unsigned maxHelpers = UINT_MAX);

    // Jobs that were shared with the workers, and chunks that workers ran, since the
    // pool was made (for tests: a caller that is not helped still gets its work done).
    struct Counters {
        std::size_t sharedJobs = 0;
        std::size_t workerChunks = 0;
    };
    Counters counters() const;

private:
    struct Job;
    struct Worker;
    void workerLoop(Worker& self);
    std::shared_ptr<Job> openJobLocked();
    static void work(Job& job, std::size_t& chunksRun);

    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
    const std::function<void()> beforeClaim_;
    mutable std::mutex mutex_;
    // Idle workers, the one that went idle last on top: jobs go to the workers that ran
    // most recently, whose cores (and caches) are still awake.
    std::vector<Worker*> idle_;
    std::vector<std::shared_ptr<Job>> jobs_;   // jobs that still take helpers, oldest first
    Counters counters_;
    bool stopping_ = false;
};
