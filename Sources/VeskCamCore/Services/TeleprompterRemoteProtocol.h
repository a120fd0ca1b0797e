#pragma once

#include "TeleprompterHTTPRequest.h"
#include "TeleprompterHTTPResponse.h"
#include "TeleprompterRemoteCommand.h"
#include "TeleprompterRemoteRouteResult.h"
#include "TeleprompterRemoteState.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Everything of the teleprompter remote that does not touch a socket: framing and
// parsing a small HTTP/1.1 subset (one request per connection, Content-Length bodies,
// CRLF or bare LF heads), reading commands, routing, JSON answers, the access rules,
// the embedded page and the LAN address. No state; callable from any thread.
class TeleprompterRemoteProtocol {
public:
    static constexpr std::uint16_t defaultPort = 8791;
    static constexpr long maxRequestBytes = 65'536;

    static constexpr const char* jsonContentType = "application/json; charset=utf-8";
    static constexpr const char* pageContentType = "text/html; charset=utf-8";
    static constexpr const char* plainContentType = "text/plain; charset=utf-8";

    // Whether the bytes received so far hold a whole request.
    static bool isCompleteHTTPRequest(std::string_view bytes);
    // The request, or none when the bytes are not a well-formed request.
    static std::optional<TeleprompterHTTPRequest> parseHTTPRequest(std::string_view bytes);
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

    // Who may use the remote. A request is refused when
    //  - its Host names something other than this machine (DNS rebinding),
    //  - it carries an Origin other than the remote's own (another web site), or
    //  - it asks for /api/* without the pairing token ("token" query parameter or
    //    X-Vesk-Token header), unless it comes from loopback without any Origin
    //    (a program on this machine, such as the studio), or
    //  - it is a POST whose body is not declared application/json.
    struct AccessPolicy {
        std::string pairingToken;
        std::uint16_t port = defaultPort;
        std::set<std::string> allowedHosts;   // lower-case host names and addresses of this machine
    };
    // None when the request may go on, else the refusal to send.
    static std::optional<TeleprompterHTTPResponse> refusal(const TeleprompterHTTPRequest& request,
                                                           bool peerIsLoopback, const AccessPolicy& policy);
    // A fresh random token (32 lower-case hex digits).
    static std::string makePairingToken();
    // "localhost", "127.0.0.1", "::1" and every IPv4 address of this machine's interfaces.
    static std::set<std::string> localHostNames();

    // The remote page, built into the program. It reads the pairing token from its own
    // address and sends it with every request.
    static std::string_view remoteWebPageHTML();

    // One IPv4 address of an interface, as getifaddrs lists it.
    struct InterfaceAddress {
        std::string interfaceName;
        std::string address;   // dotted decimal
        bool isUp = true;
        bool isRunning = true;
        bool isLoopback = false;
    };
    static std::vector<InterfaceAddress> interfaceAddresses();
    // The interface of the IPv4 default route (/proc/net/route), if any.
    static std::optional<std::string> defaultRouteInterface();
    // Best LAN address: up, running, not loopback, not link-local, not a virtual bridge
    // (docker*, br-*, virbr*, veth*, ...); private before public; the default-route
    // interface first, then wired or wireless ones, then others; list order breaks ties.
    static std::optional<std::string> chooseLANIPv4(const std::vector<InterfaceAddress>& addresses,
                                                    const std::optional<std::string>& defaultRouteInterface);
    static std::optional<std::string> discoverLocalLANIPv4();
    static bool isRFC1918ClassB(std::string_view address);

    // "http://" + host (else the LAN address, else 127.0.0.1) + ":" + port, then
    // "/?token=" + token when a token is given.
    static std::string buildRemoteURL(std::uint16_t port, const std::optional<std::string>& host,
                                      const std::optional<std::string>& pairingToken = std::nullopt);

    static std::map<std::string, std::string> parseHeaders(std::string_view head);
    static std::map<std::string, std::string> parseQueryString(std::string_view query);
};
