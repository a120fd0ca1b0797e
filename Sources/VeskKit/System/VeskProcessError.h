#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

// Errors around child processes. Only `cancelled` is thrown by VeskProcessRunner;
// the other two are for callers to construct and throw.
class VeskProcessError : public std::exception {
public:
    enum class Kind { binaryNotFound, nonZeroExit, cancelled };

    static VeskProcessError binaryNotFound(std::string name);
    static VeskProcessError nonZeroExit(std::int32_t code, std::string standardError);
    static VeskProcessError cancelled();

    Kind kind() const { return kind_; }
    const std::string& name() const { return text_; }            // binaryNotFound
    std::int32_t code() const { return code_; }                   // nonZeroExit
    const std::string& standardError() const { return text_; }   // nonZeroExit

    // Resolved for the current interface language each time it is read.
    std::string errorDescription() const;
    // The English description (for logs and generic handlers).
    const char* what() const noexcept override { return english_.c_str(); }

    bool operator==(const VeskProcessError& other) const {
        return kind_ == other.kind_ && code_ == other.code_ && text_ == other.text_;
    }

private:
    VeskProcessError(Kind kind, std::string text, std::int32_t code);
    // The English and Turkish descriptions (equal when the text is not translated).
    std::pair<std::string, std::string> descriptionPair() const;

    Kind kind_;
    std::string text_;
    std::int32_t code_ = 0;
    std::string english_;
};
