#pragma once

#include "VeskLANRequest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// How long a connection may stay open and how many may be served at once.
struct VeskLANServerLimits {
    double connectionDeadlineSeconds = 10;
    int maxOpenConnections = 64;
    // How long the owner may take to answer a request it was handed (answered 503
    // after it); 0 leaves it to the connection deadline.
    double ownerAnswerSeconds = 0;
};

// How a server's own protocol words the answers the LAN server makes by itself. The
// request itself is read alike for every server (VeskLANHTTP).
struct VeskLANServerDialect {
    // A whole error answer (head and body) in the protocol's own format.
    std::function<std::string(int statusCode, const std::string& reason, const std::string& message)> errorAnswer;
    std::string tooLargeMessage;      // 413: more than maxRequestBytes before a whole request
    std::string ownerTimeoutMessage;  // 503: the owner did not answer before the deadline
    long maxRequestBytes = 65'536;
    // Whether the access rules let loopback programs without an Origin through
    // without the token (VeskLANAccessRules::Policy::trustsLoopbackPrograms).
    bool trustsLoopbackPrograms = false;

    // From a protocol class with maxRequestBytes, trustsLoopbackPrograms and
    // makeErrorResponse(status, reason, message).serialized().
    template <class Protocol>
    static VeskLANServerDialect of(std::string tooLargeMessage, std::string ownerTimeoutMessage) {
        return {[](int statusCode, const std::string& reason, const std::string& message) {
                    return Protocol::makeErrorResponse(statusCode, reason, message).serialized();
                },
                std::move(tooLargeMessage), std::move(ownerTimeoutMessage), Protocol::maxRequestBytes,
                Protocol::trustsLoopbackPrograms};
    }
};

// Thrown by start(port, BindMode::now) when the port cannot be bound; what() is the
// system's description.
class VeskLANServerListenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bytes that many answers carry after their head (the deck's preview picture). They
// are kept in a sealed memory file when the system offers one, so every answer sends
// them with sendfile instead of copying them; else in memory.
class VeskLANSharedBody {
public:
    explicit VeskLANSharedBody(std::string_view bytes);
    ~VeskLANSharedBody();
    VeskLANSharedBody(const VeskLANSharedBody&) = delete;
    VeskLANSharedBody& operator=(const VeskLANSharedBody&) = delete;

    std::size_t size() const { return size_; }
    // The sealed file, or -1 when the bytes are held in memory.
    int file() const { return file_; }
    // The bytes when held in memory (empty when in the file).
    const std::string& bytes() const { return bytes_; }

private:
    std::size_t size_ = 0;
    int file_ = -1;
    std::string bytes_;
};

// One answer on its way to a connection. Copyable; the first send counts, from any
// thread, and does nothing once the connection is gone (deadline, stop, server gone).
class VeskLANReply {
public:
    // `head` is sent first, then `body` when given (shared, not copied).
    void send(std::string head, std::shared_ptr<const VeskLANSharedBody> body = nullptr) const;

private:
    friend class VeskLANServer;
    struct Target;
    std::shared_ptr<Target> target_;
};

// The HTTP/1.1 server under the LAN remotes (the phone deck and the teleprompter
// remote): an IPv4 listener on every interface that answers one request per
// connection and closes it.
//
// Threads: the listener runs on the server's own I/O thread, which hands connections
// in turn to itself and a second I/O thread (both named by `threadName`); each
// connection stays on the one it was given. Request handlers are called on either,
// possibly at once, and must not block: owners run their own closures on the two
// worker threads (runOnWorkers). Public operations may be called from any thread but
// from inside a request handler (start and stop wait for both I/O threads).
//
// Safety: each start makes a new random pairing token, carried in the URL; the
// request's framing (VeskLANHTTPFraming: no Transfer-Encoding, no control character
// in the request line, exactly Content-Length bytes of body), its reading
// (VeskLANHTTP) and the access rules (VeskLANAccessRules) come before the owner
// sees a request;
// requests are at most `maxRequestBytes`; every connection is cut at its deadline
// (408 while the request is incomplete, 503 once the owner has it, or once the owner
// has had it for ownerAnswerSeconds); at most
// `maxOpenConnections` are served at once: more are answered 503 and closed. After
// its answer a connection waits at most two seconds for the peer to close (so the
// answer is not lost to a reset) and no longer holds a slot. Listener and
// connections are close-on-exec. When the process runs out of descriptors the
// listener tries again every 100 ms.
class VeskLANServer {
public:
    using Limits = VeskLANServerLimits;
    // Called on an I/O thread (either) with a request that passed the access rules.
    using RequestHandler = std::function<void(VeskLANRequest request, VeskLANReply reply)>;
    // Called on the I/O thread: the listener is ready (URL with the token, real port).
    using StartedHandler = std::function<void(const std::string& url, std::uint16_t port)>;
    // Called on the I/O thread: the listener could not open or failed later; the
    // server has stopped (silently) before.
    using FailedHandler = std::function<void(const std::string& message)>;

    enum class BindMode {
        now,     // start binds before it returns and throws VeskLANServerListenError
        later,   // start returns at once; binding follows on the I/O thread (failed)
    };

    // `threadName` names the I/O thread (at most 15 characters); `defaultPort` is what
    // port() reports before the first start. Starts nothing.
    VeskLANServer(std::string threadName, VeskLANServerDialect dialect, std::uint16_t defaultPort,
                  Limits limits = Limits());
    // Stops silently and joins the I/O and worker threads.
    ~VeskLANServer();
    VeskLANServer(const VeskLANServer&) = delete;
    VeskLANServer& operator=(const VeskLANServer&) = delete;

    // Set before the first start (any thread; they take effect on the I/O thread).
    void setRequestHandler(RequestHandler handler);
    void setStartedHandler(StartedHandler handler);
    void setFailedHandler(FailedHandler handler);

    // Stops a running listener silently, makes a new pairing token and listens on
    // `port` (every IPv4 interface). Returns the URL clients open (LAN address, port,
    // token). The port is not checked here: owners refuse the ones they do not serve.
    // `announce`, when given, is called with the URL on the I/O thread before anything
    // about this start is reported (so a log line comes before "started").
    std::string start(std::uint16_t port, BindMode mode,
                      const std::function<void(const std::string& url)>& announce = {});
    // Closes the listener and every connection; true when it was running.
    bool stop();

    bool isRunning() const;
    // The port of the last start (the bound one once listening); kept after a stop.
    std::uint16_t port() const;
    std::optional<std::string> url() const;
    std::optional<std::string> pairingToken() const;

    // Runs `work` on one of the server's two worker threads: inline when called on one,
    // else queued. Safe from any thread; once the server is gone nothing runs.
    using WorkerRunner = std::function<void(std::function<void()> work)>;
    WorkerRunner workerRunner() const;
    // Runs `work` on the listener's I/O thread, queued behind what is there (never
    // inline). Safe from any thread; once the server is gone nothing runs.
    WorkerRunner ioRunner() const;

    // A reply for an owner's closure: the first call, from any thread, runs `work` with
    // its value on a worker thread; later calls do nothing.
    template <class Value>
    static std::function<void(Value)> once(const WorkerRunner& onWorkers, std::function<void(Value)> work) {
        auto used = std::make_shared<std::atomic<bool>>(false);
        return [onWorkers, used, work = std::move(work)](Value value) {
            if (used->exchange(true)) return;
            onWorkers([work, value = std::move(value)]() mutable { work(std::move(value)); });
        };
    }

private:
    friend class VeskLANReply;
    struct Core;
    std::shared_ptr<Core> core_;
};
