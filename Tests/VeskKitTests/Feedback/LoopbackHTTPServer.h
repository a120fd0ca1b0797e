/*
 * Runs a single-connection HTTP listener on a kernel-chosen loopback port, so a test can point a
 * client at baseURL() and then inspect exactly what was sent. The constructor binds and listens,
 * and only then starts a thread in serve(). That thread accepts one connection, reads until the
 * head and the Content-Length body are in, publishes them under lock_ and signals done_, then
 * sends the fixed Reply and closes. head(), body() and header() block on that signal for up to ten
 * seconds, so they may be called before or after the request arrives. The destructor shuts the
 * listener down so that a pending accept returns and the thread can be joined.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// A one-request HTTP server on 127.0.0.1 that keeps the raw request (head and body,
// byte for byte) and answers with a fixed reply, optionally after a delay.
class LoopbackHTTPServer {
public:
    // The reply sent once the request is read; delaySeconds holds it back after the request is
    // published, so a test can observe a slow server.
    struct Reply {
        int status = 200;
        std::string contentType = "application/json";
        std::string body;
        double delaySeconds = 0;
    };

    // Port 0 lets the kernel choose a free port, and getsockname reads it back. The thread starts
    // last, so the listener is ready before any caller learns the port.
    explicit LoopbackHTTPServer(Reply reply) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 4);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    // Shutting the listener down makes a blocked accept4 fail, so serve() returns and join does
    // not hang; stopping_ also cuts a pending reply delay short.
    ~LoopbackHTTPServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) thread_.join();
    }

    int port() const { return port_; }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Waits for the whole request; empty when none came.
    std::string head() { waitForRequest(); std::lock_guard l(lock_); return head_; }
    std::string body() { waitForRequest(); std::lock_guard l(lock_); return body_; }

    // The value of a header (case-insensitive name), or "<absent>".
    std::string header(const std::string& name) {
        // The search key starts with CRLF, so it only matches at the start of a header line and
        // never inside a value. head_ keeps the CRLF that ends the last header, so a found value
        // always has an end. Example: "Host: x" gives key "\r\nhost:", the space is skipped, and
        // "x" is returned with its original case.
        const std::string h = head();
        std::string lowerHead = lower(h), key = "\r\n" + lower(name) + ":";
        auto at = lowerHead.find(key);
        if (at == std::string::npos) return "<absent>";
        auto start = at + key.size();
        while (start < h.size() && h[start] == ' ') ++start;
        return h.substr(start, h.find("\r\n", start) - start);
    }

private:
    static std::string lower(std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // Returns after ten seconds even if no request came, leaving head_ and body_ empty; received_
    // guards against spurious wakeups and against a notify sent before the wait began.
    void waitForRequest() {
        std::unique_lock l(lock_);
        done_.wait_for(l, std::chrono::seconds(10), [this] { return received_; });
    }

    // Reads until the blank line, then until Content-Length more bytes are in. Example: a blank
    // line at offset 100 with Content-Length 20 stops at 124 bytes. With no Content-Length the
    // body length is zero, and reading stops right after the blank line. A closed or failed recv
    // also ends the loop.
    void serve() {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string data;
        char buf[65536];
        std::size_t headEnd = std::string::npos, length = 0;
        while (true) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            data.append(buf, static_cast<std::size_t>(n));
            if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                const std::string h = lower(data.substr(0, headEnd));
                auto at = h.find("content-length:");
                if (at != std::string::npos) length = std::stoul(h.substr(at + 15));
            }
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + length) break;
        }
        {
            std::lock_guard l(lock_);
            if (headEnd != std::string::npos) {
                // headEnd + 2 keeps the last header's CRLF for header(); headEnd + 4 skips the
                // blank line.
                head_ = data.substr(0, headEnd + 2);
                body_ = data.substr(headEnd + 4);
            }
            // Set even when no blank line arrived, so waiters wake with an empty head and body
            // instead of waiting out the timeout.
            received_ = true;
        }
        done_.notify_all();
        // The delay runs in 10 ms steps that check stopping_, so destroying the server never waits
        // for the full delay.
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(reply_.delaySeconds);
        while (!stopping_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Connection: close plus an exact Content-Length lets the client finish reading without
        // waiting for more.
        std::string out = "HTTP/1.1 " + std::to_string(reply_.status) + " Reply\r\nContent-Type: " +
                          reply_.contentType + "\r\nContent-Length: " + std::to_string(reply_.body.size()) +
                          "\r\nConnection: close\r\n\r\n" + reply_.body;
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        ::close(fd);
    }

    Reply reply_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    // Written by the destructor on the test thread and read by serve(), hence atomic.
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::condition_variable done_;
    // Guarded by lock_ together with head_ and body_.
    bool received_ = false;
    std::string head_, body_;
};
