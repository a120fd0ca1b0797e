// The phone remote end to end: the real deck server in front of the real controller,
// driven by curl and raw loopback clients with the pairing token.
#include "StudioViewModelSceneStudio.h"

#include "../../VeskCamCoreTests/Teleprompter/RemoteTestSupport.h"
#include "MediaProbe.h"
#include "StudioDeckRemoteProtocol.h"
#include "StudioDeckRemoteServer.h"
#include "StudioPublishedTestWriter.h"
#include "StudioVideoRecorder.h"
#include "VeskDesktop.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QColor>
#include <QImage>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

using namespace StudioViewModelTesting;
using nlohmann::json;

namespace {

// The controller answers on the main thread: requests run on a worker while the
// main thread keeps turning.
RemoteTest::HTTPAnswer serve(const std::vector<std::string>& curlArguments) {
    auto answer = std::async(std::launch::async, [curlArguments] { return RemoteTest::curl(curlArguments); });
    VeskTest::waitUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30);
    return answer.get();
}

struct Deck {
    SceneStudio studio;
    std::uint16_t port = 0;
    std::string token;

    explicit Deck(std::vector<StudioSourceLayer> layers = {}) : studio(std::move(layers)) {
        // Silent pads: the soundboard's sound is the Soundboard suite's.
        testModify(studio.vm.audio, [](AudioMixerSettings& a) { a.soundboardVolume = 0; });
        studio.vm.audioMixer().updateSettings(studio.vm.audio());
        // No companion here: teleprompter commands reach the notch prompter.
        testModify(studio.vm.veskCamBridgeStatus, [](VeskCamBridgeStatus& s) { s.remotePort = RemoteTest::freePort(); });
        start();
    }
    ~Deck() {
        if (studio.vm.isDeckServerRunning()) studio.vm.toggleDeckServer();
    }

    void start() {
        port = RemoteTest::freePort();
        testSet(studio.vm.deckServerPort, port);
        studio.vm.toggleDeckServer();
        EXPECT_TRUE(studio.vm.isDeckServerRunning());
        token = studio.vm.deckServer().pairingToken().value_or("");
        EXPECT_FALSE(token.empty());
        EXPECT_NE(studio.vm.deckServerURL().find("token=" + token), std::string::npos);
        // The listener opens on the server's thread.
        EXPECT_TRUE(VeskTest::waitUntil([&] { return serve({url("/api/state")}).status == 200; }, 20));
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path + "?token=" + token;
    }
    json state() {
        const auto a = serve({url("/api/state")});
        EXPECT_EQ(a.status, 200) << a.body;
        return json::parse(a.body, nullptr, false);
    }
    // Posts a command and returns the state in its acknowledgement.
    json command(json body) {
        const auto a = serve({"-X", "POST", "-H", "Content-Type: application/json", "--data", body.dump(),
                              url("/api/command")});
        EXPECT_EQ(a.status, 200) << body.dump() << " -> " << a.body;
        const json ack = json::parse(a.body, nullptr, false);
        EXPECT_EQ(ack.value("command", ""), body.value("command", "")) << a.body;
        return ack.contains("state") ? ack["state"] : json();
    }
    json command(const char* name) { return command(json{{"command", name}}); }
};

} // namespace

TEST(DeckState, ThePhoneSeesTheStudio) {
    Deck d;
    StudioViewModel& vm = d.studio.vm;
    StudioScene second(VeskUUID::make(), "Gameplay", "gamecontroller.fill", StudioPersonaMode::gamer, {});
    testModify(vm.scenes, [&](auto& list) { list.push_back(second); });
    testSet(vm.activeSceneID, second.id());
    testSet(vm.personaMode, StudioPersonaMode::hybrid);
    testSet(vm.language, VeskLanguage::tr);
    testSet(vm.recordingElapsedSeconds, 3725.9);
    testSet(vm.healthMetrics, StudioHealthMetrics(60, 4, 1, 0, 10, 40, std::nullopt, 0, 2.5, 12, false, false));
    testModify(vm.veskCamTeleprompterSettings, [](TeleprompterSettings& t) { t.wordsPerMinute = 134.5; });
    testModify(vm.audio, [](AudioMixerSettings& a) { a.micMuted = true; });

    const json s = d.state();
    EXPECT_EQ(s["personaMode"], "hybrid");
    EXPECT_EQ(s["activeSceneId"], second.id());
    EXPECT_EQ(s["activeSceneName"], "Gameplay");
    EXPECT_EQ(s["recordingDuration"], "1:02:05");
    EXPECT_EQ(s["replayBufferedSeconds"], 3) << "halves away from zero";
    EXPECT_EQ(s["prompterWPM"], 135);
    EXPECT_EQ(s["micMuted"], true);
    EXPECT_EQ(s["systemMuted"], false);
    EXPECT_EQ(s["isRecording"], false);
    ASSERT_EQ(s["scenes"].size(), 2u);
    EXPECT_EQ(s["scenes"][0]["name"], "Main");
    EXPECT_EQ(s["scenes"][0]["isActive"], false);
    EXPECT_EQ(s["scenes"][1]["isActive"], true);
    ASSERT_EQ(s["soundPads"].size(), SoundPadItem::defaultPads().size());
    EXPECT_EQ(s["soundPads"][0]["title"], SoundPadItem::defaultPads()[0].titleTR);
    EXPECT_EQ(s["soundPads"][0]["id"], SoundPadItem::defaultPads()[0].id());
    testSet(vm.language, VeskLanguage::en);
    EXPECT_EQ(d.state()["soundPads"][0]["title"], SoundPadItem::defaultPads()[0].titleEN);

    // The whole answer is what the controller builds, field for field.
    EXPECT_EQ(d.state(), json::parse(StudioDeckRemoteProtocol::encodeState(vm.buildDeckState())));
}

TEST(DeckCommands, EveryCommandOverCurlWithTheToken) {
    Deck d;
    StudioViewModel& vm = d.studio.vm;
    testModify(vm.output, [](BroadcastOutputSettings& o) { o.resolution = CanvasResolutionPreset::hd720; });
    testModify(vm.audio, [](AudioMixerSettings& a) {
        a.micEnabled = false;
        a.systemAudioEnabled = false;
    });
    testSet(vm.recordingCountdownSeconds, 0);
    StudioScene other(VeskUUID::make(), "Q&A", "person.2.fill", StudioPersonaMode::educator, {});
    testModify(vm.scenes, [&](auto& list) { list.push_back(other); });
    const std::string main = vm.activeSceneID();

    // switch_scene: any letter case; the scene on air again changes nothing.
    std::string lower = other.id();
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    json s = d.command(json{{"command", "switch_scene"}, {"id", lower}});
    EXPECT_EQ(s["activeSceneId"], other.id());
    EXPECT_EQ(vm.activeSceneID(), other.id());
    s = d.command(json{{"command", "switch_scene"}, {"id", "not-a-scene"}});
    EXPECT_EQ(vm.activeSceneID(), other.id());
    d.command(json{{"command", "switch_scene"}, {"id", main}});
    EXPECT_EQ(vm.activeSceneID(), main);

    // toggle_record starts a real recording at once (no countdown set).
    s = d.command("toggle_record");
    EXPECT_EQ(s["isRecording"], true);
    EXPECT_TRUE(vm.isRecording());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm.recordedFrameCount() > 30; }, 60));

    // Chapters: a title from the network loses its control characters and is cut.
    std::string longTitle = "\x01Intro\tpart\x7f\n";
    for (int i = 0; i < 200; ++i) longTitle += "é";
    s = d.command(json{{"command", "add_chapter"}, {"title", longTitle}});
    EXPECT_EQ(s["chapterCount"], 2) << "the automatic one at 0 and this";
    const std::string title = vm.chapters().back().title;
    EXPECT_EQ(title.rfind("Intro part", 0), 0u) << title;
    for (unsigned char c : title) EXPECT_GE(c, 0x20) << "no control characters";
    std::size_t characters = 0;
    for (unsigned char c : title) characters += (c & 0xC0) != 0x80;
    EXPECT_EQ(characters, StudioViewModel::chapterTitleLimit);
    s = d.command("add_chapter");
    EXPECT_EQ(vm.chapters().back().title, "Chapter 3 · Main");

    s = d.command("pause_record");
    EXPECT_EQ(s["isPaused"], true);
    s = d.command("pause_record");
    EXPECT_EQ(s["isPaused"], false);

    // save_replay and the replay alert: clips of what the recording fed the buffer.
    VeskTest::waitUntil([] { return false; }, 1.5);
    d.command("save_replay");
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm.lastSavedReplayURL().has_value(); }, 60))
        << vm.toastMessage().value_or("");
    EXPECT_EQ(vm.activeAlerts().back().kind(), AlertStyleKind::replaySaved);
    const auto firstClip = *vm.lastSavedReplayURL();
    d.command(json{{"command", "trigger_alert"}, {"kind", "replaySaved"}});
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm.lastSavedReplayURL() != firstClip && !vm.isSavingReplay(); }, 60))
        << vm.toastMessage().value_or("");

    s = d.command("toggle_record");
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !vm.isRecording() && vm.lastSavedRecordingURL().has_value(); }, 60))
        << vm.toastMessage().value_or("");
    const json probed = MediaProbe::probe(*vm.lastSavedRecordingURL(), false);
    ASSERT_FALSE(probed.contains("error")) << probed.dump();
    EXPECT_EQ(MediaProbe::stream(probed, "video")["width"], 1280);

    // Alerts: a known kind, and anything else is the subscriber sample.
    d.command(json{{"command", "trigger_alert"}, {"kind", "milestone"}});
    EXPECT_EQ(vm.activeAlerts().back().kind(), AlertStyleKind::milestone);
    EXPECT_EQ(vm.activeAlerts().back().subtitle(), "Main");
    d.command(json{{"command", "trigger_alert"}, {"kind", "<b>drop table</b>"}});
    EXPECT_EQ(vm.activeAlerts().back().kind(), AlertStyleKind::subscriber);
    d.command(json{{"command", "trigger_sound"}, {"id", "no-such-pad"}});

    // Mutes flip, reach the mixer and are saved.
    s = d.command("toggle_mic_mute");
    EXPECT_EQ(s["micMuted"], true);
    EXPECT_TRUE(vm.audioMixer().settings().micMuted);
    EXPECT_TRUE(d.studio.savedProject().audio.micMuted);
    s = d.command("toggle_mic_mute");
    EXPECT_EQ(s["micMuted"], false);
    EXPECT_FALSE(d.studio.savedProject().audio.micMuted);
    s = d.command("toggle_system_mute");
    EXPECT_EQ(s["systemMuted"], true);
    EXPECT_TRUE(vm.audioMixer().settings().systemAudioMuted);

    // Teleprompter: no companion answers, so the notch prompter moves; the state of a
    // later poll shows it.
    d.command("prompter_toggle");
    ASSERT_TRUE(VeskTest::waitUntil([&] { return d.state()["prompterPlaying"] == true; }, 20));
    d.command("prompter_wpm_up");
    ASSERT_TRUE(VeskTest::waitUntil([&] { return d.state()["prompterWPM"] == 145; }, 20));
    d.command("prompter_wpm_down");
    d.command("prompter_wpm_down");
    ASSERT_TRUE(VeskTest::waitUntil([&] { return d.state()["prompterWPM"] == 125; }, 20));

    // clear_annotations empties the stage drawings.
    testSet(vm.activeAnnotationMode, PresentationOverlayMode::numberedStamp);
    vm.beginAnnotationStroke({0.5, 0.5});
    d.command("clear_annotations");
    EXPECT_TRUE(vm.annotations().empty());
    EXPECT_EQ(vm.nextStampNumber(), 1);

    // Without the token, from the network side, nothing gets through.
    const auto refused = serve({"-X", "POST", "-H", "Content-Type: application/json", "-H", "Origin: http://evil.example",
                                "--data", R"({"command":"toggle_record"})",
                                "http://127.0.0.1:" + std::to_string(d.port) + "/api/command"});
    EXPECT_EQ(refused.status, 403);
    EXPECT_FALSE(vm.isRecording());
}

TEST(DeckServer, FiveClientsForTenSecondsWhileThePreviewUpdates) {
    Deck d;
    StudioViewModel& vm = d.studio.vm;
    testModify(vm.output, [](BroadcastOutputSettings& o) { o.resolution = CanvasResolutionPreset::hd720; });
    std::atomic<bool> running{true};
    std::atomic<int> answered{0}, failed{0}, finished{0};
    std::mutex lock;
    std::set<std::string> previews;
    std::vector<std::string> failures;
    std::vector<std::thread> clients;
    for (int i = 0; i < 5; ++i) {
        clients.emplace_back([&, i] {
            for (int n = 0; running; ++n) {
                const bool preview = (n + i) % 3 == 0;
                const std::string path = (preview ? "/api/preview.jpg?token=" : "/api/state?token=") + d.token;
                const auto raw = RemoteTest::exchange(d.port, {"GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(d.port) + "\r\n\r\n"},
                                                      false, 12);
                const auto a = RemoteTest::parseAnswer(raw.received);
                const bool ok = preview ? (a.status == 200 || a.status == 204)
                                        : a.status == 200 && json::accept(a.body);
                (ok ? answered : failed)++;
                if (!ok) {
                    std::lock_guard guard(lock);
                    failures.push_back(std::to_string(a.status) + " " + a.body.substr(0, 80) + " after " +
                                       std::to_string(raw.secondsUntilClosed) + " s");
                }
                if (preview && a.status == 200) {
                    std::lock_guard guard(lock);
                    previews.insert(a.body);
                }
                // Phones poll a few times a second; ten is brisk.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ++finished;
        });
    }
    // The program picture changes all along: an alert with a new headline now and then.
    // Ten seconds at least, and on a busy machine on until the phones have seen the
    // picture change (the bound only keeps a broken run from hanging).
    const auto start = std::chrono::steady_clock::now();
    const auto differentPreviews = [&] {
        std::lock_guard guard(lock);
        return previews.size();
    };
    int alerts = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10) ||
           (differentPreviews() < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(180))) {
        // The pipeline draws on the real clock: each alert is stamped now, else a slow
        // start leaves them all older than their 4.2 s and none is drawn.
        d.studio.clock.now = std::chrono::steady_clock::now();
        vm.triggerAlert(AlertStyleKind::milestone, "Step " + std::to_string(++alerts), "");
        VeskTest::waitUntil([] { return false; }, 0.4);
    }
    running = false;
    // A client's last request may still wait for the main thread: it keeps turning
    // until every client is done (blocked in join, it left that request to time out).
    EXPECT_TRUE(VeskTest::waitUntil([&] { return finished == 5; }, 60));
    for (auto& c : clients) c.join();
    std::printf("%d answered, %d failed, %zu different previews\n", answered.load(), failed.load(), previews.size());
    EXPECT_EQ(failed, 0) << (failures.empty() ? "" : failures.front());
    EXPECT_GT(answered, 5);
    EXPECT_GE(previews.size(), 2u) << "the phones saw the picture change";
    for (const auto& jpeg : previews) {
        QImage image;
        EXPECT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(jpeg.data()), static_cast<int>(jpeg.size()), "JPG"));
    }
}

TEST(DeckServer, StoppingWithRequestsInFlightEndsThemAndAQuitDoesNotWaitForThem) {
    Deck d;
    StudioViewModel& vm = d.studio.vm;
    const auto flood = [&](int n) {
        std::vector<std::future<RemoteTest::RawExchange>> inFlight;
        for (int i = 0; i < n; ++i) {
            inFlight.push_back(std::async(std::launch::async, [&d, i] {
                const std::string request =
                    i % 2 ? "GET /api/state?token=" + d.token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(d.port) +
                                "\r\n\r\n"
                          : "POST /api/command?token=" + d.token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(d.port) +
                                "\r\nContent-Type: application/json\r\nContent-Length: 29\r\n\r\n"
                                R"({"command":"toggle_mic_mute"})";
                return RemoteTest::exchange(d.port, {request}, false, 8);
            }));
        }
        return inFlight;
    };

    // The main thread does not turn while the requests come in: they all wait for it.
    auto inFlight = flood(8);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    vm.toggleDeckServer();   // stop
    EXPECT_FALSE(vm.isDeckServerRunning());
    EXPECT_FALSE(vm.deckServer().isRunning());
    for (auto& f : inFlight) {
        ASSERT_TRUE(VeskTest::waitUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                        30));
        const auto r = f.get();
        EXPECT_TRUE(r.serverClosed) << "every connection ends";
    }
    drain();   // the waiting runs now find their connections gone
    EXPECT_EQ(d.studio.takeToast(), "VeskDeck Mobile Remote stopped.");

    // Started again, it serves again (with a new token).
    const std::string oldToken = d.token;
    d.start();
    EXPECT_NE(d.token, oldToken) << "each start pairs anew";

    // A main thread that does not turn for longer than the owner's limit: the phones
    // hear 503 then, not at the end of the ten-second connection deadline (their
    // exchange gives up after eight).
    inFlight = flood(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(
        static_cast<int>(1000 * (StudioViewModel::deckOwnerAnswerSeconds + 1))));
    for (auto& f : inFlight) {
        ASSERT_TRUE(VeskTest::waitUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                        30));
        const auto r = f.get();
        EXPECT_EQ(r.received.rfind("HTTP/1.1 503", 0), 0u) << r.received;
    }
    drain();

    // A quit with requests waiting for the main thread goes on and stops the server.
    inFlight = flood(8);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(vm.performGracefulShutdown());
    EXPECT_FALSE(vm.deckServer().isRunning());
    for (auto& f : inFlight) {
        ASSERT_TRUE(VeskTest::waitUntil([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                        30));
        EXPECT_TRUE(f.get().serverClosed);
    }
    drain();
}

TEST(DeckServer, PortsFailuresAndTheCopiedAddress) {
    SceneStudio s;
    // A stored port below 1024 starts on 1024 and stays stored as it was.
    testSet(s.vm.deckServerPort, 80);
    s.vm.toggleDeckServer();
    EXPECT_NE(s.vm.deckServerURL().find(":1024/"), std::string::npos) << s.vm.deckServerURL();
    EXPECT_EQ(s.vm.deckServerPort(), 80);
    s.vm.toggleDeckServer();
    testSet(s.vm.deckServerPort, 70000);
    s.vm.toggleDeckServer();
    EXPECT_NE(s.vm.deckServerURL().find(":65535/"), std::string::npos) << s.vm.deckServerURL();
    EXPECT_EQ(s.takeToast().rfind("VeskDeck live at http://", 0), 0u);
    s.vm.toggleDeckServer();
    EXPECT_FALSE(s.vm.isDeckServerRunning());

    // A quick restart: the first server's stop report comes in after the second start
    // and must not mark the running server stopped.
    testSet(s.vm.deckServerPort, RemoteTest::freePort());
    s.vm.toggleDeckServer();
    s.vm.toggleDeckServer();
    s.vm.toggleDeckServer();
    drain();
    ASSERT_TRUE(RemoteTest::eventually([&] { return s.vm.deckServer().isRunning(); }));
    drain();
    EXPECT_TRUE(s.vm.isDeckServerRunning());
    EXPECT_TRUE(s.vm.renderPipeline().currentState()->deckServerRunning);
    s.vm.toggleDeckServer();
    drain();
    EXPECT_FALSE(s.vm.isDeckServerRunning());

    // A port another program holds: the listener fails and says why.
    // (Bound and listening before the deck starts, on every interface as the deck does.)
    const VeskTest::HeldPort holder;
    ASSERT_TRUE(holder.ok());
    const std::uint16_t taken = holder.port();
    testSet(s.vm.deckServerPort, taken);
    s.vm.toggleDeckServer();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.toastIsError() && s.vm.toastMessage(); }, 20));
    EXPECT_EQ(s.takeToast(), "Address already in use");
    EXPECT_FALSE(s.vm.isDeckServerRunning());
    EXPECT_FALSE(s.vm.renderPipeline().currentState()->deckServerRunning);

    // The address is copied whether or not the server runs.
    s.vm.copyDeckURLToClipboard();
    EXPECT_EQ(VeskDesktop::clipboardText(), s.vm.deckServerURL());
    EXPECT_EQ(s.takeToast(), "Copied VeskDeck URL.");
}
