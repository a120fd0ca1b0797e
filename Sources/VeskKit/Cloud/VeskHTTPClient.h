#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// The kit's one HTTP client (libcurl): the feedback upload, the AI chat client and the
// studio's calls to the companion's teleprompter remote. Only http and https are spoken; a redirect is followed only
// when it stays on the same scheme, host and port and keeps the method (307, 308),
// so request headers such as a key never reach another host; the reply is read into
// memory up to a cap.
struct VeskHTTPRequest {
    std::string url;
    std::string method = "POST";
    std::vector<std::string> headers;   // "Name: value", each free of CR and LF
    std::string body;
    double timeoutSeconds = 30;
    double connectTimeoutSeconds = 0;    // 0: the overall time-out alone
    bool useProxy = true;                // false: straight to the host whatever the environment says
    std::size_t maxReplyBytes = 16u << 20;
    int maxRedirects = 5;                // same-origin 307/308 only
    std::string userAgent = "VeskKit";
};

struct VeskHTTPResponse {
    long statusCode = 0;
    std::string body;
    std::string url;                     // after followed redirects
    std::optional<std::string> location; // of a redirect that was not followed
};

class VeskHTTPError : public std::runtime_error {
public:
    enum class Kind { invalidURL, invalidHeader, transport, replyTooLarge };
    VeskHTTPError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct VeskURLOrigin {
    std::string scheme;   // lower case
    std::string host;     // lower case, IPv6 without brackets
    int port = 0;         // the scheme's default when absent
    bool operator==(const VeskURLOrigin&) const = default;
};

namespace VeskHTTPClient {

// Scheme, host and port of an absolute http(s) URL with a host and no user info;
// none otherwise.
std::optional<VeskURLOrigin> origin(const std::string& url);
// 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(const std::string& host);

// Runs the exchange on the calling thread; throws VeskHTTPError. Do not call on the
// UI thread.
VeskHTTPResponse perform(const VeskHTTPRequest& request);

// Runs `work` on a thread of its own (web exchanges wait on the network, not on
// processors, so they do not take the pixel pool's workers).
void runDetached(std::function<void()> work);

} // namespace VeskHTTPClient
