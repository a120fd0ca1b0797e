#include "StudioDeckRemoteServer.h"

#include "StudioDeckRemoteProtocol.h"
#include "TeleprompterRemoteProtocol.h"
#include "VeskAppLogger.h"

#include <asio.hpp>
#include <qrencode.h>
#include <turbojpeg.h>

#include <array>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kCategory = "deck";
constexpr size_t kReadBytes = 16'384;

using Access = TeleprompterRemoteProtocol;

// The address without its token, for the log.
std::string withoutToken(const std::string& url) { return url.substr(0, url.find("/?")); }

StudioDeckHTTPResponse fromShared(const TeleprompterHTTPResponse& r) {
    return {r.statusCode, r.reasonPhrase, r.contentType, r.body};
}

struct DeckConnection {
    DeckConnection(asio::io_context& io, asio::ip::tcp::socket s) : socket(std::move(s)), timer(io) {}
    asio::ip::tcp::socket socket;
    asio::steady_timer timer;
    std::array<char, kReadBytes> piece{};
    std::string request;
    std::string answer;
    std::uint64_t id = 0;
    bool fromLoopback = false;
    bool withOwner = false;   // the request waits for the owner's state or command
    bool answered = false;
    bool finished = false;
};
using ConnectionPtr = std::shared_ptr<DeckConnection>;

} // namespace

struct StudioDeckRemoteServer::Core : std::enable_shared_from_this<Core> {
    Core(VeskAppLogger& logger, Limits limits) : logger(logger), limits(limits) {}

    asio::io_context io;   // first: outlives every socket and timer
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepAlive;
    std::thread thread;
    std::thread::id threadId;
    asio::thread_pool ownerPool{2};
    VeskAppLogger& logger;
    const Limits limits;

    // I/O thread only.
    std::optional<asio::ip::tcp::acceptor> acceptor;
    std::uint64_t generation = 0;
    std::uint64_t nextId = 1;
    Access::AccessPolicy policy;

    mutable std::mutex lock;   // guards the fields below
    std::map<std::uint64_t, ConnectionPtr> connections;
    bool runningState = false;
    std::uint16_t port = StudioDeckRemoteProtocol::defaultPort;
    std::optional<std::string> url;
    std::optional<std::string> token;
    // Shared, not copied: every request takes a reference to the newest picture.
    std::shared_ptr<const std::string> latestPreviewJPEG;
    StateProvider stateProvider;
    CommandHandler commandHandler;
    EventHandler onEvent;

    void run() {
        keepAlive.emplace(io.get_executor());
        std::promise<std::thread::id> ready;
        auto id = ready.get_future();
        thread = std::thread([this, &ready] {
            pthread_setname_np(pthread_self(), "deck-server");
            ready.set_value(std::this_thread::get_id());
            io.run();
        });
        threadId = id.get();
    }

    void join() {
        keepAlive.reset();
        io.stop();
        if (thread.joinable()) thread.join();
        ownerPool.join();
    }

    template <class F>
    auto sync(F&& fn) -> decltype(fn()) {
        if (std::this_thread::get_id() == threadId) return fn();
        std::packaged_task<decltype(fn())()> task(std::forward<F>(fn));
        auto done = task.get_future();
        asio::post(io, [&task] { task(); });
        return done.get();
    }

    EventHandler eventHandler() {
        std::lock_guard guard(lock);
        return onEvent;
    }

    std::string begin(std::uint16_t requested) {
        end(/*silent=*/true);
        const std::uint64_t gen = ++generation;
        policy.pairingToken = Access::makePairingToken();
        policy.port = requested;
        policy.allowedHosts = Access::localHostNames();
        const std::string address = Access::buildRemoteURL(requested, std::nullopt, policy.pairingToken);
        {
            std::lock_guard guard(lock);
            runningState = true;
            port = requested;
            url = address;
            token = policy.pairingToken;
        }
        // Opened after start returns, like a listener that reports ready or failed later.
        asio::post(io, [weak = weak_from_this(), gen, requested] {
            if (auto self = weak.lock()) self->open(gen, requested);
        });
        logger.info("VeskDeck Mobile Stream Deck listening at " + withoutToken(address), kCategory);
        return address;
    }

    void open(std::uint64_t gen, std::uint16_t requested) {
        if (gen != generation) return;   // replaced meanwhile
        asio::error_code ec;
        asio::ip::tcp::acceptor a(io);
        // Close-on-exec, so no child process keeps the port open after we stop.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) ec.assign(errno, asio::system_category());
        else a.assign(asio::ip::tcp::v4(), fd, ec);
        if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) a.bind({asio::ip::address_v4::any(), requested}, ec);
        if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) a.non_blocking(true, ec);
        if (ec) {
            fail(ec.message());
            return;
        }
        acceptor.emplace(std::move(a));
        std::uint16_t actual = acceptor->local_endpoint(ec).port();
        if (ec || actual == 0) actual = requested;
        const std::string address = Access::buildRemoteURL(actual, std::nullopt, policy.pairingToken);
        EventHandler handler;
        {
            std::lock_guard guard(lock);
            port = actual;
            url = address;
            runningState = true;
            handler = onEvent;
        }
        waitForClients(gen);
        if (handler) handler(StudioDeckServerEvent::started(address, actual));
    }

    void fail(const std::string& description) {
        EventHandler handler = eventHandler();
        end(/*silent=*/true);
        if (handler) handler(StudioDeckServerEvent::failed(description));
    }

    // Closes everything; returns the handler to tell about the stop (none when the
    // server was not running or the stop is silent), called by the stopping thread.
    EventHandler end(bool silent) {
        ++generation;
        std::map<std::uint64_t, ConnectionPtr> open;
        bool wasRunning;
        EventHandler handler;
        {
            std::lock_guard guard(lock);
            open.swap(connections);
            wasRunning = runningState;
            runningState = false;
            url.reset();
            token.reset();
            latestPreviewJPEG.reset();
            handler = onEvent;
        }
        if (acceptor) {
            asio::error_code ignored;
            acceptor->close(ignored);
            acceptor.reset();
        }
        policy.pairingToken.clear();
        for (auto& entry : open) close(entry.second);
        if (!wasRunning || silent) return {};
        logger.info("VeskDeck server stopped.", kCategory);
        return handler ? handler : EventHandler([](const StudioDeckServerEvent&) {});
    }

    void waitForClients(std::uint64_t gen) {
        acceptor->async_wait(asio::socket_base::wait_read, [weak = weak_from_this(), gen](const asio::error_code& ec) {
            auto self = weak.lock();
            if (!self || gen != self->generation || ec == asio::error::operation_aborted) return;
            if (ec) {
                self->fail(ec.message());
                return;
            }
            self->acceptWaiting();
            if (gen == self->generation && self->acceptor) self->waitForClients(gen);
        });
    }

    void acceptWaiting() {
        for (;;) {
            const int fd = ::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;   // drained, or out of descriptors: the next readiness retries
            asio::ip::tcp::socket socket(io);
            asio::error_code ec;
            socket.assign(asio::ip::tcp::v4(), fd, ec);
            if (ec) {
                ::close(fd);
                continue;
            }
            admit(std::move(socket));
        }
    }

    void admit(asio::ip::tcp::socket socket) {
        auto c = std::make_shared<DeckConnection>(io, std::move(socket));
        bool full;
        {
            std::lock_guard guard(lock);
            full = static_cast<int>(connections.size()) >= limits.maxOpenConnections;
            if (!full) {
                c->id = nextId++;
                connections[c->id] = c;
            }
        }
        if (full) {
            asio::error_code ignored;
            const std::string busy =
                StudioDeckRemoteProtocol::makeErrorResponse(503, "Service Unavailable", "Too many open connections.")
                    .serialized();
            c->socket.write_some(asio::buffer(busy), ignored);
            c->socket.close(ignored);
            return;
        }
        asio::error_code ec;
        const auto peer = c->socket.remote_endpoint(ec);
        c->fromLoopback = !ec && peer.address().is_loopback();
        c->socket.set_option(asio::ip::tcp::no_delay(true), ec);   // answers are one small write
        c->timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(limits.connectionDeadlineSeconds)));
        c->timer.async_wait([weak = weak_from_this(), c](const asio::error_code& e) {
            auto self = weak.lock();
            if (self && !e && !c->finished) self->timedOut(c);
        });
        read(c);
    }

    void read(const ConnectionPtr& c) {
        c->socket.async_read_some(asio::buffer(c->piece), [weak = weak_from_this(), c](const asio::error_code& ec, size_t n) {
            auto self = weak.lock();
            if (!self) return;
            if (!c->finished) self->gotBytes(c, ec, n);
        });
    }

    void gotBytes(const ConnectionPtr& c, const asio::error_code& ec, size_t n) {
        c->request.append(c->piece.data(), n);
        if (static_cast<long>(c->request.size()) > StudioDeckRemoteProtocol::maxRequestBytes)
            return answer(c, StudioDeckRemoteProtocol::makeErrorResponse(413, "Payload Too Large", "Request too large."));
        if (StudioDeckRemoteProtocol::isCompleteHTTPRequest(c->request)) return handle(c);
        if (!ec) return read(c);
        // The peer ended (or failed) early: answer what came, if anything.
        if (c->request.empty()) close(c);
        else handle(c);
    }

    void handle(const ConnectionPtr& c) {
        auto request = StudioDeckRemoteProtocol::parseHTTPRequest(c->request);
        if (!request)
            return answer(c, StudioDeckRemoteProtocol::makeErrorResponse(400, "Bad Request", "Malformed HTTP request."));
        TeleprompterHTTPRequest view{request->method, request->path,
                                     Access::parseQueryString(StudioDeckRemoteProtocol::queryOfRequestTarget(c->request)),
                                     request->headers, request->body};
        c->request.clear();
        if (auto refusal = Access::refusal(view, c->fromLoopback, policy)) return answer(c, fromShared(*refusal));

        StateProvider provider;
        CommandHandler handler;
        std::shared_ptr<const std::string> preview;
        {
            std::lock_guard guard(lock);
            provider = stateProvider;
            handler = commandHandler;
            preview = latestPreviewJPEG;
        }
        c->withOwner = true;
        auto shared = std::make_shared<StudioDeckHTTPRequest>(std::move(*request));
        auto withState = [weak = weak_from_this(), c, shared, handler, preview](StudioDeckState state) {
            if (auto self = weak.lock()) self->routed(c, *shared, state, handler, preview);
        };
        if (!provider) return withState(fallbackState());
        auto reply = onIOThread(std::move(withState));
        asio::post(ownerPool, [provider, reply] { provider(reply); });
    }

    // A reply the owner may call from any thread; only the first call counts and its
    // work runs on the I/O thread.
    StateReply onIOThread(std::function<void(StudioDeckState)> work) {
        auto used = std::make_shared<std::atomic<bool>>(false);
        return [weak = weak_from_this(), used, work = std::move(work)](StudioDeckState state) {
            if (used->exchange(true)) return;
            if (auto self = weak.lock()) asio::post(self->io, [work, state = std::move(state)] { work(state); });
        };
    }

    void routed(const ConnectionPtr& c, const StudioDeckHTTPRequest& request, const StudioDeckState& state,
                const CommandHandler& handler, const std::shared_ptr<const std::string>& preview) {
        if (c->finished || c->answered) return;
        auto result = StudioDeckRemoteProtocol::route(request, state);
        if (result.wantsPreviewImage) {
            if (preview) return answer(c, {200, "OK", "image/jpeg", *preview});
            return answer(c, result.response);
        }
        if (!result.command || !handler) return answer(c, result.response);
        const StudioDeckCommand command = *result.command;
        auto reply = onIOThread([weak = weak_from_this(), c, command](StudioDeckState after) {
            if (auto self = weak.lock()) self->answer(c, StudioDeckRemoteProtocol::makeCommandAck(command, after));
        });
        asio::post(ownerPool, [handler, command, reply] { handler(command, reply); });
    }

    void answer(const ConnectionPtr& c, const StudioDeckHTTPResponse& response) {
        if (c->finished || c->answered) return;
        c->answered = true;
        c->answer = response.serialized();
        asio::async_write(c->socket, asio::buffer(c->answer), [weak = weak_from_this(), c](const asio::error_code& ec, size_t) {
            auto self = weak.lock();
            if (!self || c->finished) return;
            if (ec) return self->close(c);
            // Half-close and read away what the peer still sends, so the kernel does
            // not turn our answer into a reset; the deadline still bounds this.
            asio::error_code ignored;
            c->socket.shutdown(asio::socket_base::shutdown_send, ignored);
            self->discardRest(c);
        });
    }

    void discardRest(const ConnectionPtr& c) {
        c->socket.async_read_some(asio::buffer(c->piece), [weak = weak_from_this(), c](const asio::error_code& ec, size_t) {
            auto self = weak.lock();
            if (!self || c->finished) return;
            if (ec) self->close(c);
            else self->discardRest(c);
        });
    }

    void timedOut(const ConnectionPtr& c) {
        if (!c->answered) {
            c->answered = true;
            const std::string late =
                (c->withOwner ? StudioDeckRemoteProtocol::makeErrorResponse(503, "Service Unavailable",
                                                                            "The studio did not answer in time.")
                              : StudioDeckRemoteProtocol::makeErrorResponse(408, "Request Timeout",
                                                                            "The request took too long."))
                    .serialized();
            asio::error_code ignored;
            c->socket.write_some(asio::buffer(late), ignored);
        }
        close(c);
    }

    void close(const ConnectionPtr& c) {
        if (c->finished) return;
        c->finished = true;
        asio::error_code ignored;
        c->timer.cancel();
        c->socket.shutdown(asio::socket_base::shutdown_both, ignored);
        c->socket.close(ignored);
        std::lock_guard guard(lock);
        connections.erase(c->id);
    }
};

StudioDeckRemoteServer::StudioDeckRemoteServer(VeskAppLogger& logger, Limits limits)
    : core_(std::make_shared<Core>(logger, limits)) {
    core_->run();
}

StudioDeckRemoteServer::~StudioDeckRemoteServer() {
    try {
        stop(/*silent=*/true);
    } catch (...) {
    }
    core_->join();
}

void StudioDeckRemoteServer::setStateProvider(StateProvider provider) {
    std::lock_guard guard(core_->lock);
    core_->stateProvider = std::move(provider);
}

void StudioDeckRemoteServer::setCommandHandler(CommandHandler handler) {
    std::lock_guard guard(core_->lock);
    core_->commandHandler = std::move(handler);
}

void StudioDeckRemoteServer::setOnEvent(EventHandler handler) {
    std::lock_guard guard(core_->lock);
    core_->onEvent = std::move(handler);
}

std::string StudioDeckRemoteServer::start(std::uint16_t port) {
    if (port < 1024) throw StudioDeckServerError::invalidPort(port);
    return core_->sync([this, port] { return core_->begin(port); });
}

void StudioDeckRemoteServer::stop(bool silent) {
    auto tell = core_->sync([this, silent] { return core_->end(silent); });
    if (tell) tell(StudioDeckServerEvent::stopped());
}

bool StudioDeckRemoteServer::isRunning() const {
    std::lock_guard guard(core_->lock);
    return core_->runningState;
}

std::uint16_t StudioDeckRemoteServer::currentPort() const {
    std::lock_guard guard(core_->lock);
    return core_->port;
}

std::optional<std::string> StudioDeckRemoteServer::remoteURLString() const {
    std::lock_guard guard(core_->lock);
    return core_->url;
}

std::optional<std::string> StudioDeckRemoteServer::pairingToken() const {
    std::lock_guard guard(core_->lock);
    return core_->token;
}

void StudioDeckRemoteServer::updatePreviewJPEGData(std::string jpeg) {
    if (jpeg.empty()) return;
    auto shared = std::make_shared<const std::string>(std::move(jpeg));
    std::lock_guard guard(core_->lock);
    if (core_->runningState) core_->latestPreviewJPEG = std::move(shared);
}

void StudioDeckRemoteServer::updatePreviewJPEGData(const std::vector<std::uint8_t>& jpeg) {
    if (!isRunning()) return;   // no copy while nobody can fetch it
    updatePreviewJPEGData(std::string(jpeg.begin(), jpeg.end()));
}

void StudioDeckRemoteServer::updatePreviewImage(const QImage& image) {
    if (!isRunning() || image.isNull()) return;
    const QImage bgra = image.convertToFormat(QImage::Format_ARGB32);
    tjhandle encoder = tjInitCompress();
    if (!encoder) return;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(encoder, bgra.constBits(), bgra.width(), static_cast<int>(bgra.bytesPerLine()),
                               bgra.height(), TJPF_BGRA, &out, &size, TJSAMP_420, 62, TJFLAG_FASTDCT);
    if (rc == 0 && out) updatePreviewJPEGData(std::string(reinterpret_cast<const char*>(out), size));
    tjFree(out);
    tjDestroy(encoder);
}

std::optional<QImage> StudioDeckRemoteServer::generateQRCode(const std::string& text) {
    QRcode* code = QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                                     0, QR_ECLEVEL_M);
    if (!code) return std::nullopt;
    constexpr int scale = 10, border = 4;
    const int modules = code->width + 2 * border;
    QImage image(modules * scale, modules * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(0xFFFFFFFF);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x) {
            if (!(code->data[y * code->width + x] & 1)) continue;
            for (int dy = 0; dy < scale; ++dy) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine((y + border) * scale + dy));
                std::fill(row + (x + border) * scale, row + (x + border + 1) * scale, 0xFF000000);
            }
        }
    QRcode_free(code);
    return image;
}

StudioDeckState StudioDeckRemoteServer::fallbackState() { return StudioDeckState(); }
