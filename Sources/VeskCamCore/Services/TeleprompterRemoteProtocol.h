#pragma once

#include "TeleprompterHTTPRequest.h"
#include "TeleprompterHTTPResponse.h"
#include "TeleprompterRemoteCommand.h"
#include "TeleprompterRemoteRouteResult.h"
#include "TeleprompterRemoteState.h"
#include "VeskLANAccessRules.h"
#include "VeskLANAddress.h"
#include "VeskLANHTTP.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Everything of the teleprompter remote that does not touch a socket: reading
// commands, routing, JSON answers, the access rules, the embedded page and the LAN
// address, over the remotes' HTTP subset (VeskLANHTTP). No state; callable from any
// thread.
class TeleprompterRemoteProtocol {
public:
    static constexpr std::uint16_t defaultPort = 8791;
    static constexpr long maxRequestBytes = VeskLANHTTP::maxRequestBytes;
    // The studio drives the companion's remote as a local program and has no token.
    static constexpr bool trustsLoopbackPrograms = true;

    static constexpr const char* jsonContentType = "application/json; charset=utf-8";
    static constexpr const char* pageContentType = "text/html; charset=utf-8";
    static constexpr const char* plainContentType = "text/plain; charset=utf-8";

    // The remotes' shared reading of a request (VeskLANHTTP).
    static bool isCompleteHTTPRequest(std::string_view bytes) { return VeskLANHTTP::isCompleteRequest(bytes); }
    static std::optional<TeleprompterHTTPRequest> parseHTTPRequest(std::string_view bytes) {
        return VeskLANHTTP::parseRequest(bytes);
    }
    // The command a request carries (JSON body, then query, then a form or plain body).
    static std::optional<TeleprompterRemoteCommand> parseCommand(const TeleprompterHTTPRequest& request);
    // OPTIONS -> 204; GET / and /index.html -> the page; GET /api/state; POST /api/command; else 404.
    static TeleprompterRemoteRouteResult route(const TeleprompterHTTPRequest& request,
                                               const TeleprompterRemoteState& currentState);

    static TeleprompterHTTPResponse makeStateResponse(const TeleprompterRemoteState& state);
    static TeleprompterHTTPResponse makeCommandAckResponse(const TeleprompterRemoteCommand& command,
                                                           const std::optional<TeleprompterRemoteState>& updatedState);
    static TeleprompterHTTPResponse makeErrorResponse(std::int64_t statusCode, const std::string& reason,
                                                      const std::string& message);

    // Who may use the remote: the LAN servers' access rules (VeskLANAccessRules).
    using AccessPolicy = VeskLANAccessRules::Policy;
    // None when the request may go on, else the refusal to send.
    static std::optional<TeleprompterHTTPResponse> refusal(const TeleprompterHTTPRequest& request,
                                                           bool peerIsLoopback, const AccessPolicy& policy);
    // A fresh random token (32 lower-case hex digits).
    static std::string makePairingToken();

    // The remote page, built into the program. It reads the pairing token from its own
    // address and sends it with every request.
    static std::string_view remoteWebPageHTML();

    // The LAN address choice (VeskLANAddress).
    using InterfaceAddress = VeskLANAddress::InterfaceAddress;
    static std::optional<std::string> chooseLANIPv4(const std::vector<InterfaceAddress>& addresses,
                                                    const std::optional<std::string>& defaultRouteInterface);
    static std::optional<std::string> discoverLocalLANIPv4();
    static bool isRFC1918ClassB(std::string_view address);

    // "http://" + host (else the LAN address, else 127.0.0.1) + ":" + port, then
    // "/?token=" + token when a token is given.
    static std::string buildRemoteURL(std::uint16_t port, const std::optional<std::string>& host,
                                      const std::optional<std::string>& pairingToken = std::nullopt);
};
