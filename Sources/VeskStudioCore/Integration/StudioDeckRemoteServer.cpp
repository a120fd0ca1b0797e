/*
 * Runs the phone remote on the shared LAN server. On the I/O thread, handle hands state polls and
 * commands to VeskLANRemote's owner machinery and answers the preview and all other routes itself.
 * Preview JPEGs arrive from any thread, are published as a shared pointer under a mutex, and are
 * kept only between a start and the next stop.
 */
#include "StudioDeckRemoteServer.h"

#include "StudioDeckRemoteProtocol.h"

#include <qrencode.h>
#include <turbojpeg.h>

using Protocol = StudioDeckRemoteProtocol;

StudioDeckRemoteServer::StudioDeckRemoteServer(VeskAppLogger& logger, Limits limits)
    : VeskLANRemote(logger, {"deck", "VeskDeck mobile remote deck listening at ", "", "", "VeskDeck server stopped."},
                    "deck-server",
                    VeskLANServerDialect::of<Protocol>("Request too large.", "The studio did not answer in time."),
                    Protocol::defaultPort, limits) {}

StudioDeckRemoteServer::~StudioDeckRemoteServer() { closeServer(); }

std::string StudioDeckRemoteServer::start(std::uint16_t port) {
    // The port is refused before any listener is touched, so a running server is left as it was.
    if (port < 1024) throw StudioDeckServerError::invalidPort(port);
    // The closure re-enables keeping previews and drops any JPEG left from the previous run.
    return startServer(port, VeskLANServer::BindMode::later, [this] {
        std::lock_guard guard(previewLock_);
        keepsPreview_ = true;
        latestPreviewJPEG_.reset();
    });
}

std::uint16_t StudioDeckRemoteServer::currentPort() const { return server().port(); }

void StudioDeckRemoteServer::serverStopped() {
    std::lock_guard guard(previewLock_);
    // Because this flag is cleared under the lock, a keepPreview that passed its isRunning check
    // just before the stop still cannot store its frame.
    keepsPreview_ = false;
    latestPreviewJPEG_.reset();
}

// I/O thread. State polls are answered in rounds; a command goes straight to the
// owner's handler (one run of the owner: the acknowledgement shows the state after
// it); the preview and every other route need nothing of the owner and are answered
// here.
void StudioDeckRemoteServer::handle(VeskLANRequest request, VeskLANReply reply) {
    if (request.method == "GET" && request.path == "/api/state") {
        answerStatePoll(fallbackState(), std::move(reply), [](const StudioDeckState& s) {
            return StudioDeckHTTPResponse{200, "OK", Protocol::jsonContentType, Protocol::encodeState(s)}.serialized();
        });
        return;
    }
    if (Protocol::isPreviewRequest(request)) {
        std::shared_ptr<const VeskLANSharedBody> preview;
        {
            std::lock_guard guard(previewLock_);
            // Only the pointer is copied under the lock. The shared pointer keeps this frame alive
            // while it is sent, even if a newer one replaces it.
            preview = latestPreviewJPEG_;
        }
        if (!preview) {
            reply.send(Protocol::route(request, fallbackState()).response.serialized());
            return;
        }
        // The head is built for the frame's size and the shared body follows it, so the JPEG is
        // never copied into a response string.
        reply.send(StudioDeckHTTPResponse{200, "OK", "image/jpeg", {}}.serializedHead(preview->size()), preview);
        return;
    }
    if (request.method == "POST" && request.path == "/api/command") {
        if (auto command = Protocol::decodeCommand(request.body)) {
            answerCommand(std::move(*command), reply);
            return;
        }
    }
    // An undecodable command body reaches this line, and route decodes it again and answers 400.
    reply.send(Protocol::route(request, fallbackState()).response.serialized());
}

// I/O thread. Without a handler the command is acknowledged with the state before it.
void StudioDeckRemoteServer::answerCommand(StudioDeckCommand command, const VeskLANReply& reply) {
    const auto acknowledge = [](const StudioDeckCommand& c, const StudioDeckState& state) {
        return Protocol::makeCommandAck(c, state).serialized();
    };
    // If carryOut does not take the command, nothing runs. The acknowledgement therefore shows the
    // owner's current state, or the fallback.
    if (carryOut(command, reply, acknowledge)) return;
    withOwnerState(fallbackState(), [command, reply, acknowledge](const StudioDeckState& state, const CommandHandler&) {
        reply.send(acknowledge(command, state));
    });
}

void StudioDeckRemoteServer::updatePreviewJPEGData(std::string_view jpeg) { keepPreview(jpeg); }

void StudioDeckRemoteServer::updatePreviewJPEGData(const std::vector<std::uint8_t>& jpeg) {
    keepPreview(std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()));
}

void StudioDeckRemoteServer::keepPreview(std::string_view jpeg) {
    if (jpeg.empty() || !isRunning()) return;   // no copy while nobody can fetch it
    // The copy is made before locking, so the I/O thread waits only for a pointer swap.
    auto shared = std::make_shared<const VeskLANSharedBody>(jpeg);
    std::lock_guard guard(previewLock_);
    if (keepsPreview_) latestPreviewJPEG_ = std::move(shared);
}

void StudioDeckRemoteServer::updatePreviewImage(const QImage& image) {
    if (!isRunning() || image.isNull()) return;
    // ARGB32 lies in memory as B, G, R, A on little-endian machines, which matches TJPF_BGRA.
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
    // Example: a version 1 code is 21 modules wide, so modules is 29 and the image is 290 × 290
    // pixels.
    const int modules = code->width + 2 * border;
    QImage image(modules * scale, modules * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(0xFFFFFFFF);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x) {
            // Only the low bit of each module byte means dark; libqrencode keeps other module
            // information in the higher bits.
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
