#pragma once

#include "StudioDeckCommand.h"
#include "StudioDeckHTTPRequest.h"
#include "StudioDeckHTTPResponse.h"
#include "StudioDeckRouteResult.h"
#include "StudioDeckState.h"
#include "VeskLANHTTP.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The phone remote's routes, JSON answers, page and address, over the remotes' HTTP
// subset (VeskLANHTTP). Pure functions, callable from any thread.
class StudioDeckRemoteProtocol {
public:
    static constexpr std::uint16_t defaultPort = 8795;
    static constexpr long maxRequestBytes = VeskLANHTTP::maxRequestBytes;
    // The preview shows the screen: every client, this machine's too, needs the token.
    static constexpr bool trustsLoopbackPrograms = false;
    static constexpr const char* jsonContentType = "application/json; charset=utf-8";
    static constexpr const char* pageContentType = "text/html; charset=utf-8";

    // The remotes' shared reading of a request (VeskLANHTTP).
    static bool isCompleteHTTPRequest(std::string_view bytes) { return VeskLANHTTP::isCompleteRequest(bytes); }
    static std::optional<StudioDeckHTTPRequest> parseHTTPRequest(std::string_view bytes) {
        return VeskLANHTTP::parseRequest(bytes);
    }

    // GET /api/preview.jpg: answered with the newest preview, whatever the state.
    static bool isPreviewRequest(const StudioDeckHTTPRequest& request);
    static StudioDeckRouteResult route(const StudioDeckHTTPRequest& request, const StudioDeckState& state);
    static StudioDeckHTTPResponse makeErrorResponse(std::int64_t statusCode, const std::string& reason,
                                                    const std::string& message);
    static StudioDeckHTTPResponse makeCommandAck(const StudioDeckCommand& command, const StudioDeckState& state);
    // The state's JSON body; "{}" when it cannot be encoded.
    static std::string encodeState(const StudioDeckState& state);
    static std::optional<StudioDeckCommand> decodeCommand(std::string_view body);

    // The phone page served at "/".
    static std::string_view phonePageHTML();

    // The LAN address the phone should use (shared with the teleprompter remote:
    // an up, non-loopback, non-virtual interface, the default-route one first).
    static std::optional<std::string> primaryLANIPv4();
    // "http://" + host (given, else the LAN address, else 127.0.0.1) + ":" + port.
    static std::string buildRemoteURL(std::uint16_t port, const std::optional<std::string>& host);
};
