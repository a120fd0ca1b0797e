#pragma once

#include "TeleprompterRemoteCommand.h"
#include "TeleprompterRemoteServerError.h"
#include "TeleprompterRemoteServerEvent.h"
#include "TeleprompterRemoteState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class VeskAppLogger;

// How long a connection may stay open and how many may be open at once.
struct TeleprompterRemoteServerLimits {
    double connectionDeadlineSeconds = 10;
    int maxOpenConnections = 64;
};

// The network half of the teleprompter remote: an HTTP/1.1 listener on the LAN
// (IPv4, all interfaces) that answers one request per connection and closes it.
//
// Threads: the listener and every connection run on the server's own I/O thread
// (its serial queue); the host's closures are called on a small worker pool and may
// answer from any thread. The public operations may be called from any thread.
//
// Safety: each start makes a new random pairing token. The URL handed to clients
// carries it ("http://<lan>:<port>/?token=..."); /api/* requires it from everyone but
// loopback programs that send no Origin; foreign Origin or Host headers are refused;
// POST bodies must be application/json; requests are at most 64 KiB; every connection
// is cut at its deadline (a host that does not answer in time gets the client a 503);
// at most `maxOpenConnections` are open at once (more are answered 503 and closed).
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
    // Called on the server's thread.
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
