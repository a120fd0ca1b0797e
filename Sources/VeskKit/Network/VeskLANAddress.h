#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Where the LAN servers can be reached: this machine's IPv4 addresses, the one a
// phone on the same network should use, and the address a client opens.
class VeskLANAddress {
public:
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
    static std::optional<std::string> discoverLANIPv4();
    // 172.16.0.0 to 172.31.255.255, written as four decimal numbers.
    static bool isRFC1918ClassB(std::string_view address);

    // "localhost", "127.0.0.1", "::1" and every IPv4 address of this machine's interfaces.
    static std::set<std::string> localHostNames();

    // "http://" + host (else the LAN address, else 127.0.0.1) + ":" + port, then
    // "/?token=" + token when a token is given.
    static std::string remoteURL(std::uint16_t port, const std::optional<std::string>& host,
                                 const std::optional<std::string>& pairingToken = std::nullopt);
};
