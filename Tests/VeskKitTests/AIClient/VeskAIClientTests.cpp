// The AI chat client against real servers on loopback: a recording HTTP server that
// keeps every request byte, and nginx with TLS in front of it for https.
#include "RecordingHTTPServer.h"
#include "VeskAIClient.h"
#include "VeskDefaults.h"
#include "VeskJSON.h"
#include "VeskLanguage.h"
#include "VeskMainThread.h"
#include "VeskTestSupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace {

using Kind = VeskAIClientError::Kind;
using Reply = RecordingHTTPServer::Reply;

// Builds a reply with the given status, a JSON content type and the body moved in.
Reply json(int status, std::string body) { return {status, {{"Content-Type", "application/json"}}, std::move(body)}; }

// Runs the call and hands back the client error it threw (or fails).
VeskAIClientError expectClientError(const std::function<void()>& call) {
    try {
        call();
    } catch (const VeskAIClientError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "other error: " << e.what();
        throw;
    }
    ADD_FAILURE() << "no error";
    throw std::runtime_error("no error");
}

// Each test gets a fresh recording server. SetUp asserts that it started, so a server that failed
// to listen stops the test before any request is made.
class AIClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.ok()); }
    // Sends the fixed prompts "You are terse." and "Say hi" to server_ at the given path and
    // blocks for the answer. Tests compare the request body against these exact strings.
    std::string ask(VeskAIProvider provider, std::optional<std::string> key, const std::string& path = "/v1/chat") {
        return VeskAIClient().completeBlocking("You are terse.", "Say hi", VeskAIConfig(provider, server_.url(path)),
                                               key);
    }
    RecordingHTTPServer server_;
};

TEST_F(AIClientTest, OllamaSendsNoKeyAndAsksForOneReply) {
    // The content has spaces around it and a trailing newline. The expected "Hello there" shows
    // that the reply text is trimmed.
    server_.setReply(json(200, R"({"message":{"role":"assistant","content":"  Hello there \n"}})"));
    // A key is passed on purpose. The test checks that it appears nowhere in the raw request
    // bytes, not just that no Authorization header is present.
    EXPECT_EQ(ask(VeskAIProvider::ollamaLocal, std::string("sk-should-not-travel")), "Hello there");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/chat");
    // The header is looked up by a lower-case name, while the raw request of a remote provider
    // spells "Authorization". The lookup therefore ignores case.
    EXPECT_FALSE(r.hasHeader("authorization")) << r.raw;
    EXPECT_EQ(r.raw.find("sk-should-not-travel"), std::string::npos);
    EXPECT_EQ(r.header("content-type"), "application/json");
    const auto body = nlohmann::json::parse(r.body);
    // The Ollama body has the default model, an explicit stream false, and exactly two messages:
    // system first, then user.
    EXPECT_EQ(body["model"], "llama3.2");
    EXPECT_EQ(body["stream"], false);
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0], (nlohmann::json{{"role", "system"}, {"content", "You are terse."}}));
    EXPECT_EQ(body["messages"][1], (nlohmann::json{{"role", "user"}, {"content", "Say hi"}}));
}

TEST_F(AIClientTest, RemoteProvidersSendTheKeyUnchangedAndNoStreamMember) {
    // Each remote provider gets its own local server, so request counts from the two rounds never
    // mix. The fixture's server_ stays unused here.
    for (VeskAIProvider provider : {VeskAIProvider(VeskAIProvider::openAI), VeskAIProvider(VeskAIProvider::brennarkCredits)}) {
        RecordingHTTPServer server;
        server.setReply(json(200, R"({"choices":[{"message":{"content":"Hi"}}]})"));
        // The key ends in a space. The raw search below includes the surrounding CR LF, which
        // proves the header value is exactly "Bearer sk-trailing ": keys are not trimmed, although
        // replies are.
        const std::string answer = VeskAIClient().completeBlocking("s", "u", VeskAIConfig(provider, server.url("/x")),
                                                                   std::string("sk-trailing "));
        EXPECT_EQ(answer, "Hi");
        ASSERT_EQ(server.requests().size(), 1u);
        const auto r = server.requests()[0];
        EXPECT_NE(r.raw.find("\r\nAuthorization: Bearer sk-trailing \r\n"), std::string::npos) << r.raw;
        const auto body = nlohmann::json::parse(r.body);
        // Remote providers omit the stream member entirely, unlike Ollama's explicit false.
        EXPECT_FALSE(body.contains("stream"));
        EXPECT_EQ(body["model"], provider.defaultModel());
    }
}

// Every case must throw its expected kind, and after all of them the recording server must hold
// zero requests. This proves each check runs before any connection is made.
TEST_F(AIClientTest, RefusesBeforeSendingAnything) {
    struct Case {
        const char* what;
        VeskAIProvider provider;
        std::string endpoint;
        std::optional<std::string> key;
        Kind expected;
    };
    // A valid loopback endpoint, so in the key cases only the key is at fault.
    const std::string ok = server_.url("/v1");
    // 0.0.0.0 is not loopback by name, but a connection to it stays on this machine.
    const std::string plainElsewhere = "http://0.0.0.0:" + std::to_string(server_.port()) + "/v1";
    // Absent, empty and whitespace-only keys are missing keys. Keys containing CR, LF, NUL or DEL
    // are invalid, since they could split the Authorization header line. The NUL case uses the
    // length constructor because the literal would otherwise end at the NUL. The user-info case
    // uses Ollama with no key, so the refusal comes from the URL alone.
    const std::vector<Case> cases{
        {"no key", VeskAIProvider::openAI, ok, std::nullopt, Kind::missingAPIKey},
        {"empty key", VeskAIProvider::brennarkCredits, ok, std::string(), Kind::missingAPIKey},
        {"blank key", VeskAIProvider::openAI, ok, std::string(" \n\t "), Kind::missingAPIKey},
        {"CR LF injection", VeskAIProvider::openAI, ok, std::string("sk-1\r\nX-Evil: 1"), Kind::invalidAPIKey},
        {"bare LF", VeskAIProvider::openAI, ok, std::string("sk-1\nX: 1"), Kind::invalidAPIKey},
        {"NUL", VeskAIProvider::openAI, ok, std::string("sk-1\0x", 6), Kind::invalidAPIKey},
        {"DEL", VeskAIProvider::brennarkCredits, ok, std::string("sk-\x7f"), Kind::invalidAPIKey},
        {"key over plain http elsewhere", VeskAIProvider::openAI, plainElsewhere, std::string("sk-1"),
         Kind::insecureEndpoint},
        {"not a URL", VeskAIProvider::ollamaLocal, "not a url", std::nullopt, Kind::invalidEndpoint},
        {"empty URL", VeskAIProvider::openAI, "", std::string("sk-1"), Kind::invalidEndpoint},
        {"ftp", VeskAIProvider::ollamaLocal, "ftp://127.0.0.1/x", std::nullopt, Kind::invalidEndpoint},
        {"file", VeskAIProvider::openAI, "file:///etc/passwd", std::string("sk-1"), Kind::invalidEndpoint},
        {"user info", VeskAIProvider::ollamaLocal,
         "http://user:pw@127.0.0.1:" + std::to_string(server_.port()) + "/", std::nullopt, Kind::invalidEndpoint},
    };
    for (const auto& c : cases) {
        const auto e = expectClientError([&] {
            VeskAIClient().completeBlocking("s", "u", VeskAIConfig(c.provider, c.endpoint), c.key);
        });
        EXPECT_EQ(e.kind(), c.expected) << c.what;
    }
    // This is checked once, after every case has run.
    EXPECT_TRUE(server_.requests().empty()) << "nothing may be sent: " << server_.requests().size();
    // Ollama never looks at the key, so a broken one is no reason to refuse.
    EXPECT_EQ(ask(VeskAIProvider::ollamaLocal, std::string("bad\r\nkey")), "ok");
}

TEST_F(AIClientTest, ARedirectToAnotherHostIsNotFollowedAndOneOnTheSameHostIs) {
    // A second server on another loopback address. It counts as a different host even though it
    // runs on this machine.
    RecordingHTTPServer other("127.0.0.2");
    ASSERT_TRUE(other.ok());
    // The 302 is not followed. It surfaces as an httpError carrying the status and the body
    // "moved" as its message.
    server_.setReply({302, {{"Location", other.url("/steal")}}, "moved"});
    const auto e = expectClientError([&] { ask(VeskAIProvider::openAI, std::string("sk-secret")); });
    EXPECT_EQ(e.kind(), Kind::httpError);
    EXPECT_EQ(e.statusCode(), 302);
    EXPECT_EQ(e.message(), "moved");
    // The other server recording nothing proves the key never reached it.
    EXPECT_TRUE(other.requests().empty()) << "the key went to another host";

    // 307 to another host: the same.
    server_.setReply({307, {{"Location", other.url("/steal")}}, ""});
    // A 307 to another host is refused in the same way, with status 307.
    EXPECT_EQ(expectClientError([&] { ask(VeskAIProvider::openAI, std::string("sk-secret")); }).statusCode(), 307);
    EXPECT_TRUE(other.requests().empty());

    // 307 on the same host keeps the method, body and key.
    server_.setResponder([](const RecordingHTTPServer::Request& r) {
        // Routes by path: /old answers 307 with the relative Location /new, and every other path
        // gets a JSON reply with a "response" member.
        if (r.path == "/old") return Reply{307, {{"Location", "/new"}}, ""};
        return json(200, R"({"response":"moved fine"})");
    });
    // Counts the earlier requests (from the 302 and 307 rounds), so the checks below only look at
    // the /old and /new pair from this call.
    const size_t before = server_.requests().size();
    // The answer comes from the "response" member even though the provider is openAI. The reply
    // shape is chosen by content, not by provider.
    EXPECT_EQ(ask(VeskAIProvider::openAI, std::string("sk-secret"), "/old"), "moved fine");
    const auto all = server_.requests();
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all.back().path, "/new");
    EXPECT_EQ(all.back().method, "POST");
    EXPECT_EQ(all.back().header("authorization"), "Bearer sk-secret");
    // all[before] is the request to /old. Equal bodies show that the redirected POST resends the
    // same body.
    EXPECT_EQ(all.back().body, all[before].body);
}

TEST_F(AIClientTest, AReplyOverSixteenMebibytesIsRefused) {
    // 20u << 20 is 20 MiB of letters plus the wrapper, which is over the 16 MiB cap.
    std::string big = R"({"response":")" + std::string(20u << 20, 'a') + R"("})";
    server_.setReply(json(200, big));
    EXPECT_EQ(expectClientError([&] { ask(VeskAIProvider::ollamaLocal, std::nullopt); }).kind(),
              Kind::responseTooLarge);
    // Just under the cap still parses.
    std::string fits = R"({"response":")" + std::string((16u << 20) - 64, 'b') + R"("})";
    // The wrapper adds 15 bytes to (16 MiB − 64) letters, so the whole reply stays under the cap.
    // The returned text length equals the letter count.
    server_.setReply(json(200, fits));
    EXPECT_EQ(ask(VeskAIProvider::ollamaLocal, std::nullopt).size(), (16u << 20) - 64);
}

TEST_F(AIClientTest, ErrorRepliesCarryTheFirst300CharactersOfTheirBody) {
    // A 1000-byte body with no content type. Only the first 300 characters are kept, and
    // errorDescription for Turkish still reads "HTTP 401: " followed by them.
    server_.setReply({401, {}, std::string(1000, 'x')});
    auto e = expectClientError([&] { ask(VeskAIProvider::openAI, std::string("sk")); });
    EXPECT_EQ(e.statusCode(), 401);
    EXPECT_EQ(e.message(), std::string(300, 'x'));
    EXPECT_EQ(e.errorDescription(VeskLanguage::tr), "HTTP 401: " + std::string(300, 'x'));

    // Characters as a person counts them: "e" + combining acute is one.
    std::string accents;
    // 400 copies of "e" plus U+0301 make 1200 bytes. Cutting at 300 user-perceived characters
    // keeps 900 bytes, so no letter is separated from its accent.
    for (int i = 0; i < 400; ++i) accents += "e\xCC\x81";
    server_.setReply({500, {}, accents});
    e = expectClientError([&] { ask(VeskAIProvider::ollamaLocal, std::nullopt); });
    EXPECT_EQ(e.message().size(), 300u * 3);

    // Bytes that are not valid UTF-8 give an empty message, and what() ends right after "HTTP 500:
    // ".
    server_.setReply({500, {}, "bad \xFF\xFE bytes"});
    e = expectClientError([&] { ask(VeskAIProvider::ollamaLocal, std::nullopt); });
    EXPECT_EQ(e.message(), "");
    EXPECT_STREQ(e.what(), "HTTP 500: ");
}

// The cases show the precedence: choices[0].message.content, then message.content, then response,
// with only top-level members read. A member of the wrong type is passed over for the next source:
// a numeric content, choices as an object, message as a string. A choices array that holds a
// non-object element is passed over as a whole. A whitespace-only response yields "", not an
// error. A non-object top level or a null response gives emptyResponse.
TEST_F(AIClientTest, ReadsEachReplyShapeInOrder) {
    struct Case {
        const char* body;
        // The expected trimmed text.
        std::optional<std::string> text;   // none: emptyResponse
    };
    const std::vector<Case> cases{
        {R"({"choices":[{"message":{"content":"A"}}],"response":"B"})", "A"},
        {R"({"choices":[],"message":{"content":"M"}})", "M"},
        {R"({"choices":[{"message":{"content":"A"}}, 3],"message":{"content":"M"}})", "M"},
        {R"({"choices":[{"message":{"content":7}}],"response":"R"})", "R"},
        {R"({"choices":{"message":{"content":"A"}},"response":"R"})", "R"},
        {R"({"message":"text","response":"R"})", "R"},
        {R"({"response":"  \n\t "})", ""},
        {R"({"response":" Yanıt: çğışöü "})", "Yanıt: çğışöü"},
        {R"({"choices":[{"message":{"content":"first"}},{"message":{"content":"second"}}]})", "first"},
        {R"({"other":{"message":{"content":"deep"}}})", std::nullopt},
        {R"([{"response":"in array"}])", std::nullopt},
        {R"("just text")", std::nullopt},
        {R"({"response":null})", std::nullopt},
        // Deep levels of no interest are skipped whole, whatever they hold.
        {R"({"x":[[[{"response":"no"}]]],"response":"R"})", "R"},
        {R"({"choices":[{"message":{"extra":[[[[{"content":"no"}]]]],"content":"A"}}]})", "A"},
        {R"({"choices":[{"x":{"message":{"content":"B"}},"message":{"content":"A"}}]})", "A"},
        {R"({"message":{"content":{"content":"no"}},"response":"R"})", "R"},
    };
    for (const auto& c : cases) {
        server_.setReply(json(200, c.body));
        if (c.text) {
            EXPECT_EQ(ask(VeskAIProvider::ollamaLocal, std::nullopt), *c.text) << c.body;
        } else {
            EXPECT_EQ(expectClientError([&] { ask(VeskAIProvider::ollamaLocal, std::nullopt); }).kind(),
                      Kind::emptyResponse)
                << c.body;
        }
    }
    // Truncated JSON escapes as nlohmann's parse_error, not wrapped in a client error.
    server_.setReply(json(200, R"({"response": "unterminated)"));
    EXPECT_THROW(ask(VeskAIProvider::ollamaLocal, std::nullopt), nlohmann::json::parse_error);
}

TEST_F(AIClientTest, TransportFailuresPassThrough) {
    // A port nobody listens on.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so bind gets a free port from the kernel. The port
    // is read back and the socket closed, leaving nothing listening there.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    ::close(fd);
    // Ollama with no key passes every pre-check, so the failure comes from the refused connection
    // and propagates as VeskAITransportError.
    EXPECT_THROW(VeskAIClient().completeBlocking(
                     "s", "u", VeskAIConfig(VeskAIProvider::ollamaLocal, "http://127.0.0.1:" + std::to_string(port)),
                     std::nullopt),
                 VeskAITransportError);
}

TEST_F(AIClientTest, TheAsynchronousFormsDeliverTheReply) {
    server_.setReply(json(200, R"({"response":"async"})"));
    // Without a callback, complete returns a future holding the text. The {} argument is an empty
    // optional key.
    auto future = VeskAIClient().complete("s", "u", VeskAIConfig(VeskAIProvider::ollamaLocal, server_.url()), {});
    EXPECT_EQ(future.get(), "async");

    std::optional<VeskAIClient::Outcome> outcome;
    bool onMain = false;
    // The callback form with openAI and no key fails validation. It reports the failure as an
    // exception_ptr in the outcome on the main thread, rather than throwing.
    VeskAIClient().complete("s", "u", VeskAIConfig(VeskAIProvider::openAI, server_.url()), std::nullopt,
                            [&](VeskAIClient::Outcome o) {
                                onMain = VeskMainThread::isMainThread();
                                outcome = std::move(o);
                            });
    ASSERT_TRUE(VeskTest::waitUntil([&] { return outcome.has_value(); }, 30));
    EXPECT_TRUE(onMain);
    // The outcome holds an exception_ptr, and rethrowing it yields the missingAPIKey error.
    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(*outcome));
    try {
        std::rethrow_exception(std::get<std::exception_ptr>(*outcome));
    } catch (const VeskAIClientError& e) {
        EXPECT_EQ(e.kind(), Kind::missingAPIKey);
    }
}

TEST(AIConfigTest, DefaultsCodingAndProviderNames) {
    // Each provider has its own default endpoint and model. An explicitly empty model is kept
    // rather than replaced by the default.
    const VeskAIConfig openAI(VeskAIProvider::openAI);
    EXPECT_EQ(openAI.endpointURL, "https://api.openai.com/v1/chat/completions");
    EXPECT_EQ(openAI.model, "gpt-4o-mini");
    EXPECT_EQ(VeskAIConfig(VeskAIProvider::ollamaLocal).endpointURL, "http://127.0.0.1:11434/api/chat");
    EXPECT_EQ(VeskAIConfig(VeskAIProvider::openAI, std::string(), std::string()).model, "");

    // A JSON round trip compares equal. fromJSON throws VeskJSONError when model is missing, when
    // the provider's raw value differs in case, or when endpointURL is not a string.
    const auto round = VeskAIConfig::fromJSON(openAI.toJSON());
    EXPECT_EQ(round, openAI);
    EXPECT_THROW(VeskAIConfig::fromJSON({{"provider", "openAI"}, {"endpointURL", "https://x"}}), VeskJSONError);
    EXPECT_THROW(VeskAIConfig::fromJSON({{"provider", "OpenAI"}, {"endpointURL", "x"}, {"model", "m"}}),
                 VeskJSONError);
    EXPECT_THROW(VeskAIConfig::fromJSON({{"provider", "openAI"}, {"endpointURL", 1}, {"model", "m"}}), VeskJSONError);

    // fromRawValue is case-sensitive, and allCases lists the credits provider third.
    EXPECT_FALSE(VeskAIProvider::fromRawValue("ollamalocal"));
    EXPECT_EQ(VeskAIProvider::allCases()[2].rawValue(), "brennarkCredits");

    // The credits hosts are settings with built-in defaults; junk falls back.
    EXPECT_EQ(VeskAIConfig(VeskAIProvider::brennarkCredits).endpointURL, "https://ai.brennark.com/v1/ai/chat");
    // A service host with a port is accepted and changes the credits endpoint. The site host,
    // which contains a space and a slash, falls back, so the display name below keeps its built-in
    // host.
    VeskDefaults::shared().set(VeskAIHosts::creditsServiceHostKey, "ai.example.test:8443");
    VeskDefaults::shared().set(VeskAIHosts::creditsSiteHostKey, "bad host/with path");
    EXPECT_EQ(VeskAIConfig(VeskAIProvider::brennarkCredits).endpointURL, "https://ai.example.test:8443/v1/ai/chat");
    // The Turkish texts are checked, then English and the stored hosts are restored. EXPECT
    // failures do not abort the test, so this cleanup always runs.
    VeskLanguage::setCurrent(VeskLanguage::tr);
    EXPECT_EQ(VeskAIProvider(VeskAIProvider::brennarkCredits).displayName(), "Brennark Kredisi (brennark.com)");
    EXPECT_EQ(VeskAIProvider(VeskAIProvider::ollamaLocal).displayName(), "Yerel Ollama (%100 Çevrimdışı)");
    EXPECT_STREQ(VeskAIClientError::missingAPIKey().what(),
                 "Bu sağlayıcı için API anahtarı veya Brennark kredi jetonu gereklidir.");
    VeskLanguage::setCurrent(VeskLanguage::en);
    // Called with no argument, errorDescription uses the current language, which was just set back
    // to English.
    EXPECT_EQ(VeskAIClientError::emptyResponse().errorDescription(), "Provider returned an empty response.");
    VeskDefaults::shared().remove(VeskAIHosts::creditsServiceHostKey);
    VeskDefaults::shared().remove(VeskAIHosts::creditsSiteHostKey);
}

// MARK: - https through nginx

class TLSProxy {
public:
    explicit TLSProxy(int backendPort) {
        dir_ = VeskTest::makeTempDirectory("nginx-tls");
        const std::string d = dir_.string();
        if (QStandardPaths::findExecutable("nginx").isEmpty() || QStandardPaths::findExecutable("openssl").isEmpty())
            return;
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                  "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout",
                                  QString::fromStdString(d + "/key.pem"), "-out",
                                  QString::fromStdString(d + "/cert.pem")});
        // Allows up to 60 000 ms. A timeout or a non-zero exit leaves the proxy unusable.
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) return;
        // freePort releases its socket before nginx binds, so another process may take the port in
        // the meantime. A failed attempt kills nginx and tries a fresh port.
        for (int attempt = 0; attempt < 5 && !ok_; ++attempt) {
            port_ = freePort();
            // Adds "user root" only when running as root. The pid file and every temp path are
            // inside the directory, errors go to stderr, bodies up to 64m are allowed, and all
            // paths are proxied to the backend over HTTP/1.1.
            std::string conf = (::geteuid() == 0 ? "user root;\n" : "") + std::string("worker_processes 1;\n") +
                               "pid " + d + "/nginx.pid;\nerror_log stderr warn;\nevents { worker_connections 64; }\n"
                               "http {\n access_log off;\n client_body_temp_path " + d + "/body;\n proxy_temp_path " +
                               d + "/proxy;\n fastcgi_temp_path " + d + "/fcgi;\n uwsgi_temp_path " + d +
                               "/uwsgi;\n scgi_temp_path " + d + "/scgi;\n client_max_body_size 64m;\n"
                               " server {\n  listen 127.0.0.1:" + std::to_string(port_) + " ssl;\n"
                               "  ssl_certificate " + d + "/cert.pem;\n  ssl_certificate_key " + d + "/key.pem;\n"
                               "  location / { proxy_pass http://127.0.0.1:" + std::to_string(backendPort) +
                               "; proxy_http_version 1.1; }\n }\n}\n";
            VeskTest::writeFile(dir_ / "nginx.conf", conf);
            // nginx's stderr shows up in the test output.
            nginx_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // -p sets the prefix directory, and "daemon off" keeps nginx as this QProcess child so
            // the destructor can stop it.
            nginx_.start("nginx", {"-p", QString::fromStdString(d), "-c", QString::fromStdString(d + "/nginx.conf"),
                                   "-e", "stderr", "-g", "daemon off;"});
            if (!nginx_.waitForStarted(10000)) continue;
            // Waits until the port accepts connections or nginx has exited. The attempt succeeds
            // only if nginx is still running, so a quick exit, for example on a busy port, counts
            // as failure.
            ok_ = VeskTest::waitUntil([&] { return connectable(port_) || nginx_.state() == QProcess::NotRunning; }, 15) &&
                  nginx_.state() == QProcess::Running;
            if (!ok_) {
                nginx_.kill();
                nginx_.waitForFinished(5000);
            }
        }
    }
    // Asks nginx to stop and waits 5000 ms, then kills it if it is still running.
    ~TLSProxy() {
        if (nginx_.state() != QProcess::NotRunning) {
            nginx_.terminate();
            if (!nginx_.waitForFinished(5000)) nginx_.kill();
            nginx_.waitForFinished(2000);
        }
    }
    bool ok() const { return ok_; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
    // The self-signed certificate, used below as the SSL_CERT_FILE bundle.
    std::string certificate() const { return (dir_ / "cert.pem").string(); }

private:
    // Binds port 0 on loopback, reads back the port the kernel assigned, and closes the socket.
    // The port is only known to be free at that moment.
    static int freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        return ntohs(a.sin_port);
    }
    // True when a TCP connect to the loopback port succeeds, meaning something is listening there.
    static bool connectable(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }
    std::filesystem::path dir_;
    QProcess nginx_;
    int port_ = 0;
    bool ok_ = false;
};

TEST_F(AIClientTest, SendsTheKeyOverTLSAndChecksTheCertificate) {
    TLSProxy proxy(server_.port());
    VESK_REQUIRE_RIG_SERVICE(proxy.ok(), "nginx with TLS (nginx and openssl)");
    server_.setReply(json(200, R"({"choices":[{"message":{"content":"over tls"}}]})"));
    // The credits provider over https through the proxy, sending a token.
    const VeskAIConfig config(VeskAIProvider::brennarkCredits, proxy.url("/v1/ai/chat"));

    // An unknown certificate is refused: verification stays on.
    {
        // With SSL_CERT_FILE unset, the self-signed certificate is not trusted. The handshake
        // fails, nothing is proxied, and the backend records nothing.
        VeskTest::ScopedEnv noBundle("SSL_CERT_FILE", nullptr);
        EXPECT_THROW(VeskAIClient().completeBlocking("s", "u", config, std::string("tok-1")), VeskAITransportError);
    }
    EXPECT_TRUE(server_.requests().empty());
    // Trusting the proxy's own certificate lets the call through. nginx passes the Authorization
    // header and the path unchanged.
    VeskTest::ScopedEnv bundle("SSL_CERT_FILE", proxy.certificate());
    EXPECT_EQ(VeskAIClient().completeBlocking("s", "u", config, std::string("tok-1")), "over tls");
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].header("authorization"), "Bearer tok-1");
    EXPECT_EQ(server_.requests()[0].path, "/v1/ai/chat");
}

} // namespace

namespace {

// A line "<name>: <n> kB" of /proc/self/status, in bytes.
long long statusBytes(const char* name) {
    // Reads the status file line by line and matches "<name>:" at the start of a line. stoll skips
    // the leading spaces and stops at " kB", and the value is multiplied by 1024. Returns -1 if no
    // line matches or the file cannot be read.
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size())) * 1024;
    return -1;
}

} // namespace

// Nesting of no interest is skipped up to a depth no real reply reaches; past it the
// reply is refused as malformed, well-formed or not.
TEST(AIReplyParser, NestingBeyondAnyRealReplyIsRefused) {
    const auto nested = [](int levels) {
        // Builds well-formed JSON: levels opening brackets, then as many closing ones, under "x",
        // followed by "response":"R".
        return R"({"x":)" + std::string(levels, '[') + std::string(levels, ']') + R"(,"response":"R"})";
    };
    // 900 levels are skipped and the reply is read. 5000 levels throw parse_error even though the
    // JSON is valid.
    EXPECT_EQ(VeskAIClient::extractReplyText(nested(900)), "R");
    EXPECT_THROW(VeskAIClient::extractReplyText(nested(5000)), nlohmann::json::parse_error);
}

// A hostile 200 reply of 16 MiB of "[": the parse fails, and on the way its peak memory
// stays a small multiple of the reply. Measured in a child whose peak is reset first.
TEST(AIReplyParser, NestingAsDeepAsTheReplyCapStaysSmall) {
    // maxReplyBytes of '[' is malformed JSON exactly as large as the reply cap.
    const std::string body(VeskAIClient::maxReplyBytes, '[');
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Measures in a child process, so memory peaks from earlier tests in this process do not
    // count.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        { std::ofstream("/proc/self/clear_refs") << "5"; }   // resets the peak (VmHWM)
        const long long before = statusBytes("VmRSS");
        bool threw = false;
        try {
            VeskAIClient::extractReplyText(body);
        } catch (const nlohmann::json::parse_error&) {
            threw = true;
        }
        // Peak RSS minus RSS before the parse. It is -1 when the parse did not throw or the status
        // file could not be read.
        const long long grown = threw && before >= 0 ? statusBytes("VmHWM") - before : -1;
        (void)!::write(pipeEnds[1], &grown, sizeof grown);
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    long long grown = -1;
    // got is false if the child died before writing its full report.
    const bool got = ::read(pipeEnds[0], &grown, sizeof grown) == static_cast<ssize_t>(sizeof grown);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(got && grown >= 0) << "the child did not report (or the parse did not fail)";
    // A frame per level took 30 times the reply, and the parser's own state per level
    // about four times; the parse now stops at a depth no real reply reaches.
    EXPECT_LT(grown, static_cast<long long>(4 * VeskAIClient::maxReplyBytes))
        << "peak grew by " << (grown >> 20) << " MiB";
}
