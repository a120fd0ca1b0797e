#include "TeleprompterRemoteServer.h"

#include "TeleprompterRemoteProtocol.h"
#include "VeskAppLogger.h"
#include "VeskLANServer.h"

#include <mutex>

namespace {

constexpr const char* kCategory = "remote";

using Protocol = TeleprompterRemoteProtocol;

// The URL without its query: the pairing token never reaches the log.
std::string redactedURL(const std::string& url) { return url.substr(0, url.find("/?")); }

VeskLANServerDialect dialect() {
    VeskLANServerDialect d;
    d.isCompleteRequest = &Protocol::isCompleteHTTPRequest;
    d.parseRequest = &Protocol::parseHTTPRequest;
    d.errorAnswer = [](int status, const std::string& reason, const std::string& message) {
        return Protocol::makeErrorResponse(status, reason, message).serialized();
    };
    d.tooLargeMessage = "Request exceeded maximum allowed size.";
    d.ownerTimeoutMessage = "The teleprompter did not answer in time.";
    d.maxRequestBytes = Protocol::maxRequestBytes;
    return d;
}

} // namespace

struct TeleprompterRemoteServer::Core : std::enable_shared_from_this<Core> {
    explicit Core(VeskAppLogger& logger) : logger(logger) {}

    VeskAppLogger& logger;

    mutable std::mutex lock;   // guards everything below
    StateProvider stateProvider;
    CommandHandler commandHandler;
    EventHandler onEvent;
    // Phones poll about once a second each: a state is encoded only when it changed.
    std::optional<std::pair<TeleprompterRemoteState, std::string>> stateAnswer;

    // Last: its threads stop before the fields above go.
    std::unique_ptr<VeskLANServer> lan;

    EventHandler eventHandler() {
        std::lock_guard guard(lock);
        return onEvent;
    }

    void attach(Limits limits) {
        lan = std::make_unique<VeskLANServer>("vesk-remote", dialect(), Protocol::defaultPort, limits);
        std::weak_ptr<Core> weak = weak_from_this();
        lan->setRequestHandler([weak](VeskLANRequest request, VeskLANReply reply) {
            if (auto self = weak.lock()) self->handle(std::move(request), std::move(reply));
        });
        lan->setStartedHandler([weak](const std::string& url, std::uint16_t port) {
            auto self = weak.lock();
            if (!self) return;
            self->logger.info("Teleprompter LAN remote server listening at " + redactedURL(url), kCategory);
            if (auto handler = self->eventHandler()) handler(TeleprompterRemoteServerEvent::started(url, port));
        });
        lan->setFailedHandler([weak](const std::string& message) {
            auto self = weak.lock();
            if (!self) return;
            self->logger.error("Teleprompter LAN remote server failed: " + message, kCategory);
            if (auto handler = self->eventHandler()) handler(TeleprompterRemoteServerEvent::failed(message));
        });
    }

    // I/O thread: the state is asked of the host on a worker, for every route.
    void handle(VeskLANRequest request, VeskLANReply reply) {
        StateProvider provider;
        CommandHandler handler;
        {
            std::lock_guard guard(lock);
            provider = stateProvider;
            handler = commandHandler;
        }
        auto shared = std::make_shared<const TeleprompterHTTPRequest>(std::move(request));
        const auto onWorkers = lan->workerRunner();
        auto withState = VeskLANServer::once<TeleprompterRemoteState>(
            onWorkers, [weak = weak_from_this(), shared, handler, reply, onWorkers](TeleprompterRemoteState state) {
                if (auto self = weak.lock()) self->routed(*shared, state, handler, reply, onWorkers);
            });
        if (!provider) {
            withState(TeleprompterRemoteState());
            return;
        }
        onWorkers([provider, withState] { provider(withState); });
    }

    // Worker thread.
    void routed(const TeleprompterHTTPRequest& request, const TeleprompterRemoteState& state,
                const CommandHandler& handler, const VeskLANReply& reply, const VeskLANServer::WorkerRunner& onWorkers) {
        if (request.method == "GET" && request.path == "/api/state") {
            reply.send(stateAnswerFor(state));
            return;
        }
        auto result = Protocol::route(request, state);
        if (!result.command) {
            reply.send(result.response.serialized());
            return;
        }
        const TeleprompterRemoteCommand command = *result.command;
        logger.info(std::string("LAN remote command: ") + command.wireName(), kCategory);
        if (!handler) {
            reply.send(result.response.serialized());
            return;
        }
        auto acknowledge =
            VeskLANServer::once<TeleprompterRemoteState>(onWorkers, [command, reply](TeleprompterRemoteState updated) {
                reply.send(Protocol::makeCommandAckResponse(command, updated).serialized());
            });
        handler(command, acknowledge);
    }

    std::string stateAnswerFor(const TeleprompterRemoteState& state) {
        {
            std::lock_guard guard(lock);
            if (stateAnswer && stateAnswer->first == state) return stateAnswer->second;
        }
        std::string bytes = Protocol::makeStateResponse(state).serialized();
        std::lock_guard guard(lock);
        stateAnswer.emplace(state, bytes);
        return bytes;
    }
};

TeleprompterRemoteServer::TeleprompterRemoteServer(VeskAppLogger& logger, Limits limits)
    : core_(std::make_shared<Core>(logger)) {
    core_->attach(limits);
}

TeleprompterRemoteServer::TeleprompterRemoteServer() : TeleprompterRemoteServer(VeskAppLogger::shared("VeskCam")) {}

TeleprompterRemoteServer::~TeleprompterRemoteServer() {
    core_->lan.reset();   // stops silently and joins its threads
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
    try {
        return core_->lan->start(port, VeskLANServer::BindMode::now, [this](const std::string& url) {
            core_->logger.info("Teleprompter LAN remote server starting at " + redactedURL(url), kCategory);
        });
    } catch (const VeskLANServerListenError& e) {
        core_->logger.error("Failed to create LAN remote listener on port " + std::to_string(port) + ": " + e.what(),
                            kCategory);
        throw TeleprompterRemoteServerError::listenerSetupFailed(e.what());
    }
}

void TeleprompterRemoteServer::stop(bool silent) {
    if (!core_->lan->stop() || silent) return;
    core_->logger.info("Teleprompter LAN remote server stopped.", kCategory);
    if (auto handler = core_->eventHandler()) handler(TeleprompterRemoteServerEvent::stopped());
}

bool TeleprompterRemoteServer::isRunning() const { return core_->lan->isRunning(); }

std::uint16_t TeleprompterRemoteServer::boundPort() const { return core_->lan->port(); }

std::optional<std::string> TeleprompterRemoteServer::remoteURLString() const { return core_->lan->url(); }

std::optional<std::string> TeleprompterRemoteServer::pairingToken() const { return core_->lan->pairingToken(); }
