#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "VeskUTF8.h"

// What a finished child left behind. The byte buffers are named standardOutput and
// standardError because `stdout`/`stderr` are C library macros.
struct VeskProcessResult {
    std::int32_t exitCode = 0;     // exit status, or 128 + signal number when killed
    std::string standardOutput;    // all of it with full capture, else the last 32768 bytes
    std::string standardError;     // the last 32768 bytes at most

    // UTF-8 text; invalid sequences become U+FFFD, never empty for non-empty bytes.
    std::string stdoutString() const;
    std::string stderrString() const;
};

// Shared between the code that may cancel and one run. cancel() may be called from
// any thread, before or during the run: whichever of attach/cancel comes second
// terminates the child (SIGTERM, then SIGKILL when it is still alive 3 s later).
class VeskProcessCancellation {
public:
    VeskProcessCancellation() = default;
    VeskProcessCancellation(const VeskProcessCancellation&) = delete;
    VeskProcessCancellation& operator=(const VeskProcessCancellation&) = delete;

    bool isCancelled() const;
    void cancel();

    // Used by the runner: attaches the running child (its pid stays valid until
    // detach, because the runner reaps only after detaching).
    void attach(pid_t pid);
    void detach();
    // Seconds since the terminate request was sent to the attached child, if any.
    std::optional<double> secondsSinceTerminate() const;

private:
    void terminateLocked();

    mutable std::mutex lock_;
    bool cancelled_ = false;
    pid_t pid_ = 0;                       // 0: nothing attached
    std::optional<double> terminatedAt_;  // monotonic seconds
};

namespace VeskProcessRunner {

constexpr std::size_t tailLimit = 32768;
constexpr double killGraceSeconds = 3.0;

// Runs `executable` (never through a shell) to completion on the calling thread.
// Standard input is /dev/null. `environment` entries replace inherited variables of
// the same name. `onOutput` receives both streams' text as it arrives, split only at
// UTF-8 character boundaries.
// Throws VeskProcessError(cancelled) when cancelled, std::system_error when the child
// cannot be started. A non-zero exit is returned, not thrown.
VeskProcessResult run(const std::filesystem::path& executable,
                      const std::vector<std::string>& arguments = {},
                      const std::optional<std::filesystem::path>& workingDirectory = std::nullopt,
                      const std::optional<std::map<std::string, std::string>>& environment = std::nullopt,
                      bool captureFullStdout = false,
                      std::shared_ptr<VeskProcessCancellation> cancellation = nullptr,
                      std::function<void(const std::string&)> onOutput = nullptr);

} // namespace VeskProcessRunner
