/*
 * Checks the teleprompter remote's wire layer without opening any socket. It covers state and
 * command values and their JSON form, how a command is read from a request's JSON body, plain
 * body, form body or query, and how requests are routed to the page, state and command endpoints.
 * It also covers the exact bytes of serialized responses, the access rules that refuse requests by
 * Host, Origin, token and content type, pairing tokens, the choice of a LAN IPv4 address, and the
 * remote URL. Most tests are tables of named cases run under SCOPED_TRACE, so a failing row names
 * itself. Requests are written as raw HTTP text and go through parseHTTPRequest before the
 * function under test sees them.
 */
#include "TeleprompterRemoteProtocol.h"

#include <gtest/gtest.h>

#include <string>

using nlohmann::json;
using Protocol = TeleprompterRemoteProtocol;
using Command = TeleprompterRemoteCommand;

namespace {

// Sample state used for round trips: both flags true, 150 wpm, font size 28, a quarter through, S1
// active, and two script summaries (id, title, word count) of 120 and 40 words.
TeleprompterRemoteState sampleState() {
    return TeleprompterRemoteState(true, true, 150, 28, 0.25, std::string("S1"), "Intro",
                                   {{"S1", "Intro", 120}, {"S2", "Outro", 40}});
}

// ---- wire types -----------------------------------------------------------------

TEST(TeleprompterRemoteWire, StateClampsOnlyWhenConstructed) {
    // Each case pairs the progress given to the constructor with the value it holds: below 0
    // becomes 0, above 1 becomes 1, and NaN becomes 0, so a constructed state's progress stays in
    // [0, 1].
    struct Case { double given, held; };
    for (auto c : {Case{-0.5, 0}, Case{1.7, 1}, Case{0.25, 0.25}, Case{0, 0}, Case{1, 1}, Case{std::nan(""), 0}}) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(TeleprompterRemoteState(false, false, 135, 24, c.given, std::nullopt, "", {}).progress, c.held);
    }
    // Decoding bypasses that clamp: a JSON progress of 1.7 is kept as 1.7, so fromJSON cannot be
    // relied on to bound progress.
    auto j = sampleState().toJSON();
    j["progress"] = 1.7;
    EXPECT_EQ(TeleprompterRemoteState::fromJSON(j).progress, 1.7);
}

TEST(TeleprompterRemoteWire, StateJSON) {
    const auto state = sampleState();
    // Dumping with VeskJSON and parsing back must give an equal state, including the optional
    // active id and the ordered script list.
    EXPECT_EQ(TeleprompterRemoteState::fromJSON(json::parse(VeskJSON::dump(state.toJSON()))), state);
    // The default state has sorted keys, progress written as 0.0, an empty scripts array and no
    // activeScriptId key at all.
    EXPECT_EQ(VeskJSON::dump(TeleprompterRemoteState().toJSON()),
              R"({"activeScriptTitle":"VeskCam","fontSize":24,"isPlaying":false,"isVisible":false,"progress":0.0,"scripts":[],"wpm":135})");

    // Each case edits a valid encoding. The ok cases must decode with no active id, and the rest
    // must throw VeskJSONError. A null or missing activeScriptId is accepted. A missing title or
    // scripts array, a wpm sent as text, or a summary without wordCount is rejected.
    struct Case { const char* name; std::function<void(json&)> edit; bool ok; };
    const Case cases[] = {
        {"null active id", [](json& j) { j["activeScriptId"] = nullptr; }, true},
        {"no active id", [](json& j) { j.erase("activeScriptId"); }, true},
        {"no title", [](json& j) { j.erase("activeScriptTitle"); }, false},
        {"no scripts", [](json& j) { j.erase("scripts"); }, false},
        {"wpm as text", [](json& j) { j["wpm"] = "150"; }, false},
        {"summary without word count", [](json& j) { j["scripts"][1].erase("wordCount"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json j = state.toJSON();
        c.edit(j);
        if (c.ok) EXPECT_FALSE(TeleprompterRemoteState::fromJSON(j).activeScriptId.has_value());
        else EXPECT_THROW(TeleprompterRemoteState::fromJSON(j), VeskJSONError);
    }

    // Equality compares the scripts in order and every flag, so swapping the two summaries or
    // hiding the prompter makes the states differ.
    auto reordered = state;
    std::swap(reordered.scripts[0], reordered.scripts[1]);
    EXPECT_NE(reordered, state);
    auto hidden = state;
    hidden.isVisible = false;
    EXPECT_NE(hidden, state);
}

// Commands compare by kind and payload, so the delta and the case-sensitive script id both count.
// wireName depends on the kind only, so wpm_up with 10 and wpm_up with 5 share one wire name.
TEST(TeleprompterRemoteWire, Commands) {
    EXPECT_NE(Command::wpmUp(10), Command::wpmUp(5));
    EXPECT_STREQ(Command::wpmUp(10).wireName(), Command::wpmUp(5).wireName());
    EXPECT_NE(Command::selectScript("A"), Command::selectScript("a"));
    EXPECT_NE(Command::wpmUp(10), Command::wpmDown(10));
    EXPECT_EQ(Command::fontDown(2), Command::fontDown(2));
}

// ---- commands ---------------------------------------------------------------------

TeleprompterHTTPRequest commandRequest(const std::string& body, const std::string& query = "") {
    // The query is appended only when one is given, and Content-Length is the body's byte count.
    // For example, body {} with query a=1 gives "POST /api/command?a=1 HTTP/1.1" with
    // Content-Length: 2.
    std::string bytes = "POST /api/command" + (query.empty() ? "" : "?" + query) +
                        " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // Dereferenced without a check, so every body and query used with this helper must parse as a
    // request.
    return *Protocol::parseHTTPRequest(bytes);
}

TEST(TeleprompterRemoteProtocol, CommandSources) {
    // Each row gives a body, a query, and the command parseCommand must produce, or nullopt when
    // it must produce none.
    struct Case { const char* name; std::string body, query; std::optional<Command> expected; };
    // One character over the 128-character script id that the neighbouring case still accepts.
    const std::string longId(129, 'a');
    // Rules the table pins down. Names are case-insensitive and may come as command or action. A
    // wpm delta is clamped to 1..60 with a default of 10; a font delta is capped at 12 with a
    // default of 2. A string delta or 2.5 fails the JSON body: the query then decides, and with no
    // query the body is tried as a plain name and fails. A form body gives a name and script id
    // but no delta. A JSON body with a name decides even when the query holds a script id.
    const Case cases[] = {
        {"JSON delta clamped high", R"({"command":"wpm_up","delta":100})", "", Command::wpmUp(60)},
        {"JSON name in capitals", R"({"command":"WPM_UP","delta":100})", "", Command::wpmUp(60)},
        {"delta zero", R"({"command":"wpm_up","delta":0})", "", Command::wpmUp(1)},
        {"negative delta", R"({"command":"wpm_up","delta":-3})", "", Command::wpmUp(1)},
        {"no delta", R"({"command":"wpm_up"})", "", Command::wpmUp(10)},
        {"action instead of command", R"({"action":"font_down"})", "", Command::fontDown(2)},
        {"font delta clamped", R"({"command":"font_up","delta":40})", "", Command::fontUp(12)},
        {"query only", "", "command=wpm_up&delta=25", Command::wpmUp(25)},
        {"form body gives no delta", "command=wpm_up&delta=25", "", Command::wpmUp(10)},
        {"plain word with white space", "  \r\n Play \n", "", Command::play()},
        {"JSON decided without a script id", R"({"command":"select_script"})", "scriptId=abc", std::nullopt},
        {"script id from the id member, trimmed", R"({"command":"select_script","id":"  abc "})", "",
         Command::selectScript("abc")},
        {"script id too long", R"({"command":"select_script","scriptId":")" + longId + "\"}", "", std::nullopt},
        {"script id of 128", R"({"command":"select_script","scriptId":")" + std::string(128, 'b') + "\"}", "",
         Command::selectScript(std::string(128, 'b'))},
        {"undecodable JSON, query decides", R"({"command":"play","delta":"x"})", "command=pause", Command::pause()},
        {"undecodable JSON taken as a name", R"({"command":"play","delta":"x"})", "", std::nullopt},
        {"JSON delta of 2.5 fails the body", R"({"command":"wpm_up","delta":2.5})", "", std::nullopt},
        {"JSON without a name, query name with JSON delta", R"({"delta":30})", "action=wpm_down", Command::wpmDown(30)},
        {"query select with id", "", "command=select_script&id=%20S9%20", Command::selectScript("S9")},
        {"form body with script id", "action=select_script&scriptId=S2", "", Command::selectScript("S2")},
        {"form body without a name", "scriptId=S2", "", std::nullopt},
        {"unknown name", R"({"command":"rewind"})", "", std::nullopt},
        {"empty body, no query", "", "", std::nullopt},
        {"query delta not a number", "", "command=font_up&delta=big", Command::fontUp(2)},
        {"toggle and reset", "toggle", "", Command::toggle()},
        {"extra keys ignored", R"({"action":"reset","extra":1})", "", Command::reset()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = Protocol::parseCommand(commandRequest(c.body, c.query));
        EXPECT_EQ(parsed, c.expected);
    }
}

// ---- routing, responses, serialization -----------------------------------------------

TEST(TeleprompterRemoteProtocol, Routing) {
    // Each row gives raw request bytes, the expected status and content type, an exact body (empty
    // skips the body check), and the command that route must hand back.
    struct Case {
        const char* name;
        std::string bytes;
        std::int64_t status;
        std::string contentType;
        std::string body;   // exact body, or empty to skip
        std::optional<Command> command;
    };
    const auto state = sampleState();
    // OPTIONS on any path gives 204 in plain text. GET / and /index.html, with the method matched
    // case-insensitively, give the page. GET /api/state ignores its query and returns the dumped
    // state. POST /api/command returns an ack and the parsed command. The wrong method on a known
    // path, or a trailing slash, gives a 404.
    const Case cases[] = {
        {"options anywhere", "OPTIONS /whatever HTTP/1.1\r\n\r\n", 204, Protocol::plainContentType, "", std::nullopt},
        {"page", "GET / HTTP/1.1\r\n\r\n", 200, Protocol::pageContentType, "", std::nullopt},
        {"page by name", "get /index.html HTTP/1.1\r\n\r\n", 200, Protocol::pageContentType, "", std::nullopt},
        {"state", "GET /api/state?x=1 HTTP/1.1\r\n\r\n", 200, Protocol::jsonContentType,
         VeskJSON::dump(state.toJSON()), std::nullopt},
        {"command", "POST /api/command HTTP/1.1\r\nContent-Length: 18\r\n\r\n{\"command\":\"play\"}", 200,
         Protocol::jsonContentType, R"({"command":"play","ok":true})", Command::play()},
        {"bad command", "POST /api/command HTTP/1.1\r\n\r\n", 400, Protocol::jsonContentType,
         R"({"error":"Invalid or missing teleprompter command.","ok":false})", std::nullopt},
        {"POST state", "POST /api/state HTTP/1.1\r\n\r\n", 404, Protocol::jsonContentType,
         R"({"error":"Endpoint not found: /api/state","ok":false})", std::nullopt},
        {"GET command", "GET /api/command HTTP/1.1\r\n\r\n", 404, Protocol::jsonContentType,
         R"({"error":"Endpoint not found: /api/command","ok":false})", std::nullopt},
        {"trailing slash", "GET /api/state/ HTTP/1.1\r\n\r\n", 404, Protocol::jsonContentType, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = Protocol::parseHTTPRequest(c.bytes);
        ASSERT_TRUE(request);
        // route is handed the state directly, so no host is involved. Only the command row returns
        // a command for the caller to carry out.
        auto result = Protocol::route(*request, state);
        EXPECT_EQ(result.response.statusCode, c.status);
        EXPECT_EQ(result.response.contentType, c.contentType);
        if (!c.body.empty()) {
            EXPECT_EQ(result.response.body, c.body);
        }
        EXPECT_EQ(result.command, c.command);
    }
    // The page body is an HTML document with lang tr that mentions the state endpoint.
    auto page = Protocol::route(*Protocol::parseHTTPRequest("GET / HTTP/1.1\r\n\r\n"), state).response.body;
    EXPECT_NE(page.find("<html lang=\"tr\">"), std::string::npos);
    EXPECT_NE(page.find("/api/state"), std::string::npos);
}

TEST(TeleprompterRemoteProtocol, ResponsesAndSerialization) {
    // With no state, the ack holds only the command and ok. With a state, the full state is
    // embedded under "state" and decodes back equal.
    EXPECT_EQ(Protocol::makeCommandAckResponse(Command::play(), std::nullopt).body, R"({"command":"play","ok":true})");
    auto ack = json::parse(Protocol::makeCommandAckResponse(Command::toggle(), sampleState()).body);
    EXPECT_EQ(ack["command"], "toggle");
    EXPECT_EQ(TeleprompterRemoteState::fromJSON(ack["state"]), sampleState());
    // The message is JSON-escaped, so its embedded quotes come out escaped inside the error
    // string.
    EXPECT_EQ(Protocol::makeErrorResponse(400, "Bad Request", "Nope \"x\"").body, R"({"error":"Nope \"x\"","ok":false})");

    // Progress is set to infinity after construction, which makes the state impossible to encode.
    // The state response body becomes {} and the ack falls back to ok alone, without the command
    // name.
    auto broken = sampleState();
    broken.progress = INFINITY;
    EXPECT_EQ(Protocol::makeStateResponse(broken).body, "{}");
    EXPECT_EQ(Protocol::makeCommandAckResponse(Command::play(), broken).body, R"({"ok":true})");

    // The serialized bytes start with the status line, Content-Type and Content-Length, and end
    // with the blank line. They carry Connection: close and no-store caching, and send no CORS
    // header.
    const std::string bytes = TeleprompterHTTPResponse{204, "No Content", Protocol::plainContentType, ""}.serialized();
    EXPECT_EQ(bytes.rfind("HTTP/1.1 204 No Content\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 0\r\n", 0), 0u);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\r\n\r\n");
    EXPECT_NE(bytes.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\nCache-Control: no-store, no-cache, must-revalidate\r\n"), std::string::npos);
    EXPECT_EQ(bytes.find("Access-Control-Allow-Origin"), std::string::npos);

    const std::string withBody = TeleprompterHTTPResponse{200, "OK", Protocol::jsonContentType, "{\"é\":1}"}.serialized();
    // é takes two bytes in UTF-8, so the 7-character body {"é":1} is announced as 8 bytes.
    EXPECT_NE(withBody.find("Content-Length: 8\r\n"), std::string::npos);   // bytes, not characters
    EXPECT_EQ(withBody.substr(withBody.size() - 8), "{\"é\":1}");
}

// ---- who may use the remote -----------------------------------------------------------

TEST(TeleprompterRemoteProtocol, AccessRules) {
    // The policy holds the pairing token, the port that Host and Origin must name, and the host
    // names Host may carry.
    Protocol::AccessPolicy policy;
    policy.pairingToken = "0123456789abcdef0123456789abcdef";
    policy.port = 8791;
    policy.allowedHosts = {"localhost", "127.0.0.1", "::1", "192.168.1.20"};
    const std::string token = "token=" + policy.pairingToken;

    struct Case {
        const char* name;
        std::string bytes;
        bool loopback;
        std::int64_t status;   // 0: allowed
    };
    // A loopback client without an Origin needs no token; other clients need it in the query or in
    // X-Vesk-Token, except for the page. Any Origin, even the server's own, requires the token,
    // and a foreign, null, https or wrong-port Origin is refused anyway. A Host not listed, or on
    // another port, is refused even for the page and on loopback. Host matching ignores case and
    // accepts [::1]. A POST body must be JSON (a charset is allowed) or empty, otherwise the
    // answer is 415.
    const Case cases[] = {
        {"studio on loopback, no token", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:8791\r\n\r\n", true, 0},
        {"loopback without Host", "GET /api/state HTTP/1.1\r\n\r\n", true, 0},
        {"LAN client without token", "GET /api/state HTTP/1.1\r\nHost: 192.168.1.20:8791\r\n\r\n", false, 403},
        {"LAN client with token", "GET /api/state?" + token + " HTTP/1.1\r\nHost: 192.168.1.20:8791\r\n\r\n", false, 0},
        {"token in a header", "GET /api/state HTTP/1.1\r\nHost: 192.168.1.20:8791\r\nX-Vesk-Token: " +
                                  policy.pairingToken + "\r\n\r\n", false, 0},
        {"wrong token", "GET /api/state?token=0123456789abcdef0123456789abcdee HTTP/1.1\r\n\r\n", false, 403},
        {"empty token", "GET /api/state?token= HTTP/1.1\r\n\r\n", false, 403},
        {"page needs no token", "GET / HTTP/1.1\r\nHost: 192.168.1.20:8791\r\n\r\n", false, 0},
        {"loopback with a same-site Origin needs the token",
         "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:8791\r\nOrigin: http://127.0.0.1:8791\r\n\r\n", true, 403},
        {"own page posting with the token",
         "POST /api/command?" + token + " HTTP/1.1\r\nHost: 192.168.1.20:8791\r\nOrigin: http://192.168.1.20:8791\r\n"
         "Content-Type: application/json\r\nContent-Length: 18\r\n\r\n{\"command\":\"play\"}", false, 0},
        {"foreign Origin refused even with the token",
         "POST /api/command?" + token + " HTTP/1.1\r\nHost: 127.0.0.1:8791\r\nOrigin: http://evil.example\r\n"
         "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}", true, 403},
        {"null Origin refused", "GET /api/state?" + token + " HTTP/1.1\r\nOrigin: null\r\n\r\n", true, 403},
        {"Origin with the wrong port", "GET /api/state?" + token + " HTTP/1.1\r\nOrigin: http://127.0.0.1:9999\r\n\r\n",
         true, 403},
        {"https Origin is not ours", "GET /api/state?" + token + " HTTP/1.1\r\nOrigin: https://127.0.0.1:8791\r\n\r\n",
         true, 403},
        {"rebound host name refused", "GET /api/state HTTP/1.1\r\nHost: evil.example:8791\r\n\r\n", true, 403},
        {"rebound host refused for the page too", "GET / HTTP/1.1\r\nHost: evil.example:8791\r\n\r\n", true, 403},
        {"Host with another port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n", true, 403},
        {"localhost in capitals", "GET /api/state HTTP/1.1\r\nHost: LOCALHOST:8791\r\n\r\n", true, 0},
        {"IPv6 loopback host", "GET /api/state HTTP/1.1\r\nHost: [::1]:8791\r\n\r\n", true, 0},
        {"form body refused", "POST /api/command HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                              "Content-Length: 12\r\n\r\ncommand=play", true, 415},
        {"plain body refused", "POST /api/command HTTP/1.1\r\nContent-Length: 4\r\n\r\nplay", true, 415},
        {"JSON with a charset", "POST /api/command HTTP/1.1\r\nContent-Type: Application/JSON; charset=utf-8\r\n"
                                "Content-Length: 2\r\n\r\n{}", true, 0},
        {"empty POST with a query command", "POST /api/command?command=play HTTP/1.1\r\n\r\n", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = Protocol::parseHTTPRequest(c.bytes);
        ASSERT_TRUE(request);
        // refusal returns nullopt to allow the request, or a ready response to refuse it. Every
        // refusal body is JSON with ok false.
        auto refusal = Protocol::refusal(*request, c.loopback, policy);
        EXPECT_EQ(refusal ? refusal->statusCode : 0, c.status);
        if (refusal) {
            EXPECT_EQ(json::parse(refusal->body)["ok"], false);
        }
    }
}

TEST(TeleprompterRemoteProtocol, PairingTokensAreFreshAndLong) {
    // Two tokens made one after the other must differ, and each is 32 lowercase hex characters.
    const auto a = Protocol::makePairingToken(), b = Protocol::makePairingToken();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// ---- LAN address -------------------------------------------------------------------------

TEST(TeleprompterRemoteProtocol, LANAddressChoice) {
    using A = Protocol::InterfaceAddress;
    // Rows of InterfaceAddress give a name and an address, with optional flags after them. The
    // loopback row sets all three flags true and the down row sets all three false. defaultRoute
    // names an interface.
    struct Case {
        const char* name;
        std::vector<A> addresses;
        std::optional<std::string> defaultRoute;
        std::optional<std::string> expected;
    };
    // A private address on the default-route interface comes first, then a private address
    // anywhere, in list order. A private address beats a public one even on the default route, and
    // 172.32 counts as public. docker0, virbr0, veth and br- interfaces, loopback, link-local
    // 169.254 addresses and interfaces with every flag false are skipped.
    const Case cases[] = {
        {"default-route interface first",
         {{"wlp2s0", "192.168.1.20"}, {"enp3s0", "10.0.0.5"}}, "enp3s0", "10.0.0.5"},
        {"private beats public on the default route",
         {{"eth0", "203.0.113.7"}, {"eth1", "192.168.1.9"}}, "eth0", "192.168.1.9"},
        {"list order breaks ties", {{"eth0", "10.1.1.1"}, {"eth1", "10.2.2.2"}}, std::nullopt, "10.1.1.1"},
        {"virtual bridges skipped",
         {{"docker0", "172.17.0.1"}, {"virbr0", "192.168.122.1"}, {"veth12ab", "10.9.9.9"}, {"br-5f2", "172.18.0.1"},
          {"wlan0", "192.168.0.44"}}, std::nullopt, "192.168.0.44"},
        {"only link-local", {{"eth0", "169.254.10.10"}}, "eth0", std::nullopt},
        {"loopback skipped", {{"lo", "127.0.0.1", true, true, true}}, std::nullopt, std::nullopt},
        {"down interface skipped", {{"eth0", "10.0.0.1", false, false, false}, {"tun0", "10.8.0.2"}}, std::nullopt,
         "10.8.0.2"},
        {"172.32 is public", {{"eth0", "172.32.0.1"}, {"tun0", "172.31.0.9"}}, std::nullopt, "172.31.0.9"},
        {"nothing", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Protocol::chooseLANIPv4(c.addresses, c.defaultRoute), c.expected);
    }
    struct B { const char* address; bool classB; };
    for (auto b : {B{"172.16.0.1", true}, B{"172.31.255.255", true}, B{"172.15.0.1", false}, B{"172.32.0.1", false},
                   B{"172.16.0", false}, B{"10.0.0.1", false}, B{"172.16.x.1", false}}) {
        SCOPED_TRACE(b.address);
        EXPECT_EQ(Protocol::isRFC1918ClassB(b.address), b.classB);
    }
}

TEST(TeleprompterRemoteProtocol, RemoteURL) {
    // Without a token the URL has no trailing slash; with one it ends in /?token= followed by the
    // token.
    EXPECT_EQ(Protocol::buildRemoteURL(8791, std::string("10.0.0.5")), "http://10.0.0.5:8791");
    EXPECT_EQ(Protocol::buildRemoteURL(9000, std::string("10.0.0.5"), std::string("abc")),
              "http://10.0.0.5:9000/?token=abc");
    auto discovered = Protocol::buildRemoteURL(8791, std::nullopt);
    EXPECT_EQ(discovered, "http://" + Protocol::discoverLocalLANIPv4().value_or("127.0.0.1") + ":8791");
}

} // namespace
