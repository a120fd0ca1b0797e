#pragma once

#include "VeskLANRequest.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

// Who may use a LAN server. A request is refused when
//  - its Host names something other than this machine (DNS rebinding),
//  - it carries an Origin other than the server's own (another web site), or
//  - it asks for /api/* without the pairing token ("token" query parameter or
//    X-Vesk-Token header), unless the policy trusts loopback programs and it comes
//    from loopback without any Origin (a program on this machine, such as the
//    studio driving the companion's teleprompter remote), or
//  - it is a POST whose body is not declared application/json.
class VeskLANAccessRules {
public:
    struct Policy {
        std::string pairingToken;
        std::uint16_t port = 0;
        std::set<std::string> allowedHosts;   // lower-case host names and addresses of this machine
        // Loopback requests without an Origin need no token. Only for a server whose
        // /api/* shows nothing private: on a shared machine that is every local user.
        bool trustsLoopbackPrograms = false;
    };

    // What a refused request is answered; the owner writes it in its own format.
    struct Refusal {
        int statusCode = 403;
        std::string reason;
        std::string message;
        bool operator==(const Refusal&) const = default;
    };

    // None when the request may go on.
    static std::optional<Refusal> refusal(const VeskLANRequest& request, bool peerIsLoopback, const Policy& policy);

    // The host name of a Host header value ("name:port", "[v6]:port"), lower-cased;
    // empty when there is none.
    static std::string hostName(const std::string& hostHeader);

    // A fresh random token (32 lower-case hex digits). Throws std::runtime_error when
    // the system has no randomness to give.
    static std::string makePairingToken();
};
