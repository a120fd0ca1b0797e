/*
 * Runs a loopback HTTP server on a background thread. The constructor binds a kernel-chosen port
 * and starts serve(), which polls the listening socket and hands each accepted connection to
 * handle(), one connection at a time. handle() reads until the head and Content-Length bytes of
 * body have arrived, parses the request, records it under mutex_, then calls a copy of the
 * responder outside the lock and writes one reply with Connection: close. The destructor sets
 * stopping_ and joins the thread before closing the socket.
 */
#include "RecordingHTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace {

// Header names are stored through this, so header() and hasHeader() only match lower-case names.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Statuses not listed here get the phrase "Status".
const char* reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Loops because send may write only part of the data; MSG_NOSIGNAL makes a peer that already
// closed return false instead of raising SIGPIPE.
bool sendAll(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// Returns the first header with this exact name, or an empty string when there is none.
std::string RecordingHTTPServer::Request::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (k == name) return v;
    return {};
}
bool RecordingHTTPServer::Request::hasHeader(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (k == name) return true;
    return false;
}

RecordingHTTPServer::RecordingHTTPServer(std::string host) : host_(std::move(host)) {
    responder_ = [](const Request&) { return Reply{200, {{"Content-Type", "application/json"}}, "{\"response\":\"ok\"}"}; };
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr);
    // Port 0 lets the kernel choose a free port, read back through getsockname below.
    addr.sin_port = 0;
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // On failure listenFd_ becomes -1, so ok() is false and no thread is started.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 16) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

RecordingHTTPServer::~RecordingHTTPServer() {
    // serve() sees the flag within one 50 ms poll; the socket is closed only after the join, so
    // the thread never polls a closed descriptor.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

std::string RecordingHTTPServer::url(const std::string& path) const {
    return "http://" + host_ + ":" + std::to_string(port_) + path;
}

void RecordingHTTPServer::setReply(Reply reply) {
    // The reply is captured by value, so every later request gets the same copy.
    setResponder([reply](const Request&) { return reply; });
}

void RecordingHTTPServer::setResponder(std::function<Reply(const Request&)> responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<RecordingHTTPServer::Request> RecordingHTTPServer::requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a test can read it while the thread keeps appending.
    return requests_;
}

void RecordingHTTPServer::serve() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // A slow client holds up the next accept for as long as handle() waits, up to 10 s per
        // read.
        handle(fd);
        ::close(fd);
    }
}

void RecordingHTTPServer::handle(int fd) {
    Request request;
    std::string& raw = request.raw;
    size_t headEnd = std::string::npos;
    size_t contentLength = 0;
    char buf[65536];
    while (true) {
        // The head is parsed once, when the blank line first appears in what has been read.
        if (headEnd == std::string::npos) {
            headEnd = raw.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const std::string head = raw.substr(0, headEnd);
                size_t lineEnd = head.find("\r\n");
                const std::string first = head.substr(0, lineEnd);
                const size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
                request.method = first.substr(0, sp1);
                // The path lies between the first and last space: in "POST /v1/chat HTTP/1.1", sp1
                // is 4 and sp2 is 13, giving substr(5, 8), "/v1/chat".
                request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
                size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
                while (pos < head.size()) {
                    size_t e = head.find("\r\n", pos);
                    if (e == std::string::npos) e = head.size();
                    const std::string line = head.substr(pos, e - pos);
                    const size_t colon = line.find(':');
                    if (colon != std::string::npos) {
                        std::string value = line.substr(colon + 1);
                        // Only one leading space is removed; trailing spaces stay in the value.
                        if (!value.empty() && value.front() == ' ') value.erase(0, 1);
                        request.headers.emplace_back(lower(line.substr(0, colon)), value);
                    }
                    pos = e + 2;
                }
                // A missing or non-numeric Content-Length gives 0, so the body is empty.
                contentLength = std::strtoull(request.header("content-length").c_str(), nullptr, 10);
            }
        }
        if (headEnd != std::string::npos && raw.size() >= headEnd + 4 + contentLength) break;
        pollfd p{fd, POLLIN, 0};
        // Ten seconds of silence, or a closed peer, drops the request unrecorded and unanswered.
        if (::poll(&p, 1, 10000) <= 0) return;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        raw.append(buf, static_cast<size_t>(n));
    }
    request.body = raw.substr(headEnd + 4, contentLength);
    std::function<Reply(const Request&)> responder;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        responder = responder_;
    }
    // Called outside the lock, so a responder may call requests() or setResponder() without
    // deadlocking.
    const Reply reply = responder(request);
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
    // Content-Length and Connection are always appended after the reply's own headers.
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (sendAll(fd, head)) sendAll(fd, reply.body);
    ::shutdown(fd, SHUT_WR);
}
