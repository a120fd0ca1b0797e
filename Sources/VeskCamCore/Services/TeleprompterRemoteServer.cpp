#include "TeleprompterRemoteServer.h"

#include "TeleprompterRemoteProtocol.h"
#include "VeskAppLogger.h"

#include <asio.hpp>

#include <array>
#include <cerrno>
#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>

namespace {

constexpr const char* kCategory = "remote";
constexpr size_t kChunkBytes = 16'384;
// After the answer, how long a connection may take to send us its remaining bytes
// (read and dropped, so the kernel does not reset the answer away).
constexpr auto kLingerTime = std::chrono::seconds(2);

// The URL without its query: the pairing token never reaches the log.
std::string redactedURL(const std::string& url) {
    auto cut = url.find("/?");
    return cut == std::string::npos ? url : url.substr(0, cut);
}

struct Connection {
    Connection(asio::io_context& io, asio::ip::tcp::socket s)
        : socket(std::move(s)), deadline(io) {}

    asio::ip::tcp::socket socket;
    asio::steady_timer deadline;
    std::string buffer;
    std::array<char, kChunkBytes> chunk{};
    std::string out;
    std::uint64_t id = 0;
    bool peerIsLoopback = false;
    bool dispatched = false;   // a request is with the host
    bool responded = false;
    bool closed = false;
};

} // namespace

struct TeleprompterRemoteServer::Core : std::enable_shared_from_this<Core> {
    Core(VeskAppLogger& logger, Limits limits) : logger(logger), limits(limits) {}

    // Declared first: destroyed after every socket and timer that uses it.
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread ioThread;
    std::thread::id ioThreadId;
    asio::thread_pool hostPool{2};

    VeskAppLogger& logger;
    const Limits limits;

    // Touched on the I/O thread only.
    std::optional<asio::ip::tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> acceptRetry;
    std::uint64_t generation = 0;
    std::uint64_t nextConnectionId = 1;
    TeleprompterRemoteProtocol::AccessPolicy policy;
    std::optional<std::pair<TeleprompterRemoteState, TeleprompterHTTPResponse>> stateCache;
    std::optional<std::chrono::steady_clock::time_point> lastHostRefresh;

    mutable std::mutex lock;   // guards everything below
    std::map<std::uint64_t, std::shared_ptr<Connection>> activeConnections;
    bool runningState = false;
    std::uint16_t currentPort = TeleprompterRemoteProtocol::defaultPort;
    std::optional<std::string> currentURLString;
    std::optional<std::string> currentToken;
    StateProvider stateProvider;
    CommandHandler commandHandler;
    EventHandler onEvent;

    void launch() {
        work.emplace(io.get_executor());
        std::promise<std::thread::id> started;
        auto id = started.get_future();
        ioThread = std::thread([this, &started] {
            pthread_setname_np(pthread_self(), "vesk-remote");
            started.set_value(std::this_thread::get_id());
            io.run();
        });
        ioThreadId = id.get();
    }

    void shutdown() {
        work.reset();
        io.stop();
        if (ioThread.joinable()) ioThread.join();
        hostPool.join();
    }

    // Runs `fn` on the I/O thread and waits for it; rethrows what it throws.
    template <class F>
    auto onQueue(F&& fn) -> decltype(fn()) {
        if (std::this_thread::get_id() == ioThreadId) return fn();
        std::packaged_task<decltype(fn())()> task(std::forward<F>(fn));
        auto result = task.get_future();
        asio::post(io, [&task] { task(); });
        return result.get();
    }

    void emit(const EventHandler& handler, const TeleprompterRemoteServerEvent& event) {
        if (handler) handler(event);
    }

    std::string makeURL(std::uint16_t port, const std::string& token) {
        return TeleprompterRemoteProtocol::buildRemoteURL(port, std::nullopt, token);
    }

    // ---- start / stop (I/O thread) -------------------------------------------

    std::string startOnQueue(std::uint16_t port) {
        stopOnQueue(/*silent=*/true);
        asio::ip::tcp::acceptor a(io);
        asio::error_code ec;
        const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
        // Close-on-exec from birth: a child process (ffmpeg, a browser) must never
        // inherit the listener and keep the port answering after we stop.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) ec = asio::error_code(errno, asio::system_category());
        else a.assign(asio::ip::tcp::v4(), fd, ec);
        if (!ec) a.non_blocking(true, ec);
        if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) a.bind(endpoint, ec);
        if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            const std::string description = ec.message();
            logger.error("Failed to create LAN remote listener on port " + std::to_string(port) + ": " + description,
                         kCategory);
            throw TeleprompterRemoteServerError::listenerSetupFailed(description);
        }
        acceptor.emplace(std::move(a));
        const std::uint64_t gen = ++generation;
        policy.pairingToken = TeleprompterRemoteProtocol::makePairingToken();
        policy.port = port;
        policy.allowedHosts = TeleprompterRemoteProtocol::localHostNames();
        const std::string url = makeURL(port, policy.pairingToken);
        {
            std::lock_guard guard(lock);
            runningState = true;
            currentPort = port;
            currentURLString = url;
            currentToken = policy.pairingToken;
        }
        acceptNext(gen);
        asio::post(io, [weak = weak_from_this(), gen, port] {
            if (auto self = weak.lock()) self->listenerReady(gen, port);
        });
        logger.info("Teleprompter LAN remote server starting at " + redactedURL(url), kCategory);
        return url;
    }

    void listenerReady(std::uint64_t gen, std::uint16_t requestedPort) {
        if (gen != generation || !acceptor) return;
        EventHandler handler;
        std::uint16_t port = requestedPort;
        asio::error_code ec;
        auto local = acceptor->local_endpoint(ec);
        if (!ec && local.port() != 0) port = local.port();
        const std::string url = makeURL(port, policy.pairingToken);
        {
            std::lock_guard guard(lock);
            handler = onEvent;
            currentPort = port;
            currentURLString = url;
            runningState = true;
        }
        logger.info("Teleprompter LAN remote server listening at " + redactedURL(url), kCategory);
        emit(handler, TeleprompterRemoteServerEvent::started(url, port));
    }

    void listenerFailed(const std::string& description) {
        EventHandler handler;
        {
            std::lock_guard guard(lock);
            handler = onEvent;
        }
        logger.error("Teleprompter LAN remote server failed: " + description, kCategory);
        stopOnQueue(/*silent=*/true);
        emit(handler, TeleprompterRemoteServerEvent::failed(description));
    }

    void stopOnQueue(bool silent) {
        ++generation;
        std::map<std::uint64_t, std::shared_ptr<Connection>> connections;
        bool wasRunning;
        EventHandler handler;
        {
            std::lock_guard guard(lock);
            connections.swap(activeConnections);
            wasRunning = runningState;
            runningState = false;
            currentURLString.reset();
            currentToken.reset();
            handler = onEvent;
        }
        if (acceptor) {
            asio::error_code ignored;
            acceptor->close(ignored);
            acceptor.reset();
        }
        if (acceptRetry) {
            acceptRetry->cancel();
            acceptRetry.reset();
        }
        policy.pairingToken.clear();
        for (auto& [id, connection] : connections) closeConnection(connection);
        if (wasRunning && !silent) {
            logger.info("Teleprompter LAN remote server stopped.", kCategory);
            emit(handler, TeleprompterRemoteServerEvent::stopped());
        }
    }

    // ---- accepting -------------------------------------------------------------

    void acceptNext(std::uint64_t gen) {
        if (!acceptor) return;
        acceptor->async_wait(asio::ip::tcp::acceptor::wait_read, [weak = weak_from_this(), gen](const asio::error_code& ec) {
            auto self = weak.lock();
            if (!self || gen != self->generation) return;
            self->acceptReady(gen, ec);
        });
    }

    void retryAcceptLater(std::uint64_t gen) {
        acceptRetry.emplace(io, std::chrono::milliseconds(100));
        acceptRetry->async_wait([weak = weak_from_this(), gen](const asio::error_code& e) {
            auto self = weak.lock();
            if (!self || e || gen != self->generation) return;
            self->acceptNext(gen);
        });
    }

    // accept4 with SOCK_CLOEXEC, so no connection leaks into a child process either.
    void acceptReady(std::uint64_t gen, const asio::error_code& ec) {
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            listenerFailed(ec.message());
            return;
        }
        for (int i = 0; i < 64 && acceptor && gen == generation; ++i) {
            const int fd = ::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                const int e = errno;
                if (e == EAGAIN || e == EWOULDBLOCK) break;
                if (e == EINTR || e == ECONNABORTED || e == EPROTO) continue;
                // Out of descriptors or memory: wait a little and go on accepting.
                if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM) {
                    retryAcceptLater(gen);
                    return;
                }
                listenerFailed(asio::error_code(e, asio::system_category()).message());
                return;
            }
            asio::ip::tcp::socket socket(io);
            asio::error_code assignError;
            socket.assign(asio::ip::tcp::v4(), fd, assignError);
            if (assignError) {
                ::close(fd);
                continue;
            }
            acceptConnection(std::move(socket));
        }
        if (acceptor && gen == generation) acceptNext(gen);
    }

    void acceptConnection(asio::ip::tcp::socket socket) {
        std::shared_ptr<Connection> connection;
        {
            std::lock_guard guard(lock);
            if (static_cast<int>(activeConnections.size()) >= limits.maxOpenConnections) {
                connection = nullptr;
            } else {
                connection = std::make_shared<Connection>(io, std::move(socket));
                connection->id = nextConnectionId++;
                activeConnections[connection->id] = connection;
            }
        }
        if (!connection) {
            // Full: one non-blocking attempt at a short answer, then close.
            const std::string busy =
                TeleprompterRemoteProtocol::makeErrorResponse(503, "Service Unavailable", "Too many open connections.")
                    .serialized();
            asio::error_code ignored;
            socket.non_blocking(true, ignored);
            socket.write_some(asio::buffer(busy), ignored);
            socket.shutdown(asio::socket_base::shutdown_both, ignored);
            socket.close(ignored);
            return;
        }
        asio::error_code ec;
        auto remote = connection->socket.remote_endpoint(ec);
        connection->peerIsLoopback = !ec && remote.address().is_loopback();
        connection->socket.set_option(asio::ip::tcp::no_delay(true), ec);
        connection->deadline.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(limits.connectionDeadlineSeconds)));
        connection->deadline.async_wait([weak = weak_from_this(), connection](const asio::error_code& e) {
            auto self = weak.lock();
            if (!self || e || connection->closed) return;
            self->deadlinePassed(connection);
        });
        receiveNext(connection);
    }

    // ---- one connection ------------------------------------------------------------

    void receiveNext(const std::shared_ptr<Connection>& connection) {
        connection->socket.async_read_some(
            asio::buffer(connection->chunk),
            [weak = weak_from_this(), connection](const asio::error_code& ec, size_t n) {
                auto self = weak.lock();
                if (!self) {
                    asio::error_code ignored;
                    connection->socket.close(ignored);
                    return;
                }
                if (connection->closed) return;
                self->received(connection, ec, n);
            });
    }

    void received(const std::shared_ptr<Connection>& connection, const asio::error_code& ec, size_t n) {
        connection->buffer.append(connection->chunk.data(), n);
        if (static_cast<long>(connection->buffer.size()) > TeleprompterRemoteProtocol::maxRequestBytes) {
            respond(connection, TeleprompterRemoteProtocol::makeErrorResponse(413, "Payload Too Large",
                                                                              "Request exceeded maximum allowed size."));
            return;
        }
        if (TeleprompterRemoteProtocol::isCompleteHTTPRequest(connection->buffer)) {
            dispatch(connection);
            return;
        }
        if (!ec) {
            receiveNext(connection);
            return;
        }
        // The peer finished sending (or failed): answer what came, if anything.
        if (!connection->buffer.empty()) dispatch(connection);
        else closeConnection(connection);
    }

    void dispatch(const std::shared_ptr<Connection>& connection) {
        auto request = TeleprompterRemoteProtocol::parseHTTPRequest(connection->buffer);
        connection->buffer.clear();
        connection->buffer.shrink_to_fit();
        if (!request) {
            respond(connection,
                    TeleprompterRemoteProtocol::makeErrorResponse(400, "Bad Request", "Malformed HTTP request."));
            return;
        }
        refreshHostsIfUnknown(*request);
        if (auto refusal = TeleprompterRemoteProtocol::refusal(*request, connection->peerIsLoopback, policy)) {
            respond(connection, *refusal);
            return;
        }
        StateProvider provider;
        CommandHandler handler;
        {
            std::lock_guard guard(lock);
            provider = stateProvider;
            handler = commandHandler;
        }
        connection->dispatched = true;
        auto shared = std::make_shared<TeleprompterHTTPRequest>(std::move(*request));
        if (!provider) {
            routed(connection, shared, TeleprompterRemoteState(), handler);
            return;
        }
        auto reply = makeReply([weak = weak_from_this(), connection, shared, handler](TeleprompterRemoteState state) {
            if (auto self = weak.lock()) self->routed(connection, shared, state, handler);
        });
        asio::post(hostPool, [provider, reply] { provider(reply); });
    }

    // The machine's addresses may change while running (a new DHCP lease): a Host
    // we do not know makes us read the interface list again, at most every 5 s.
    void refreshHostsIfUnknown(const TeleprompterHTTPRequest& request) {
        auto host = request.headers.find("host");
        if (host == request.headers.end()) return;
        std::string name = host->second.substr(0, host->second.rfind(':'));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (policy.allowedHosts.count(name)) return;
        const auto now = std::chrono::steady_clock::now();
        if (lastHostRefresh && now - *lastHostRefresh < std::chrono::seconds(5)) return;
        lastHostRefresh = now;
        policy.allowedHosts = TeleprompterRemoteProtocol::localHostNames();
    }

    // A reply the host may call from any thread, at most once counting; the work
    // then runs on the I/O thread.
    StateReply makeReply(std::function<void(TeleprompterRemoteState)> onQueueWork) {
        auto once = std::make_shared<std::atomic<bool>>(false);
        return [weak = weak_from_this(), once, work = std::move(onQueueWork)](TeleprompterRemoteState state) {
            if (once->exchange(true)) return;
            auto self = weak.lock();
            if (!self) return;
            asio::post(self->io, [work, state = std::move(state)] { work(state); });
        };
    }

    void routed(const std::shared_ptr<Connection>& connection, const std::shared_ptr<TeleprompterHTTPRequest>& request,
                const TeleprompterRemoteState& state, const CommandHandler& handler) {
        if (connection->closed || connection->responded) return;
        if (request->method == "GET" && request->path == "/api/state") {
            // Phones poll about once a second each: encode a state only when it changed.
            if (!stateCache || stateCache->first != state)
                stateCache.emplace(state, TeleprompterRemoteProtocol::makeStateResponse(state));
            respond(connection, stateCache->second);
            return;
        }
        auto result = TeleprompterRemoteProtocol::route(*request, state);
        if (!result.command) {
            respond(connection, result.response);
            return;
        }
        const TeleprompterRemoteCommand command = *result.command;
        logger.info(std::string("LAN remote command: ") + command.wireName(), kCategory);
        if (!handler) {
            respond(connection, result.response);
            return;
        }
        auto reply = makeReply([weak = weak_from_this(), connection, command](TeleprompterRemoteState updated) {
            auto self = weak.lock();
            if (!self || connection->closed || connection->responded) return;
            self->respond(connection, TeleprompterRemoteProtocol::makeCommandAckResponse(command, updated));
        });
        asio::post(hostPool, [handler, command, reply] { handler(command, reply); });
    }

    void respond(const std::shared_ptr<Connection>& connection, const TeleprompterHTTPResponse& response) {
        if (connection->closed || connection->responded) return;
        connection->responded = true;
        connection->out = response.serialized();
        asio::async_write(connection->socket, asio::buffer(connection->out),
                          [weak = weak_from_this(), connection](const asio::error_code& ec, size_t) {
                              auto self = weak.lock();
                              if (!self || connection->closed) return;
                              if (ec) {
                                  self->closeConnection(connection);
                                  return;
                              }
                              self->linger(connection);
                          });
    }

    // Half-close, then drop what the peer still sends until it closes or a short
    // time passes, so our answer is not lost to a reset.
    void linger(const std::shared_ptr<Connection>& connection) {
        asio::error_code ignored;
        connection->socket.shutdown(asio::socket_base::shutdown_send, ignored);
        connection->deadline.expires_after(kLingerTime);
        connection->deadline.async_wait([weak = weak_from_this(), connection](const asio::error_code& e) {
            auto self = weak.lock();
            if (!self || e || connection->closed) return;
            self->closeConnection(connection);
        });
        drain(connection);
    }

    void drain(const std::shared_ptr<Connection>& connection) {
        connection->socket.async_read_some(
            asio::buffer(connection->chunk), [weak = weak_from_this(), connection](const asio::error_code& ec, size_t) {
                auto self = weak.lock();
                if (!self || connection->closed) return;
                if (ec) self->closeConnection(connection);
                else self->drain(connection);
            });
    }

    void deadlinePassed(const std::shared_ptr<Connection>& connection) {
        if (!connection->responded) {
            const auto response =
                connection->dispatched
                    ? TeleprompterRemoteProtocol::makeErrorResponse(503, "Service Unavailable",
                                                                    "The teleprompter did not answer in time.")
                    : TeleprompterRemoteProtocol::makeErrorResponse(408, "Request Timeout",
                                                                    "The request took too long.");
            connection->responded = true;
            const std::string bytes = response.serialized();
            asio::error_code ignored;
            connection->socket.non_blocking(true, ignored);
            connection->socket.write_some(asio::buffer(bytes), ignored);
        }
        closeConnection(connection);
    }

    void closeConnection(const std::shared_ptr<Connection>& connection) {
        if (connection->closed) return;
        connection->closed = true;
        asio::error_code ignored;
        connection->deadline.cancel();
        connection->socket.shutdown(asio::socket_base::shutdown_both, ignored);
        connection->socket.close(ignored);
        std::lock_guard guard(lock);
        activeConnections.erase(connection->id);
    }
};

TeleprompterRemoteServer::TeleprompterRemoteServer(VeskAppLogger& logger, Limits limits)
    : core_(std::make_shared<Core>(logger, limits)) {
    core_->launch();
}

TeleprompterRemoteServer::TeleprompterRemoteServer() : TeleprompterRemoteServer(VeskAppLogger::shared("VeskCam")) {}

TeleprompterRemoteServer::~TeleprompterRemoteServer() {
    try {
        stop(/*silent=*/true);
    } catch (...) {
    }
    core_->shutdown();
}

void TeleprompterRemoteServer::setStateProvider(StateProvider provider) {
    std::lock_guard guard(core_->lock);
    core_->stateProvider = std::move(provider);
}

void TeleprompterRemoteServer::setCommandHandler(CommandHandler handler) {
    std::lock_guard guard(core_->lock);
    core_->commandHandler = std::move(handler);
}

void TeleprompterRemoteServer::setOnEvent(EventHandler handler) {
    std::lock_guard guard(core_->lock);
    core_->onEvent = std::move(handler);
}

std::string TeleprompterRemoteServer::start(std::uint16_t port) {
    if (port <= 1023) throw TeleprompterRemoteServerError::invalidPort(port);
    return core_->onQueue([this, port] { return core_->startOnQueue(port); });
}

void TeleprompterRemoteServer::stop(bool silent) {
    core_->onQueue([this, silent] { core_->stopOnQueue(silent); });
}

bool TeleprompterRemoteServer::isRunning() const {
    std::lock_guard guard(core_->lock);
    return core_->runningState;
}

std::uint16_t TeleprompterRemoteServer::boundPort() const {
    std::lock_guard guard(core_->lock);
    return core_->currentPort;
}

std::optional<std::string> TeleprompterRemoteServer::remoteURLString() const {
    std::lock_guard guard(core_->lock);
    return core_->currentURLString;
}

std::optional<std::string> TeleprompterRemoteServer::pairingToken() const {
    std::lock_guard guard(core_->lock);
    return core_->currentToken;
}
