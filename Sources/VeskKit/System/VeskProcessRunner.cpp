#include "VeskProcessRunner.h"
#include "VeskProcessError.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& o) noexcept : fd_(o.release()) {}
    FileDescriptor& operator=(FileDescriptor&& o) noexcept {
        if (this != &o) { reset(); fd_ = o.release(); }
        return *this;
    }
    ~FileDescriptor() { reset(); }
    int get() const { return fd_; }
    int release() { int f = fd_; fd_ = -1; return f; }
    void reset() { if (fd_ >= 0) ::close(fd_); fd_ = -1; }
private:
    int fd_ = -1;
};

struct Pipe {
    FileDescriptor read, write;
};

Pipe makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    Pipe p{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
    ::fcntl(p.read.get(), F_SETFL, ::fcntl(p.read.get(), F_GETFL) | O_NONBLOCK);
    return p;
}

// One stream's tail (or whole output) plus its live-text decoder.
struct Stream {
    FileDescriptor fd;
    std::string data;
    bool keepAll = false;
    bool open = true;
    VeskUTF8ChunkDecoder decoder;

    void append(const char* bytes, std::size_t n) {
        data.append(bytes, n);
        if (!keepAll && data.size() > VeskProcessRunner::tailLimit)
            data.erase(0, data.size() - VeskProcessRunner::tailLimit);
    }
};

// Reads what is available now, at most `maxReads` chunks so that a child that never
// pauses cannot keep the loop from noticing cancellation or exit.
void drain(Stream& s, const std::function<void(const std::string&)>& onOutput, int maxReads = 16) {
    char buffer[65536];
    while (s.open && maxReads-- > 0) {
        ssize_t n = ::read(s.fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            s.append(buffer, static_cast<std::size_t>(n));
            if (onOutput) {
                std::string text = s.decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
                if (!text.empty()) onOutput(text);
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // End of stream (or a read error, which ends it just the same).
        s.open = false;
        if (onOutput) {
            std::string tail = s.decoder.finish();
            if (!tail.empty()) onOutput(tail);
        }
    }
}

std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        std::string key = eq == std::string::npos ? entry : entry.substr(0, eq);
        if (!overrides.count(key)) out.push_back(std::move(entry));
    }
    for (const auto& [k, v] : overrides) out.push_back(k + "=" + v);
    return out;
}

std::vector<char*> cStrings(std::vector<std::string>& v) {
    std::vector<char*> out;
    out.reserve(v.size() + 1);
    for (auto& s : v) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#else
    (void)pid;
    return -1;
#endif
}

// True once the child has terminated; leaves it unreaped (a zombie) so its pid
// cannot be reused while a cancellation might still signal it.
bool hasExited(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR) return true;   // ECHILD: nothing left to wait for
    }
    return info.si_pid == pid;
}

std::int32_t reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

// ---- cancellation ------------------------------------------------------------

bool VeskProcessCancellation::isCancelled() const {
    std::lock_guard<std::mutex> g(lock_);
    return cancelled_;
}

void VeskProcessCancellation::cancel() {
    std::lock_guard<std::mutex> g(lock_);
    cancelled_ = true;
    terminateLocked();
}

void VeskProcessCancellation::attach(pid_t pid) {
    std::lock_guard<std::mutex> g(lock_);
    pid_ = pid;
    terminatedAt_.reset();
    if (cancelled_) terminateLocked();
}

void VeskProcessCancellation::detach() {
    std::lock_guard<std::mutex> g(lock_);
    pid_ = 0;
}

std::optional<double> VeskProcessCancellation::secondsSinceTerminate() const {
    std::lock_guard<std::mutex> g(lock_);
    if (!terminatedAt_) return std::nullopt;
    return monotonicSeconds() - *terminatedAt_;
}

void VeskProcessCancellation::terminateLocked() {
    if (pid_ > 0 && !terminatedAt_) {
        ::kill(pid_, SIGTERM);
        terminatedAt_ = monotonicSeconds();
    }
}

// ---- runner -------------------------------------------------------------------

namespace VeskProcessRunner {

VeskProcessResult run(const std::filesystem::path& executable,
                      const std::vector<std::string>& arguments,
                      const std::optional<std::filesystem::path>& workingDirectory,
                      const std::optional<std::map<std::string, std::string>>& environment,
                      bool captureFullStdout,
                      std::shared_ptr<VeskProcessCancellation> cancellation,
                      std::function<void(const std::string&)> onOutput) {
    if (cancellation && cancellation->isCancelled()) throw VeskProcessError::cancelled();

    Pipe out = makePipe();
    Pipe err = makePipe();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    struct ActionsGuard {
        posix_spawn_file_actions_t* a;
        ~ActionsGuard() { posix_spawn_file_actions_destroy(a); }
    } actionsGuard{&actions};
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
    if (workingDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory->c_str());

    // The child starts with default signal dispositions and nothing blocked, whatever
    // this process has set up for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    struct AttrGuard {
        posix_spawnattr_t* a;
        ~AttrGuard() { posix_spawnattr_destroy(a); }
    } attrGuard{&attr};
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argvStrings;
    argvStrings.push_back(executable.string());
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = cStrings(argvStrings);
    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    if (environment) {
        envStrings = childEnvironment(*environment);
        envp = cStrings(envStrings);
    }

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, executable.c_str(), &actions, &attr, argv.data(),
                           environment ? envp.data() : environ);
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "cannot start " + executable.string());

    out.write.reset();
    err.write.reset();
    Stream streams[2];
    streams[0].fd = std::move(out.read);
    streams[0].keepAll = captureFullStdout;
    streams[1].fd = std::move(err.read);

    if (cancellation) cancellation->attach(pid);
    // Should the output handler throw, the child is killed and reaped on the way out.
    struct ChildGuard {
        pid_t pid;
        VeskProcessCancellation* token;
        bool reaped = false;
        ~ChildGuard() {
            if (reaped) return;
            ::kill(pid, SIGKILL);
            if (token) token->detach();
            reap(pid);
        }
    } guard{pid, cancellation.get()};
    FileDescriptor pidfd(openPidfd(pid));
    bool killed = false;

    for (;;) {
        pollfd fds[3];
        nfds_t count = 0;
        int index[3];
        for (int i = 0; i < 2; ++i)
            if (streams[i].open) { fds[count] = {streams[i].fd.get(), POLLIN, 0}; index[count++] = i; }
        if (pidfd.get() >= 0) { fds[count] = {pidfd.get(), POLLIN, 0}; index[count++] = -1; }
        // Without a pidfd the exit is noticed by the periodic check below.
        int timeoutMs = pidfd.get() >= 0 ? 250 : 20;
        int ready = ::poll(fds, count, timeoutMs);
        if (ready < 0) {
            if (errno != EINTR) ::usleep(10000);   // transient (ENOMEM): try again shortly
            continue;
        }
        for (nfds_t k = 0; ready > 0 && k < count; ++k)
            if (index[k] >= 0 && fds[k].revents) drain(streams[index[k]], onOutput);

        if (cancellation && !killed) {
            auto since = cancellation->secondsSinceTerminate();
            if (since && *since >= killGraceSeconds && !hasExited(pid)) {
                ::kill(pid, SIGKILL);
                killed = true;
            }
        }
        if (hasExited(pid)) break;
    }

    // The child is gone: take what is still in the pipes (a grandchild that kept
    // them open does not hold the run hostage).
    for (auto& s : streams) {
        drain(s, onOutput, 64);
        if (s.open && onOutput) {
            std::string tail = s.decoder.finish();
            if (!tail.empty()) onOutput(tail);
        }
    }
    if (cancellation) cancellation->detach();
    guard.reaped = true;
    std::int32_t status = reap(pid);

    if (cancellation && cancellation->isCancelled()) throw VeskProcessError::cancelled();
    VeskProcessResult result;
    result.exitCode = status;
    result.standardOutput = std::move(streams[0].data);
    result.standardError = std::move(streams[1].data);
    return result;
}

} // namespace VeskProcessRunner
