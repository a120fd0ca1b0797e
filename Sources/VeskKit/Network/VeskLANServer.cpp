#include "VeskLANServer.h"

#include "VeskLANAccessRules.h"
#include "VeskLANAddress.h"
#include "VeskLANHTTP.h"
#include "VeskLANHTTPFraming.h"

#include <asio.hpp>

#include <array>
#include <cerrno>
#include <chrono>
#include <future>
#include <mutex>
#include <pthread.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <thread>
#include <unordered_map>
#include <utility>
#include <unistd.h>

namespace {

constexpr size_t kChunkBytes = 16'384;
// Connections taken from the listener before other work gets its turn.
constexpr int kAcceptBatch = 64;
// Out of descriptors: how long the listener rests before it tries again.
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
// After the answer, how long a connection may take to send us its remaining bytes
// (read and dropped, so the kernel does not reset the answer away).
constexpr auto kLingerTime = std::chrono::seconds(2);
// A Host we do not know makes us read the interface list again, at most this often
// (the machine may have got a new address while running).
constexpr auto kHostRefreshInterval = std::chrono::seconds(5);

struct Connection {
    Connection(asio::io_context& io, asio::ip::tcp::socket s) : socket(std::move(s)), timer(io) {}

    asio::ip::tcp::socket socket;
    asio::steady_timer timer;   // the deadline, then the linger time
    std::string received;
    std::array<char, kChunkBytes> chunk;
    std::string head;
    std::shared_ptr<const VeskLANSharedBody> body;
    size_t headSent = 0;  // with a body in a file
    off_t bodySent = 0;
    std::uint64_t id = 0;
    bool peerIsLoopback = false;
    bool holdsSlot = false;   // counted against the connection cap until answered
    bool withOwner = false;   // the request is with the owner
    bool answered = false;
    bool lingering = false;
    bool closed = false;
};
using ConnectionPtr = std::shared_ptr<Connection>;

// Loops that serve connections: the listener's own and this many more, each on a
// thread of its own, so answers (the deck's preview above all) are written in
// parallel. The listener hands connections out in turn.
constexpr std::size_t kExtraLoops = 1;

// Counted across every loop of a server.
struct SharedCounts {
    std::atomic<int> inService{0};   // connections holding a slot
    std::atomic<int> lingering{0};
};

// Takes one of `limit` places in `count`; false when none is left.
bool takePlace(std::atomic<int>& count, int limit) {
    int now = count.load();
    while (now < limit && !count.compare_exchange_weak(now, now + 1)) {
    }
    return now < limit;
}

// An accepted connection on its way to another loop; closed unless taken.
struct HandedOutSocket {
    explicit HandedOutSocket(int fd) : fd(fd) {}
    ~HandedOutSocket() {
        if (fd >= 0) ::close(fd);
    }
    HandedOutSocket(const HandedOutSocket&) = delete;
    HandedOutSocket& operator=(const HandedOutSocket&) = delete;
    int take() { return std::exchange(fd, -1); }
    int fd;
};

// The server whose worker job runs on this thread, if any.
thread_local const void* currentWorkerServer = nullptr;

} // namespace

struct VeskLANServer::Core : std::enable_shared_from_this<Core> {
    Core(std::string threadName, VeskLANServerDialect dialect, std::uint16_t defaultPort, Limits limits)
        : threadName(std::move(threadName)), dialect(std::move(dialect)), limits(limits), currentPort(defaultPort) {}

    // Declared first: destroyed after every socket and timer that uses it.
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread ioThread;
    std::thread::id ioThreadId;
    std::optional<asio::thread_pool> workers;   // the listener's loop only

    const std::string threadName;
    const VeskLANServerDialect dialect;
    const Limits limits;

    // I/O thread only.
    std::optional<asio::ip::tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> acceptRetry;
    std::uint64_t generation = 0;
    std::uint64_t nextConnectionId = 1;
    std::unordered_map<std::uint64_t, ConnectionPtr> connections;
    RequestHandler onRequest;
    StartedHandler onStarted;
    FailedHandler onFailed;
    std::shared_ptr<SharedCounts> counts = std::make_shared<SharedCounts>();
    // The listener's loop only: the other loops, and which one takes the next connection.
    std::vector<std::shared_ptr<Core>> loops;
    std::size_t nextLoop = 0;
    bool serving = false;   // other loops: connections are taken (between start and stop)
    VeskLANAccessRules::Policy policy;
    std::chrono::steady_clock::time_point lastHostRefresh;

    mutable std::mutex lock;   // guards everything below
    bool running = false;
    std::uint16_t currentPort;
    std::optional<std::string> currentURL;
    std::optional<std::string> currentToken;

    void launch() {
        work.emplace(io.get_executor());
        std::promise<std::thread::id> started;
        auto id = started.get_future();
        ioThread = std::thread([this, &started] {
            pthread_setname_np(pthread_self(), threadName.substr(0, 15).c_str());
            started.set_value(std::this_thread::get_id());
            io.run();
        });
        ioThreadId = id.get();
    }

    void shutdown() {
        work.reset();
        io.stop();
        if (ioThread.joinable()) ioThread.join();
        if (workers) workers->join();
    }

    bool onIOThread() const { return std::this_thread::get_id() == ioThreadId; }

    // Runs `fn` on the I/O thread and waits for it; rethrows what it throws.
    template <class F>
    auto sync(F&& fn) -> decltype(fn()) {
        if (onIOThread()) return fn();
        std::packaged_task<decltype(fn())()> task(std::forward<F>(fn));
        auto result = task.get_future();
        asio::post(io, [&task] { task(); });
        return result.get();
    }

    void runOnWorkers(std::function<void()> job) {
        if (currentWorkerServer == this) {
            job();
            return;
        }
        asio::post(*workers, [server = static_cast<const void*>(this), job = std::move(job)] {
            const void* outer = currentWorkerServer;
            currentWorkerServer = server;
            job();
            currentWorkerServer = outer;
        });
    }

    // ---- start / stop (I/O thread) -------------------------------------------

    // Close-on-exec from birth: a child process (ffmpeg, a browser) must never inherit
    // the listener and keep the port answering after we stop.
    asio::error_code openAcceptor(std::uint16_t port) {
        asio::ip::tcp::acceptor a(io);
        asio::error_code ec;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) ec.assign(errno, asio::system_category());
        else a.assign(asio::ip::tcp::v4(), fd, ec);
        if (!ec) a.non_blocking(true, ec);
        if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) a.bind({asio::ip::address_v4::any(), port}, ec);
        if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) acceptor.emplace(std::move(a));
        return ec;
    }

    std::string start(std::uint16_t port, BindMode mode, const std::function<void(const std::string&)>& announce) {
        stop();
        const std::uint64_t gen = ++generation;
        policy.pairingToken = VeskLANAccessRules::makePairingToken();
        policy.port = port;
        policy.trustsLoopbackPrograms = dialect.trustsLoopbackPrograms;
        policy.allowedHosts = VeskLANAddress::localHostNames();
        lastHostRefresh = std::chrono::steady_clock::now();
        if (mode == BindMode::now) {
            if (auto ec = openAcceptor(port)) {
                policy.pairingToken.clear();
                throw VeskLANServerListenError(ec.message());
            }
        }
        shareWithLoops();
        const std::string url = VeskLANAddress::remoteURL(port, std::nullopt, policy.pairingToken);
        {
            std::lock_guard guard(lock);
            running = true;
            currentPort = port;
            currentURL = url;
            currentToken = policy.pairingToken;
        }
        if (announce) announce(url);
        asio::post(io, [weak = weak_from_this(), gen, port, mode] {
            if (auto self = weak.lock()) self->becomeReady(gen, port, mode == BindMode::later);
        });
        return url;
    }

    void becomeReady(std::uint64_t gen, std::uint16_t requested, bool bindFirst) {
        if (gen != generation) return;   // replaced or stopped meanwhile
        if (bindFirst) {
            if (auto ec = openAcceptor(requested)) {
                fail(ec.message());
                return;
            }
        }
        if (!acceptor) return;
        asio::error_code ec;
        std::uint16_t actual = acceptor->local_endpoint(ec).port();
        if (ec || actual == 0) actual = requested;
        policy.port = actual;
        shareWithLoops();
        const std::string url = VeskLANAddress::remoteURL(actual, std::nullopt, policy.pairingToken);
        {
            std::lock_guard guard(lock);
            currentPort = actual;
            currentURL = url;
            running = true;
        }
        acceptNext(gen);
        if (onStarted) onStarted(url, actual);
    }

    void fail(const std::string& message) {
        stop();
        if (onFailed) onFailed(message);
    }

    // The listener's loop: the other loops take connections under the same access rules.
    void shareWithLoops() {
        for (auto& loop : loops)
            loop->sync([&loop, policy = policy, refreshed = lastHostRefresh] {
                loop->policy = policy;
                loop->lastHostRefresh = refreshed;
                loop->serving = true;
            });
    }

    // Every loop, on its thread: closes its connections and takes no more.
    void closeConnections() {
        serving = false;
        auto open = std::move(connections);
        connections.clear();
        for (auto& entry : open) close(entry.second);
        policy.pairingToken.clear();
    }

    bool stop() {
        ++generation;
        if (acceptor) {
            asio::error_code ignored;
            acceptor->close(ignored);
            acceptor.reset();
        }
        if (acceptRetry) {
            acceptRetry->cancel();
            acceptRetry.reset();
        }
        closeConnections();
        for (auto& loop : loops) loop->sync([&loop] { loop->closeConnections(); });
        std::lock_guard guard(lock);
        const bool wasRunning = running;
        running = false;
        currentURL.reset();
        currentToken.reset();
        return wasRunning;
    }

    // ---- accepting -------------------------------------------------------------

    void acceptNext(std::uint64_t gen) {
        acceptor->async_wait(asio::socket_base::wait_read, [weak = weak_from_this(), gen](const asio::error_code& ec) {
            auto self = weak.lock();
            if (!self || gen != self->generation || ec == asio::error::operation_aborted) return;
            if (ec) self->fail(ec.message());
            else self->acceptPending(gen);
        });
    }

    // accept4 with SOCK_CLOEXEC, so no connection leaks into a child process either.
    void acceptPending(std::uint64_t gen) {
        for (int i = 0; i < kAcceptBatch; ++i) {
            if (!acceptor || gen != generation) return;
            sockaddr_in peer{};
            socklen_t peerLength = sizeof peer;
            const int fd = ::accept4(acceptor->native_handle(), reinterpret_cast<sockaddr*>(&peer), &peerLength,
                                     SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                handOut(fd, peer.sin_family == AF_INET && (ntohl(peer.sin_addr.s_addr) >> 24) == 127);
                continue;
            }
            switch (errno) {
            case EAGAIN:
                acceptNext(gen);
                return;
            // The peer gave up, or a network error that accept passes on: the next one.
            case EINTR: case ECONNABORTED: case EPROTO: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN:
            case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
                continue;
            // Out of descriptors or memory: the waiting connection would wake us at once
            // for ever, so rest a little and try again.
            case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
                acceptRetry.emplace(io, kAcceptRetry);
                acceptRetry->async_wait([weak = weak_from_this(), gen](const asio::error_code& e) {
                    auto self = weak.lock();
                    if (self && !e && gen == self->generation) self->acceptPending(gen);
                });
                return;
            default:
                fail(asio::error_code(errno, asio::system_category()).message());
                return;
            }
        }
        // More may be waiting: go on after the work already queued.
        asio::post(io, [weak = weak_from_this(), gen] {
            auto self = weak.lock();
            if (self && gen == self->generation) self->acceptPending(gen);
        });
    }

    // The listener's loop: the connection goes to the loops in turn. One that reaches
    // a loop after a stop is closed there.
    void handOut(int fd, bool peerIsLoopback) {
        const std::size_t turn = nextLoop++ % (loops.size() + 1);
        if (turn == 0) {
            admit(fd, peerIsLoopback);
            return;
        }
        // Weak: a handler still queued when the loop shuts down is dropped with its
        // queue, and must not keep the loop (and so that queue) alive. The connection
        // closes when the handler goes without taking it.
        auto socket = std::make_shared<HandedOutSocket>(fd);
        asio::post(loops[turn - 1]->io, [weak = std::weak_ptr<Core>(loops[turn - 1]), socket, peerIsLoopback] {
            auto loop = weak.lock();
            if (loop && loop->serving) loop->admit(socket->take(), peerIsLoopback);
        });
    }

    void admit(int fd, bool peerIsLoopback) {
        asio::ip::tcp::socket socket(io);
        asio::error_code ec;
        socket.assign(asio::ip::tcp::v4(), fd, ec);
        if (ec) {
            ::close(fd);
            return;
        }
        auto c = std::make_shared<Connection>(io, std::move(socket));
        c->id = nextConnectionId++;
        connections.emplace(c->id, c);
        c->timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(limits.connectionDeadlineSeconds)));
        waitForDeadline(c);
        if (!takePlace(counts->inService, limits.maxOpenConnections)) {
            c->socket.non_blocking(true, ec);
            respond(c, dialect.errorAnswer(503, "Service Unavailable", "Too many open connections."), nullptr);
            return;
        }
        c->holdsSlot = true;
        // Our own writes outside the async path (the deadline's answer) must never
        // wait for a peer that does not read.
        c->socket.non_blocking(true, ec);
        c->peerIsLoopback = peerIsLoopback;
        c->socket.set_option(asio::ip::tcp::no_delay(true), ec);   // answers are one write
        receive(c);
    }

    // ---- one connection ------------------------------------------------------------

    void waitForDeadline(const ConnectionPtr& c) {
        c->timer.async_wait([weak = weak_from_this(), c](const asio::error_code& e) {
            auto self = weak.lock();
            if (self && !e && !c->closed) self->deadlinePassed(c);
        });
    }

    void receive(const ConnectionPtr& c) {
        c->socket.async_read_some(asio::buffer(c->chunk), [weak = weak_from_this(), c](const asio::error_code& ec, size_t n) {
            auto self = weak.lock();
            if (self && !c->closed) self->received(c, ec, n);
        });
    }

    void received(const ConnectionPtr& c, const asio::error_code& ec, size_t n) {
        c->received.append(c->chunk.data(), n);
        if (static_cast<long>(c->received.size()) > dialect.maxRequestBytes) {
            respond(c, dialect.errorAnswer(413, "Payload Too Large", dialect.tooLargeMessage), nullptr);
            return;
        }
        if (VeskLANHTTP::isCompleteRequest(c->received)) return dispatch(c);
        if (!ec) return receive(c);
        // The peer finished sending (or failed): answer what came, if anything.
        if (c->received.empty()) close(c);
        else dispatch(c);
    }

    void dispatch(const ConnectionPtr& c) {
        // The framing edges are the same for every protocol: checked once, here.
        const auto framed = VeskLANHTTPFraming::request(c->received);
        auto request = framed ? VeskLANHTTP::parseRequest(*framed) : std::nullopt;
        c->received.clear();
        c->received.shrink_to_fit();
        if (!request) {
            respond(c, dialect.errorAnswer(400, "Bad Request", "Malformed HTTP request."), nullptr);
            return;
        }
        refreshHostsIfUnknown(*request);
        if (auto refusal = VeskLANAccessRules::refusal(*request, c->peerIsLoopback, policy)) {
            respond(c, dialect.errorAnswer(refusal->statusCode, refusal->reason, refusal->message), nullptr);
            return;
        }
        c->withOwner = true;
        if (!onRequest) {
            respond(c, dialect.errorAnswer(503, "Service Unavailable", dialect.ownerTimeoutMessage), nullptr);
            return;
        }
        if (limits.ownerAnswerSeconds > 0) {
            // An owner that does not answer (its thread busy or quitting) costs the
            // client this long, not the whole connection deadline.
            const auto by = std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(limits.ownerAnswerSeconds));
            if (by < c->timer.expiry()) {
                c->timer.expires_at(by);   // the earlier wait ends as aborted
                waitForDeadline(c);
            }
        }
        VeskLANReply reply;
        reply.target_ = std::make_shared<VeskLANReply::Target>(weak_from_this(), c);
        onRequest(std::move(*request), std::move(reply));
    }

    void refreshHostsIfUnknown(const VeskLANRequest& request) {
        auto host = request.headers.find("host");
        if (host == request.headers.end()) return;
        if (policy.allowedHosts.count(VeskLANAccessRules::hostName(host->second))) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastHostRefresh < kHostRefreshInterval) return;
        lastHostRefresh = now;
        policy.allowedHosts = VeskLANAddress::localHostNames();
    }

    void releaseSlot(Connection& c) {
        if (!c.holdsSlot) return;
        c.holdsSlot = false;
        --counts->inService;
    }

    // The slot is free as soon as the answer is on its way: a client that reads it and
    // comes back at once must find room.
    void respond(const ConnectionPtr& c, std::string head, std::shared_ptr<const VeskLANSharedBody> body) {
        if (c->closed || c->answered) return;
        c->answered = true;
        releaseSlot(*c);
        c->head = std::move(head);
        c->body = std::move(body);
        if (c->body && c->body->file() >= 0) {
            sendHeadThenFile(c);
            return;
        }
        const std::array<asio::const_buffer, 2> buffers{
            asio::buffer(c->head), c->body ? asio::buffer(c->body->bytes()) : asio::const_buffer()};
        asio::async_write(c->socket, buffers, [weak = weak_from_this(), c](const asio::error_code& ec, size_t) {
            auto self = weak.lock();
            if (!self || c->closed) return;
            if (ec) self->close(c);
            else self->linger(c);
        });
    }

    // The head, held back (MSG_MORE) to share a packet with the start of the body, then
    // the body straight from its file; when the socket is full, again once it drains.
    void sendHeadThenFile(const ConnectionPtr& c) {
        const int socket = c->socket.native_handle();
        const auto total = static_cast<off_t>(c->body->size());
        for (;;) {
            ssize_t n;
            if (c->headSent < c->head.size())
                n = ::send(socket, c->head.data() + c->headSent, c->head.size() - c->headSent, MSG_MORE | MSG_NOSIGNAL);
            else if (c->bodySent < total)
                n = ::sendfile(socket, c->body->file(), &c->bodySent, static_cast<size_t>(total - c->bodySent));
            else
                break;
            if (n > 0) {
                if (c->headSent < c->head.size()) c->headSent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                c->socket.async_wait(asio::socket_base::wait_write, [weak = weak_from_this(), c](const asio::error_code& ec) {
                    auto self = weak.lock();
                    if (!self || c->closed) return;
                    if (ec) self->close(c);
                    else self->sendHeadThenFile(c);
                });
                return;
            }
            close(c);
            return;
        }
        linger(c);
    }

    // Half-close, then drop what the peer still sends until it closes or a short time
    // passes, so our answer is not lost to a reset.
    void linger(const ConnectionPtr& c) {
        c->head.clear();
        c->body.reset();
        asio::error_code ignored;
        c->socket.shutdown(asio::socket_base::shutdown_send, ignored);
        if (!takePlace(counts->lingering, limits.maxOpenConnections)) {
            close(c);
            return;
        }
        c->lingering = true;
        c->timer.expires_after(kLingerTime);
        c->timer.async_wait([weak = weak_from_this(), c](const asio::error_code& e) {
            auto self = weak.lock();
            if (self && !e && !c->closed) self->close(c);
        });
        drain(c);
    }

    // Waits for readiness rather than reading at once: right after our answer the peer
    // has usually sent nothing more yet.
    void drain(const ConnectionPtr& c) {
        c->socket.async_wait(asio::socket_base::wait_read, [weak = weak_from_this(), c](const asio::error_code& ec) {
            auto self = weak.lock();
            if (!self || c->closed) return;
            if (ec) {
                self->close(c);
                return;
            }
            for (;;) {
                const ssize_t n = ::recv(c->socket.native_handle(), c->chunk.data(), c->chunk.size(), 0);
                if (n > 0) continue;
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                self->close(c);   // the peer closed, or the connection failed
                return;
            }
            self->drain(c);
        });
    }

    void deadlinePassed(const ConnectionPtr& c) {
        if (!c->answered) {
            c->answered = true;
            const std::string late =
                c->withOwner ? dialect.errorAnswer(503, "Service Unavailable", dialect.ownerTimeoutMessage)
                             : dialect.errorAnswer(408, "Request Timeout", "The request took too long.");
            asio::error_code ignored;
            c->socket.write_some(asio::buffer(late), ignored);
        }
        close(c);
    }

    void close(const ConnectionPtr& c) {
        if (c->closed) return;
        c->closed = true;
        releaseSlot(*c);
        if (c->lingering) --counts->lingering;
        asio::error_code ignored;
        c->timer.cancel();
        c->socket.close(ignored);
        connections.erase(c->id);
    }
};

struct VeskLANReply::Target {
    Target(std::weak_ptr<VeskLANServer::Core> server, const ConnectionPtr& connection)
        : server(std::move(server)), connection(connection) {}
    std::weak_ptr<VeskLANServer::Core> server;
    // Weak: the server holds its open connections. An owner may keep a reply past the
    // server's end (a queued main-thread run at exit), and a connection freed then
    // would take its socket and timer down after their I/O context is gone.
    std::weak_ptr<Connection> connection;
    std::atomic<bool> used{false};
};

VeskLANSharedBody::VeskLANSharedBody(std::string_view bytes) : size_(bytes.size()) {
    // Small bodies are not worth a file.
    if (bytes.size() >= 16'384) {
        const int fd = ::memfd_create("vesk-lan-body", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        size_t written = 0;
        while (fd >= 0 && written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            else if (!(n < 0 && errno == EINTR)) break;
        }
        if (fd >= 0 && written == bytes.size() &&
            ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0) {
            file_ = fd;
            return;
        }
        if (fd >= 0) ::close(fd);
    }
    bytes_.assign(bytes);
}

VeskLANSharedBody::~VeskLANSharedBody() {
    if (file_ >= 0) ::close(file_);
}

void VeskLANReply::send(std::string head, std::shared_ptr<const VeskLANSharedBody> body) const {
    if (!target_ || target_->used.exchange(true)) return;
    auto server = target_->server.lock();
    if (!server) return;
    if (server->onIOThread()) {
        if (auto c = target_->connection.lock()) server->respond(c, std::move(head), std::move(body));
        return;
    }
    asio::post(server->io, [weak = target_->server, connection = target_->connection, head = std::move(head),
                            body = std::move(body)]() mutable {
        auto self = weak.lock();
        auto c = connection.lock();
        if (self && c) self->respond(c, std::move(head), std::move(body));
    });
}

VeskLANServer::VeskLANServer(std::string threadName, VeskLANServerDialect dialect, std::uint16_t defaultPort,
                             Limits limits)
    : core_(std::make_shared<Core>(threadName, dialect, defaultPort, limits)) {
    core_->workers.emplace(2);
    core_->launch();
    for (std::size_t i = 0; i < kExtraLoops; ++i) {
        auto loop = std::make_shared<Core>(threadName, dialect, defaultPort, limits);
        loop->counts = core_->counts;
        loop->launch();
        core_->loops.push_back(std::move(loop));
    }
}

VeskLANServer::~VeskLANServer() {
    try {
        core_->sync([this] { return core_->stop(); });
    } catch (...) {
    }
    core_->shutdown();
    for (auto& loop : core_->loops) loop->shutdown();
}

// The handlers are read on the I/O thread only, so they are set there.
void VeskLANServer::setRequestHandler(RequestHandler handler) {
    for (auto& loop : core_->loops) loop->sync([&] { loop->onRequest = handler; });
    core_->sync([&] { core_->onRequest = std::move(handler); });
}

void VeskLANServer::setStartedHandler(StartedHandler handler) {
    core_->sync([&] { core_->onStarted = std::move(handler); });
}

void VeskLANServer::setFailedHandler(FailedHandler handler) {
    core_->sync([&] { core_->onFailed = std::move(handler); });
}

std::string VeskLANServer::start(std::uint16_t port, BindMode mode,
                                 const std::function<void(const std::string& url)>& announce) {
    return core_->sync([&] { return core_->start(port, mode, announce); });
}

bool VeskLANServer::stop() {
    return core_->sync([this] { return core_->stop(); });
}

bool VeskLANServer::isRunning() const {
    std::lock_guard guard(core_->lock);
    return core_->running;
}

std::uint16_t VeskLANServer::port() const {
    std::lock_guard guard(core_->lock);
    return core_->currentPort;
}

std::optional<std::string> VeskLANServer::url() const {
    std::lock_guard guard(core_->lock);
    return core_->currentURL;
}

std::optional<std::string> VeskLANServer::pairingToken() const {
    std::lock_guard guard(core_->lock);
    return core_->currentToken;
}

VeskLANServer::WorkerRunner VeskLANServer::workerRunner() const {
    return [weak = std::weak_ptr<Core>(core_)](std::function<void()> job) {
        if (auto self = weak.lock()) self->runOnWorkers(std::move(job));
    };
}

VeskLANServer::WorkerRunner VeskLANServer::ioRunner() const {
    return [weak = std::weak_ptr<Core>(core_)](std::function<void()> job) {
        if (auto self = weak.lock()) asio::post(self->io, std::move(job));
    };
}
