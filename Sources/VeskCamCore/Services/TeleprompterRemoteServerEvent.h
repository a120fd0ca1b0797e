#pragma once

#include <cstdint>
#include <string>

// What the teleprompter remote server tells its host.
struct TeleprompterRemoteServerEvent {
    enum class Kind {
        started,   // listening: url (with the pairing token) and port are set
        failed,    // the listener failed after starting: message is set
        stopped,   // a running server was stopped, not silently
    };

    Kind kind = Kind::stopped;
    std::string url;
    std::uint16_t port = 0;
    std::string message;

    static TeleprompterRemoteServerEvent started(std::string url, std::uint16_t port) {
        return {Kind::started, std::move(url), port, {}};
    }
    static TeleprompterRemoteServerEvent failed(std::string message) { return {Kind::failed, {}, 0, std::move(message)}; }
    static TeleprompterRemoteServerEvent stopped() { return {Kind::stopped, {}, 0, {}}; }

    bool operator==(const TeleprompterRemoteServerEvent&) const = default;
};
