/*
 * Starts one program with posix_spawn, giving it /dev/null, the parent's streams or pipes for
 * stdin, stdout and stderr, plus any number of extra output pipes on descriptors 3 and up. The
 * parent keeps its ends of the pipes in pipes_. pid_, status_ and detached_ are shared under
 * lock_. status_ is set only once the child is reaped, and after that, or after detach, no signal
 * or wait touches the pid again. hasExited and waitForExit only look and never reap, so the pid
 * stays reserved until wait, terminate or the destructor collects it. A pidfd, where the system
 * offers one, lets waiting sleep in poll instead of in short steps.
 */
#include "VeskChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The parent's environment, used as is or as the base for overrides.
extern char** environ;

namespace {

// A steady clock, so deadlines do not move when the wall clock is changed.
double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Every failure leaves as std::system_error carrying the error number.
[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Moves a descriptor at or above `lowest`, so that the child's dup2 onto its standard
// and extra descriptors never overwrites one of the others before it is copied.
VeskFileDescriptor lifted(int fd, int lowest) {
    // Owns fd from the start, so the original is closed both when fcntl fails and after a
    // successful move.
    VeskFileDescriptor owned(fd);
    if (fd >= lowest) return owned;
    // Returns the lowest free descriptor at or above lowest, still close-on-exec: with two extra
    // outputs lowest is 5, so no pipe end can sit on 0 to 4, where the child's dup2 calls land.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, lowest);
    if (moved < 0) fail(errno, "fcntl");
    return VeskFileDescriptor(moved);
}

struct Pipe {
    VeskFileDescriptor read, write;
};

Pipe makePipe(int lowest) {
    int fds[2];
    // Both ends are close-on-exec, so other children started meanwhile never inherit them; the
    // child's dup2 copies come without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) fail(errno, "pipe2");
    VeskFileDescriptor read(fds[0]), write(fds[1]);
    // Each end stays owned at every step, so a throw while lifting one end leaks neither.
    return {lifted(read.release(), lowest), lifted(write.release(), lowest)};
}

// Copies the parent's entries except those whose name is overridden, then appends the overrides in
// map order: overriding PATH drops the inherited "PATH=..." and adds the new one.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        const auto eq = entry.find('=');
        // An entry without '=' is compared as a whole name.
        if (!overrides.count(eq == std::string::npos ? entry : entry.substr(0, eq))) out.push_back(std::move(entry));
    }
    for (const auto& [key, value] : overrides) out.push_back(key + "=" + value);
    return out;
}

// The pointers point into strings, so that vector must outlive the spawn call and not be resized;
// the trailing null ends the array as exec expects.
std::vector<char*> cStrings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    // pidfds are close-on-exec from the start.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    // No pidfd; waitForExit then falls back to sleeping.
    return -1;
#endif
}

// Retries on EINTR; returns the exit code, or 128 plus the signal, so SIGKILL (9) gives 137, and
// -1 on any other failure.
int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// RAII for the two spawn records.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

} // namespace

// Throws std::system_error on an empty program, a pipe failure or a failed spawn.
VeskChildProcess::VeskChildProcess(const Options& options) {
    if (options.argv.empty() || options.argv[0].empty()) fail(EINVAL, "no program to start");
    // Descriptors 0, 1, 2 and the extra outputs 3 to 2+extraOutputs are the child's targets, so
    // pipe ends are kept above them.
    const int lowest = 3 + std::max(0, options.extraOutputs);

    SpawnActions spawnActions;
    posix_spawn_file_actions_t* actions = &spawnActions.actions;
    // The child's ends: closed here once it has its copies.
    std::vector<VeskFileDescriptor> childEnds;
    // inherit adds no action; null opens /dev/null in the child, read-only for stdin and
    // write-only otherwise; pipe copies the child's end onto target and keeps the other end for
    // the parent.
    auto connect = [&](Stream stream, int target, bool childReads, VeskFileDescriptor& ours) {
        switch (stream) {
        case Stream::inherit: return;
        case Stream::null:
            posix_spawn_file_actions_addopen(actions, target, "/dev/null", childReads ? O_RDONLY : O_WRONLY, 0);
            return;
        case Stream::pipe: {
            Pipe p = makePipe(lowest);
            posix_spawn_file_actions_adddup2(actions, (childReads ? p.read : p.write).get(), target);
            ours = std::move(childReads ? p.write : p.read);
            // Held until the constructor returns, after the spawn, then closed; the parent must
            // not keep the child's ends, or it would never see end of file on a pipe.
            childEnds.push_back(std::move(childReads ? p.read : p.write));
            return;
        }
        }
    };
    connect(options.input, STDIN_FILENO, true, pipes_.input);
    connect(options.output, STDOUT_FILENO, false, pipes_.output);
    connect(options.error, STDERR_FILENO, false, pipes_.error);
    for (int k = 0; k < options.extraOutputs; ++k)
        connect(Stream::pipe, 3 + k, false, pipes_.extraOutputs.emplace_back());
    // The child changes folder before exec; this action is a glibc extension.
    if (options.workingDirectory)
        posix_spawn_file_actions_addchdir_np(actions, options.workingDirectory->c_str());

    SpawnAttributes spawnAttributes;
    posix_spawnattr_t* attributes = &spawnAttributes.attributes;
    // The child starts with no signals blocked and every catchable signal at its default, so
    // ignored or blocked signals in the parent do not carry over; SIGKILL and SIGSTOP are removed
    // because their handling cannot be set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(attributes, &none);
    posix_spawnattr_setsigdefault(attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // The child leads a new session, detached from the parent's controlling terminal.
    if (options.newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(attributes, flags);

    // Copied because cStrings needs writable strings.
    std::vector<std::string> argvStrings = options.argv;
    std::vector<char*> argv = cStrings(argvStrings);
    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    if (options.environment) {
        envStrings = childEnvironment(*options.environment);
        envp = cStrings(envStrings);
    }
    // Without overrides the child gets the parent's environment unchanged.
    char** childEnvironment = options.environment ? envp.data() : environ;
    // A name such as "ffmpeg" is searched in PATH; "./tool" or an absolute path is used as it
    // stands.
    const bool search = options.searchPath && options.argv[0].find('/') == std::string::npos;
    const int rc = search ? ::posix_spawnp(&pid_, argv[0], actions, attributes, argv.data(), childEnvironment)
                          : ::posix_spawn(&pid_, argv[0], actions, attributes, argv.data(), childEnvironment);
    // posix_spawn returns the error number rather than setting errno.
    if (rc != 0) fail(rc, "cannot start " + options.argv[0]);
    // The child is not yet reaped, so the pid still names it when the pidfd is opened.
    pidfd_.reset(openPidfd(pid_));
}

// Unless it was reaped or detached, the child is killed and reaped here, and destruction blocks
// until it is.
VeskChildProcess::~VeskChildProcess() {
    std::lock_guard guard(lock_);
    if (status_ || detached_) return;
    ::kill(pid_, SIGKILL);
    status_ = reap(pid_);
}

// Inherits the parent's streams, searches PATH and starts a new session; a failure becomes false
// instead of an exception.
bool VeskChildProcess::startDetached(const std::vector<std::string>& argv) {
    Options options;
    options.argv = argv;
    options.searchPath = true;
    options.input = options.output = options.error = Stream::inherit;
    options.newSession = true;
    try {
        VeskChildProcess child(options);
        child.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// The caller holds lock_; WNOWAIT leaves the child waitable, so the pid cannot be reused before
// wait reaps it.
bool VeskChildProcess::hasExitedLocked() {
    if (status_ || detached_) return true;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        // ECHILD or any other error counts as exited, so waiting loops end.
        if (errno != EINTR) return true;   // ECHILD: nothing left to wait for
    }
    // With WNOHANG and a running child, si_pid stays 0.
    return info.si_pid == pid_;
}

bool VeskChildProcess::hasExited() {
    std::lock_guard guard(lock_);
    return hasExitedLocked();
}

// A negative time waits without limit, because remaining is then fixed at one second per round.
bool VeskChildProcess::waitForExit(double seconds) {
    const double deadline = monotonicSeconds() + seconds;
    for (;;) {
        if (hasExited()) return true;
        const double remaining = seconds < 0 ? 1.0 : deadline - monotonicSeconds();
        if (remaining <= 0) return false;
        // The poll timeout is capped at one second and gets 1 ms added, so it is never 0 and never
        // spins.
        if (pidfd_) {
            // Readable once the child has ended, reaped or not: no pid to recycle.
            pollfd p{pidfd_.get(), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min(remaining, 1.0) * 1000) + 1);
        } else {
            // Without a pidfd it checks every 10 ms.
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(remaining, 0.01)));
        }
    }
}

// Reaps and returns the status; a detached child gives -1.
int VeskChildProcess::wait() {
    waitForExit(-1);
    std::lock_guard guard(lock_);
    if (!status_ && !detached_) status_ = reap(pid_);
    return status_.value_or(-1);
}

std::optional<int> VeskChildProcess::exitStatus() {
    std::lock_guard guard(lock_);
    return status_;
}

// Does nothing once reaped, so a signal never reaches a recycled pid.
void VeskChildProcess::signal(int signal) {
    std::lock_guard guard(lock_);
    if (!status_ && !detached_) ::kill(pid_, signal);
}

// SIGTERM, then SIGKILL if the grace time passes; a child ended by SIGTERM returns 143.
int VeskChildProcess::terminate(double graceSeconds) {
    signal(SIGTERM);
    if (!waitForExit(graceSeconds)) signal(SIGKILL);
    return wait();
}

// A background thread reaps the child so it leaves no zombie; status_ stays empty from then on.
void VeskChildProcess::detach() {
    std::lock_guard guard(lock_);
    if (status_ || detached_) return;
    detached_ = true;
    std::thread([pid = pid_] { reap(pid); }).detach();
}
