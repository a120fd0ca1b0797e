/*
 * Checks StudioDeckRemoteProtocol without sockets: JSON encoding and decoding of the studio state,
 * decoding of command bodies, acknowledgement and error bodies, request parsing and routing,
 * response framing, and the remote address. Expectations are exact strings, so field order,
 * defaults and the fallbacks for text that is not valid UTF-8 are all pinned.
 */
#include "StudioDeckRemoteProtocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using P = StudioDeckRemoteProtocol;
using K = StudioDeckCommand::Kind;

namespace {

// Every field set here differs from its default, and a scene name holds markup, so the golden
// string and the round trip catch a field that is dropped, reordered or escaped.
StudioDeckState sampleState() {
    StudioDeckState s;
    s.personaMode = "gamer";
    s.activeSceneId = "A1";
    s.activeSceneName = "Main <b>";
    s.isRecording = true;
    s.recordingDuration = "01:02";
    s.replayBufferedSeconds = 30;
    s.isStreamConnecting = true;
    s.droppedFrames = 17;
    s.chapterCount = 2;
    s.prompterWPM = 150;
    s.scenes = {{"A1", "Main <b>", true}, {"B2", "Çalışma", false}};
    s.soundPads = {{"P1", "Horn"}};
    return s;
}

// Fields encode in declaration order, with markup left as plain JSON text. The default state
// leaves activeSceneId out entirely and carries the defaults educator, VeskStudio and 135 WPM.
TEST(DeckState, EncodesInFieldOrderAndRoundTrips) {
    const std::string golden =
        R"({"personaMode":"gamer","activeSceneId":"A1","activeSceneName":"Main <b>","isRecording":true,)"
        R"("isPaused":false,"recordingDuration":"01:02","isStreaming":false,"isStreamConnecting":true,)"
        R"("droppedFrames":17,"replayBufferedSeconds":30,)"
        R"("micMuted":false,"systemMuted":false,"chapterCount":2,"prompterPlaying":false,"prompterWPM":150,)"
        R"("scenes":[{"id":"A1","name":"Main <b>","isActive":true},{"id":"B2","name":"Çalışma","isActive":false}],)"
        R"("soundPads":[{"id":"P1","title":"Horn"}]})";
    EXPECT_EQ(P::encodeState(sampleState()), golden);
    EXPECT_EQ(StudioDeckState::fromJSON(nlohmann::json::parse(golden)), sampleState());

    StudioDeckState empty;
    EXPECT_EQ(P::encodeState(empty),
              R"({"personaMode":"educator","activeSceneName":"VeskStudio","isRecording":false,"isPaused":false,)"
              R"("recordingDuration":"00:00","isStreaming":false,"isStreamConnecting":false,"droppedFrames":0,)"
              R"("replayBufferedSeconds":0,"micMuted":false,)"
              R"("systemMuted":false,"chapterCount":0,"prompterPlaying":false,"prompterWPM":135,"scenes":[],"soundPads":[]})");

    // A name that is not valid UTF-8 makes the whole state encode as "{}". Decoding an object that
    // holds only personaMode throws, while a missing isStreamConnecting or droppedFrames falls
    // back to false and 0.
    StudioDeckState broken;
    broken.activeSceneName = "\xFF";
    EXPECT_EQ(P::encodeState(broken), "{}");
    EXPECT_THROW(StudioDeckState::fromJSON(nlohmann::json::parse(R"({"personaMode":"gamer"})")), std::exception);
    // A state from a studio that knows neither the connecting state nor the drops.
    auto older = nlohmann::json::parse(golden);
    older.erase("isStreamConnecting");
    older.erase("droppedFrames");
    const StudioDeckState decoded = StudioDeckState::fromJSON(older);
    EXPECT_FALSE(decoded.isStreamConnecting);
    EXPECT_EQ(decoded.droppedFrames, 0);
}

struct CommandCase {
    std::string body;
    std::optional<StudioDeckCommand> command;
};

// Targeted commands need id as a non-empty string. trigger_alert defaults its kind to subscriber
// but keeps an explicit empty one; add_chapter's title is optional but must be a string if
// present. Names are case-sensitive, command must be a string inside a JSON object, unparsable
// text gives none, and extra keys are ignored.
TEST(DeckCommands, DecodeTable) {
    using C = StudioDeckCommand;
    const std::vector<CommandCase> cases = {
        {R"({"command":"toggle_record","id":"x"})", C::plain(K::toggleRecord)},
        {R"({"command":"switch_scene","id":"S"})", C::switchScene("S")},
        {R"({"command":"switch_scene"})", std::nullopt},
        {R"({"command":"switch_scene","id":""})", std::nullopt},
        {R"({"command":"switch_scene","id":null})", std::nullopt},
        {R"({"command":"switch_scene","id":5})", std::nullopt},
        {R"({"command":"trigger_sound","id":"P"})", C::triggerSound("P")},
        {R"({"command":"trigger_sound"})", std::nullopt},
        {R"({"command":"trigger_alert"})", C::triggerAlert("subscriber")},
        {R"({"command":"trigger_alert","kind":""})", C::triggerAlert("")},
        {R"({"command":"trigger_alert","kind":"question"})", C::triggerAlert("question")},
        {R"({"command":"add_chapter"})", C::addChapter(std::nullopt)},
        {R"({"command":"add_chapter","title":""})", C::addChapter(std::string())},
        {R"({"command":"add_chapter","title":7})", std::nullopt},
        {R"({"command":"Toggle_Record"})", std::nullopt},
        {R"({"command":5})", std::nullopt},
        {R"(["toggle_record"])", std::nullopt},
        {"", std::nullopt},
        {"{}", std::nullopt},
        {"toggle_record", std::nullopt},
        {R"({"command":"clear_annotations","extra":[1]})", C::plain(K::clearAnnotations)},
    };
    for (const auto& c : cases) EXPECT_EQ(P::decodeCommand(c.body), c.command) << c.body;

    // The names are listed in the order of the Kind enumerators, so name k must map to enumerator
    // k, and wireName must give the same name back.
    const char* names[] = {"switch_scene", "add_chapter", "trigger_sound", "trigger_alert", "toggle_record",
                           "pause_record", "save_replay", "toggle_mic_mute", "toggle_system_mute", "prompter_toggle",
                           "prompter_wpm_up", "prompter_wpm_down", "clear_annotations"};
    for (int k = 0; k < 13; ++k) {
        auto kind = C::kindForWireName(names[k]);
        ASSERT_TRUE(kind) << names[k];
        EXPECT_EQ(static_cast<int>(*kind), k);
        EXPECT_STREQ(C::plain(*kind).wireName(), names[k]);
    }
}

// An ack holds ok, the command's wire name and the encoded state after the command; trigger_alert
// is acknowledged like any other command.
TEST(DeckCommands, AcknowledgementAndErrorBodies) {
    auto ack = P::makeCommandAck(StudioDeckCommand::addChapter("Intro"), StudioDeckState());
    EXPECT_EQ(ack.statusCode, 200);
    EXPECT_EQ(ack.body, R"({"ok":true,"command":"add_chapter","state":)" + P::encodeState(StudioDeckState()) + "}");
    auto alert = P::makeCommandAck(StudioDeckCommand::triggerAlert("milestone"), sampleState());
    EXPECT_EQ(alert.body, R"({"ok":true,"command":"trigger_alert","state":)" + P::encodeState(sampleState()) + "}");
    // When the state cannot be encoded as UTF-8, the ack drops both the command name and the state
    // and is just {"ok":true}; an error whose message is not valid UTF-8 likewise loses its error
    // field.
    StudioDeckState broken;
    broken.recordingDuration = "\xC3";
    EXPECT_EQ(P::makeCommandAck(StudioDeckCommand::plain(K::saveReplay), broken).body, R"({"ok":true})");
    auto err = P::makeErrorResponse(413, "Payload Too Large", "Request too large.");
    EXPECT_EQ(err.body, R"({"ok":false,"error":"Request too large."})");
    EXPECT_EQ(P::makeErrorResponse(400, "Bad Request", "\xFF").body, R"({"ok":false})");
}

struct RouteCase {
    std::string request;
    int status;
    std::string contentType;
    bool wantsPreview;
    bool hasCommand;
    std::string bodyStart;
};

// Paths match exactly and percent escapes are not decoded, a lowercase get still matches, and HEAD
// or a wrong method on a known path is 404. The preview route only sets wantsPreviewImage with an
// empty 204, leaving the picture to the server. Only a decodable POST body yields a command.
TEST(DeckRouting, RouteTable) {
    const std::string json = P::jsonContentType;
    const std::vector<RouteCase> cases = {
        {"GET / HTTP/1.1\r\n\r\n", 200, P::pageContentType, false, false, "<!doctype html>"},
        {"get /api/state HTTP/1.1\r\n\r\n", 200, json, false, false, R"({"personaMode")"},
        {"GET /api/preview.jpg?t=1700000000123 HTTP/1.1\r\n\r\n", 204, json, true, false, ""},
        {"POST /api/command HTTP/1.1\r\n\r\n{\"command\":\"save_replay\"}", 200, json, false, true,
         R"({"ok":true,"command":"save_replay")"},
        {"POST /api/command HTTP/1.1\r\n\r\n{\"command\":\"nope\"}", 400, json, false, false,
         R"({"ok":false,"error":"Unsupported VeskDeck command."})"},
        {"GET /api/state/ HTTP/1.1\r\n\r\n", 404, json, false, false, R"({"ok":false,"error":"Endpoint not found."})"},
        {"HEAD / HTTP/1.1\r\n\r\n", 404, json, false, false, R"({"ok":false,"error":"Endpoint not found."})"},
        {"POST / HTTP/1.1\r\n\r\n", 404, json, false, false, R"({"ok":false,"error":"Endpoint not found."})"},
        {"GET /api/command HTTP/1.1\r\n\r\n", 404, json, false, false, R"({"ok":false,"error":"Endpoint not found."})"},
        {"GET /api%2Fstate HTTP/1.1\r\n\r\n", 404, json, false, false, R"({"ok":false,"error":"Endpoint not found."})"},
        {"POST /api/state HTTP/1.1\r\n\r\n", 404, json, false, false, R"({"ok":false,"error":"Endpoint not found."})"},
    };
    for (const auto& c : cases) {
        auto request = P::parseHTTPRequest(c.request);
        ASSERT_TRUE(request) << c.request;
        auto result = P::route(*request, StudioDeckState());
        EXPECT_EQ(result.response.statusCode, c.status) << c.request;
        EXPECT_EQ(result.response.contentType, c.contentType) << c.request;
        EXPECT_EQ(result.wantsPreviewImage, c.wantsPreview) << c.request;
        EXPECT_EQ(result.command.has_value(), c.hasCommand) << c.request;
        EXPECT_EQ(result.response.body.substr(0, c.bodyStart.size()), c.bodyStart) << c.request;
    }
    // The body is what Content-Length declares, as the server frames it.
    auto longer = P::parseHTTPRequest("POST /api/command HTTP/1.1\r\nContent-Length: 3\r\n\r\n{\"command\":\"pause_record\"}");
    EXPECT_EQ(longer->body, "{\"c");
    EXPECT_EQ(P::route(*longer, StudioDeckState()).response.statusCode, 400);
    const std::string body = "{\"command\":\"pause_record\"}";
    auto exact = P::parseHTTPRequest("POST /api/command HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                                     "\r\n\r\n" + body + "trailing");
    EXPECT_EQ(P::route(*exact, StudioDeckState()).command, StudioDeckCommand::plain(K::pauseRecord));
}

// Headers come in a fixed order ending with Connection: close, and Content-Length counts bytes:
// the 4-byte body holds a NUL and is built with an explicit length so it is not cut there.
TEST(DeckFraming, SerializedResponses) {
    EXPECT_EQ((StudioDeckHTTPResponse{204, "No Content", P::jsonContentType, ""}).serialized(),
              "HTTP/1.1 204 No Content\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 0\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
    EXPECT_EQ((StudioDeckHTTPResponse{200, "OK", "image/jpeg", std::string("\xFF\xD8\0x", 4)}).serialized(),
              std::string("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 4\r\n"
                          "Cache-Control: no-store\r\nConnection: close\r\n\r\n") +
                  std::string("\xFF\xD8\0x", 4));
}

TEST(DeckAddress, RemoteURL) {
    EXPECT_EQ(P::buildRemoteURL(8795, std::string("10.0.0.5")), "http://10.0.0.5:8795");
    EXPECT_EQ(P::buildRemoteURL(8795, std::string()), "http://:8795");
    const std::string automatic = P::buildRemoteURL(8795, std::nullopt);
    EXPECT_EQ(automatic, "http://" + P::primaryLANIPv4().value_or("127.0.0.1") + ":8795");
}

} // namespace
