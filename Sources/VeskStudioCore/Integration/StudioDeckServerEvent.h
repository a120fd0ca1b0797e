#pragma once

#include <cstdint>
#include <string>

// What the phone remote server tells its owner.
struct StudioDeckServerEvent {
    enum class Kind {
        started,   // listening: url (with the pairing token) and port are set
        failed,    // the listener could not be opened or failed later: message is set
        stopped,   // a running server was stopped, not silently
    };

    Kind kind = Kind::stopped;
    std::string url;
    std::uint16_t port = 0;
    std::string message;

    static StudioDeckServerEvent started(std::string url, std::uint16_t port) {
        return {Kind::started, std::move(url), port, {}};
    }
    static StudioDeckServerEvent failed(std::string message) { return {Kind::failed, {}, 0, std::move(message)}; }
    static StudioDeckServerEvent stopped() { return {Kind::stopped, {}, 0, {}}; }

    bool operator==(const StudioDeckServerEvent&) const = default;
};
