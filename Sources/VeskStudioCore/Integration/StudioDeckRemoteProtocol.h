#pragma once

#include "StudioDeckCommand.h"
#include "StudioDeckHTTPRequest.h"
#include "StudioDeckHTTPResponse.h"
#include "StudioDeckRouteResult.h"
#include "StudioDeckState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The phone remote's small HTTP/1.1 subset: one request per connection, CR LF line
// ends, Content-Length bodies, no keep-alive. Pure functions, callable from any thread.
class StudioDeckRemoteProtocol {
public:
    static constexpr std::uint16_t defaultPort = 8795;
    static constexpr long maxRequestBytes = 65'536;
    // The preview shows the screen: every client, this machine's too, needs the token.
    static constexpr bool trustsLoopbackPrograms = false;
    static constexpr const char* jsonContentType = "application/json; charset=utf-8";
    static constexpr const char* pageContentType = "text/html; charset=utf-8";

    // A whole head (up to CR LF CR LF) and at least the declared body are present.
    static bool isCompleteHTTPRequest(std::string_view bytes);
    // None when the head is not UTF-8 or the request line has fewer than two tokens.
    static std::optional<StudioDeckHTTPRequest> parseHTTPRequest(std::string_view bytes);
    // The text after the first "?" of the request target, undecoded; empty when none.
    static std::string queryOfRequestTarget(std::string_view bytes);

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
