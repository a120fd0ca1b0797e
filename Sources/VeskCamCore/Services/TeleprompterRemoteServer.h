#pragma once

#include "TeleprompterHTTPRequest.h"
#include "TeleprompterRemoteCommand.h"
#include "TeleprompterRemoteServerError.h"
#include "TeleprompterRemoteServerEvent.h"
#include "TeleprompterRemoteState.h"
#include "VeskLANRemote.h"

#include <cstdint>
#include <string>

// How long a connection may stay open and how many may be served at once.
using TeleprompterRemoteServerLimits = VeskLANServerLimits;

// The network half of the teleprompter remote: its routes and texts on the LAN
// server (one request per connection, the access rules, deadlines and the connection
// cap: VeskLANServer), on the I/O thread "vesk-remote". The host's closures, events
// and the shared operations are VeskLANRemote's; all may be used from any thread.
//
// The URL handed to clients carries the pairing token ("http://<lan>:<port>/?token=...").
// Without a provider the default state is answered; without a handler a command is
// acknowledged without state. A host that does not answer before the deadline gets
// the client a 503.
class TeleprompterRemoteServer
    : public VeskLANRemote<TeleprompterRemoteState, TeleprompterRemoteCommand> {
public:
    // Logs to `logger` under "remote"; starts nothing.
    explicit TeleprompterRemoteServer(VeskAppLogger& logger, Limits limits = Limits());
    TeleprompterRemoteServer();   // VeskAppLogger::shared("VeskCam")
    // Stops a running server (silently) and waits for its threads.
    ~TeleprompterRemoteServer() override;

    // Stops any previous listener silently, listens on `port` and returns the URL
    // clients open. Throws TeleprompterRemoteServerError for a port below 1024 or
    // when the port cannot be bound. The `started` event follows asynchronously.
    std::string start(std::uint16_t port);

    // The port of the last start (8791 before any).
    std::uint16_t boundPort() const;

private:
    void handle(VeskLANRequest request, VeskLANReply reply) override;
};
