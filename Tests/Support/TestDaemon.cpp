/*
 * Starts, reads from and stops the helper daemons a test process runs for itself. spawnDaemon
 * forks and execs the program with a built environment and redirected descriptors. readDaemonLine
 * polls a pipe for the daemon's first line and checks meanwhile whether the daemon has exited.
 * stopDaemons signals a list of pids in reverse order and reaps each one.
 */
#include "TestDaemon.h"

#include <QStandardPaths>
#include <QString>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The live environment of this process, copied into the child's envp.
extern char** environ;

namespace VeskTest {

pid_t spawnDaemon(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int fd3,
                  const std::filesystem::path& log) {
    if (argv.empty()) return -1;
    // A name without a slash is resolved on PATH through Qt, because execve does no lookup; an
    // unresolved name yields an empty path and -1.
    const std::string program = argv[0].find('/') != std::string::npos
                                    ? argv[0]
                                    : QStandardPaths::findExecutable(QString::fromStdString(argv[0])).toStdString();
    if (program.empty()) return -1;
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        const auto name = entry.substr(0, entry.find('='));
        // Keys the caller sets replace the inherited ones instead of appearing twice, and
        // WAYLAND_DISPLAY is never passed on.
        if (env.count(name) || name == "WAYLAND_DISPLAY") continue;
        envStrings.push_back(entry);
    }
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    // These pointers point into argv and envStrings, which must stay alive until execve runs in
    // the child.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Opened before fork so the child only needs dup2; O_CLOEXEC keeps this descriptor number out
    // of the exec'd program, which sees the log only as 1 and 2.
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Read before fork for the child's check below.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal only fires for a parent that dies after it is set; a parent already
        // gone by then has left the child reparented, so the child exits 127.
        if (::getppid() != parent) ::_exit(127);
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        if (logFd >= 0) {
            ::dup2(logFd, 1);
            ::dup2(logFd, 2);
        }
        if (fd3 >= 0) ::dup2(fd3, 3);   // dup2 clears close-on-exec
        ::execve(program.c_str(), args.data(), envp.data());
        ::_exit(127);
    }
    // The parent's copy of the log descriptor is closed whether or not fork succeeded; a failed
    // fork returns -1.
    if (logFd >= 0) ::close(logFd);
    return pid > 0 ? pid : -1;
}

std::string readDaemonLine(int readFd, pid_t pid, double timeoutSeconds, bool* ended) {
    std::string got;
    if (ended) *ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // The 100 ms poll timeout lets the loop check for an exited daemon about ten times a
        // second.
        pollfd p{readFd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[256];
            const ssize_t n = ::read(readFd, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<size_t>(n));
            // Bytes after the first newline are dropped; a read of 0 means the writer closed the
            // pipe, and the loop stops with an empty result.
            if (const auto end = got.find('\n'); end != std::string::npos) return got.substr(0, end);
            if (n == 0) break;
        }
        int status = 0;
        // WNOHANG reaps the daemon only if it has already exited; a running daemon returns 0 and
        // the loop goes on.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            if (ended) *ended = true;
            break;
        }
    }
    return {};
}

void stopDaemons(const std::vector<pid_t>& pids) {
    // All the daemons get SIGTERM first so they shut down together; each is then polled up to 50 ×
    // 20 ms, about one second, before SIGKILL and a blocking wait.
    for (auto it = pids.rbegin(); it != pids.rend(); ++it) ::kill(*it, SIGTERM);
    for (auto it = pids.rbegin(); it != pids.rend(); ++it) {
        int status = 0;
        bool gone = false;
        for (int i = 0; i < 50 && !gone; ++i) {
            gone = ::waitpid(*it, &status, WNOHANG) == *it;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!gone) {
            ::kill(*it, SIGKILL);
            ::waitpid(*it, &status, 0);
        }
    }
}

} // namespace VeskTest
