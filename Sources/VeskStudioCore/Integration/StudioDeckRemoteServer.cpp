#include "StudioDeckRemoteServer.h"

#include "StudioDeckRemoteProtocol.h"
#include "TeleprompterRemoteProtocol.h"

#include <qrencode.h>
#include <turbojpeg.h>

namespace {

using Protocol = StudioDeckRemoteProtocol;

// The deck's own request has no query; the access rules read the token from it.
std::optional<VeskLANRequest> parseWithQuery(std::string_view bytes) {
    auto request = Protocol::parseHTTPRequest(bytes);
    if (!request) return std::nullopt;
    return VeskLANRequest{std::move(request->method), std::move(request->path),
                          TeleprompterRemoteProtocol::parseQueryString(Protocol::queryOfRequestTarget(bytes)),
                          std::move(request->headers), std::move(request->body)};
}

} // namespace

StudioDeckRemoteServer::StudioDeckRemoteServer(VeskAppLogger& logger, Limits limits)
    : VeskLANRemote(logger, {"deck", "VeskDeck mobile remote deck listening at ", "", "", "VeskDeck server stopped."},
                    "deck-server",
                    VeskLANServerDialect::of<Protocol>(&parseWithQuery, "Request too large.",
                                                       "The studio did not answer in time."),
                    Protocol::defaultPort, limits) {}

StudioDeckRemoteServer::~StudioDeckRemoteServer() { closeServer(); }

std::string StudioDeckRemoteServer::start(std::uint16_t port) {
    if (port < 1024) throw StudioDeckServerError::invalidPort(port);
    return startServer(port, VeskLANServer::BindMode::later, [this] {
        std::lock_guard guard(previewLock_);
        keepsPreview_ = true;
        latestPreviewJPEG_.reset();
    });
}

std::uint16_t StudioDeckRemoteServer::currentPort() const { return server().port(); }

void StudioDeckRemoteServer::serverStopped() {
    std::lock_guard guard(previewLock_);
    keepsPreview_ = false;
    latestPreviewJPEG_.reset();
}

// I/O thread. The preview needs nothing of the owner and is answered here; state
// polls are answered in rounds; every other route asks the owner for the state on a
// worker.
void StudioDeckRemoteServer::handle(VeskLANRequest lanRequest, VeskLANReply reply) {
    if (lanRequest.method == "GET" && lanRequest.path == "/api/state") {
        answerStatePoll(fallbackState(), std::move(reply), [](const StudioDeckState& s) {
            return StudioDeckHTTPResponse{200, "OK", Protocol::jsonContentType, Protocol::encodeState(s)}.serialized();
        });
        return;
    }
    StudioDeckHTTPRequest request{std::move(lanRequest.method), std::move(lanRequest.path),
                                  std::move(lanRequest.headers), std::move(lanRequest.body)};
    if (Protocol::isPreviewRequest(request)) {
        std::shared_ptr<const VeskLANSharedBody> preview;
        {
            std::lock_guard guard(previewLock_);
            preview = latestPreviewJPEG_;
        }
        if (!preview) {
            reply.send(Protocol::route(request, fallbackState()).response.serialized());
            return;
        }
        reply.send(StudioDeckHTTPResponse{200, "OK", "image/jpeg", {}}.serializedHead(preview->size()), preview);
        return;
    }
    auto shared = std::make_shared<const StudioDeckHTTPRequest>(std::move(request));
    withOwnerState(fallbackState(), [this, shared, reply](const StudioDeckState& state, const CommandHandler& handler) {
        routed(*shared, state, handler, reply);
    });
}

// Worker thread.
void StudioDeckRemoteServer::routed(const StudioDeckHTTPRequest& request, const StudioDeckState& state,
                                    const CommandHandler& handler, const VeskLANReply& reply) {
    auto result = Protocol::route(request, state);
    if (!result.command || !handler) {
        reply.send(result.response.serialized());
        return;
    }
    carryOut(*result.command, handler, reply, [](const StudioDeckCommand& command, const StudioDeckState& after) {
        return Protocol::makeCommandAck(command, after).serialized();
    });
}

void StudioDeckRemoteServer::updatePreviewJPEGData(std::string_view jpeg) { keepPreview(jpeg); }

void StudioDeckRemoteServer::updatePreviewJPEGData(const std::vector<std::uint8_t>& jpeg) {
    keepPreview(std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
}

void StudioDeckRemoteServer::keepPreview(std::string_view jpeg) {
    if (jpeg.empty() || !isRunning()) return;   // no copy while nobody can fetch it
    auto shared = std::make_shared<const VeskLANSharedBody>(jpeg);
    std::lock_guard guard(previewLock_);
    if (keepsPreview_) latestPreviewJPEG_ = std::move(shared);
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
    if (rc == 0 && out) updatePreviewJPEGData(std::string_view(reinterpret_cast<const char*>(out), size));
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
