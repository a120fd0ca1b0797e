/*
 * Writes projects on a serial queue, keeping only the newest unwritten one. drain() takes pending
 * projects until none is left, then reports each outcome. The flush overloads queue an empty task
 * behind the drain and wait for it.
 */
#include "StudioProjectWriter.h"

#include "StudioPersistenceStore.h"
#include "VeskSerialQueue.h"

#include <chrono>
#include <future>

StudioProjectWriter::StudioProjectWriter(StudioPersistenceStore& store, Report report)
    : store_(store), report_(std::move(report)),
      queue_(std::make_unique<VeskSerialQueue>("com.brennark.veskstudio.project-writer")) {}

StudioProjectWriter::~StudioProjectWriter() {
    flush();
    queue_.reset();
}

void StudioProjectWriter::save(StudioPersistedProject project) {
    bool schedule = false;
    {
        std::lock_guard guard(lock_);
        pending_ = std::move(project);
        // Only a save made while no drain is scheduled posts one. Three quick saves during a write
        // add one more write, of the third.
        schedule = !drainScheduled_;
        drainScheduled_ = true;
    }
    if (schedule) queue_->post([this] { drain(); });
}

void StudioProjectWriter::drain() {
    for (;;) {
        std::optional<StudioPersistedProject> project;
        {
            std::lock_guard guard(lock_);
            if (!pending_) {
                // Cleared under the lock that found nothing pending, so the next save posts a
                // fresh drain.
                drainScheduled_ = false;
                return;
            }
            project = std::move(pending_);
            pending_.reset();
        }
        // Written outside the lock, so save() never waits on the disk.
        const auto result = store_.save(*project);
        {
            std::lock_guard guard(lock_);
            ++completedWrites_;
        }
        if (report_) report_(result.ok, result.error);
    }
}

void StudioProjectWriter::flush() {
    queue_->postAndWait([] {});
}

std::uint64_t StudioProjectWriter::completedWrites() const {
    std::lock_guard guard(lock_);
    return completedWrites_;
}

bool StudioProjectWriter::flush(double seconds) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    queue_->post([done] { done->set_value(); });
    return finished.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
}
