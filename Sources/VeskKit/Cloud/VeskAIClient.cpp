/*
 * Builds chat requests for three providers, sends them through VeskHTTPClient and pulls the reply
 * text out of the answer. A provider is a position in kRaw. Its default endpoint takes host names
 * from VeskDefaults, used only when they pass isPlainHost. completeBlocking checks the endpoint
 * and key, posts requestBody's JSON and maps HTTP errors to VeskAIClientError kinds. A non-2xx
 * status becomes httpError with errorMessage's clipped body. A 2xx body goes through ReplyShapes,
 * a SAX handler that keeps only three reply shapes. Both complete overloads run completeBlocking
 * on a detached task. One gives a future; the other posts the outcome to the main thread.
 */
#include "VeskAIClient.h"

#include "VeskDefaults.h"
#include "VeskHTTPClient.h"
#include "VeskJSON.h"
#include "VeskMainThread.h"
#include "VeskText.h"
#include "VeskTextTrim.h"
#include "VeskUTF8.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <vector>

namespace {

// fromRawValue and rawValue convert between a position here and Value by cast, so this order must
// match Value's.
constexpr std::array<std::string_view, 3> kRaw{"ollamaLocal", "openAI", "brennarkCredits"};

// A host name, optionally with a port: letters, digits, dots, hyphens and one colon.
bool isPlainHost(const std::string& s) {
    if (s.empty() || s.size() > 253) return false;
    int colons = 0;
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':';
        if (!ok) return false;
        if (c == ':') ++colons;
    }
    // E.g. "example.com:8443" passes; "a:b:c" (two colons), ":80" and anything with "/" fail.
    return colons <= 1 && s.front() != '.' && s.front() != '-' && s.front() != ':';
}

// A setting is trimmed and used only when it is a plain host, so a built URL takes no scheme, path
// or "@" from it; unset or rejected gives the fallback.
std::string hostSetting(const char* key, const char* fallback) {
    if (auto v = VeskDefaults::shared().string(key)) {
        const std::string t = VeskTextTrim::whitespaceAndNewlines(*v);
        if (isPlainHost(t)) return t;
    }
    return fallback;
}

// Bytes from 0x80 up, as in UTF-8, pass.
bool hasControlCharacter(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Collects the three reply shapes from parser events, keeping nothing else. Only the
// levels the shapes name get a frame (at most five); anything below a level of no
// interest is only counted, so a reply nested millions deep costs a counter.
class ReplyShapes : public nlohmann::json::json_sax_t {
public:
    // A frame's role is the top object, its "message" object, the "choices" array, that array's
    // first element or its "message"; anything else is other, whose contents are only counted.
    enum class Role { top, message, choices, firstChoice, firstChoiceMessage, other };
    // The key just read in an object frame, if it matters for that frame's role; cleared once its
    // value arrives.
    enum class Key { none, choices, message, response, content };

    struct Frame {
        Role role;
        bool isObject;
        Key key = Key::none;
        // Counted only in the choices frame, so only its first element can become firstChoice.
        std::size_t elements = 0;
    };

    bool topIsObject = false;
    bool sawTop = false;
    std::optional<std::string> response;
    std::optional<std::string> messageContent;
    bool choicesArray = false;
    // Cleared once any choices element is not an object.
    bool choicesAllObjects = true;
    std::size_t choicesCount = 0;
    std::optional<std::string> choiceContent;
    bool tooDeep = false;
    // Counts frames and ignored levels together.
    static constexpr std::size_t kDeepestNesting = 1000;

    // Every non-string value passes null text, so a non-string at a watched key clears what an
    // earlier one set.
    bool null() override { return scalar(nullptr); }
    bool boolean(bool) override { return scalar(nullptr); }
    bool number_integer(number_integer_t) override { return scalar(nullptr); }
    bool number_unsigned(number_unsigned_t) override { return scalar(nullptr); }
    bool number_float(number_float_t, const string_t&) override { return scalar(nullptr); }
    bool binary(binary_t&) override { return scalar(nullptr); }
    bool string(string_t& value) override { return scalar(&value); }

    bool start_object(std::size_t) override { return container(true); }
    bool start_array(std::size_t) override { return container(false); }
    bool end_object() override { return pop(); }
    bool end_array() override { return pop(); }

    // Keys inside ignored levels are skipped. Duplicate keys are allowed: the last value wins.
    bool key(string_t& name) override {
        if (ignoredDepth_ > 0) return true;
        Frame& f = stack_.back();
        f.key = Key::none;
        if (f.role == Role::top) {
            if (name == "choices") f.key = Key::choices;
            else if (name == "message") f.key = Key::message;
            else if (name == "response") f.key = Key::response;
        } else if (f.role == Role::message || f.role == Role::firstChoiceMessage) {
            if (name == "content") f.key = Key::content;
        } else if (f.role == Role::firstChoice) {
            if (name == "message") f.key = Key::message;
        }
        return true;
    }

    // Rethrows parser errors as their own nlohmann types, so malformed replies throw instead of
    // sax_parse quietly returning false.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        if (const auto* p = dynamic_cast<const nlohmann::json::parse_error*>(&ex)) throw *p;
        if (const auto* o = dynamic_cast<const nlohmann::json::out_of_range*>(&ex)) throw *o;
        throw std::runtime_error(ex.what());
    }

private:
    // A value arrives in the current frame: `text` is set for strings, null otherwise.
    void assign(Frame& f, const std::string* text, bool startsObject, bool startsArray) {
        if (f.isObject) {
            switch (f.key) {
            // E.g. {"response":"a","response":5} leaves response empty.
            case Key::response:
                if (text) response = *text;
                else response.reset();
                break;
            case Key::message:
                // Any message value clears its level's content; only an object value opens a frame
                // that can set it again, so "message":"hi" gives nothing.
                if (f.role == Role::top) messageContent.reset();
                else choiceContent.reset();
                if (startsObject) next_ = f.role == Role::top ? Role::message : Role::firstChoiceMessage;
                break;
            case Key::choices:
                // Each choices key restarts the tally.
                choicesArray = startsArray;
                choicesAllObjects = true;
                choicesCount = 0;
                choiceContent.reset();
                if (startsArray) next_ = Role::choices;
                break;
            case Key::content:
                if (f.role == Role::message) {
                    if (text) messageContent = *text;
                    else messageContent.reset();
                } else {
                    if (text) choiceContent = *text;
                    else choiceContent.reset();
                }
                break;
            case Key::none: break;
            }
            f.key = Key::none;
        } else if (f.role == Role::choices) {
            // E.g. [{"message":{…}},1] sets choicesAllObjects false, so that choice's content is
            // not used.
            if (!startsObject) choicesAllObjects = false;
            else if (f.elements == 0) next_ = Role::firstChoice;
            ++f.elements;
            ++choicesCount;
        }
    }

    bool scalar(const std::string* text) {
        if (ignoredDepth_ > 0) return true;
        // A top-level scalar is seen but is not an object, which extractReplyText rejects.
        if (stack_.empty()) {
            sawTop = true;
            return true;
        }
        assign(stack_.back(), text, false, false);
        return true;
    }

    bool container(bool isObject) {
        // The parser itself keeps state per level: a reply nested deeper than any real
        // one is stopped here, so memory stays bounded however the reply is built.
        if (stack_.size() + ignoredDepth_ >= kDeepestNesting) {
            tooDeep = true;
            return false;
        }
        // Inside a container of no interest nothing matters: count the level only.
        if (ignoredDepth_ > 0 || (!stack_.empty() && stack_.back().role == Role::other)) {
            ++ignoredDepth_;
            return true;
        }
        // Reset so that assign names a role only when the new container sits at a watched key.
        next_ = Role::other;
        if (stack_.empty()) {
            sawTop = true;
            topIsObject = isObject;
            // A top-level array gets role other, so its contents are ignored.
            stack_.push_back({isObject ? Role::top : Role::other, isObject});
            return true;
        }
        // The parent's key is read before the push, so it decides the new frame's role.
        assign(stack_.back(), nullptr, isObject, !isObject);
        stack_.push_back({next_, isObject});
        return true;
    }

    bool pop() {
        // Ignored levels are the innermost, so they unwind first.
        if (ignoredDepth_ > 0) --ignoredDepth_;
        else if (!stack_.empty()) stack_.pop_back();
        return true;
    }

    std::vector<Frame> stack_;
    std::size_t ignoredDepth_ = 0;   // levels below the last frame of interest
    Role next_ = Role::other;
};

} // namespace

// MARK: - Provider

std::optional<VeskAIProvider> VeskAIProvider::fromRawValue(std::string_view raw) {
    // Unknown names give nullopt.
    for (std::size_t i = 0; i < kRaw.size(); ++i)
        if (kRaw[i] == raw) return VeskAIProvider(static_cast<Value>(i));
    return std::nullopt;
}

const std::array<VeskAIProvider, 3>& VeskAIProvider::allCases() {
    static const std::array<VeskAIProvider, 3> all{ollamaLocal, openAI, brennarkCredits};
    return all;
}

std::string_view VeskAIProvider::rawValue() const { return kRaw[static_cast<std::size_t>(value_)]; }

std::string VeskAIProvider::displayName() const {
    switch (value_) {
    case ollamaLocal: return veskText("Local Ollama (100% Offline)", "Yerel Ollama (%100 Çevrimdışı)");
    case openAI: return veskText("OpenAI-Compatible (BYO Key)", "OpenAI Uyumlu (Kendi Anahtarın)");
    case brennarkCredits:
        return veskText("Brennark Credits", "Brennark Kredisi") + " (" + VeskAIHosts::creditsSiteHost() + ")";
    }
    return {};
}

std::string VeskAIProvider::defaultEndpoint() const {
    switch (value_) {
    // ollamaLocal gets no key, so plain HTTP here is never refused.
    case ollamaLocal: return "http://127.0.0.1:11434/api/chat";
    // The host is read on each call, so a changed setting takes effect at once.
    case openAI: return "https://" + VeskAIHosts::openAIHost() + "/v1/chat/completions";
    case brennarkCredits: return "https://" + VeskAIHosts::creditsServiceHost() + "/v1/ai/chat";
    }
    return {};
}

std::string VeskAIProvider::defaultModel() const {
    switch (value_) {
    case ollamaLocal: return "llama3.2";
    case openAI: return "gpt-4o-mini";
    case brennarkCredits: return "brennark-doc-fast";
    }
    return {};
}

// Throws VeskJSONError for a non-string or an unknown name.
VeskAIProvider VeskAIProvider::fromJSON(const nlohmann::json& j) {
    if (!j.is_string()) throw VeskJSONError("expected a provider name");
    auto p = fromRawValue(j.get<std::string>());
    if (!p) throw VeskJSONError("unknown provider \"" + j.get<std::string>() + "\"");
    return *p;
}

namespace VeskAIHosts {
std::string openAIHost() { return hostSetting(openAIHostKey, defaultOpenAIHost); }
std::string creditsServiceHost() { return hostSetting(creditsServiceHostKey, defaultCreditsServiceHost); }
std::string creditsSiteHost() { return hostSetting(creditsSiteHostKey, defaultCreditsSiteHost); }
} // namespace VeskAIHosts

// MARK: - Configuration

VeskAIConfig::VeskAIConfig(VeskAIProvider p, std::optional<std::string> endpoint, std::optional<std::string> m)
    : provider(p),
      endpointURL(endpoint ? std::move(*endpoint) : p.defaultEndpoint()),
      model(m ? std::move(*m) : p.defaultModel()) {}

// All three keys are required, and endpointURL and model must be strings, so the constructor's
// defaults never apply here.
VeskAIConfig VeskAIConfig::fromJSON(const nlohmann::json& j) {
    if (!j.is_object()) throw VeskJSONError("expected an object");
    auto text = [&](const char* key) {
        auto it = j.find(key);
        if (it == j.end()) throw VeskJSONError(std::string("missing \"") + key + "\"");
        if (!it->is_string()) throw VeskJSONError(std::string("\"") + key + "\" is not a string");
        return it->get<std::string>();
    };
    auto it = j.find("provider");
    if (it == j.end()) throw VeskJSONError("missing \"provider\"");
    const VeskAIProvider provider = VeskAIProvider::fromJSON(*it);
    return VeskAIConfig(provider, text("endpointURL"), text("model"));
}

nlohmann::json VeskAIConfig::toJSON() const {
    // The same keys fromJSON reads back.
    return {{"provider", provider.toJSON()}, {"endpointURL", endpointURL}, {"model", model}};
}

// MARK: - Errors

VeskAIClientError::VeskAIClientError(Kind kind, long statusCode, std::string message)
    : kind_(kind), statusCode_(statusCode), message_(std::move(message)), description_(errorDescription()) {}

VeskAIClientError VeskAIClientError::httpError(long statusCode, std::string message) {
    return VeskAIClientError(Kind::httpError, statusCode, std::move(message));
}

std::string VeskAIClientError::errorDescription(std::optional<VeskLanguage> language) const {
    switch (kind_) {
    // Shows the status and the server's message untranslated; the other kinds are localized.
    case Kind::httpError: return "HTTP " + std::to_string(statusCode_) + ": " + message_;
    case Kind::invalidEndpoint:
        return veskText("Invalid AI endpoint URL.", "Geçersiz AI uç noktası adresi.", std::nullopt, language);
    case Kind::missingAPIKey:
        return veskText("API key or Brennark credit token is required for this provider.",
                        "Bu sağlayıcı için API anahtarı veya Brennark kredi jetonu gereklidir.", std::nullopt,
                        language);
    case Kind::emptyResponse:
        return veskText("Provider returned an empty response.", "Sağlayıcı boş yanıt döndürdü.", std::nullopt,
                        language);
    case Kind::insecureEndpoint:
        return veskText("The key is sent only over HTTPS, or over plain HTTP to this computer.",
                        "Anahtar yalnızca HTTPS ile ya da bu bilgisayara düz HTTP ile gönderilir.", std::nullopt,
                        language);
    case Kind::invalidAPIKey:
        return veskText("The API key contains control characters such as line breaks.",
                        "API anahtarı satır sonu gibi denetim karakterleri içeriyor.", std::nullopt, language);
    case Kind::responseTooLarge:
        return veskText("The provider's reply is larger than 16 MiB.", "Sağlayıcının yanıtı 16 MiB'tan büyük.",
                        std::nullopt, language);
    }
    return {};
}

// MARK: - Client

std::string VeskAIClient::requestBody(const std::string& systemPrompt, const std::string& userPrompt,
                                      const VeskAIConfig& config) {
    nlohmann::json body = {
        {"model", config.model},
        {"messages", nlohmann::json::array({{{"role", "system"}, {"content", systemPrompt}},
                                            {{"role", "user"}, {"content", userPrompt}}})},
    };
    // Asks the local server for one JSON object rather than a stream.
    if (config.provider == VeskAIProvider::ollamaLocal) body["stream"] = false;
    return body.dump();   // throws type_error for text that is not UTF-8
}

std::string VeskAIClient::extractReplyText(std::string_view body) {
    ReplyShapes shapes;
    // Parses without building a document; malformed JSON throws through parse_error.
    nlohmann::json::sax_parse(body.begin(), body.end(), &shapes);
    // A too-deep reply only made sax_parse return false, so it is turned into a parse error here.
    if (shapes.tooDeep)
        throw nlohmann::json::parse_error::create(101, 0, "the reply is nested too deeply", nullptr);
    if (!shapes.topIsObject) throw VeskAIClientError::emptyResponse();
    const std::optional<std::string>* text = nullptr;
    // Prefers the first choice's message content when choices is a non-empty array of objects,
    // then the top message's content, then response. E.g. {"choices":[],"message":{"content":"x"}}
    // gives "x".
    if (shapes.choicesArray && shapes.choicesAllObjects && shapes.choicesCount > 0 && shapes.choiceContent)
        text = &shapes.choiceContent;
    else if (shapes.messageContent) text = &shapes.messageContent;
    else if (shapes.response) text = &shapes.response;
    if (!text) throw VeskAIClientError::emptyResponse();
    // Whitespace-only content gives an empty string, not an error.
    return VeskTextTrim::whitespaceAndNewlines(**text);
}

std::string VeskAIClient::errorMessage(std::string_view body) {
    // A body that is not UTF-8 gives an empty message.
    if (!VeskUTF8::isValid(body)) return {};
    const QString s = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype end = 0;
    // Keeps at most 300 grapheme clusters, so no combined character is split. For "ab" the
    // boundaries are 1 and 2, then -1, so the whole text stays.
    for (int count = 0; count < 300; ++count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = next;
    }
    return s.left(end).toStdString();
}

std::string VeskAIClient::completeBlocking(const std::string& systemPrompt, const std::string& userPrompt,
                                           const VeskAIConfig& config, const std::optional<std::string>& apiKey) const {
    // An unparsable URL fails before anything is sent.
    const auto origin = VeskHTTPClient::origin(config.endpointURL);
    if (!origin) throw VeskAIClientError::invalidEndpoint();
    // ollamaLocal skips every key check and sends no Authorization header.
    const bool usesKey = config.provider != VeskAIProvider::ollamaLocal;
    if (usesKey) {
        // A whitespace-only key counts as missing; a key that passes is sent untrimmed.
        if (!apiKey || VeskTextTrim::whitespaceAndNewlines(*apiKey).empty()) throw VeskAIClientError::missingAPIKey();
        // A line break would start a header of the caller's choosing.
        if (hasControlCharacter(*apiKey)) throw VeskAIClientError::invalidAPIKey();
        // A key goes only over HTTPS, or over plain HTTP to a host VeskHTTPClient judges loopback.
        if (origin->scheme != "https" && !VeskHTTPClient::isLoopbackHost(origin->host))
            throw VeskAIClientError::insecureEndpoint();
    }

    VeskHTTPRequest request;
    request.url = config.endpointURL;
    request.method = "POST";
    request.timeoutSeconds = timeoutSeconds;
    request.maxReplyBytes = maxReplyBytes;
    request.headers.push_back("Content-Type: application/json");
    if (usesKey) request.headers.push_back("Authorization: Bearer " + *apiKey);
    // May throw nlohmann's type_error for prompts that are not UTF-8; it is not mapped.
    request.body = requestBody(systemPrompt, userPrompt, config);

    VeskHTTPResponse response;
    try {
        response = VeskHTTPClient::perform(request);
    } catch (const VeskHTTPError& e) {
        switch (e.kind()) {
        case VeskHTTPError::Kind::invalidURL: throw VeskAIClientError::invalidEndpoint();
        case VeskHTTPError::Kind::invalidHeader: throw VeskAIClientError::invalidAPIKey();
        case VeskHTTPError::Kind::replyTooLarge: throw VeskAIClientError::responseTooLarge();
        case VeskHTTPError::Kind::transport: throw VeskAITransportError(e.what());
        }
        // Reached only for a kind the switch does not name.
        throw;
    }
    // A status under 100 is not an HTTP answer, so it is reported as an empty response.
    if (response.statusCode < 100) throw VeskAIClientError::emptyResponse();
    if (response.statusCode < 200 || response.statusCode > 299)
        throw VeskAIClientError::httpError(response.statusCode, errorMessage(response.body));
    return extractReplyText(response.body);
}

std::future<std::string> VeskAIClient::complete(std::string systemPrompt, std::string userPrompt, VeskAIConfig config,
                                                 std::optional<std::string> apiKey) const {
    auto promise = std::make_shared<std::promise<std::string>>();
    // The future is taken before the task starts, so the caller always has it.
    auto future = promise->get_future();
    VeskHTTPClient::runDetached([promise, s = std::move(systemPrompt), u = std::move(userPrompt),
                                 c = std::move(config), k = std::move(apiKey)] {
        try {
            // A default-built client runs the call, so the task uses default timeoutSeconds and
            // maxReplyBytes rather than this object's, and nothing here must outlive the call.
            promise->set_value(VeskAIClient().completeBlocking(s, u, c, k));
        } catch (...) {
            // Every exception, parse errors included, reaches the future.
            promise->set_exception(std::current_exception());
        }
    });
    return future;
}

void VeskAIClient::complete(std::string systemPrompt, std::string userPrompt, VeskAIConfig config,
                            std::optional<std::string> apiKey, std::function<void(Outcome)> completion) const {
    VeskHTTPClient::runDetached([s = std::move(systemPrompt), u = std::move(userPrompt), c = std::move(config),
                                 k = std::move(apiKey), completion = std::move(completion)]() mutable {
        Outcome outcome;
        try {
            outcome = VeskAIClient().completeBlocking(s, u, c, k);
        } catch (...) {
            outcome = std::current_exception();
        }
        // The completion runs on the main thread with either the text or the exception.
        VeskMainThread::post([completion = std::move(completion), o = std::move(outcome)]() mutable {
            // An empty completion is skipped.
            if (completion) completion(std::move(o));
        });
    });
}
