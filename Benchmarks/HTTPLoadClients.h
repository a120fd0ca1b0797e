/*
 * Puts HTTP load on a loopback server and sums up the answers for benchmark counters.
 * KeepAliveClient runs blocking request and answer exchanges over one connection that it reuses;
 * run and runPaced give each thread its own client, while runEventLoops spreads many nonblocking
 * connections over a few epoll threads. Each thread counts into its own Result and folds it into a
 * shared total under a mutex. releaseTogether starts the clock only once every thread is ready.
 * StaticNginx forks an nginx serving one file for comparison, and report copies a Result into a
 * benchmark's counters.
 */
#pragma once

// Loopback HTTP/1.1 clients for the LAN server benchmarks. Each client behaves like a
// browser's connection: it keeps its connection for the next request unless the
// answer says "Connection: close" (or the server closes), and then connects anew.
// Every answer is read by its Content-Length, not until the server closes.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace HTTPLoad {

using Clock = std::chrono::steady_clock;

// Binds with the port left at zero so the kernel picks a free one, reads that port back with
// getsockname, closes the socket and returns the number in host byte order.
inline std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Holds at most one blocking connection, with fd_ at -1 when there is none. Copying is deleted
// because the destructor closes fd_, so two copies would close the same descriptor.
class KeepAliveClient {
public:
    explicit KeepAliveClient(std::uint16_t port) : port_(port) {}
    ~KeepAliveClient() { disconnect(); }
    KeepAliveClient(const KeepAliveClient&) = delete;
    KeepAliveClient& operator=(const KeepAliveClient&) = delete;

    // Sends one request and reads its answer; the status, or -1 when no whole answer came.
    int get(const std::string& request) {
        // At most two tries. A failed exchange disconnects, so the second try always runs on a
        // fresh connection with reused false, and its status is returned whatever it is.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const bool reused = fd_ >= 0;
            if (!reused && !connect()) return -1;
            bool nothingCame = false;
            const int status = exchange(request, nothingCame);
            // A kept connection the server closed meanwhile: try once on a new one.
            if (status < 0 && reused && nothingCame) continue;
            return status;
        }
        return -1;
    }

    long connections() const { return connections_; }

private:
    // TCP_NODELAY sends the small request at once instead of holding it back under Nagle's
    // algorithm. A failed connect closes the socket again, so connections_ counts only connections
    // that were made.
    bool connect() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            disconnect();
            return false;
        }
        ++connections_;
        return true;
    }

    void disconnect() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // The send loop resumes after partial writes. MSG_NOSIGNAL turns a peer that has closed into
    // an error return instead of SIGPIPE, and a send failure counts as nothing having come back.
    int exchange(const std::string& request, bool& nothingCame) {
        nothingCame = false;
        size_t sent = 0;
        while (sent < request.size()) {
            const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                nothingCame = true;
                disconnect();
                return -1;
            }
            sent += static_cast<size_t>(n);
        }
        buffer_.clear();
        size_t headEnd = std::string::npos;
        size_t wanted = 0;
        bool closeAfter = false;
        int status = -1;
        char chunk[65536];
        for (;;) {
            if (headEnd == std::string::npos) {
                headEnd = buffer_.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    // The status code starts at offset 9: in "HTTP/1.1 200 OK", atoi reads "200".
                    // The size check makes sure those three digits are in the buffer.
                    status = buffer_.rfind("HTTP/1.", 0) == 0 && buffer_.size() > 12 ? std::atoi(buffer_.c_str() + 9) : -1;
                    std::string head = buffer_.substr(0, headEnd);
                    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    // The head is lowercased first, so header names match in any case. The leading
                    // \r\n skips the status line, and 17 is the length of "\r\ncontent-length:".
                    const size_t length = head.find("\r\ncontent-length:");
                    // Example: a blank line found at offset 100 with Content-Length 5000 needs 100
                    // + 4 + 5000 = 5104 bytes. Without the header, the answer ends at the blank
                    // line.
                    wanted = headEnd + 4 + (length == std::string::npos ? 0 : std::strtoul(head.c_str() + length + 17, nullptr, 10));
                    closeAfter = head.find("\r\nconnection: close") != std::string::npos;
                }
            }
            // Bytes past wanted are left in buffer_ and thrown away when the next exchange clears
            // it.
            if (headEnd != std::string::npos && buffer_.size() >= wanted) break;
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                // An empty buffer means the server closed without answering, which get retries on
                // a kept connection. Losing an answer partway is reported as a plain failure.
                nothingCame = buffer_.empty();
                disconnect();
                return -1;
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
        // After "Connection: close", the next get finds fd_ at -1 and connects anew.
        if (closeAfter) disconnect();
        return status;
    }

    std::uint16_t port_;
    int fd_ = -1;
    long connections_ = 0;
    std::string buffer_;
};

// percentile reads millis by index, so it assumes millis has been sorted first. A status of -1
// counts as failed.
struct Result {
    long requests = 0;
    long ok = 0;           // status 200
    long unavailable = 0;  // status 503
    long failed = 0;       // anything else, or no whole answer
    long connections = 0;
    double seconds = 0;
    std::vector<double> millis;   // sorted latencies

    // One answer: its latency and its status (-1: no whole answer).
    void count(double latencyMillis, int status) {
        millis.push_back(latencyMillis);
        ++requests;
        if (status == 200) ++ok;
        else if (status == 503) ++unavailable;
        else ++failed;
    }
    // One client's counts and latencies, folded in unsorted (the run sorts once).
    void absorb(const Result& other) {
        requests += other.requests;
        ok += other.ok;
        unavailable += other.unavailable;
        failed += other.failed;
        connections += other.connections;
        millis.insert(millis.end(), other.millis.begin(), other.millis.end());
    }
    // Another run's figures, folded in (latencies stay sorted).
    void add(const Result& other) {
        absorb(other);
        seconds += other.seconds;
        std::sort(millis.begin(), millis.end());
    }

    double perSecond() const { return seconds > 0 ? static_cast<double>(requests) / seconds : 0; }
    // Index is floor(p × n), capped at n − 1. With 10 samples, p 0.5 reads index 5, and p 1.0 is
    // capped at index 9. No samples give 0.
    double percentile(double p) const {
        return millis.empty() ? 0 : millis[std::min(millis.size() - 1, static_cast<size_t>(p * static_cast<double>(millis.size())))];
    }
};

// CPU seconds (user + system) so far of this process's threads named `name`.
inline double threadCPUSeconds(const std::string& name) {
    // Each entry under /proc/self/task is one thread. getline drops the newline at the end of
    // comm, so the name can be compared directly.
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string text;
        std::getline(comm, text);
        if (text != name) continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // Fields after the command name in parentheses: utime is the 14th, stime the 15th.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        // The first field after ") " is field 3, so numbering starts there. utime and stime are in
        // clock ticks: 250 ticks at 100 ticks a second add 2.5 s.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoull(field);
            if (i == 15) stime = std::stoull(field);
        }
        total += static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return total;
}

inline void report(benchmark::State& state, const Result& r) {
    state.counters["requests_per_second"] = r.perSecond();
    state.counters["p50_ms"] = r.percentile(0.50);
    state.counters["p99_ms"] = r.percentile(0.99);
    state.counters["status_503"] = static_cast<double>(r.unavailable);
    state.counters["failed"] = static_cast<double>(r.failed);
}

// Once every thread is `ready`, lets them all `go` at once and waits for them; the
// run's seconds are counted from then and its latencies sorted.
inline void releaseTogether(std::vector<std::thread>& threads, std::atomic<int>& ready, std::atomic<bool>& go,
                            Result& total) {
    while (ready < static_cast<int>(threads.size())) std::this_thread::yield();
    // The clock starts after every thread is ready, so creating threads and clients is not part of
    // the measured seconds.
    const auto start = Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(total.millis.begin(), total.millis.end());
}

// `clients` threads, each with its own keep-alive client, send `perClient` requests
// back to back. All start together.
inline Result run(std::uint16_t port, const std::string& request, int clients, int perClient) {
    Result total;
    std::mutex lock;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            KeepAliveClient client(port);
            Result own;
            own.millis.reserve(static_cast<size_t>(perClient));
            // Marks the thread ready before spinning on go, so releaseTogether's wait can end.
            ++ready;
            while (!go) std::this_thread::yield();
            for (int i = 0; i < perClient; ++i) {
                const auto start = Clock::now();
                const int status = client.get(request);
                // The latency includes any reconnect and the one retry that get may make.
                own.count(std::chrono::duration<double, std::milli>(Clock::now() - start).count(), status);
            }
            own.connections = client.connections();
            std::lock_guard guard(lock);
            total.absorb(own);
        });
    releaseTogether(threads, ready, go, total);
    return total;
}

// `clients` threads polling like phones: each sends a request every `interval`
// (spread evenly over the interval), `perClient` times; a late answer moves the next
// poll to when it came, as the pages' timers do.
inline Result runPaced(std::uint16_t port, const std::string& request, int clients, int perClient,
                       std::chrono::microseconds interval) {
    Result total;
    std::mutex lock;
    // The first poll is set 50 ms ahead so that the threads exist before it is due.
    const auto start = Clock::now() + std::chrono::milliseconds(50);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            KeepAliveClient client(port);
            Result own;
            // Spreads the first polls over one interval: with 1 s and 4 clients they fall at 0,
            // 250, 500 and 750 ms after start.
            auto next = start + interval * c / clients;
            for (int i = 0; i < perClient; ++i) {
                std::this_thread::sleep_until(next);
                const auto sent = Clock::now();
                const int status = client.get(request);
                const auto done = Clock::now();
                own.count(std::chrono::duration<double, std::milli>(done - sent).count(), status);
                // Example with a 1000 ms interval: a poll at 0 answered at 1300 makes the next
                // poll 1300, not an immediate catch-up at 1000.
                next = std::max(next + interval, done);
            }
            std::lock_guard guard(lock);
            own.connections = client.connections();
            // own.seconds is zero, so add only merges counts and latencies, sorting them again
            // under the lock.
            total.add(own);
        });
    for (auto& t : threads) t.join();
    total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return total;
}

// The same load as run(), driven the way load tools such as wrk drive it: `threads`
// event loops (epoll) each keep their share of the `clients` connections busy, so the
// figures measure the server rather than the kernel switching between 64 client
// threads on a few cores. A latency runs from the request's start (its connect, when
// the last answer closed the connection) to the end of its answer.
inline Result runEventLoops(std::uint16_t port, const std::string& request, int clients, int perClient, int threads) {
    struct Conn {
        int fd = -1;
        int done = 0;            // requests answered
        std::size_t sent = 0;
        std::string buffer;
        Clock::time_point started;
        bool connecting = false;
    };
    Result total;
    std::mutex lock;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> loops;
    for (int t = 0; t < threads; ++t)
        loops.emplace_back([&, t] {
            const int ep = ::epoll_create1(EPOLL_CLOEXEC);
            // Splits the clients as evenly as possible: 64 clients over 3 threads gives 22, 21 and
            // 21 connections.
            std::vector<Conn> conns(static_cast<std::size_t>(clients / threads + (t < clients % threads ? 1 : 0)));
            Result own;
            own.millis.reserve(conns.size() * static_cast<std::size_t>(perClient));
            // The nonblocking connect usually returns at once, still in progress. The socket
            // becoming writable means the connect has finished, and the send is tried then.
            // data.u64 holds the index into this thread's conns.
            auto open = [&](std::size_t i) {
                Conn& c = conns[i];
                c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                int one = 1;
                ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(port);
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                c.connecting = ::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
                // Counts every connection that is opened, including one whose connect later fails.
                ++own.connections;
                epoll_event ev{};
                ev.events = EPOLLOUT | EPOLLIN;
                ev.data.u64 = i;
                ::epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
            };
            // Removes the descriptor from the epoll set before closing it, then marks the slot
            // closed with -1.
            auto close = [&](Conn& c) {
                ::epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
                ::close(c.fd);
                c.fd = -1;
            };
            // The clock starts before any reconnect, so connect time is part of the latency. A
            // kept connection is armed for writing again, because after its last send it was
            // watching reads only.
            auto begin = [&](std::size_t i) {   // a new request on connection i
                Conn& c = conns[i];
                c.sent = 0;
                c.buffer.clear();
                c.started = Clock::now();
                if (c.fd < 0) open(i);
                else {
                    epoll_event ev{};
                    ev.events = EPOLLOUT | EPOLLIN;
                    ev.data.u64 = i;
                    ::epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
                }
            };
            // A failed request still uses up one of perClient, so a connection that keeps failing
            // still reaches its count and stops.
            auto finish = [&](std::size_t i, int status, bool closeAfter) {
                Conn& c = conns[i];
                own.count(std::chrono::duration<double, std::milli>(Clock::now() - c.started).count(), status);
                if (closeAfter || status < 0) close(c);
                if (++c.done < perClient) begin(i);
                else if (c.fd >= 0) close(c);
            };
            ++ready;
            while (!go) std::this_thread::yield();
            // Counts connections that still have requests to make; the loop ends when none are
            // left.
            std::size_t active = conns.size();
            for (std::size_t i = 0; i < conns.size(); ++i) begin(i);
            epoll_event events[64];
            char chunk[65536];
            while (active > 0) {
                // Waits at most 1000 ms. On an error n is negative and the batch is skipped.
                const int n = ::epoll_wait(ep, events, 64, 1000);
                for (int e = 0; e < n; ++e) {
                    const std::size_t i = events[e].data.u64;
                    Conn& c = conns[i];
                    // Skips an event for a connection that was closed while handling an earlier
                    // event in the same batch.
                    if (c.fd < 0) continue;
                    // While the request is not fully sent, only writable, error or hangup events
                    // move the connection forward.
                    if (c.sent < request.size()) {
                        if (!(events[e].events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) continue;
                        const ssize_t w = ::send(c.fd, request.data() + c.sent, request.size() - c.sent, MSG_NOSIGNAL);
                        // EAGAIN means the socket buffer is full, or the connect has not finished
                        // yet; the next event tries again.
                        if (w < 0 && (errno == EAGAIN || errno == EINPROGRESS)) continue;
                        if (w <= 0) {
                            finish(i, -1, true);
                            if (c.done >= perClient) --active;
                            continue;
                        }
                        c.sent += static_cast<std::size_t>(w);
                        // Once everything is sent, the connection watches reads only, so
                        // level-triggered EPOLLOUT does not wake the loop again and again while
                        // the answer is awaited.
                        if (c.sent == request.size()) {
                            epoll_event ev{};
                            ev.events = EPOLLIN;
                            ev.data.u64 = i;
                            ::epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
                        }
                        continue;
                    }
                    const ssize_t r = ::recv(c.fd, chunk, sizeof chunk, 0);
                    if (r < 0 && errno == EAGAIN) continue;
                    if (r <= 0) {
                        finish(i, -1, true);
                        if (c.done >= perClient) --active;
                        continue;
                    }
                    c.buffer.append(chunk, static_cast<std::size_t>(r));
                    // Parses the head again from the whole buffer after each chunk, the same way
                    // exchange does, until the length given in the head has arrived.
                    const std::size_t headEnd = c.buffer.find("\r\n\r\n");
                    if (headEnd == std::string::npos) continue;
                    std::string head = c.buffer.substr(0, headEnd);
                    for (char& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                    const std::size_t length = head.find("\r\ncontent-length:");
                    const std::size_t wanted =
                        headEnd + 4 + (length == std::string::npos ? 0 : std::strtoul(head.c_str() + length + 17, nullptr, 10));
                    if (c.buffer.size() < wanted) continue;
                    const int status = c.buffer.rfind("HTTP/1.", 0) == 0 && c.buffer.size() > 12 ? std::atoi(c.buffer.c_str() + 9) : -1;
                    finish(i, status, head.find("\r\nconnection: close") != std::string::npos);
                    // Lowers active exactly once per connection, after its last request has been
                    // finished.
                    if (c.done >= perClient) --active;
                }
            }
            ::close(ep);
            std::lock_guard guard(lock);
            total.absorb(own);
        });
    releaseTogether(loops, ready, go, total);
    return total;
}

// The rig's nginx serving one file on loopback, as a reference for a static answer of
// the same size: on port() with keep-alive on, as nginx ships, and on closingPort()
// closing every connection after its answer, as our LAN servers do.
class StaticNginx {
public:
    // The directory name carries the process id so runs in different processes do not share files.
    // Anything left over under that name is removed first.
    StaticNginx(const std::string& fileName, const std::string& bytes) {
        dir_ = std::filesystem::temp_directory_path() / ("vesk-bench-nginx-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "www");
        std::filesystem::create_directories(dir_ / "logs");
        std::ofstream(dir_ / "www" / fileName, std::ios::binary) << bytes;
        port_ = freeLoopbackPort();
        closingPort_ = freeLoopbackPort();
        // Temp paths point inside dir_ so nginx writes nowhere else. A high keepalive_requests
        // keeps connections from being closed after a count, and keepalive_timeout 0 makes the
        // second server close after each answer.
        std::ofstream conf(dir_ / "nginx.conf");
        conf << "worker_processes auto;\n"
                "error_log " << (dir_ / "logs/error.log").string() << ";\n"
                "pid " << (dir_ / "nginx.pid").string() << ";\n"
                "events { worker_connections 1024; }\n"
                "http {\n"
                "  access_log off;\n"
                "  sendfile on;\n"
                "  tcp_nopush on;\n"
                "  keepalive_requests 1000000;\n"
                "  client_body_temp_path " << (dir_ / "tmp").string() << ";\n"
                "  proxy_temp_path " << (dir_ / "tmp").string() << ";\n"
                "  fastcgi_temp_path " << (dir_ / "tmp").string() << ";\n"
                "  uwsgi_temp_path " << (dir_ / "tmp").string() << ";\n"
                "  scgi_temp_path " << (dir_ / "tmp").string() << ";\n"
                "  types { image/jpeg jpg; }\n"
                "  server { listen 127.0.0.1:" << port_ << "; root " << (dir_ / "www").string() << "; }\n"
                "  server { listen 127.0.0.1:" << closingPort_ << "; keepalive_timeout 0; root "
             << (dir_ / "www").string() << "; }\n"
                "}\n";
        conf.close();
        const std::string confPath = (dir_ / "nginx.conf").string(), prefix = dir_.string();
        // In the child, "daemon off" keeps nginx in the foreground, so pid_ stays the master that
        // the destructor signals and reaps. _exit(127) ends the child if execl fails.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/usr/sbin/nginx", "nginx", "-p", prefix.c_str(), "-c", confPath.c_str(), "-e",
                    (dir_ / "logs/stderr.log").c_str(), "-g", "daemon off;", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Ready once a request for the file is answered.
        const std::string probe = "GET /" + fileName + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // Probes every 20 ms for up to 10 s. ready_ stays false if no 200 comes back in that time.
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            KeepAliveClient client(port_);
            if (client.get(probe) == 200) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Sends SIGQUIT to ask nginx to shut down gracefully, then waits for it to exit. The
    // error_code form of remove_all reports failure without throwing from the destructor.
    ~StaticNginx() {
        if (pid_ > 0) {
            ::kill(pid_, SIGQUIT);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    StaticNginx(const StaticNginx&) = delete;
    StaticNginx& operator=(const StaticNginx&) = delete;

    bool ready() const { return ready_; }
    std::uint16_t port() const { return port_; }
    std::uint16_t closingPort() const { return closingPort_; }

private:
    std::filesystem::path dir_;
    std::uint16_t port_ = 0;
    std::uint16_t closingPort_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
};

} // namespace HTTPLoad
