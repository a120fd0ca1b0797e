/*
 * Runs a real TeleprompterRemoteServer on a free local port and talks to it with raw sockets and
 * curl. The tests cover port rules, the start and stop lifecycle with its events and log, routing
 * and access end to end, framing edges and hostile framing, deadlines, the connection cap,
 * concurrent polling, and how state polls are shared when the host is slow. The fixture gives each
 * test its own logger in a temp directory, a port found free, and an event sink that collects
 * events under a mutex, because events arrive from server threads. Hosts are FakeTeleprompter, or
 * providers and handlers that answer through a StateReply now, later or never.
 */
#include "RemoteTestSupport.h"
#include "TeleprompterRemoteProtocol.h"
#include "TeleprompterRemoteServer.h"
#include "VeskAppLogger.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, handed to posix_spawn so the child inherits the test's environment.
extern char** environ;

using nlohmann::json;
using namespace RemoteTest;

namespace {

// A wpm of 140 lets a wpm_up of 5 show up as 145 in the ack's state.
TeleprompterRemoteState hostState() {
    return TeleprompterRemoteState(false, true, 140, 26, 0.5, std::string("S1"), "Intro",
                                   {{"S1", "Intro", 120}, {"S2", "Outro", 40}});
}

class RemoteServerTest : public ::testing::Test {
protected:
    // A fresh log directory per test means logText reads only that test's lines.
    void SetUp() override {
        logDir = VeskTest::makeTempDirectory("remote-log");
        logger = std::make_unique<VeskAppLogger>("VeskCamTest", logDir);
    }

    // Every event the server emits is appended under eventLock, because the callback can run on a
    // server thread while the test reads the list.
    std::unique_ptr<TeleprompterRemoteServer> makeServer(TeleprompterRemoteServerLimits limits = {}) {
        auto server = std::make_unique<TeleprompterRemoteServer>(*logger, limits);
        server->setOnEvent([this](const TeleprompterRemoteServerEvent& e) {
            std::lock_guard guard(eventLock);
            events.push_back(e);
        });
        return server;
    }

    // Returns a copy taken under the lock, so callers can index it while more events arrive.
    std::vector<TeleprompterRemoteServerEvent> eventsSoFar() {
        std::lock_guard guard(eventLock);
        return events;
    }

    std::string logText() { return logger->exportPlainText(1000, VeskLogLevel::debug); }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    std::filesystem::path logDir;
    std::unique_ptr<VeskAppLogger> logger;
    std::mutex eventLock;
    std::vector<TeleprompterRemoteServerEvent> events;
    // Each fixture takes a port that was free when it was built; tests that need a second port
    // call freePort again.
    std::uint16_t port = freePort();
};

// A fresh server is stopped, reports 8791 and has no URL. Ports 0, 80 and 1023 each throw
// invalidPort with a message naming the port and the 1024 to 65535 range, and leave the server
// stopped.
TEST_F(RemoteServerTest, PortRules) {
    auto server = makeServer();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->boundPort(), 8791);
    EXPECT_FALSE(server->remoteURLString());
    for (std::uint16_t bad : {std::uint16_t(0), std::uint16_t(80), std::uint16_t(1023)}) {
        SCOPED_TRACE(bad);
        try {
            server->start(bad);
            ADD_FAILURE() << "started on " << bad;
        } catch (const TeleprompterRemoteServerError& e) {
            EXPECT_EQ(e, TeleprompterRemoteServerError::invalidPort(bad));
            EXPECT_NE(std::string(e.what()).find(std::to_string(bad) + ". Use a port between 1024 and 65535."),
                      std::string::npos);
        }
        EXPECT_FALSE(server->isRunning());
    }
}

TEST_F(RemoteServerTest, BusyPortFailsAndStaysStopped) {
    // Binding and listening on the port first makes the server's own listener fail. The error kind
    // is listenerSetupFailed, and the log names the port.
    int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    auto server = makeServer();
    try {
        server->start(port);
        ADD_FAILURE() << "started on a busy port";
    } catch (const TeleprompterRemoteServerError& e) {
        EXPECT_EQ(e.kind(), TeleprompterRemoteServerError::Kind::listenerSetupFailed);
        EXPECT_EQ(std::string(e.what()).rfind("Failed to start LAN teleprompter remote server: ", 0), 0u);
    }
    ::close(blocker);
    EXPECT_FALSE(server->isRunning());
    EXPECT_NE(logText().find("Failed to create LAN remote listener on port " + std::to_string(port)),
              std::string::npos);
}

TEST_F(RemoteServerTest, LifecycleEventsAndLog) {
    auto server = makeServer();
    // start returns the URL. It contains ":port/" and ends in /?token= followed by the
    // 32-character token.
    const std::string url = server->start(port);
    const std::string token = server->pairingToken().value_or("");
    ASSERT_EQ(token.size(), 32u);
    EXPECT_EQ(url.substr(url.size() - token.size() - 8), "/?token=" + token);
    EXPECT_NE(url.find(":" + std::to_string(port) + "/"), std::string::npos);
    EXPECT_TRUE(server->isRunning());
    // The started event arrives asynchronously, so the test waits for it before comparing.
    ASSERT_TRUE(eventually([&] { return !eventsSoFar().empty(); }));
    EXPECT_EQ(eventsSoFar()[0], TeleprompterRemoteServerEvent::started(url, port));
    EXPECT_EQ(server->remoteURLString(), url);

    // A second start replaces the first silently, with a new token.
    const std::uint16_t second = freePort();
    // Restarting on another port closes the old listener, issues a new token and emits a second
    // started event with no stopped event in between; after the stop there are exactly three
    // events.
    const std::string url2 = server->start(second);
    EXPECT_NE(server->pairingToken(), token);
    ASSERT_TRUE(eventually([&] { return eventsSoFar().size() == 2; }));
    EXPECT_EQ(eventsSoFar()[1].kind, TeleprompterRemoteServerEvent::Kind::started);
    EXPECT_FALSE(IdleConnection(port).connected());   // the old port is closed
    EXPECT_EQ(parseAnswer(exchange(second, {"GET /api/state HTTP/1.1\r\n\r\n"}).received).status, 200);

    // A stop on a stopped server emits nothing, and boundPort keeps the last port even after
    // stopping.
    server->stop(false);
    server->stop(false);   // not running: nothing more
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(server->remoteURLString());
    EXPECT_EQ(server->boundPort(), second);
    auto all = eventsSoFar();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2], TeleprompterRemoteServerEvent::stopped());

    // The starting, listening and stopped lines each appear, the stopped line exactly once, and
    // neither the token nor "token=" ever reaches the log.
    const std::string log = logText();
    EXPECT_NE(log.find("Teleprompter LAN remote server starting at http://"), std::string::npos);
    EXPECT_NE(log.find("Teleprompter LAN remote server listening at http://"), std::string::npos);
    size_t first = log.find("Teleprompter LAN remote server stopped.");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("Teleprompter LAN remote server stopped.", first + 1), std::string::npos);
    // The pairing token is a secret: never in the log.
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_EQ(log.find("token="), std::string::npos);
}

TEST_F(RemoteServerTest, RoutesAndAccessRulesOverCurl) {
    auto server = makeServer();
    // FakeTeleprompter answers state and records commands; it is attached before start so every
    // request reaches it.
    FakeTeleprompter host(hostState());
    host.attach(*server);
    server->start(port);
    const std::string token = *server->pairingToken();
    const std::string withToken = "?token=" + token;
    const std::string json = "Content-Type: application/json";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::function<void(const HTTPAnswer&)> check;
    };
    const Case cases[] = {
        {"state from a local program", {base() + "/api/state"}, 200,
         [](const HTTPAnswer& a) {
             EXPECT_EQ(TeleprompterRemoteState::fromJSON(json::parse(a.body)), hostState());
             EXPECT_EQ(a.headers.at("content-type"), "application/json; charset=utf-8");
             EXPECT_EQ(a.headers.count("access-control-allow-origin"), 0u);
         }},
        {"page", {base() + "/"}, 200,
         [](const HTTPAnswer& a) {
             EXPECT_EQ(a.headers.at("content-type"), "text/html; charset=utf-8");
             EXPECT_EQ(a.body, std::string(TeleprompterRemoteProtocol::remoteWebPageHTML()));
             EXPECT_EQ(a.headers.at("referrer-policy"), "no-referrer");
         }},
        {"command with state in the answer",
         {"-X", "POST", "-H", json, "--data", R"({"command":"wpm_up","delta":5})", base() + "/api/command"}, 200,
         [](const HTTPAnswer& a) {
             auto j = json::parse(a.body);
             EXPECT_EQ(j["command"], "wpm_up");
             EXPECT_EQ(j["ok"], true);
             EXPECT_EQ(j["state"]["wpm"], 145);
         }},
        {"bad command", {"-X", "POST", "-H", json, "--data", R"({"command":"fly"})", base() + "/api/command"}, 400,
         [](const HTTPAnswer& a) {
             EXPECT_EQ(a.body, R"({"error":"Invalid or missing teleprompter command.","ok":false})");
         }},
        {"form body refused", {"-X", "POST", "--data", "command=play", base() + "/api/command"}, 415, nullptr},
        {"unknown route", {base() + "/nope"}, 404,
         [](const HTTPAnswer& a) { EXPECT_EQ(a.body, R"({"error":"Endpoint not found: /nope","ok":false})"); }},
        {"options", {"-X", "OPTIONS", base() + "/api/command"}, 204,
         [](const HTTPAnswer& a) {
             EXPECT_EQ(a.body, "");
             EXPECT_EQ(a.headers.at("content-length"), "0");
         }},
        {"foreign web site", {"-H", "Origin: http://evil.example", base() + "/api/state" + withToken}, 403, nullptr},
        {"foreign web site posting",
         {"-X", "POST", "-H", "Origin: http://evil.example", "-H", json, "--data", R"({"command":"play"})",
          base() + "/api/command" + withToken},
         403, nullptr},
        {"rebound host name", {"-H", "Host: evil.example:" + std::to_string(port), base() + "/api/state"}, 403,
         nullptr},
        {"own origin without the token",
         {"-H", "Origin: http://127.0.0.1:" + std::to_string(port), base() + "/api/state"}, 403, nullptr},
        {"own origin with the token",
         {"-H", "Origin: http://127.0.0.1:" + std::to_string(port), base() + "/api/state" + withToken}, 200, nullptr},
        {"own origin with the token in a header",
         {"-H", "Origin: http://127.0.0.1:" + std::to_string(port), "-H", "X-Vesk-Token: " + token,
          base() + "/api/state"},
         200, nullptr},
        {"own origin with a wrong token",
         {"-H", "Origin: http://127.0.0.1:" + std::to_string(port), base() + "/api/state?token=0000"}, 403, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = curl(c.args);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        // The checks run only when the status matched, so a wrong status is reported once instead
        // of as a string of body failures.
        if (answer.status == c.status && c.check) c.check(answer);
    }
    // Only the accepted commands reached the host.
    EXPECT_EQ(host.commands(), (std::vector<TeleprompterRemoteCommand>{TeleprompterRemoteCommand::wpmUp(5)}));
}

TEST_F(RemoteServerTest, RawFramingEdges) {
    auto server = makeServer();
    FakeTeleprompter host(hostState());
    host.attach(*server);
    server->start(port);

    // More than 64 KiB without a whole head.
    {
        // A 70,000-byte header with no end of head exceeds the 64 KiB limit: the answer is 413 and
        // the server closes the connection.
        auto raw = exchange(port, {"GET /api/state HTTP/1.1\r\nX-Fill: " + std::string(70'000, 'a')});
        auto a = parseAnswer(raw.received);
        EXPECT_EQ(a.status, 413);
        EXPECT_EQ(a.body, R"({"error":"Request exceeded maximum allowed size.","ok":false})");
        EXPECT_TRUE(raw.serverClosed);
    }
    // A one-word request line.
    {
        // A request line of a single word is answered 400 as a malformed request.
        auto a = parseAnswer(exchange(port, {"GET\r\n\r\n"}).received);
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(a.body, R"({"error":"Malformed HTTP request.","ok":false})");
    }
    // 100 bytes announced, 10 sent, then the sending side closed: answered from the 10.
    {
        // The query names select_script and the JSON body gives only an id, so together they
        // select S2. The ack's state then shows the title Outro, even though fewer bytes than
        // announced arrived before the half-close.
        auto raw = exchange(port,
                            {"POST /api/command?command=select_script HTTP/1.1\r\nContent-Type: application/json\r\n"
                             "Content-Length: 100\r\n\r\n",
                             R"({"id":"S2"})"},
                            /*halfClose=*/true);
        auto a = parseAnswer(raw.received);
        EXPECT_EQ(a.status, 200) << raw.received;
        EXPECT_EQ(json::parse(a.body)["state"]["activeScriptTitle"], "Outro");
    }
    // LF-only head, sent in pieces.
    {
        // LF-only line ends, with the path split across sends, still parse into a request that is
        // answered 200.
        auto a = parseAnswer(exchange(port, {"GET /api/st", "ate HTTP/1.1\n", "\n"}, false, 5, 0.05).received);
        EXPECT_EQ(a.status, 200);
    }
    // Connect and close without a byte: no answer, and the server goes on.
    {
        // A connection that sends nothing is closed without any bytes in reply, and the next
        // request is still served.
        auto raw = exchange(port, {}, /*halfClose=*/true);
        EXPECT_EQ(raw.received, "");
        EXPECT_TRUE(raw.serverClosed);
        EXPECT_EQ(parseAnswer(exchange(port, {"GET /api/state HTTP/1.1\r\n\r\n"}).received).status, 200);
    }
    // Only the select from the short-body case reached the host; the oversized and malformed
    // requests did not.
    EXPECT_EQ(host.commands(), (std::vector<TeleprompterRemoteCommand>{TeleprompterRemoteCommand::selectScript("S2")}));
}

// Request smuggling and framing tricks over a raw socket: each is refused before the
// host sees it; a request followed by another's bytes is served as itself alone.
TEST_F(RemoteServerTest, HostileFramingIsRefused) {
    auto server = makeServer();
    FakeTeleprompter host(hostState());
    host.attach(*server);
    server->start(port);
    const std::string authority = "127.0.0.1:" + std::to_string(port);
    const std::string target = "/api/command?token=" + server->pairingToken().value_or("");
    const std::string body = R"({"command":"play"})";
    // Each hostile case carries the valid token and this server's authority, so its 400 can only
    // come from the framing, not from the access rules.
    for (const auto& c : hostileFraming(target, authority, body)) {
        const auto raw = exchange(port, {c.bytes});
        EXPECT_EQ(parseAnswer(raw.received).status, 400) << c.name << ": " << raw.received;
    }
    EXPECT_TRUE(host.commands().empty()) << host.commands().size() << " hostile requests were carried out";

    // Pipelined: the POST is carried out with its own body, the GET after it is not
    // this request's and gets no answer of its own.
    const auto pipelined = exchange(port, {postThenGet(target, authority, body, "/api/state")});
    EXPECT_EQ(parseAnswer(pipelined.received).status, 200) << pipelined.received;
    // Searching from offset 1 finds a second status line only if the trailing GET was answered
    // too.
    EXPECT_EQ(pipelined.received.find("HTTP/1.1", 1), std::string::npos) << "answered twice";
    EXPECT_EQ(host.commands(), std::vector<TeleprompterRemoteCommand>{TeleprompterRemoteCommand::play()});
}

// With no provider or handler set, a state poll returns the default state and a command gets an
// ack without a state, while still being logged by name.
TEST_F(RemoteServerTest, WithoutHostClosures) {
    auto server = makeServer();
    server->start(port);
    auto state = curl({base() + "/api/state"});
    ASSERT_EQ(state.status, 200);
    EXPECT_EQ(TeleprompterRemoteState::fromJSON(json::parse(state.body)), TeleprompterRemoteState());
    auto ack = curl({"-X", "POST", "-H", "Content-Type: application/json", "--data", R"({"command":"play"})",
                     base() + "/api/command"});
    EXPECT_EQ(ack.status, 200);
    EXPECT_EQ(ack.body, R"({"command":"play","ok":true})");
    EXPECT_NE(logText().find("LAN remote command: play"), std::string::npos);
}

// Only the state route reads the host's state: a command costs the host one run of its
// handler, and the page none at all.
TEST_F(RemoteServerTest, OnlyStatePollsAskTheHostForItsState) {
    auto server = makeServer();
    std::atomic<int> asked{0}, commanded{0};
    // The counters are atomic because the provider and handler run on server threads while the
    // test reads them.
    server->setStateProvider([&](TeleprompterRemoteServer::StateReply reply) {
        ++asked;
        reply(hostState());
    });
    server->setCommandHandler([&](TeleprompterRemoteCommand, TeleprompterRemoteServer::StateReply reply) {
        ++commanded;
        reply(hostState());
    });
    server->start(port);
    // Neither the page nor a 404 asks for state, and the command's ack takes its state from the
    // handler's reply rather than from the provider.
    EXPECT_EQ(curl({base() + "/"}).status, 200);
    EXPECT_EQ(curl({base() + "/nope"}).status, 404);
    auto ack = curl({"-X", "POST", "-H", "Content-Type: application/json", "--data", R"({"command":"play"})",
                     base() + "/api/command"});
    ASSERT_EQ(ack.status, 200);
    EXPECT_EQ(TeleprompterRemoteState::fromJSON(json::parse(ack.body)["state"]), hostState());
    EXPECT_EQ(commanded, 1);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(curl({base() + "/api/state"}).status, 200);
    EXPECT_EQ(asked, 1);
}

// A one-second deadline keeps the slow and idle cases short; the cap comes from the default
// limits.
TEST_F(RemoteServerTest, DeadlinesAndConnectionCap) {
    TeleprompterRemoteServerLimits limits;
    limits.connectionDeadlineSeconds = 1.0;
    auto server = makeServer(limits);
    FakeTeleprompter host(hostState());
    host.attach(*server);
    server->start(port);

    // A slow client is cut at its deadline.
    {
        IdleConnection slow(port);
        // The head is never finished with its blank line, so only the deadline ends it: 408 after
        // roughly a second.
        slow.send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        auto raw = slow.readAll(5);
        EXPECT_TRUE(raw.serverClosed);
        EXPECT_EQ(parseAnswer(raw.received).status, 408);
        // The bounds leave scheduling slack around the one-second deadline.
        EXPECT_GE(raw.secondsUntilClosed, 0.8);
        EXPECT_LT(raw.secondsUntilClosed, 3.0);
    }
    // The cap: with every slot held, one more connection is turned away at once.
    {
        std::vector<std::unique_ptr<IdleConnection>> idle;
        // Connections that send nothing take up every slot.
        for (int i = 0; i < limits.maxOpenConnections; ++i) idle.push_back(std::make_unique<IdleConnection>(port));
        // Let the server accept them all.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The extra connection gets 503 within 0.8 seconds, before the held slots reach their
        // deadline.
        auto refused = exchange(port, {"GET /api/state HTTP/1.1\r\n\r\n"}, false, 0.8);
        auto a = parseAnswer(refused.received);
        EXPECT_EQ(a.status, 503);
        EXPECT_EQ(a.body, R"({"error":"Too many open connections.","ok":false})");
        // The idle ones are cut at their deadline, freeing the slots.
        for (auto& c : idle) EXPECT_TRUE(c->readAll(5).serverClosed);
    }
    // Once the idle connections are cut, the freed slots serve a new request again.
    EXPECT_EQ(parseAnswer(exchange(port, {"GET /api/state HTTP/1.1\r\n\r\n"}).received).status, 200);
}

TEST_F(RemoteServerTest, EveryClientUpToTheCapIsServed) {
    // As many phones as the cap allows, each polling again the moment its answer came.
    auto server = makeServer();
    FakeTeleprompter host(hostState());
    host.attach(*server);
    server->start(port);
    const std::string get = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    // pollConcurrently returns a map from status to count; all 64 × 25 = 1600 polls must be 200.
    EXPECT_EQ(pollConcurrently(port, get, 64, 25), (std::map<int, int>{{200, 64 * 25}}));
}

TEST_F(RemoteServerTest, StuckHostTimesOut) {
    TeleprompterRemoteServerLimits limits;
    limits.connectionDeadlineSeconds = 1.0;
    auto server = makeServer(limits);
    std::mutex lock;
    // Replies are stored and never called in time, so the poll ends at the deadline with 503.
    std::vector<TeleprompterRemoteServer::StateReply> held;   // never answered in time
    server->setStateProvider([&](TeleprompterRemoteServer::StateReply reply) {
        std::lock_guard guard(lock);
        held.push_back(std::move(reply));
    });
    server->start(port);
    auto raw = exchange(port, {"GET /api/state HTTP/1.1\r\n\r\n"}, false, 5);
    auto a = parseAnswer(raw.received);
    EXPECT_EQ(a.status, 503);
    EXPECT_EQ(a.body, R"({"error":"The teleprompter did not answer in time.","ok":false})");
    // A late answer goes nowhere and harms nothing.
    std::lock_guard guard(lock);
    ASSERT_EQ(held.size(), 1u);
    // Calling the stored reply twice, after its connection has ended, must neither fail nor answer
    // anyone.
    held[0](hostState());
    held[0](hostState());
}

// A host that answers only when the test says so; the state of asking n shows n + 100
// words a minute.
struct HeldHost {
    // Replies are kept in order of asking, so index n is the nth time the server asked.
    void attach(TeleprompterRemoteServer& server) {
        server.setStateProvider([this](TeleprompterRemoteServer::StateReply reply) {
            std::lock_guard guard(lock);
            held.push_back(std::move(reply));
        });
    }
    std::size_t askings() {
        std::lock_guard guard(lock);
        return held.size();
    }
    // The reply is copied under the lock but called outside it, so a reply that makes the server
    // ask again can enter attach's provider without blocking on this lock. For example, answer(2)
    // replies with 102 wpm.
    void answer(std::size_t n) {
        TeleprompterRemoteServer::StateReply reply;
        {
            std::lock_guard guard(lock);
            reply = held.at(n);
        }
        reply(TeleprompterRemoteState(false, true, 100 + static_cast<int>(n), 26, 0.5, std::nullopt, "", {}));
    }
    std::mutex lock;
    std::vector<TeleprompterRemoteServer::StateReply> held;
};

// A state poll sent on a connection of its own, its answer not yet read.
std::unique_ptr<IdleConnection> pollAgain(std::uint16_t port) {
    // The connection stays open and unread, so several polls can be pending at once.
    auto poll = std::make_unique<IdleConnection>(port);
    poll->send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    return poll;
}

// Starts `server` on `port` with `host` answering it and sends the first state poll.
std::unique_ptr<IdleConnection> startAndPoll(TeleprompterRemoteServer& server, HeldHost& host, std::uint16_t port) {
    host.attach(server);
    server.start(port);
    return pollAgain(port);
}

// Waits up to 10 seconds for the answer. A 200 gives its wpm, and any other status gives its
// negative, so a 503 becomes -503.
int wordsPerMinuteOf(IdleConnection& poll) {
    auto a = parseAnswer(poll.readAll(10).received);
    return a.status == 200 ? json::parse(a.body)["wpm"].get<int>() : -a.status;
}

TEST_F(RemoteServerTest, StatePollsWaitForAnAskingThatBeganAfterThem) {
    auto server = makeServer();
    HeldHost host;
    auto first = startAndPoll(*server, host, port);
    ASSERT_TRUE(eventually([&] { return host.askings() == 1; }));
    // Polls that come while the host is being asked are not sent the answer it is about
    // to give (it may predate them), and they do not ask the host each on their own.
    std::vector<std::unique_ptr<IdleConnection>> later;
    // Five polls arrive while asking 0 is pending; none of them may start an asking of its own.
    for (int i = 0; i < 5; ++i) later.push_back(pollAgain(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(host.askings(), 1u);
    host.answer(0);
    EXPECT_EQ(wordsPerMinuteOf(*first), 100);
    // The next asking starts once the first is answered; each is answered in turn.
    for (std::size_t n = 1; n < 6; ++n) {
        // Each new asking is answered as it appears, stopping once none comes within 2 seconds;
        // the five waiting polls may share fewer askings than there are polls.
        if (!eventually([&] { return host.askings() > n; }, 2)) break;
        host.answer(n);
    }
    EXPECT_GE(host.askings(), 2u);
    for (auto& poll : later) {
        const int wpm = wordsPerMinuteOf(*poll);
        // Each later poll was served by an asking after the first, so its wpm is at least 101 and
        // below 100 plus the number of askings.
        EXPECT_GE(wpm, 101);
        EXPECT_LT(wpm, 100 + static_cast<int>(host.askings()));
    }
}

TEST_F(RemoteServerTest, AnAskingLeftUnansweredDoesNotHoldLaterPolls) {
    TeleprompterRemoteServerLimits limits;
    // The 3-second deadline outlasts the 1.2-second pause below, so the stuck poll is still open
    // when the next one asks.
    limits.connectionDeadlineSeconds = 3;
    auto server = makeServer(limits);
    HeldHost host;
    auto stuck = startAndPoll(*server, host, port);
    ASSERT_TRUE(eventually([&] { return host.askings() == 1; }));
    // A poll a good while later asks the host again instead of waiting behind it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // After the pause, the pending asking no longer holds new polls back: this poll causes asking
    // 1.
    auto next = pollAgain(port);
    ASSERT_TRUE(eventually([&] { return host.askings() == 2; }));
    host.answer(1);
    EXPECT_EQ(wordsPerMinuteOf(*next), 101);
    // The stuck poll still ends with 503 once its deadline passes.
    EXPECT_EQ(wordsPerMinuteOf(*stuck), -503);
    // The late answer reaches nobody and the next poll is answered as usual.
    host.answer(0);
    // Asking 0 was answered late and reached no connection; asking 2 then serves this poll with
    // 102.
    auto after = pollAgain(port);
    ASSERT_TRUE(eventually([&] { return host.askings() == 3; }));
    host.answer(2);
    EXPECT_EQ(wordsPerMinuteOf(*after), 102);
}

TEST_F(RemoteServerTest, ChildProcessesDoNotKeepThePortOpen) {
    auto server = makeServer();
    server->start(port);
    {
        // Keeping an accepted connection open means both the listening descriptor and the accepted
        // one must stay out of the child.
        IdleConnection open(port);   // an accepted connection exists while the child starts
        ASSERT_TRUE(open.connected());
        pid_t child = -1;
        char sleepPath[] = "/bin/sleep";
        char seconds[] = "3";
        char* argv[] = {sleepPath, seconds, nullptr};
        ASSERT_EQ(::posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
        // Until its exec, any child briefly shares every descriptor; what matters is after.
        ASSERT_TRUE(eventually([&] {
            // The child's /proc exe link naming sleep shows that exec has happened, so only
            // descriptors kept across exec remain in it.
            std::error_code ec;
            auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", ec);
            return !ec && exe.filename() == "sleep";
        }));
        // After the stop, new connections must fail and the open one must see the server close; a
        // descriptor left in the sleeping child would break both checks.
        server->stop(true);
        // Neither the listener nor the connection lives on in the child.
        EXPECT_FALSE(IdleConnection(port).connected());
        EXPECT_TRUE(open.readAll(2).serverClosed);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

// Destroying the server while it runs must close its listener, so connecting afterwards fails.
TEST_F(RemoteServerTest, DestroyingARunningServerStopsIt) {
    {
        auto server = makeServer();
        server->start(port);
        EXPECT_EQ(parseAnswer(exchange(port, {"GET /api/state HTTP/1.1\r\n\r\n"}).received).status, 200);
    }
    IdleConnection after(port);
    EXPECT_FALSE(after.connected());
}

} // namespace
