#pragma once

#include "VeskFileDescriptor.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// One child process, started by argv with posix_spawn (never through a shell). The
// child begins with default signal dispositions and nothing blocked, whatever this
// process has set up for itself (the publisher ignores SIGPIPE, for one). Our ends of
// its pipes are close-on-exec and owned here, so no other child inherits them and
// none leaks on an error path.
//
// The pid stays valid until the child is reaped, and reaping happens only under this
// object's lock, so signal() never reaches a recycled pid. Every operation may be
// called from any thread, also while another thread waits in wait().
class VeskChildProcess {
public:
    // What one of the child's standard streams is connected to.
    enum class Stream { inherit, null, pipe };

    struct Options {
        std::vector<std::string> argv;   // argv[0] names the program
        bool searchPath = false;         // an argv[0] without a slash is looked up on PATH
        std::optional<std::filesystem::path> workingDirectory;
        // Entries replace inherited variables of the same name.
        std::optional<std::map<std::string, std::string>> environment;
        Stream input = Stream::null;
        Stream output = Stream::pipe;
        Stream error = Stream::pipe;
        int extraOutputs = 0;            // more pipes from the child, as its descriptors 3, 4, ...
        bool newSession = false;         // its own session: no signals from our terminal
    };

    // Our ends of the pipes asked for: the write end of its standard input, the read
    // ends of the rest. Take them (std::move) to hand them to other threads.
    struct Pipes {
        VeskFileDescriptor input;
        VeskFileDescriptor output;
        VeskFileDescriptor error;
        std::vector<VeskFileDescriptor> extraOutputs;
    };

    static constexpr double defaultGraceSeconds = 3.0;

    // Starts the child. Throws std::system_error when it cannot be started (glibc
    // reports a failed exec here too, not as an exit status).
    explicit VeskChildProcess(const Options& options);
    // Kills (SIGKILL) and reaps a child that is still ours.
    ~VeskChildProcess();
    VeskChildProcess(const VeskChildProcess&) = delete;
    VeskChildProcess& operator=(const VeskChildProcess&) = delete;

    // Starts argv in its own session, sharing our standard streams, and lets it run:
    // a background thread reaps it when it ends. False when it could not be started.
    static bool startDetached(const std::vector<std::string>& argv);

    pid_t pid() const { return pid_; }
    Pipes& pipes() { return pipes_; }
    // Readable once the child has ended; -1 where the kernel has no pidfd.
    int pidfd() const { return pidfd_.get(); }

    // Whether the child has ended; it is not reaped by asking.
    bool hasExited();
    // Waits up to `seconds` (forever when negative) for the child to end, without
    // reaping it. True when it has ended.
    bool waitForExit(double seconds);
    // Waits for the end and reaps: the exit status, or 128 + the signal that ended it.
    int wait();
    // The status once reaped.
    std::optional<int> exitStatus();

    // Sends `signal` unless the child has been reaped or detached.
    void signal(int signal);
    // SIGTERM; SIGKILL when it is still alive `graceSeconds` later; then reaps.
    int terminate(double graceSeconds = defaultGraceSeconds);
    // Lets the child run on; a background thread reaps it when it ends.
    void detach();

private:
    bool hasExitedLocked();

    pid_t pid_ = 0;
    VeskFileDescriptor pidfd_;
    Pipes pipes_;
    std::mutex lock_;
    std::optional<int> status_;   // set when reaped
    bool detached_ = false;
};
