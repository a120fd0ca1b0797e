#pragma once

#include <string>

// Scheduling roles for threads that do long bulk work beside threads that keep time
// (the render tick, screen grabs, sound). Best effort and without privileges; each
// applies to the calling thread only, and threads it creates afterwards inherit it.
namespace VeskThreadRole {

// Names the calling thread (at most 15 bytes are kept) and puts it under SCHED_BATCH
// with its nice value unchanged: it keeps its share of the processors, but waking up
// it never preempts a running thread, so a frame tick is not pushed aside by an
// encoder's helper threads waking each other. False when the kernel refused.
bool becomeBulkWorker(const std::string& name);

} // namespace VeskThreadRole
