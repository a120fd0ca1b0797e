#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

// Service programs one test process starts for itself (an X server, a session bus).
namespace VeskTest {

// Starts `argv` (looked up on PATH) with this process's environment plus `env`, input
// from /dev/null and output to `log`; `fd3`, when not -1, becomes its descriptor 3
// (where Xvfb and dbus-daemon tell they are ready). It dies with this process, even
// when a test crashes. The pid, or -1.
pid_t spawnDaemon(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int fd3,
                  const std::filesystem::path& log);

// The first line `pid` writes to `readFd`, without its newline; empty when the
// program ends (then it is reaped and `ended` set) or `timeoutSeconds` pass first.
std::string readDaemonLine(int readFd, pid_t pid, double timeoutSeconds, bool* ended = nullptr);

// Ends the programs, last first: SIGTERM, SIGKILL to those still there a second
// later; reaps them.
void stopDaemons(const std::vector<pid_t>& pids);

} // namespace VeskTest
