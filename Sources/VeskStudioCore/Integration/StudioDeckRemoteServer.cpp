#include "StudioDeckRemoteServer.h"

#include "StudioDeckRemoteProtocol.h"
#include "TeleprompterRemoteProtocol.h"
#include "VeskAppLogger.h"
#include "VeskLANServer.h"

#include <qrencode.h>
#include <turbojpeg.h>

#include <mutex>

namespace {

constexpr const char* kCategory = "deck";

using Protocol = StudioDeckRemoteProtocol;

// The address without its token, for the log.
std::string withoutToken(const std::string& url) { return url.substr(0, url.find("/?")); }

VeskLANServerDialect dialect() {
    VeskLANServerDialect d;
    d.isCompleteRequest = &Protocol::isCompleteHTTPRequest;
    d.parseRequest = [](std::string_view bytes) -> std::optional<VeskLANRequest> {
        auto request = Protocol::parseHTTPRequest(bytes);
        if (!request) return std::nullopt;
        // The deck's own request has no query; the access rules read the token from it.
        return VeskLANRequest{std::move(request->method), std::move(request->path),
                              TeleprompterRemoteProtocol::parseQueryString(Protocol::queryOfRequestTarget(bytes)),
                              std::move(request->headers), std::move(request->body)};
    };
    d.errorAnswer = [](int status, const std::string& reason, const std::string& message) {
        return Protocol::makeErrorResponse(status, reason, message).serialized();
    };
    d.tooLargeMessage = "Request too large.";
    d.ownerTimeoutMessage = "The studio did not answer in time.";
    d.maxRequestBytes = Protocol::maxRequestBytes;
    return d;
}

} // namespace

struct StudioDeckRemoteServer::Core : std::enable_shared_from_this<Core> {
    explicit Core(VeskAppLogger& logger) : logger(logger) {}

    VeskAppLogger& logger;

    mutable std::mutex lock;   // guards the fields below
    StateProvider stateProvider;
    CommandHandler commandHandler;
    EventHandler onEvent;
    bool keepsPreview = false;   // from a start until the next stop
    // Shared, not copied: every request takes a reference to the newest picture.
    std::shared_ptr<const std::string> latestPreviewJPEG;
    // Phones poll the state: it is encoded only when it changed.
    std::optional<std::pair<StudioDeckState, std::string>> stateAnswer;

    // Last: its threads stop before the fields above go.
    std::unique_ptr<VeskLANServer> lan;

    EventHandler eventHandler() {
        std::lock_guard guard(lock);
        return onEvent;
    }

    void attach(Limits limits) {
        lan = std::make_unique<VeskLANServer>("deck-server", dialect(), Protocol::defaultPort, limits);
        std::weak_ptr<Core> weak = weak_from_this();
        lan->setRequestHandler([weak](VeskLANRequest request, VeskLANReply reply) {
            if (auto self = weak.lock()) self->handle(std::move(request), std::move(reply));
        });
        lan->setStartedHandler([weak](const std::string& url, std::uint16_t port) {
            auto self = weak.lock();
            if (!self) return;
            if (auto handler = self->eventHandler()) handler(StudioDeckServerEvent::started(url, port));
        });
        lan->setFailedHandler([weak](const std::string& message) {
            auto self = weak.lock();
            if (!self) return;
            self->forgetPreview();
            if (auto handler = self->eventHandler()) handler(StudioDeckServerEvent::failed(message));
        });
    }

    void forgetPreview() {
        std::lock_guard guard(lock);
        keepsPreview = false;
        latestPreviewJPEG.reset();
    }

    // I/O thread. The preview needs nothing of the owner and is answered here; every
    // other route asks the owner for the state on a worker.
    void handle(VeskLANRequest lanRequest, VeskLANReply reply) {
        StudioDeckHTTPRequest request{std::move(lanRequest.method), std::move(lanRequest.path),
                                      std::move(lanRequest.headers), std::move(lanRequest.body)};
        StateProvider provider;
        CommandHandler handler;
        std::shared_ptr<const std::string> preview;
        {
            std::lock_guard guard(lock);
            provider = stateProvider;
            handler = commandHandler;
            preview = latestPreviewJPEG;
        }
        if (Protocol::isPreviewRequest(request)) {
            if (!preview) {
                reply.send(Protocol::route(request, fallbackState()).response.serialized());
                return;
            }
            const StudioDeckHTTPResponse head{200, "OK", "image/jpeg", {}};
            reply.send(head.serializedHead(preview->size()), preview);
            return;
        }
        auto shared = std::make_shared<const StudioDeckHTTPRequest>(std::move(request));
        const auto onWorkers = lan->workerRunner();
        auto withState = VeskLANServer::once<StudioDeckState>(
            onWorkers, [weak = weak_from_this(), shared, handler, reply, onWorkers](StudioDeckState state) {
                if (auto self = weak.lock()) self->routed(*shared, state, handler, reply, onWorkers);
            });
        if (!provider) {
            withState(fallbackState());
            return;
        }
        onWorkers([provider, withState] { provider(withState); });
    }

    // Worker thread.
    void routed(const StudioDeckHTTPRequest& request, const StudioDeckState& state, const CommandHandler& handler,
                const VeskLANReply& reply, const VeskLANServer::WorkerRunner& onWorkers) {
        if (request.method == "GET" && request.path == "/api/state") {
            reply.send(stateAnswerFor(state));
            return;
        }
        auto result = Protocol::route(request, state);
        if (!result.command || !handler) {
            reply.send(result.response.serialized());
            return;
        }
        const StudioDeckCommand command = *result.command;
        auto acknowledge = VeskLANServer::once<StudioDeckState>(onWorkers, [command, reply](StudioDeckState after) {
            reply.send(Protocol::makeCommandAck(command, after).serialized());
        });
        handler(command, acknowledge);
    }

    std::string stateAnswerFor(const StudioDeckState& state) {
        {
            std::lock_guard guard(lock);
            if (stateAnswer && stateAnswer->first == state) return stateAnswer->second;
        }
        std::string bytes = StudioDeckHTTPResponse{200, "OK", Protocol::jsonContentType, Protocol::encodeState(state)}
                                .serialized();
        std::lock_guard guard(lock);
        stateAnswer.emplace(state, bytes);
        return bytes;
    }
};

StudioDeckRemoteServer::StudioDeckRemoteServer(VeskAppLogger& logger, Limits limits)
    : core_(std::make_shared<Core>(logger)) {
    core_->attach(limits);
}

StudioDeckRemoteServer::~StudioDeckRemoteServer() {
    core_->lan.reset();   // stops silently and joins its threads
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
    // The listener opens on the server's thread after this returns and reports
    // `started` or `failed`.
    return core_->lan->start(port, VeskLANServer::BindMode::later, [this](const std::string& url) {
        {
            std::lock_guard guard(core_->lock);
            core_->keepsPreview = true;
            core_->latestPreviewJPEG.reset();
        }
        core_->logger.info("VeskDeck Mobile Stream Deck listening at " + withoutToken(url), kCategory);
    });
}

void StudioDeckRemoteServer::stop(bool silent) {
    const bool wasRunning = core_->lan->stop();
    core_->forgetPreview();
    if (!wasRunning || silent) return;
    core_->logger.info("VeskDeck server stopped.", kCategory);
    if (auto handler = core_->eventHandler()) handler(StudioDeckServerEvent::stopped());
}

bool StudioDeckRemoteServer::isRunning() const { return core_->lan->isRunning(); }

std::uint16_t StudioDeckRemoteServer::currentPort() const { return core_->lan->port(); }

std::optional<std::string> StudioDeckRemoteServer::remoteURLString() const { return core_->lan->url(); }

std::optional<std::string> StudioDeckRemoteServer::pairingToken() const { return core_->lan->pairingToken(); }

void StudioDeckRemoteServer::updatePreviewJPEGData(std::string jpeg) {
    if (jpeg.empty()) return;
    auto shared = std::make_shared<const std::string>(std::move(jpeg));
    std::lock_guard guard(core_->lock);
    if (core_->keepsPreview) core_->latestPreviewJPEG = std::move(shared);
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
