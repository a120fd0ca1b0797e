#pragma once

#include <map>
#include <string>
#include <sys/types.h>

// Runs this test binary again as a helper process that plays one role (a sibling
// publishing its status, a command sender or consumer, a notification poster) and
// exits before any test runs.
namespace SuiteChild {

pid_t spawn(const std::string& role, const std::map<std::string, std::string>& settings);

// Exit code of the child (waits); -1 when it did not exit normally.
int wait(pid_t pid);

// Stops a long-running child and reaps it.
void stop(pid_t pid);

// A process id that is certainly not running: a child that has exited and been reaped.
pid_t deadPID();

} // namespace SuiteChild
