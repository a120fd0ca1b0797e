#include "RemoteTestSupport.h"

#include "VeskProcessRunner.h"
#include "VeskTestSupport.h"

#include <arpa/inet.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace RemoteTest {

namespace {

// Returns -1 when either socket() or connect() fails, closing the socket in the second case, so
// callers only need to test for a negative value; SOCK_CLOEXEC keeps the descriptor out of child
// processes such as curl.
int connectLoopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE,
        // which would otherwise end the whole test process.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;   // the server may already have answered and closed
        sent += static_cast<size_t>(n);
    }
}

RawExchange readUntilClosed(int fd, double timeoutSeconds) {
    RawExchange out;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(timeoutSeconds);
    char buffer[16384];
    for (;;) {
        // The remaining time is recomputed on each pass, so many small reads still share one
        // budget: with 5 seconds and data arriving after 2, the next poll waits at most about 3000
        // ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // A poll timeout or error ends the read with serverClosed left false; only recv returning
        // 0 or an error counts as the server closing.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            out.serverClosed = true;
            break;
        }
        out.received.append(buffer, static_cast<size_t>(n));
    }
    // Measured on every exit path, so after a timeout it is close to timeoutSeconds rather than a
    // close time.
    out.secondsUntilClosed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
}

} // namespace

std::uint16_t freePort() { return VeskTest::freeLoopbackPort(); }

RawExchange exchange(std::uint16_t port, const std::vector<std::string>& pieces, bool halfClose,
                     double timeoutSeconds, double pauseBetween) {
    int fd = connectLoopback(port);
    // A failed connect yields a default RawExchange: nothing received, serverClosed false, 0
    // seconds.
    if (fd < 0) return {};
    for (size_t i = 0; i < pieces.size(); ++i) {
        // The pause falls only between pieces, never before the first one.
        if (i > 0 && pauseBetween > 0) std::this_thread::sleep_for(std::chrono::duration<double>(pauseBetween));
        sendAll(fd, pieces[i]);
    }
    // Shutting down only the write side tells the server the request is complete while the answer
    // can still be read.
    if (halfClose) ::shutdown(fd, SHUT_WR);
    auto out = readUntilClosed(fd, timeoutSeconds);
    ::close(fd);
    return out;
}

// fd_ stays -1 when the connect fails, which connected() reports.
IdleConnection::IdleConnection(std::uint16_t port) : fd_(connectLoopback(port)) {}
IdleConnection::~IdleConnection() {
    if (fd_ >= 0) ::close(fd_);
}
void IdleConnection::send(const std::string& bytes) { sendAll(fd_, bytes); }
RawExchange IdleConnection::readAll(double timeoutSeconds) { return readUntilClosed(fd_, timeoutSeconds); }

namespace {

// One request on a new connection; the status of a whole answer, else 0.
int requestOnce(std::uint16_t port, const std::string& request) {
    // wanted starts at npos, so reading goes on until the blank line after the head arrives; then
    // it becomes head length plus Content-Length, for example a blank line found at index 40 with
    // Content-Length 12 gives 40 + 4 + 12 = 56 bytes.
    const int fd = connectLoopback(port);
    if (fd < 0) return 0;
    sendAll(fd, request);
    std::string received;
    size_t wanted = std::string::npos;
    char buffer[16384];
    while (received.size() < wanted) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 30'000) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<size_t>(n));
        const size_t headEnd = received.find("\r\n\r\n");
        if (wanted == std::string::npos && headEnd != std::string::npos) {
            const auto head = parseAnswer(received.substr(0, headEnd + 4));
            auto length = head.headers.find("content-length");
            // An answer without Content-Length is taken to have an empty body.
            wanted = headEnd + 4 + (length == head.headers.end() ? 0 : std::stoul(length->second));
        }
    }
    ::close(fd);
    // A read that stops early, by a 30-second poll timeout or by the peer closing, leaves fewer
    // than wanted bytes and counts as status 0.
    return received.size() >= wanted ? parseAnswer(received).status : 0;
}

} // namespace

std::map<int, int> pollConcurrently(std::uint16_t port, const std::string& request, int clients, int perClient) {
    std::map<int, int> statuses;
    std::mutex lock;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            std::map<int, int> own;
            for (int i = 0; i < perClient; ++i) ++own[requestOnce(port, request)];
            std::lock_guard guard(lock);
            for (auto [status, count] : own) statuses[status] += count;
        });
    for (auto& t : threads) t.join();
    return statuses;
}

HTTPAnswer parseAnswer(const std::string& raw) {
    HTTPAnswer answer;
    size_t headEnd = raw.find("\r\n\r\n");
    // Anything not starting with "HTTP/1.1 " or lacking a blank line gives status 0 and empty
    // headers and body.
    if (raw.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos) return answer;
    // Reads the digits right after "HTTP/1.1 ": "HTTP/1.1 404 Not Found" gives 404.
    answer.status = std::atoi(raw.c_str() + 9);
    // Starts after the status line; header lines without a colon are skipped, and a repeated name
    // keeps its last value.
    size_t lineStart = raw.find("\r\n") + 2;
    while (lineStart < headEnd) {
        size_t lineEnd = raw.find("\r\n", lineStart);
        std::string line = raw.substr(lineStart, lineEnd - lineStart);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            size_t v = line.find_first_not_of(' ', colon + 1);
            answer.headers[name] = v == std::string::npos ? "" : line.substr(v);
        }
        lineStart = lineEnd + 2;
    }
    answer.body = raw.substr(headEnd + 4);
    return answer;
}

HTTPAnswer curl(const std::vector<std::string>& arguments) {
    // -i puts the head in standard output so parseAnswer can read the status, and --noproxy "*"
    // keeps proxy settings in the environment from diverting loopback requests.
    std::vector<std::string> args{"-s", "-i", "--max-time", "8", "--noproxy", "*"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    auto result = VeskProcessRunner::run("/usr/bin/curl", args, std::nullopt, std::nullopt, true);
    return parseAnswer(result.standardOutput);
}

void FakeTeleprompter::attach(TeleprompterRemoteServer& server) {
    // Both callbacks capture this, so the fake must outlive the server's use of them.
    server.setStateProvider([this](TeleprompterRemoteServer::StateReply reply) { reply(state()); });
    server.setCommandHandler([this](TeleprompterRemoteCommand command, TeleprompterRemoteServer::StateReply reply) {
        // The state is changed and copied under the lock, and reply is called only after it is
        // released; since std::mutex is not recursive, a reply that calls state() would otherwise
        // deadlock.
        TeleprompterRemoteState after;
        {
            std::lock_guard guard(lock_);
            commands_.push_back(command);
            using K = TeleprompterRemoteCommand::Kind;
            switch (command.kind()) {
            // Deltas are applied without bounds: wpm 150 with delta 10 becomes 160.
            case K::wpmUp: state_.wpm += command.delta(); break;
            case K::wpmDown: state_.wpm -= command.delta(); break;
            case K::fontUp: state_.fontSize += command.delta(); break;
            case K::fontDown: state_.fontSize -= command.delta(); break;
            case K::play: state_.isPlaying = true; break;
            case K::pause: state_.isPlaying = false; break;
            case K::toggle: state_.isPlaying = !state_.isPlaying; break;
            case K::reset: state_.progress = 0; break;
            // An id matching no script leaves the active script as it was; the command is still
            // logged.
            case K::selectScript:
                for (const auto& s : state_.scripts)
                    if (s.id == command.scriptId()) {
                        state_.activeScriptId = s.id;
                        state_.activeScriptTitle = s.title;
                    }
                break;
            }
            after = state_;
        }
        reply(after);
    });
}

TeleprompterRemoteState FakeTeleprompter::state() const {
    std::lock_guard guard(lock_);
    return state_;
}

void FakeTeleprompter::setState(TeleprompterRemoteState state) {
    std::lock_guard guard(lock_);
    state_ = std::move(state);
}

std::vector<TeleprompterRemoteCommand> FakeTeleprompter::commands() const {
    std::lock_guard guard(lock_);
    return commands_;
}

bool eventually(const std::function<bool()>& done, double timeoutSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // The condition is tested before the deadline, so one that already holds returns true even
    // with a timeout of 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<HostileRequest> hostileFraming(const std::string& target, const std::string& host, const std::string& body) {
    const std::string start = "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: application/json\r\n";
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    std::vector<HostileRequest> out;
    // Each of the 7 spellings yields two requests, Content-Length before and after it, so 14 here
    // plus the 9 below gives 23.
    for (const char* te : {"Transfer-Encoding: chunked", "Transfer-Encoding: Chunked", "Transfer-Encoding:  chunked",
                           "Transfer-Encoding: chunked, identity", "Transfer-Encoding:\tchunked",
                           "Transfer-Encoding\t: chunked", "TRANSFER-ENCODING: identity"}) {
        out.push_back({std::string("Content-Length then ") + te, start + length + te + "\r\n\r\n" + body});
        out.push_back({std::string(te) + " then Content-Length", start + te + "\r\n" + length + "\r\n" + body});
    }
    char size[16];
    // Chunk sizes are hexadecimal: a 26-byte body is announced as "1a".
    std::snprintf(size, sizeof size, "%zx", body.size());
    out.push_back({"chunked body alone", start + "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + body + "\r\n0\r\n\r\n"});
    // The bytes past the fifth would follow the request as the start of another one.
    out.push_back({"body longer than its Content-Length", start + "Content-Length: 5\r\n\r\n" + body});
    out.push_back({"Content-Lengths that disagree", start + length + "Content-Length: 5\r\n\r\n" + body});
    // Starts with the CRLF that ends each request line built below.
    const std::string rest = "\r\nHost: " + host + "\r\nContent-Type: application/json\r\n" + length + "\r\n" + body;
    out.push_back({"NUL before the version", "POST " + target + " " + std::string(1, '\0') + "HTTP/1.1" + rest});
    out.push_back({"NUL after the version", "POST " + target + " HTTP/1.1" + std::string(1, '\0') + rest});
    out.push_back({"NUL instead of the space", "POST " + target + std::string(1, '\0') + "HTTP/1.1" + rest});
    out.push_back({"vertical tab in the request line", "POST " + target + " \vHTTP/1.1" + rest});
    out.push_back({"DEL after the version", "POST " + target + " HTTP/1.1\x7f" + rest});
    out.push_back({"lone CR in the request line", "POST " + target + "\rX HTTP/1.1" + rest});
    return out;
}

std::string postThenGet(const std::string& target, const std::string& host, const std::string& body,
                        const std::string& then) {
    // Both requests go out as one string, so a server reading by Content-Length finds the GET
    // right after the POST body.
    return "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body + "GET " + then + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

} // namespace RemoteTest
