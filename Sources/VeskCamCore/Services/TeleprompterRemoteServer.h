#pragma once

#include "TeleprompterRemoteCommand.h"
#include "TeleprompterRemoteServerError.h"
#include "TeleprompterRemoteServerEvent.h"
#include "TeleprompterRemoteState.h"
#include "VeskLANServer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class VeskAppLogger;

// How long a connection may stay open and how many may be served at once.
using TeleprompterRemoteServerLimits = VeskLANServerLimits;

// The network half of the teleprompter remote: its routes and texts on the LAN
// server (VeskLANServer: one request per connection, the access rules, deadlines
// and the connection cap), on the I/O thread "vesk-remote". The host's closures are
// called on the server's worker threads and may answer from any thread. The public
// operations may be called from any thread.
//
// The URL handed to clients carries the pairing token ("http://<lan>:<port>/?token=...").
// A host that does not answer before the deadline gets the client a 503.
class TeleprompterRemoteServer {
public:
    // The host answers by calling the reply once, from any thread, now or later.
    using StateReply = std::function<void(TeleprompterRemoteState)>;
    using StateProvider = std::function<void(StateReply reply)>;
    using CommandHandler = std::function<void(TeleprompterRemoteCommand command, StateReply reply)>;
    using EventHandler = std::function<void(const TeleprompterRemoteServerEvent&)>;

    using Limits = TeleprompterRemoteServerLimits;

    // Logs to `logger` under "remote"; starts nothing.
    explicit TeleprompterRemoteServer(VeskAppLogger& logger, Limits limits = Limits());
    TeleprompterRemoteServer();   // VeskAppLogger::shared("VeskCam")
    // Stops a running server (silently) and waits for its threads.
    ~TeleprompterRemoteServer();

    TeleprompterRemoteServer(const TeleprompterRemoteServer&) = delete;
    TeleprompterRemoteServer& operator=(const TeleprompterRemoteServer&) = delete;

    // Set before the first start; a request uses the closures set when it arrived.
    // Without a provider the default state is answered; without a handler a command
    // is acknowledged without state.
    void setStateProvider(StateProvider provider);
    void setCommandHandler(CommandHandler handler);
    // `started` and `failed` are called on the server's thread, `stopped` on the
    // thread calling stop.
    void setOnEvent(EventHandler handler);

    // Stops any previous listener silently, listens on `port` and returns the URL
    // clients open. Throws TeleprompterRemoteServerError for a port below 1024 or
    // when the port cannot be bound. The `started` event follows asynchronously.
    std::string start(std::uint16_t port);

    // Closes the listener and every open connection; with `silent` false a running
    // server logs and sends `stopped`.
    void stop(bool silent = false);

    bool isRunning() const;
    // The port of the last start (8791 before any).
    std::uint16_t boundPort() const;
    // The URL clients open while running (carries the pairing token).
    std::optional<std::string> remoteURLString() const;
    // The current pairing token while running.
    std::optional<std::string> pairingToken() const;

private:
    struct Core;
    std::shared_ptr<Core> core_;
};
