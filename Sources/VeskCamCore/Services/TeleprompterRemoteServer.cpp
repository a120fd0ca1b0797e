/*
 * Binds the teleprompter's routes and texts to the shared LAN remote base. The constructor
 * supplies the log texts, the I/O thread name, the protocol's dialect and the default port. start
 * checks the port and maps listen failures to TeleprompterRemoteServerError. handle answers each
 * request on the I/O thread and passes state polls and commands to the host through the base's
 * helpers.
 */
#include "TeleprompterRemoteServer.h"

#include "TeleprompterRemoteProtocol.h"

using Protocol = TeleprompterRemoteProtocol;

TeleprompterRemoteServer::TeleprompterRemoteServer(VeskAppLogger& logger, Limits limits)
    : VeskLANRemote(logger,
                    {"remote", "Teleprompter LAN remote server starting at ",
                     "Teleprompter LAN remote server listening at ", "Teleprompter LAN remote server failed: ",
                     "Teleprompter LAN remote server stopped."},
                    "vesk-remote",
                    VeskLANServerDialect::of<Protocol>("Request exceeded maximum allowed size.",
                                                       "The teleprompter did not answer in time."),
                    Protocol::defaultPort, limits) {}

TeleprompterRemoteServer::TeleprompterRemoteServer() : TeleprompterRemoteServer(VeskAppLogger::shared("VeskCam")) {}

TeleprompterRemoteServer::~TeleprompterRemoteServer() { closeServer(); }

std::string TeleprompterRemoteServer::start(std::uint16_t port) {
    // Ports 0 to 1023 are refused before any socket work, e.g. 80 throws invalidPort carrying 80.
    if (port <= 1023) throw TeleprompterRemoteServerError::invalidPort(port);
    try {
        return startServer(port, VeskLANServer::BindMode::now);
    } catch (const VeskLANServerListenError& e) {
        logger().error("Failed to create LAN remote listener on port " + std::to_string(port) + ": " + e.what(),
                       texts().category);
        throw TeleprompterRemoteServerError::listenerSetupFailed(e.what());
    }
}

std::uint16_t TeleprompterRemoteServer::boundPort() const { return server().port(); }

// I/O thread: state polls are answered in rounds; no other route reads the state, so
// they are answered here, and a command goes straight to the host's handler.
void TeleprompterRemoteServer::handle(VeskLANRequest request, VeskLANReply reply) {
    if (request.method == "GET" && request.path == "/api/state") {
        // A default-constructed state and the formatter are handed to answerStatePoll, and the
        // formatter turns the state it is given into the JSON reply.
        answerStatePoll(TeleprompterRemoteState(), std::move(reply), [](const TeleprompterRemoteState& s) {
            return Protocol::makeStateResponse(s).serialized();
        });
        return;
    }
    // Routing here never needs real state, since /api/state was answered above.
    auto result = Protocol::route(request, TeleprompterRemoteState());
    if (!result.command) {
        reply.send(result.response.serialized());
        return;
    }
    // A worker logs the command (the log writes a file) before it is carried out.
    server().workerRunner()([this, command = *result.command, reply, response = std::move(result.response)] {
        logger().info(std::string("LAN remote command: ") + command.wireName(), texts().category);
        const bool handled = carryOut(command, reply, [](const TeleprompterRemoteCommand& c,
                                                          const TeleprompterRemoteState& after) {
            return Protocol::makeCommandAckResponse(c, after).serialized();
        });
        if (!handled) reply.send(response.serialized());
    });
}
