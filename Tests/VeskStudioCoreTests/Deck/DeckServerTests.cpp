/*
 * Runs StudioDeckRemoteServer on real loopback ports and talks to it with curl and with raw
 * sockets from RemoteTestSupport. The fixture records every server event together with the thread
 * that reported it, and builds addresses that carry the pairing token. The tests cover the start
 * and stop lifecycle, how state polls and commands reach the studio through the state provider and
 * the command handler, preview serving, token and origin checks, framing limits, deadlines, the
 * connection cap, and the pairing QR code.
 */
#include "FakeStudio.h"
#include "StudioDeckRemoteProtocol.h"
#include "StudioDeckRemoteServer.h"
#include "VeskAppLogger.h"
#include "VeskProcessRunner.h"
#include "VeskTestSupport.h"
#include "../../VeskCamCoreTests/Teleprompter/RemoteTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace RemoteTest;
using K = StudioDeckCommand::Kind;

namespace {

// Two scenes, one with markup in its name, and one sound pad; FakeStudio instances start from this
// state and the expected /api/state body is encoded from it.
StudioDeckState studioState() {
    StudioDeckState s;
    s.personaMode = "hybrid";
    s.activeSceneId = "S1";
    s.activeSceneName = "Ders";
    s.scenes = {{"S1", "Ders", true}, {"S2", "<i>Oyun</i>", false}};
    s.soundPads = {{"P1", "Korna"}};
    return s;
}

class DeckServerTest : public ::testing::Test {
protected:
    // The event handler is set before any start, so no started event is missed. Events can be
    // reported from threads other than the test's, so each event and its thread id are stored
    // under eventLock.
    void SetUp() override {
        logDir = VeskTest::makeTempDirectory("deck-log");
        logger = std::make_unique<VeskAppLogger>("VeskStudioDeckTest", logDir);
        server = std::make_unique<StudioDeckRemoteServer>(*logger);
        server->setOnEvent([this](const StudioDeckServerEvent& e) {
            std::lock_guard guard(eventLock);
            events.push_back(e);
            eventThreads.push_back(std::this_thread::get_id());
        });
    }

    // Returns a copy, so callers iterate without holding the lock while the server goes on
    // reporting.
    std::vector<StudioDeckServerEvent> eventsSoFar() {
        std::lock_guard guard(eventLock);
        return events;
    }

    // Waits for a started event for this exact port, which tells the current listener apart from
    // one a later start replaced.
    bool startedOn(std::uint16_t port) {
        return eventually([&] {
            for (const auto& e : eventsSoFar())
                if (e.kind == StudioDeckServerEvent::Kind::started && e.port == port) return true;
            return false;
        });
    }

    // freePort picks a port that is free at that moment; start reports its outcome through events,
    // so the test waits for the matching started event.
    std::uint16_t startFresh() {
        const auto port = freePort();
        server->start(port);
        EXPECT_TRUE(startedOn(port));
        return port;
    }

    std::string base(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }
    // value_or("") turns a missing token into an empty string instead of throwing.
    std::string token() { return server->pairingToken().value_or(""); }
    // An /api/ address with the pairing token, as the phone page asks.
    std::string api(std::uint16_t port, const std::string& path) {
        return base(port) + path + (path.find('?') == std::string::npos ? "?token=" : "&token=") + token();
    }

    // Concatenates every regular file under the log directory, so the token check covers whatever
    // files the logger writes.
    std::string logText() {
        std::string all;
        for (auto& entry : std::filesystem::recursive_directory_iterator(logDir))
            if (entry.is_regular_file()) all += VeskTest::readFile(entry.path());
        return all;
    }

    std::filesystem::path logDir;
    std::unique_ptr<VeskAppLogger> logger;
    std::unique_ptr<StudioDeckRemoteServer> server;
    std::mutex eventLock;
    std::vector<StudioDeckServerEvent> events;
    std::vector<std::thread::id> eventThreads;
};

TEST_F(DeckServerTest, PortValidationAndLifecycle) {
    const auto port = startFresh();
    try {
        // A port below 1024 is refused by throwing, and the listener that is already running stays
        // up and keeps answering.
        server->start(80);
        FAIL() << "port 80 accepted";
    } catch (const StudioDeckServerError& e) {
        EXPECT_STREQ(e.what(), "Invalid VeskDeck port 80. Choose 1024–65535.");
        EXPECT_STREQ(StudioDeckServerError::domain, "VeskStudio.Deck");
    }
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(curl({api(port, "/api/state")}).status, 200);

    // A second start on another port replaces the listener without a stop report.
    const auto second = freePort();
    // start returns the address for the phone: the LAN host or loopback, the new port and the
    // token. The old port then gives no HTTP answer at all, which curl reports as status 0.
    const std::string url = server->start(second);
    EXPECT_EQ(url, "http://" + StudioDeckRemoteProtocol::primaryLANIPv4().value_or("127.0.0.1") + ":" +
                       std::to_string(second) + "/?token=" + token());
    EXPECT_TRUE(server->isRunning());
    EXPECT_TRUE(startedOn(second));
    EXPECT_EQ(curl({api(port, "/api/state")}).status, 0) << "old listener still answers";
    for (const auto& e : eventsSoFar()) EXPECT_NE(e.kind, StudioDeckServerEvent::Kind::stopped);

    // Only the first stop reports stopped; repeated stops, with either flag value, add no further
    // event.
    const std::string secret = token();
    ASSERT_FALSE(secret.empty());
    server->stop(false);
    server->stop(false);
    server->stop(true);
    auto all = eventsSoFar();
    EXPECT_EQ(std::count(all.begin(), all.end(), StudioDeckServerEvent::stopped()), 1);
    {
        std::lock_guard guard(eventLock);
        EXPECT_EQ(eventThreads.back(), std::this_thread::get_id()) << "stopped is told on the stopping thread";
    }
    // After a stop the address is gone but currentPort still gives the last port; the log records
    // the stop and must never contain the token.
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(server->remoteURLString());
    EXPECT_EQ(server->currentPort(), second);
    const std::string log = logText();
    EXPECT_NE(log.find("VeskDeck server stopped."), std::string::npos);
    EXPECT_EQ(log.find(secret), std::string::npos) << "the pairing token reached the log";
}

TEST_F(DeckServerTest, BusyPortReportsFailureAndStops) {
    // Binding port 0 lets the kernel choose a free port, and listening on it keeps that port taken
    // when the server tries to bind it.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = 0;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
    const auto port = ntohs(addr.sin_port);

    // The bind failure arrives as a failed event with a non-empty message, after which the server
    // is not running and has no address.
    server->start(port);
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : eventsSoFar())
            if (e.kind == StudioDeckServerEvent::Kind::failed) return !e.message.empty();
        return false;
    }));
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(server->remoteURLString());
    ::close(holder);

    // A failure report of a listener that a newer start replaced cannot stop it.
    const auto good = freePort();
    server->start(port);   // fails later...
    server->start(good);   // ...but this one replaced it first
    EXPECT_TRUE(startedOn(good));
    EXPECT_TRUE(server->isRunning());
}

// The studio runs on the main thread: a command costs it one run (the acknowledgement
// shows the state the command left), and routes that show no state cost it none.
TEST_F(DeckServerTest, OnlyStatePollsAndCommandsAskTheStudio) {
    FakeStudio studio(studioState());
    std::atomic<int> asked{0}, commanded{0};
    // The provider is set before start and the handler after it, so both can be swapped on a
    // running server; the atomics count calls that may come from server threads.
    server->setStateProvider([&](StudioDeckRemoteServer::StateReply reply) {
        ++asked;
        reply(studio.state());
    });
    const auto port = startFresh();
    server->setCommandHandler([&](StudioDeckCommand command, StudioDeckRemoteServer::StateReply reply) {
        ++commanded;
        auto after = studio.state();
        after.micMuted = command.kind() == K::toggleMicMute;
        reply(after);
    });
    // The page, an unknown path, a preview with no picture (204) and an undecodable command are
    // all answered without calling the studio.
    EXPECT_EQ(curl({base(port) + "/"}).status, 200);
    EXPECT_EQ(curl({base(port) + "/nope"}).status, 404);
    EXPECT_EQ(curl({api(port, "/api/preview.jpg")}).status, 204);
    EXPECT_EQ(curl({"-X", "POST", "-H", "Content-Type: application/json", "--data", R"({"command":"x"})",
                    api(port, "/api/command")}).status, 400);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(commanded, 0);

    // A command calls the handler once, and the ack carries the state it replied with, micMuted
    // true for toggle_mic_mute, without asking the provider as well.
    auto ack = curl({"-X", "POST", "-H", "Content-Type: application/json", "--data", R"({"command":"toggle_mic_mute"})",
                     api(port, "/api/command")});
    ASSERT_EQ(ack.status, 200);
    EXPECT_EQ(nlohmann::json::parse(ack.body)["state"]["micMuted"], true);
    EXPECT_EQ(commanded, 1);
    EXPECT_EQ(asked, 0) << "a command asked the studio for its state as well";

    EXPECT_EQ(curl({api(port, "/api/state")}).status, 200);
    EXPECT_EQ(asked, 1);
}

TEST_F(DeckServerTest, RoutesStateCommandsAndPreviewOverCurl) {
    FakeStudio studio(studioState());
    studio.attach(*server);
    const auto port = startFresh();

    // The page is served as UTF-8 HTML and holds the title VeskDeck · VeskStudio.
    auto page = curl({base(port) + "/"});
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("VeskDeck · VeskStudio"), std::string::npos);

    auto state = curl({api(port, "/api/state")});
    EXPECT_EQ(state.status, 200);
    // The body is exactly the encoding of the attached studio's state.
    EXPECT_EQ(state.body, StudioDeckRemoteProtocol::encodeState(studioState()));

    auto preview = curl({api(port, "/api/preview.jpg?t=1")});
    // No preview has been set yet, so the answer is 204 with an empty body.
    EXPECT_EQ(preview.status, 204);
    EXPECT_EQ(preview.headers["content-length"], "0");

    // Stored JPEG data is served byte for byte under the image/jpeg type.
    const std::string jpeg("\xFF\xD8\xFF\xE0 jpeg bytes \xFF\xD9", 18);
    server->updatePreviewJPEGData(jpeg);
    auto withPreview = curl({api(port, "/api/preview.jpg")});
    EXPECT_EQ(withPreview.status, 200);
    EXPECT_EQ(withPreview.headers["content-type"], "image/jpeg");
    EXPECT_EQ(withPreview.body, jpeg);

    // updatePreviewImage encodes the QImage to JPEG; lossy coding lets the red channel drift,
    // hence the tolerance of 12 around 200.
    QImage frame(64, 36, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(200, 30, 60));
    server->updatePreviewImage(frame);
    auto encoded = curl({api(port, "/api/preview.jpg")});
    ASSERT_EQ(encoded.status, 200);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(reinterpret_cast<const uchar*>(encoded.body.data()),
                                     static_cast<int>(encoded.body.size()), "JPG"));
    EXPECT_EQ(decoded.size(), frame.size());
    EXPECT_NEAR(qRed(decoded.pixel(30, 18)), 200, 12);

    auto ack = curl({"-X", "POST", "-H", "Content-Type: application/json", "--data", R"({"command":"toggle_mic_mute"})",
                     api(port, "/api/command")});
    EXPECT_EQ(ack.status, 200);
    auto body = nlohmann::json::parse(ack.body);
    EXPECT_EQ(body["command"], "toggle_mic_mute");
    EXPECT_EQ(body["state"]["micMuted"], true) << "ack must carry the state after the command";
    EXPECT_EQ(studio.commands(), std::vector<StudioDeckCommand>{StudioDeckCommand::plain(K::toggleMicMute)});

    // An unsupported command is answered 400 and never reaches the studio, which still holds only
    // the one earlier command.
    auto bad = curl({"-X", "POST", "-H", "Content-Type: application/json", "--data", R"({"command":"x"})",
                     api(port, "/api/command")});
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, R"({"ok":false,"error":"Unsupported VeskDeck command."})");
    EXPECT_EQ(curl({base(port) + "/nope"}).status, 404);
    EXPECT_EQ(studio.commands().size(), 1u);

    // After a stop and a new start the old preview is gone.
    server->stop(true);
    server->updatePreviewJPEGData(jpeg);
    const auto again = startFresh();
    EXPECT_EQ(curl({api(again, "/api/preview.jpg")}).status, 204);
}

TEST_F(DeckServerTest, PreviewOfAFullFrameArrivesWhole) {
    const auto port = startFresh();
    // A preview as large as a busy 1280-wide frame makes, in more pieces than one write.
    std::string jpeg(400'000, '\0');
    std::uint32_t x = 7;
    for (char& c : jpeg) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
    // The byte-vector overload of updatePreviewJPEGData, where the earlier tests pass a string.
    server->updatePreviewJPEGData(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
    // Three requests with different t values must each get all 400000 bytes with a matching
    // Content-Length.
    for (int i = 0; i < 3; ++i) {
        auto answer = curl({api(port, "/api/preview.jpg?t=" + std::to_string(i))});
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.headers["content-type"], "image/jpeg");
        EXPECT_EQ(answer.headers["content-length"], "400000");
        EXPECT_TRUE(answer.body == jpeg) << "body of " << answer.body.size() << " bytes differs";
    }
    server->stop(true);
    server->updatePreviewJPEGData(jpeg);   // not running: dropped
    const auto again = startFresh();
    EXPECT_EQ(curl({api(again, "/api/preview.jpg")}).status, 204);
}

TEST_F(DeckServerTest, AccessRules) {
    FakeStudio studio(studioState());
    studio.attach(*server);
    const auto port = startFresh();
    const std::string tok = token();
    const std::string lan = StudioDeckRemoteProtocol::primaryLANIPv4().value_or("");
    const std::string self = "http://127.0.0.1:" + std::to_string(port);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    };
    // The token may come as a query parameter or an X-Vesk-Token header. Without it, with a wrong
    // one, with a foreign Origin, or with a Host that does not name this server, the API answers
    // 403; a command sent as a form body answers 415 even with the token.
    const std::vector<Case> cases = {
        // The preview shows the screen: a program on this machine needs the token too.
        {"loopback program without Origin", {self + "/api/state"}, 403},
        {"loopback program without Origin, preview", {self + "/api/preview.jpg"}, 403},
        {"loopback program without Origin, command",
         {"-X", "POST", "-H", "Content-Type: application/json", "--data", R"({"command":"save_replay"})",
          self + "/api/command"},
         403},
        {"loopback program with the token", {self + "/api/state?token=" + tok}, 200},
        {"own page with token", {"-H", "Origin: " + self, self + "/api/state?token=" + tok}, 200},
        {"own page with token header", {"-H", "Origin: " + self, "-H", "X-Vesk-Token: " + tok, self + "/api/state"}, 200},
        {"own page without token", {"-H", "Origin: " + self, self + "/api/state"}, 403},
        {"own page with wrong token", {"-H", "Origin: " + self, self + "/api/state?token=" + std::string(32, '0')}, 403},
        {"foreign origin with token", {"-H", "Origin: http://evil.example", self + "/api/state?token=" + tok}, 403},
        {"foreign Host (rebinding)", {"-H", "Host: evil.example:" + std::to_string(port), self + "/api/state"}, 403},
        {"command as form body",
         {"-X", "POST", "-H", "Content-Type: application/x-www-form-urlencoded", "--data", R"({"command":"save_replay"})",
          self + "/api/command?token=" + tok},
         415},
        {"the page itself needs no token", {"-H", "Origin: " + self, self + "/"}, 200},
    };
    for (const auto& c : cases) EXPECT_EQ(curl(c.args).status, c.status) << c.name;
    // None of the refused requests, the save_replay commands included, reached the studio.
    EXPECT_TRUE(studio.commands().empty());

    // Skipped on a machine with no LAN IPv4.
    if (!lan.empty()) {
        // From the LAN address the peer is not loopback: the token is required.
        const std::string viaLAN = "http://" + lan + ":" + std::to_string(port);
        EXPECT_EQ(curl({viaLAN + "/api/state"}).status, 403);
        EXPECT_EQ(curl({viaLAN + "/api/state?token=" + tok}).status, 200);
    }
}

TEST_F(DeckServerTest, RawFramingEdges) {
    const auto port = startFresh();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    const std::string get = "GET /api/state?token=" + token() + " HTTP/1.1\r\n" + host + "\r\n";
    // The request goes out one byte at a time with a 0.002 pause between bytes; the server must
    // wait for the whole head and answer exactly once. No studio is attached, so the body is the
    // fallback state.
    std::vector<std::string> bytes;
    for (char c : get) bytes.emplace_back(1, c);
    auto slow = exchange(port, bytes, false, 5, 0.002);
    auto answer = parseAnswer(slow.received);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, StudioDeckRemoteProtocol::encodeState(StudioDeckRemoteServer::fallbackState()));
    EXPECT_EQ(slow.received.find("HTTP/1.1", 1), std::string::npos) << "answered more than once";

    // A head with no closing blank line followed by a half-close is still served, while a bare GET
    // is malformed and gets 400.
    auto halfClosed = parseAnswer(exchange(port, {"GET /api/state?token=" + token() + " HTTP/1.1\r\n" + host}, true).received);
    EXPECT_EQ(halfClosed.status, 200);
    auto word = parseAnswer(exchange(port, {"GET"}, true).received);
    EXPECT_EQ(word.status, 400);
    EXPECT_EQ(word.body, R"({"ok":false,"error":"Malformed HTTP request."})");

    const std::string tok = token();
    // Builds a POST of exactly total bytes: the head, five Content-Length digits, the four-byte
    // blank line, then spaces as the body, so the body length is total minus the head size, 5 and
    // 4.
    auto sized = [&tok](size_t total) {
        const std::string head = "POST /api/command?token=" + tok + " HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: ";
        // Five digits keep the head's size fixed.
        const size_t bodyLength = total - head.size() - 5 - 4;
        char digits[8];
        std::snprintf(digits, sizeof digits, "%05zu", bodyLength);
        return head + digits + "\r\n\r\n" + std::string(bodyLength, ' ');
    };
    // 65,536 bytes are still read and processed, the blank body giving 400; a single byte more is
    // refused with 413 instead.
    const std::string exact = sized(65'536), over = sized(65'537);
    ASSERT_EQ(exact.size(), 65'536u);
    ASSERT_EQ(over.size(), 65'537u);
    EXPECT_EQ(parseAnswer(exchange(port, {exact}).received).status, 400) << "processed: a blank body is no command";
    auto tooLarge = parseAnswer(exchange(port, {over}).received);
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.body, R"({"ok":false,"error":"Request too large."})");

    // A client that sends nothing and half-closes gets no answer, and the server closes its side.
    auto silent = exchange(port, {}, true, 3);
    EXPECT_TRUE(silent.received.empty());
    EXPECT_TRUE(silent.serverClosed);
}

// Request smuggling and framing tricks over a raw socket: each is refused before the
// studio sees it; a request followed by another's bytes is served as itself alone.
TEST_F(DeckServerTest, HostileFramingIsRefused) {
    FakeStudio studio(studioState());
    studio.attach(*server);
    const auto port = startFresh();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string target = "/api/command?token=" + token();
    const std::string body = R"({"command":"toggle_mic_mute"})";
    // hostileFraming builds named byte strings from the target, host and body; every one must be
    // answered 400.
    for (const auto& c : hostileFraming(target, host, body)) {
        const auto raw = exchange(port, {c.bytes});
        EXPECT_EQ(parseAnswer(raw.received).status, 400) << c.name << ": " << raw.received;
    }
    EXPECT_TRUE(studio.commands().empty()) << studio.commands().size() << " hostile requests were carried out";

    // Pipelined: the POST is carried out with its own body, the GET after it is not
    // this request's and gets no answer of its own.
    const auto pipelined = exchange(port, {postThenGet(target, host, body, "/api/state?token=" + token())});
    const auto answer = parseAnswer(pipelined.received);
    EXPECT_EQ(answer.status, 200) << pipelined.received;
    EXPECT_EQ(nlohmann::json::parse(answer.body, nullptr, false).value("command", ""), "toggle_mic_mute");
    EXPECT_EQ(pipelined.received.find("HTTP/1.1", 1), std::string::npos) << "answered twice";
    EXPECT_EQ(studio.commands(), std::vector<StudioDeckCommand>{StudioDeckCommand::plain(K::toggleMicMute)});
}

TEST_F(DeckServerTest, DeadlineAndConnectionCap) {
    // The fixture's server is destroyed and replaced by one built with limits 0.5 and 4, which the
    // cases below exercise as a short deadline and a cap of four open connections; it needs its
    // own event handler for startFresh.
    server.reset();
    server = std::make_unique<StudioDeckRemoteServer>(*logger, StudioDeckServerLimits{0.5, 4});
    server->setOnEvent([this](const StudioDeckServerEvent& e) {
        std::lock_guard guard(eventLock);
        events.push_back(e);
    });
    const auto port = startFresh();

    // A head with no closing blank line stalls; at the deadline the server answers 408 and closes.
    IdleConnection stalled(port);
    stalled.send("GET /api/state?token=" + token() + " HTTP/1.1\r\n");
    auto cut = stalled.readAll(5);
    EXPECT_TRUE(cut.serverClosed);
    EXPECT_EQ(parseAnswer(cut.received).status, 408);

    // An owner that never answers: the phone gets 503 at the deadline, not silence.
    server->setStateProvider([](StudioDeckRemoteServer::StateReply) {});
    auto stuck = exchange(port, {"GET /api/state?token=" + token() + " HTTP/1.1\r\n\r\n"}, false, 5);
    EXPECT_EQ(parseAnswer(stuck.received).status, 503);
    EXPECT_TRUE(stuck.serverClosed);
    // nullptr removes the never-answering provider, so the polls below get answers again.
    server->setStateProvider(nullptr);

    // Four idle connections fill the cap; the short sleep lets the server accept them before the
    // fifth arrives and is refused with 503. Closing them frees the slots, after which a poll
    // succeeds again.
    std::vector<std::unique_ptr<IdleConnection>> idle;
    for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<IdleConnection>(port));
    usleep(100'000);
    auto refused = parseAnswer(exchange(port, {"GET /api/state?token=" + token() + " HTTP/1.1\r\n\r\n"}).received);
    EXPECT_EQ(refused.status, 503);
    idle.clear();
    ASSERT_TRUE(eventually([&] {
        return parseAnswer(exchange(port, {"GET /api/state?token=" + token() + " HTTP/1.1\r\n\r\n"}).received).status == 200;
    }));
}

TEST_F(DeckServerTest, EveryClientUpToTheCapIsServed) {
    // 64 phones at once, each asking again the moment its answer came: never a 503.
    FakeStudio studio(studioState());
    studio.attach(*server);
    const auto port = startFresh();
    const std::string get = "GET /api/state?token=" + token() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    // pollConcurrently returns a count per status, so all 64·25 = 1600 answers must be 200.
    EXPECT_EQ(pollConcurrently(port, get, 64, 25), (std::map<int, int>{{200, 64 * 25}}));

    // 64 requests held by the studio fill every slot: the 65th is refused at once,
    // and the 64 are answered once the studio replies. (Commands: each asks the
    // studio itself, where state polls share one asking.)
    const std::string body = R"({"command":"save_replay"})";
    const std::string command = "POST /api/command?token=" + token() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(port) + "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    // The handler keeps each reply instead of answering, so every command holds its connection
    // open.
    std::mutex lock;
    std::vector<StudioDeckRemoteServer::StateReply> held;
    server->setCommandHandler([&](StudioDeckCommand, StudioDeckRemoteServer::StateReply reply) {
        std::lock_guard guard(lock);
        held.push_back(std::move(reply));
    });
    std::vector<std::unique_ptr<IdleConnection>> waiting;
    for (int i = 0; i < 64; ++i) {
        waiting.push_back(std::make_unique<IdleConnection>(port));
        waiting.back()->send(command);
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        return held.size() == 64;
    }, 30));
    // With every slot held, one more connection is refused at once with the too-many-connections
    // body.
    auto refused = parseAnswer(exchange(port, {get}).received);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, R"({"ok":false,"error":"Too many open connections."})");
    {
        // Replying from the test thread releases the held connections, each of which then reads a
        // 200 ack.
        std::lock_guard guard(lock);
        for (auto& reply : held) reply(studioState());
    }
    for (auto& c : waiting) EXPECT_EQ(parseAnswer(c->readAll(10).received).status, 200);
}

TEST_F(DeckServerTest, CommandWithoutHandlerIsNotCarriedOut) {
    const auto port = startFresh();
    // Without a command handler a decodable command still gets a 200 ack, identical to
    // makeCommandAck's body built from the fallback state.
    auto ack = curl({"-X", "POST", "-H", "Content-Type: application/json", "--data", R"({"command":"add_chapter"})",
                     api(port, "/api/command")});
    EXPECT_EQ(ack.status, 200);
    EXPECT_EQ(ack.body, StudioDeckRemoteProtocol::makeCommandAck(StudioDeckCommand::addChapter(std::nullopt),
                                                                 StudioDeckRemoteServer::fallbackState())
                            .body);
}

TEST(DeckQRCode, ReadsBackAsTheAddress) {
    VESK_REQUIRE_RIG_SERVICE(std::filesystem::exists("/usr/bin/zbarimg"), "zbarimg");
    const std::string url = "http://192.168.1.20:8795/?token=0123456789abcdef0123456789abcdef";
    auto image = StudioDeckRemoteServer::generateQRCode(url);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format(), QImage::Format_ARGB32_Premultiplied);
    // At 10 pixels per module the side is a multiple of 10, and the image is square.
    EXPECT_EQ(image->width() % 10, 0);
    EXPECT_EQ(image->width(), image->height());
    // The top-left finder pattern: its outer ring starts after the 4-module border
    // and is exactly 10 pixels per module.
    EXPECT_EQ(image->pixel(39, 39), 0xFFFFFFFFu);
    EXPECT_EQ(image->pixel(40, 40), 0xFF000000u);
    EXPECT_EQ(image->pixel(49, 49), 0xFF000000u);
    EXPECT_EQ(image->pixel(50, 50), 0xFFFFFFFFu);
    // The temporary copy is the one zbarimg reads; the copy in the test output directory is kept
    // for inspection and not checked.
    const auto png = VeskTest::makeTempDirectory("qr") / "deck-qr.png";
    ASSERT_TRUE(image->save(QString::fromStdString(png.string()), "PNG"));
    image->save(QString::fromStdString((VeskTest::outputDirectory() / "deck-qr.png").string()), "PNG");
    // zbarimg with --raw and -q prints only the decoded text; trailing line breaks are stripped
    // before comparing it with the URL.
    auto read = VeskProcessRunner::run("/usr/bin/zbarimg", {"--raw", "-q", png.string()}, std::nullopt, std::nullopt, true);
    std::string text = read.standardOutput;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    EXPECT_EQ(text, url);
}

} // namespace
