#pragma once

#include "VeskLanguage.h"

#include <nlohmann/json.hpp>

#include <array>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The chat endpoints the kit's applications can ask: a local Ollama server, any
// OpenAI-compatible service with the user's own key, and the maker's credits service.
class VeskAIProvider {
public:
    enum Value { ollamaLocal, openAI, brennarkCredits };

    constexpr VeskAIProvider(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Exact, case-sensitive match of a raw value.
    static std::optional<VeskAIProvider> fromRawValue(std::string_view raw);
    static const std::array<VeskAIProvider, 3>& allCases();

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // In the current interface language, resolved on every read.
    std::string displayName() const;
    std::string defaultEndpoint() const;
    std::string defaultModel() const;

    static VeskAIProvider fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const { return std::string(rawValue()); }

private:
    Value value_;
};

// Host names of the remote defaults: deployment settings in the user defaults, each
// falling back to its built-in value when absent or not a plain host name.
namespace VeskAIHosts {
inline constexpr const char* openAIHostKey = "com.brennark.aiOpenAIHost";
inline constexpr const char* creditsServiceHostKey = "com.brennark.aiCreditsHost";
inline constexpr const char* creditsSiteHostKey = "com.brennark.aiCreditsSiteHost";
inline constexpr const char* defaultOpenAIHost = "api.openai.com";
inline constexpr const char* defaultCreditsServiceHost = "ai.brennark.com";
inline constexpr const char* defaultCreditsSiteHost = "brennark.com";
std::string openAIHost();
std::string creditsServiceHost();
std::string creditsSiteHost();
} // namespace VeskAIHosts

struct VeskAIConfig {
    VeskAIProvider provider = VeskAIProvider::ollamaLocal;
    std::string endpointURL;
    std::string model;

    // An absent endpoint or model becomes the provider's default; an empty string stays.
    VeskAIConfig(VeskAIProvider provider, std::optional<std::string> endpointURL = std::nullopt,
                 std::optional<std::string> model = std::nullopt);

    bool operator==(const VeskAIConfig&) const = default;

    // All three keys are required; throws VeskJSONError.
    static VeskAIConfig fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const;
};

class VeskAIClientError : public std::exception {
public:
    enum class Kind {
        httpError,
        invalidEndpoint,
        missingAPIKey,
        emptyResponse,
        // Refusals that keep the key safe and the reply bounded.
        insecureEndpoint,
        invalidAPIKey,
        responseTooLarge,
    };

    static VeskAIClientError httpError(long statusCode, std::string message);
    static VeskAIClientError invalidEndpoint() { return VeskAIClientError(Kind::invalidEndpoint); }
    static VeskAIClientError missingAPIKey() { return VeskAIClientError(Kind::missingAPIKey); }
    static VeskAIClientError emptyResponse() { return VeskAIClientError(Kind::emptyResponse); }
    static VeskAIClientError insecureEndpoint() { return VeskAIClientError(Kind::insecureEndpoint); }
    static VeskAIClientError invalidAPIKey() { return VeskAIClientError(Kind::invalidAPIKey); }
    static VeskAIClientError responseTooLarge() { return VeskAIClientError(Kind::responseTooLarge); }

    Kind kind() const { return kind_; }
    long statusCode() const { return statusCode_; }
    const std::string& message() const { return message_; }

    // In `language`, or the current interface language.
    std::string errorDescription(std::optional<VeskLanguage> language = std::nullopt) const;
    // The description in the language current when the error was made.
    const char* what() const noexcept override { return description_.c_str(); }

private:
    explicit VeskAIClientError(Kind kind, long statusCode = 0, std::string message = {});
    Kind kind_;
    long statusCode_ = 0;
    std::string message_;
    std::string description_;
};

// A transport failure (no connection, timeout) as the HTTP layer reported it.
class VeskAITransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One system and one user prompt in, the model's reply text out. Stateless.
class VeskAIClient {
public:
    static constexpr double timeoutSeconds = 90;
    static constexpr std::size_t maxReplyBytes = 16u << 20;

    // Runs the exchange on the calling thread (never the UI thread). Throws
    // VeskAIClientError, VeskAITransportError or nlohmann::json::exception.
    std::string completeBlocking(const std::string& systemPrompt, const std::string& userPrompt,
                                 const VeskAIConfig& config, const std::optional<std::string>& apiKey) const;

    // The same on a worker thread.
    std::future<std::string> complete(std::string systemPrompt, std::string userPrompt, VeskAIConfig config,
                                      std::optional<std::string> apiKey) const;

    // The same, with the outcome told on the main thread.
    using Outcome = std::variant<std::string, std::exception_ptr>;
    void complete(std::string systemPrompt, std::string userPrompt, VeskAIConfig config,
                  std::optional<std::string> apiKey, std::function<void(Outcome)> completion) const;

    // The request body for a configuration (compact JSON).
    static std::string requestBody(const std::string& systemPrompt, const std::string& userPrompt,
                                   const VeskAIConfig& config);
    // The reply text of a 2xx body: the first matching shape, trimmed. Throws
    // VeskAIClientError (emptyResponse) or nlohmann::json::parse_error. Reads the body
    // as a stream of events, so memory stays near the size of the texts it keeps.
    static std::string extractReplyText(std::string_view body);
    // The first 300 user-perceived characters of an error body; invalid UTF-8 gives "".
    static std::string errorMessage(std::string_view body);
};
