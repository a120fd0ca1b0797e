/*
 * Carries why starting the teleprompter remote failed. Two factories set the kind, the one field
 * that kind uses, and the English what() text. Equality compares kind, port and message but not
 * what().
 */
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Why TeleprompterRemoteServer::start refused; what() is the English description.
class TeleprompterRemoteServerError : public std::runtime_error {
public:
    enum class Kind { invalidPort, listenerSetupFailed };

    // Only the port is set and message stays empty, so two invalidPort errors are equal exactly
    // when their ports are.
    static TeleprompterRemoteServerError invalidPort(std::int64_t port) {
        return {Kind::invalidPort, port, {},
                "Invalid remote server port: " + std::to_string(port) + ". Use a port between 1024 and 65535."};
    }
    // The port is 0 here, and the raw message is kept apart from the prefixed what() text.
    static TeleprompterRemoteServerError listenerSetupFailed(const std::string& message) {
        return {Kind::listenerSetupFailed, 0, message, "Failed to start LAN teleprompter remote server: " + message};
    }

    Kind kind() const { return kind_; }
    std::int64_t port() const { return port_; }              // invalidPort
    const std::string& message() const { return message_; }  // listenerSetupFailed

    bool operator==(const TeleprompterRemoteServerError& other) const {
        return kind_ == other.kind_ && port_ == other.port_ && message_ == other.message_;
    }

private:
    TeleprompterRemoteServerError(Kind kind, std::int64_t port, std::string message, const std::string& what)
        : std::runtime_error(what), kind_(kind), port_(port), message_(std::move(message)) {}

    Kind kind_;
    std::int64_t port_;
    std::string message_;
};
