#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

// A headless Chromium driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe: requests on fd 3, answers on fd 4, NUL-terminated JSON),
// so a test can load a page, click and read the DOM without any helper package.
class HeadlessChromium {
public:
    // The chromium executable, or none when it is not installed.
    static std::optional<std::filesystem::path> executable();

    // `language`: the browser's language tag (navigator.language).
    explicit HeadlessChromium(const std::string& language = "en-US");
    ~HeadlessChromium();
    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    bool ok() const { return sessionId_.has_value(); }
    const std::string& error() const { return error_; }

    bool navigate(const std::string& url);
    // Evaluates a JavaScript expression (promises awaited) and returns its value.
    nlohmann::json evaluate(const std::string& expression);
    // Evaluates until the expression is true or the time runs out.
    bool waitFor(const std::string& expression, double timeoutSeconds = 10);

private:
    nlohmann::json call(const std::string& method, const nlohmann::json& params, bool inSession);

    pid_t pid_ = -1;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    int nextId_ = 1;
    std::string pending_;
    std::optional<std::string> sessionId_;
    std::string error_;
    std::filesystem::path profile_;
};
