#pragma once

#include "StudioDeckCommand.h"
#include "StudioDeckServerError.h"
#include "StudioDeckServerEvent.h"
#include "StudioDeckState.h"
#include "StudioRenderPipelinePorts.h"
#include "VeskLANServer.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VeskAppLogger;

// How long a connection may stay open and how many may be served at once.
using StudioDeckServerLimits = VeskLANServerLimits;

// The phone remote (VeskDeck): its routes, texts, preview and QR code on the LAN
// server (VeskLANServer: one request per connection, the access rules, deadlines and
// the connection cap), on the I/O thread "deck-server". The owner's closures run on
// the server's worker threads and may reply from any thread; the preview is answered
// on the I/O thread without asking the owner. Public operations may be called from
// any thread. Reports of a listener that a newer start replaced are dropped.
class StudioDeckRemoteServer : public StudioPreviewJPEGSink {
public:
    // The owner answers by calling the reply once, from any thread, now or later.
    using StateReply = std::function<void(StudioDeckState)>;
    using StateProvider = std::function<void(StateReply reply)>;
    using CommandHandler = std::function<void(StudioDeckCommand command, StateReply reply)>;
    using EventHandler = std::function<void(const StudioDeckServerEvent&)>;
    using Limits = StudioDeckServerLimits;

    explicit StudioDeckRemoteServer(VeskAppLogger& logger, Limits limits = Limits());
    ~StudioDeckRemoteServer() override;   // stops silently and joins its threads
    StudioDeckRemoteServer(const StudioDeckRemoteServer&) = delete;
    StudioDeckRemoteServer& operator=(const StudioDeckRemoteServer&) = delete;

    // Without a provider the fallback state is answered; without a handler a command
    // is acknowledged with the state before it and not carried out.
    void setStateProvider(StateProvider provider);
    void setCommandHandler(CommandHandler handler);
    // Called on the server's thread (`stopped`: on the thread calling stop).
    void setOnEvent(EventHandler handler);

    // Validates the port (throws StudioDeckServerError below 1024), replaces any
    // listener silently and returns the address at once; the listener then opens on
    // the server's thread and reports `started` or `failed`.
    std::string start(std::uint16_t port);
    void stop(bool silent = false);

    bool isRunning() const;
    std::uint16_t currentPort() const;
    std::optional<std::string> remoteURLString() const;
    std::optional<std::string> pairingToken() const;

    // The newest preview JPEG, kept only while running; empty data is ignored.
    void updatePreviewJPEGData(std::string jpeg);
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
    struct Core;
    std::shared_ptr<Core> core_;
};
