#pragma once

#include <cstdint>
#include <string>

// What a LAN remote (the phone deck, the teleprompter remote) tells its owner.
struct VeskLANServerEvent {
    enum class Kind {
        started,   // listening: url (with the pairing token) and port are set
        failed,    // the listener could not be opened or failed later: message is set
        stopped,   // a running server was stopped, not silently
    };

    Kind kind = Kind::stopped;
    std::string url;
    std::uint16_t port = 0;
    std::string message;

    static VeskLANServerEvent started(std::string url, std::uint16_t port) {
        return {Kind::started, std::move(url), port, {}};
    }
    static VeskLANServerEvent failed(std::string message) { return {Kind::failed, {}, 0, std::move(message)}; }
    static VeskLANServerEvent stopped() { return {Kind::stopped, {}, 0, {}}; }

    bool operator==(const VeskLANServerEvent&) const = default;
};
