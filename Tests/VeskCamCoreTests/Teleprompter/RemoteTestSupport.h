#pragma once

#include "TeleprompterRemoteServer.h"

#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Helpers for driving the teleprompter remote for real on 127.0.0.1.
namespace RemoteTest {

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t freePort();

// One raw exchange: connects to 127.0.0.1:port, sends each piece (pausing
// `pauseBetween` between them), half-closes when asked, and reads until the server
// closes or `timeout` passes.
struct RawExchange {
    std::string received;
    bool serverClosed = false;
    double secondsUntilClosed = 0;
};
RawExchange exchange(std::uint16_t port, const std::vector<std::string>& pieces, bool halfClose = false,
                     double timeoutSeconds = 5, double pauseBetween = 0);

// An open connection that sends nothing (or what it is given) and is closed on request.
class IdleConnection {
public:
    explicit IdleConnection(std::uint16_t port);
    ~IdleConnection();
    IdleConnection(const IdleConnection&) = delete;
    IdleConnection& operator=(const IdleConnection&) = delete;
    bool connected() const { return fd_ >= 0; }
    void send(const std::string& bytes);
    // Reads until the server closes or the time passes.
    RawExchange readAll(double timeoutSeconds);

private:
    int fd_ = -1;
};

// `clients` threads at once, each sending `perClient` requests one after another as a
// browser does: it reads each answer by its Content-Length and, as the server closes
// every connection, connects anew at once for the next. How many answers came with
// each status (0: no whole answer).
std::map<int, int> pollConcurrently(std::uint16_t port, const std::string& request, int clients, int perClient);

struct HTTPAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;   // lower-case names
    std::string body;
};
// Splits a raw HTTP answer.
HTTPAnswer parseAnswer(const std::string& raw);

// Runs curl with the given arguments (plus -s -i and a time limit) and parses its answer.
HTTPAnswer curl(const std::vector<std::string>& arguments);

// A teleprompter host: keeps a state, applies the commands it receives.
class FakeTeleprompter {
public:
    explicit FakeTeleprompter(TeleprompterRemoteState state) : state_(std::move(state)) {}
    void attach(TeleprompterRemoteServer& server);
    TeleprompterRemoteState state() const;
    void setState(TeleprompterRemoteState state);
    std::vector<TeleprompterRemoteCommand> commands() const;

private:
    mutable std::mutex lock_;
    TeleprompterRemoteState state_;
    std::vector<TeleprompterRemoteCommand> commands_;
};

// Requests whose framing no LAN server may take (each is answered 400 and carries
// out nothing): Transfer-Encoding in its spellings, with and without Content-Length;
// a body longer than its Content-Length; Content-Lengths that disagree; control
// characters in the request line. `target` is a command route (token included where
// needed) and `body` a whole JSON command for it.
struct HostileRequest {
    std::string name;
    std::string bytes;
};
std::vector<HostileRequest> hostileFraming(const std::string& target, const std::string& host, const std::string& body);
// A JSON POST of `body` to `target` and, on the same connection right behind it, a
// GET of `then`.
std::string postThenGet(const std::string& target, const std::string& host, const std::string& body,
                        const std::string& then);

// Polls `done` every 10 ms for up to `timeoutSeconds` (no event loop needed). The
// default is generous: it only costs time when the condition never comes, and a
// busy machine may take seconds for a window manager or a peer to answer.
bool eventually(const std::function<bool()>& done, double timeoutSeconds = 30);

} // namespace RemoteTest
