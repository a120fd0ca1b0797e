#include "VeskThreadRole.h"

#include <pthread.h>
#include <sched.h>

bool VeskThreadRole::becomeBulkWorker(const std::string& name) {
    if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    // Switching between the normal policies keeps the nice value on Linux.
    const sched_param none{};
    return sched_setscheduler(0, SCHED_BATCH, &none) == 0;
}
