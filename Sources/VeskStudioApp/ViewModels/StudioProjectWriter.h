#pragma once

#include "StudioPersistedProject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class StudioPersistenceStore;
class VeskSerialQueue;

// Writes the project file off the main thread. Each save hands over the whole
// project; a save that is still waiting is replaced by a newer one (only the newest
// state matters), so a burst of edits costs the main thread a copy each and the disk
// one write at a time. flush() waits for everything handed over so far.
//
// Threads: save() and flush() from the owner's thread; the write and `report` run on
// the writer's queue ("com.brennark.veskstudio.project-writer").
class StudioProjectWriter {
public:
    // Called after every write with its outcome and, on failure, the store's reason.
    using Report = std::function<void(bool ok, const std::string& error)>;

    StudioProjectWriter(StudioPersistenceStore& store, Report report);
    ~StudioProjectWriter();   // writes what is waiting, then stops
    StudioProjectWriter(const StudioProjectWriter&) = delete;
    StudioProjectWriter& operator=(const StudioProjectWriter&) = delete;

    void save(StudioPersistedProject project);
    void flush();
    // flush() that gives up after `seconds` (the quit cannot wait on a stuck disk);
    // true when everything was written.
    bool flush(double seconds);

    // Writes done so far (tests and benchmarks).
    std::uint64_t completedWrites() const;

private:
    void drain();

    StudioPersistenceStore& store_;
    Report report_;
    mutable std::mutex lock_;
    std::optional<StudioPersistedProject> pending_;
    bool drainScheduled_ = false;
    std::uint64_t completedWrites_ = 0;
    std::unique_ptr<VeskSerialQueue> queue_;   // last: joined before the rest goes
};
