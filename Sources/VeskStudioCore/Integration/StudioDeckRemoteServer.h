#pragma once

#include "StudioDeckCommand.h"
#include "StudioDeckHTTPRequest.h"
#include "StudioDeckServerError.h"
#include "StudioDeckServerEvent.h"
#include "StudioDeckState.h"
#include "StudioRenderPipelinePorts.h"
#include "VeskLANRemote.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// How long a connection may stay open and how many may be served at once.
using StudioDeckServerLimits = VeskLANServerLimits;

// The phone remote (VeskDeck): its routes, texts, preview and QR code on the LAN
// server (one request per connection, the access rules, deadlines and the connection
// cap: VeskLANServer), on the I/O thread "deck-server". The owner's closures, events
// and the shared operations are VeskLANRemote's; all may be used from any thread.
// Without a provider the fallback state is answered; without a handler a command is
// acknowledged with the state before it and not carried out. Reports of a listener
// that a newer start replaced are dropped.
class StudioDeckRemoteServer : public VeskLANRemote<StudioDeckState, StudioDeckCommand>,
                               public StudioPreviewJPEGSink {
public:
    explicit StudioDeckRemoteServer(VeskAppLogger& logger, Limits limits = Limits());
    ~StudioDeckRemoteServer() override;   // stops silently and joins its threads

    // Validates the port (throws StudioDeckServerError below 1024), replaces any
    // listener silently and returns the address at once; the listener then opens on
    // the server's thread and reports `started` or `failed`.
    std::string start(std::uint16_t port);

    std::uint16_t currentPort() const;

    // The newest preview JPEG, kept only while running; empty data is ignored. The
    // preview route answers it on the server's thread without asking the owner.
    void updatePreviewJPEGData(std::string_view jpeg);
    // The render pipeline's preview port: the same, from its JPEG queue.
    void updatePreviewJPEGData(const std::vector<std::uint8_t>& jpeg) override;
    // Encodes the image as JPEG (quality 0.62) and keeps it while running.
    void updatePreviewImage(const QImage& image);

    // QR code of the text: error correction M, every module 10 × 10 pixels, with a
    // four-module light border; none when the text cannot be encoded.
    static std::optional<QImage> generateQRCode(const std::string& text);

    // The state answered when no provider is installed.
    static StudioDeckState fallbackState();

private:
    void keepPreview(std::string_view jpeg);
    void handle(VeskLANRequest request, VeskLANReply reply) override;
    void serverStopped() override;
    void answerCommand(StudioDeckCommand command, const VeskLANReply& reply);

    std::mutex previewLock_;   // guards the two fields below
    bool keepsPreview_ = false;   // from a start until the next stop
    // Shared, not copied: every request takes a reference to the newest picture.
    std::shared_ptr<const VeskLANSharedBody> latestPreviewJPEG_;
};
