#pragma once

#include "VeskDate.h"

#include <cstdint>

// The liveness rule every suite record and tile shares: a record is fresh when its
// time stamp lies at most `maxAgeSeconds` from `now` (either side, inclusive) and its
// sender process still exists. Time stamps come from other processes, so both are
// wall-clock dates.
namespace VeskSuiteFreshness {

// kill(pid, 0) succeeds, or fails with EPERM (the process belongs to another user).
// Ids below 1 are never alive.
bool isPIDAlive(std::int32_t pid);

bool isFresh(VeskDate timestamp, std::int32_t senderPID, VeskDate now, double maxAgeSeconds);

// |now - timestamp| <= maxAgeSeconds; a NaN age limit never passes.
bool isWithinAge(VeskDate timestamp, VeskDate now, double maxAgeSeconds);

} // namespace VeskSuiteFreshness
