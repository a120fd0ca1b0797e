#pragma once

// A stand-in for the companion's teleprompter remote on 127.0.0.1: it records the
// path and body of every request and answers each command with a fixed state, the
// way the companion acknowledges one ({"ok":true,"state":{...}}).
#include "TeleprompterRemoteState.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class StandInTeleprompterRemote {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string body;
    };

    explicit StandInTeleprompterRemote(TeleprompterRemoteState answer) : answer_(std::move(answer)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // A zeroed address leaves the port at 0, so bind picks a free one and getsockname reads
        // back which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 16);
        socklen_t n = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        // Started last, once listener_ and port_ are set, because serve() uses the listener at
        // once.
        thread_ = std::thread([this] { serve(); });
    }
    ~StandInTeleprompterRemote() { stop(); }

    // Closes the listener: the port then refuses connections.
    void stop() {
        // The exchange lets a second call, such as the destructor's after an explicit stop(),
        // return at once. Joining before closing keeps serve() from polling a closed descriptor.
        if (stopping_.exchange(true)) return;
        thread_.join();
        ::close(listener_);
    }

    std::uint16_t port() const { return port_; }
    std::vector<Request> requests() const {
        std::lock_guard guard(lock_);
        // Returns a copy, so callers can iterate while the thread keeps appending.
        return requests_;
    }
    std::vector<std::string> commandBodies() const {
        std::vector<std::string> out;
        for (const auto& r : requests())
            if (r.path == "/api/command") out.push_back(r.body);
        return out;
    }

private:
    void serve() {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            // The 50 ms timeout bounds how long stop() waits for the loop to see stopping_.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            handle(fd);
            ::close(fd);
        }
    }

    void handle(int fd) {
        std::string in;
        char chunk[4096];
        std::size_t bodyStart = std::string::npos, length = 0;
        while (true) {
            pollfd p{fd, POLLIN, 0};
            // A client that stays silent for 2 s, or closes early, is dropped without being
            // recorded or answered.
            if (::poll(&p, 1, 2000) <= 0) return;
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) return;
            in.append(chunk, static_cast<std::size_t>(got));
            if (bodyStart == std::string::npos) {
                const auto end = in.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                bodyStart = end + 4;
                std::string head = in.substr(0, end);
                // Lower-casing lets Content-Length match in any case. 15 is the length of
                // "content-length:", and strtoul skips the space after it. Without the header,
                // length stays 0 and the body is empty.
                for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                const auto at = head.find("content-length:");
                if (at != std::string::npos) length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
            }
            if (in.size() >= bodyStart + length) break;
        }
        Request r;
        // The request line splits at its first two spaces: "POST /api/command HTTP/1.1" gives
        // method POST and path /api/command.
        const auto sp1 = in.find(' '), sp2 = in.find(' ', sp1 + 1);
        r.method = in.substr(0, sp1);
        r.path = in.substr(sp1 + 1, sp2 - sp1 - 1);
        r.body = in.substr(bodyStart, length);
        {
            std::lock_guard guard(lock_);
            requests_.push_back(r);
        }
        // Commands get the acknowledgement wrapper; any other path gets the bare state.
        const std::string body = r.path == "/api/command"
                                     ? nlohmann::json{{"ok", true}, {"state", answer_.toJSON()}}.dump()
                                     : answer_.toJSON().dump();
        // Connection: close matches serve() closing the socket after one reply. The send's
        // MSG_NOSIGNAL keeps a client that already hung up from raising SIGPIPE.
        const std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    }

    TeleprompterRemoteState answer_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<Request> requests_;
};
