#include "VeskThreadPool.h"

#include <algorithm>
#include <atomic>

#include <pthread.h>
#include <sched.h>

namespace {
thread_local bool insidePool = false;
}

// Shared with the workers that joined: one may still be on its way out of the job
// (nothing left to claim) after the caller has returned. `body` is only reached
// through a claimed chunk, and the caller returns once every chunk is finished.
struct VeskThreadPool::Job {
    const Body* body = nullptr;
    std::size_t count = 0, chunk = 1, chunks = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    unsigned helpersLeft = 0;   // workers that may still join (pool mutex)
};

struct VeskThreadPool::Worker {
    std::condition_variable wake;
    std::shared_ptr<Job> job;   // handed over by a caller (pool mutex)
    bool running = false;   // inside work() on `job` (pool mutex)
    bool idle = false;      // in idle_ (pool mutex)
};

VeskThreadPool& VeskThreadPool::shared() {
    static VeskThreadPool pool(std::min(8u, processorsAvailable()) - 1);
    return pool;
}

unsigned VeskThreadPool::processorsAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

VeskThreadPool::VeskThreadPool(unsigned workers, std::string threadName, std::function<void()> beforeClaim)
    : beforeClaim_(std::move(beforeClaim)) {
    threadName.resize(std::min<std::size_t>(threadName.size(), 15));   // the kernel's limit
    for (unsigned i = 0; i < workers; ++i) workers_.push_back(std::make_unique<Worker>());
    for (auto& worker : workers_)
        threads_.emplace_back([this, threadName, w = worker.get()] {
            pthread_setname_np(pthread_self(), threadName.c_str());
            workerLoop(*w);
        });
}

VeskThreadPool::~VeskThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    for (auto& worker : workers_) worker->wake.notify_all();
    for (auto& t : threads_) t.join();
}

VeskThreadPool::Counters VeskThreadPool::counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

void VeskThreadPool::parallelFor(std::size_t count, const Body& body, std::size_t minChunk) {
    if (count == 0) return;
    minChunk = std::max<std::size_t>(1, minChunk);
    const std::size_t bands = std::min<std::size_t>(concurrency(), (count + minChunk - 1) / minChunk);
    const std::size_t chunk = (count + bands - 1) / bands;
    parallelChunks(count, chunk, body, static_cast<unsigned>(bands - 1));
}

void VeskThreadPool::work(Job& job, std::size_t& chunksRun) {
    for (;;) {
        const std::size_t i = job.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= job.chunks) return;
        const std::size_t begin = i * job.chunk;
        (*job.body)(begin, std::min(job.count, begin + job.chunk));
        ++chunksRun;
        if (job.finished.fetch_add(1, std::memory_order_release) + 1 == job.chunks) job.finished.notify_all();
    }
}

void VeskThreadPool::parallelChunks(std::size_t count, std::size_t chunk, const Body& body, unsigned maxHelpers) {
    if (count == 0) return;
    chunk = std::max<std::size_t>(1, chunk);
    const std::size_t chunks = (count + chunk - 1) / chunk;
    const auto helpers = static_cast<unsigned>(std::min<std::size_t>({maxHelpers, threads_.size(), chunks - 1}));
    if (helpers == 0 || insidePool) {
        body(0, count);
        return;
    }
    const auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    job->chunk = chunk;
    job->chunks = chunks;
    std::vector<Worker*> woken;
    {
        std::lock_guard lock(mutex_);
        ++counters_.sharedJobs;
        while (woken.size() < helpers && !idle_.empty()) {
            Worker* w = idle_.back();
            idle_.pop_back();
            w->idle = false;
            w->job = job;
            woken.push_back(w);
        }
        // Workers busy elsewhere may join when they finish there.
        job->helpersLeft = helpers - static_cast<unsigned>(woken.size());
        if (job->helpersLeft > 0) jobs_.push_back(job);
    }
    for (Worker* w : woken) w->wake.notify_one();

    insidePool = true;
    std::size_t ran = 0;
    work(*job, ran);
    insidePool = false;

    // Every chunk is claimed: no worker may join any more. A worker that was woken but
    // has not started yet (the scheduler has not run it) is taken back.
    {
        std::lock_guard lock(mutex_);
        std::erase(jobs_, job);
        for (Worker* w : woken) {
            if (w->job != job || w->running) continue;
            w->job.reset();
            w->idle = true;
            idle_.push_back(w);
        }
    }
    // Only chunks still running are waited for, never a worker that holds none (one
    // the scheduler stopped before its first claim or after its last chunk).
    for (std::size_t f = job->finished.load(std::memory_order_acquire); f < chunks;
         f = job->finished.load(std::memory_order_acquire))
        job->finished.wait(f, std::memory_order_acquire);
}

std::shared_ptr<VeskThreadPool::Job> VeskThreadPool::openJobLocked() {
    for (const auto& job : jobs_)
        if (job->helpersLeft > 0 && job->next.load(std::memory_order_relaxed) < job->chunks) return job;
    return nullptr;
}

void VeskThreadPool::workerLoop(Worker& self) {
    insidePool = true;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!self.job) {
            if (auto open = openJobLocked()) {
                --open->helpersLeft;
                self.job = std::move(open);
            }
        }
        if (!self.job) {
            if (!self.idle) {
                idle_.push_back(&self);
                self.idle = true;
            }
            self.wake.wait(lock, [&] { return stopping_ || self.job != nullptr; });
            if (stopping_) return;
        }
        const std::shared_ptr<Job> job = self.job;
        self.running = true;
        lock.unlock();
        if (beforeClaim_) beforeClaim_();
        std::size_t ran = 0;
        work(*job, ran);
        lock.lock();
        self.running = false;
        self.job.reset();
        counters_.workerChunks += ran;
    }
}
