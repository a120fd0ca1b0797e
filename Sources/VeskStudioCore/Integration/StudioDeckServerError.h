#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Why StudioDeckRemoteServer::start refused. Domain "VeskStudio.Deck", code 1;
// what() is the description shown to the user.
class StudioDeckServerError : public std::runtime_error {
public:
    static constexpr const char* domain = "VeskStudio.Deck";
    static constexpr int code = 1;

    static StudioDeckServerError invalidPort(std::int64_t port) {
        return StudioDeckServerError("Invalid VeskDeck port " + std::to_string(port) + ". Choose 1024–65535.");
    }

private:
    explicit StudioDeckServerError(const std::string& description) : std::runtime_error(description) {}
};
