#include "VeskProcessRunner.h"
#include "VeskProcessError.h"

#include "VeskChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// One stream's tail (or whole output) plus its live-text decoder.
struct Stream {
    VeskFileDescriptor fd;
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

    VeskChildProcess::Options options;
    options.argv.push_back(executable.string());
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.workingDirectory = workingDirectory;
    options.environment = environment;
    VeskChildProcess child(options);

    Stream streams[2];
    streams[0].fd = std::move(child.pipes().output);
    streams[0].keepAll = captureFullStdout;
    streams[1].fd = std::move(child.pipes().error);
    for (auto& s : streams) ::fcntl(s.fd.get(), F_SETFL, ::fcntl(s.fd.get(), F_GETFL) | O_NONBLOCK);

    // The child stays unreaped until the token lets go of its pid. Should the output
    // handler throw, the child's destructor kills and reaps it on the way out.
    if (cancellation) cancellation->attach(child.pid());
    struct Detach {
        VeskProcessCancellation* token;
        ~Detach() { if (token) token->detach(); }
    } detach{cancellation.get()};
    bool killed = false;

    for (;;) {
        pollfd fds[3];
        nfds_t count = 0;
        int index[3];
        for (int i = 0; i < 2; ++i)
            if (streams[i].open) { fds[count] = {streams[i].fd.get(), POLLIN, 0}; index[count++] = i; }
        if (child.pidfd() >= 0) { fds[count] = {child.pidfd(), POLLIN, 0}; index[count++] = -1; }
        // Without a pidfd the exit is noticed by the periodic check below.
        int timeoutMs = child.pidfd() >= 0 ? 250 : 20;
        int ready = ::poll(fds, count, timeoutMs);
        if (ready < 0) {
            if (errno != EINTR) ::usleep(10000);   // transient (ENOMEM): try again shortly
            continue;
        }
        for (nfds_t k = 0; ready > 0 && k < count; ++k)
            if (index[k] >= 0 && fds[k].revents) drain(streams[index[k]], onOutput);

        if (cancellation && !killed) {
            auto since = cancellation->secondsSinceTerminate();
            if (since && *since >= killGraceSeconds && !child.hasExited()) {
                child.signal(SIGKILL);
                killed = true;
            }
        }
        if (child.hasExited()) break;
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
    detach.token = nullptr;
    const int status = child.wait();

    if (cancellation && cancellation->isCancelled()) throw VeskProcessError::cancelled();
    VeskProcessResult result;
    result.exitCode = status;
    result.standardOutput = std::move(streams[0].data);
    result.standardError = std::move(streams[1].data);
    return result;
}

} // namespace VeskProcessRunner

std::string VeskProcessResult::stdoutString() const { return VeskUTF8::repairing(standardOutput); }
std::string VeskProcessResult::stderrString() const { return VeskUTF8::repairing(standardError); }
