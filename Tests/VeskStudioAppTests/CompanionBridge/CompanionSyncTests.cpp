// The companion camera's store (followed live, pulled, pushed), its teleprompter
// remote (a loopback stand-in) and the notch prompter that takes over without it, on
// the real controller.
#include "StudioViewModelSceneStudio.h"

#include "CamScriptStore.h"
#include "RecordingHTTPServer.h"
#include "StudioPublishedTestWriter.h"
#include "TeleprompterPacingEngine.h"
#include "TeleprompterRemoteState.h"
#include "VeskCamBridgeService.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <cmath>
#include <thread>

using namespace StudioViewModelTesting;
namespace fs = std::filesystem;

namespace {

// Dereferences the options' store directory, so it only works for a studio whose options set one;
// every store test reads and writes this one file.
fs::path storeFile(const SceneStudio& s) { return *s.options.veskCamStoreDirectory / "veskcam-store.json"; }

// The body is built from the title and the timestamp is taken at each call, so two scripts made
// with the same arguments can still differ in their time.
TeleprompterScript script(const std::string& id, const std::string& title) {
    return TeleprompterScript{id, title, "Body of " + title, std::chrono::system_clock::now()};
}

// Two fixed script ids in upper case; the remote tests send scriptB in lower case and still expect
// scriptB to be selected.
const std::string scriptA = "AAAAAAAA-1111-4111-8111-111111111111";
const std::string scriptB = "BBBBBBBB-2222-4222-8222-222222222222";

// The companion's file as the companion would write it.
CamPersistedPayload companionPayload() {
    // Each field differs from what a fresh studio holds (warm look, exposure 0.4, 160 words a
    // minute, two scripts, the arrow tool), so a test can tell from any one of them that the
    // payload was adopted.
    CamPersistedPayload p;
    p.camera.lookPreset = CameraLookPreset::warmStudio;
    p.camera.exposureEV = 0.4;
    p.teleprompter.wordsPerMinute = 160;
    p.scripts = {script(scriptA, "Intro"), script(scriptB, "Outro")};
    p.overlayMode = PresentationOverlayMode::arrowTool;
    return p;
}

// Another process writes the store (a temporary file renamed over it, as editors do).
void writeFromAnotherProcess(const fs::path& file, const std::string& text) {
    // The JSON goes in as $1 and the path as $2, with "sh" as $0, so the shell never quotes the
    // text itself; printf '%s' keeps any % in it literal. Writing a .tmp file and renaming it over
    // the store means a reader sees either the old file or the whole new one, never half of it.
    const int rc = QProcess::execute("sh", {"-c", "printf '%s' \"$1\" > \"$2.tmp\" && mv -f \"$2.tmp\" \"$2\"", "sh",
                                            QString::fromStdString(text), QString::fromStdString(file.string())});
    ASSERT_EQ(rc, 0);
}

// A stand-in for the companion's teleprompter remote on 127.0.0.1: it records every
// request and acknowledges each command with `state`, as the companion does.
std::unique_ptr<RecordingHTTPServer> standInRemote(const TeleprompterRemoteState& state) {
    // The responder captures `state` by value, so the replies stay valid after the caller's copy
    // is gone. /api/command gets {"ok": true, "state": ...}; any other path gets the bare state.
    auto server = std::make_unique<RecordingHTTPServer>();
    server->setResponder([state](const RecordingHTTPServer::Request& r) {
        const nlohmann::json body = r.path == "/api/command" ? nlohmann::json{{"ok", true}, {"state", state.toJSON()}}
                                                             : state.toJSON();
        return RecordingHTTPServer::Reply{200, {{"Content-Type", "application/json"}}, body.dump()};
    });
    return server;
}

// Keeps only the bodies of command requests, in the order the server received them, so tests can
// compare the exact sequence sent.
std::vector<std::string> commandBodies(const RecordingHTTPServer& remote) {
    std::vector<std::string> out;
    for (const auto& r : remote.requests())
        if (r.path == "/api/command") out.push_back(r.body);
    return out;
}

// The probe server binds a free port and closes it on return, so the port is normally free and
// unanswered: commands sent there fail and take the local path.
std::uint16_t unusedPort() {
    RecordingHTTPServer probe;
    return static_cast<std::uint16_t>(probe.port());   // free again once the probe is gone
}

// Points per second for a pace, font size and panel width; tests multiply it by seconds to predict
// the prompter's offset.
double speedOf(const TeleprompterSettings& t) {
    return TeleprompterPacingEngine::scrollVelocityPointsPerSecond(t.wordsPerMinute, t.fontSize, t.panelWidth);
}

} // namespace

// The selected script, the script list and the drawing tool are set first, so the test can see
// which of them a live change replaces and which it keeps.
TEST(CompanionStore, ASecondProcessRewritesTheStoreAndAutoSyncAdoptsIt) {
    SceneStudio s({}, true);
    testSet(s.vm.autoSyncVeskCam, true);
    testSet(s.vm.veskCamScripts, {script(scriptB, "Outro")});
    testSet(s.vm.selectedScriptID, scriptB);
    testSet(s.vm.activeAnnotationMode, PresentationOverlayMode::freehandPen);

    CamPersistedPayload payload = companionPayload();
    auto json = payload.toJSON();
    // These three values lie outside the studio's ranges; the checks below expect them held to
    // 2.0, 320 and 2000.
    json["camera"]["digitalZoom"] = 5.0;             // beyond what the studio shows
    json["teleprompter"]["wordsPerMinute"] = 1000;
    json["teleprompter"]["panelWidth"] = 1e12;
    // Measured from before the write, so the recorded time covers the other process, the rename
    // and the watcher's poll.
    const auto written = std::chrono::steady_clock::now();
    writeFromAnotherProcess(storeFile(s), json.dump());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.veskCamAdjustments->lookPreset == CameraLookPreset::warmStudio; },
                                    15));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count();
    RecordProperty("adoptedAfterSeconds", std::to_string(seconds));
    std::printf("store change adopted after %.2f s (poll %.2f s)\n", seconds, StudioViewModel::veskCamWatchIntervalSeconds);

    EXPECT_EQ(s.vm.veskCamAdjustments->exposureEV, 0.4);
    EXPECT_EQ(s.vm.veskCamAdjustments->digitalZoom, 2.0);
    EXPECT_EQ(s.vm.veskCamTeleprompterSettings->wordsPerMinute, 320);
    EXPECT_EQ(s.vm.veskCamTeleprompterSettings->panelWidth, 2000);
    EXPECT_EQ(s.vm.veskCamScripts().size(), 2u);
    EXPECT_EQ(s.vm.selectedScriptID(), scriptB) << "the selected script is still there";
    // The payload carries the arrow tool, yet the freehand pen stays: a live change leaves the
    // tool alone, unlike a pull further down.
    EXPECT_EQ(s.vm.activeAnnotationMode(), PresentationOverlayMode::freehandPen) << "a live change keeps the tool";
    // The render pipeline holds the same adjustments as the controller, so the composed picture
    // follows the adopted look.
    EXPECT_EQ(s.vm.renderPipeline().currentState()->veskCamAdjustments, s.vm.veskCamAdjustments());
    EXPECT_EQ(s.takeToast(), "Auto-synced live changes from VeskCam.");

    // The companion deletes the selected script: the first one left is selected.
    payload.scripts = {script(scriptA, "Intro")};
    // Changing the look as well gives the wait below something to watch for, since the script
    // change alone is not what it waits on.
    payload.camera.lookPreset = CameraLookPreset::crispDaylight;
    writeFromAnotherProcess(storeFile(s), payload.toJSON().dump());
    ASSERT_TRUE(VeskTest::waitUntil(
        [&] { return s.vm.veskCamAdjustments->lookPreset == CameraLookPreset::crispDaylight; }, 15));
    // scriptB is gone from the new payload, so the selection falls back to the first script left.
    EXPECT_EQ(s.vm.selectedScriptID(), scriptA);
    EXPECT_EQ(s.vm.activePrompterScript()->title, "Intro");

    // Auto sync off: a change is not taken.
    testSet(s.vm.autoSyncVeskCam, false);
    // Clears the earlier toast so that the check at the end sees only what this write produced.
    s.takeToast();
    payload.camera.lookPreset = CameraLookPreset::noirMono;
    writeFromAnotherProcess(storeFile(s), payload.toJSON().dump());
    // The predicate is never true, so this simply waits three poll intervals, long enough for the
    // watcher to have seen the file had it been following it.
    VeskTest::waitUntil([] { return false; }, 3 * StudioViewModel::veskCamWatchIntervalSeconds);
    EXPECT_EQ(s.vm.veskCamAdjustments->lookPreset, CameraLookPreset::crispDaylight);
    EXPECT_FALSE(s.vm.toastMessage());
}

TEST(CompanionStore, PullsFromAMissingOrDamagedStoreChangeNothing) {
    SceneStudio s;
    // A look different from the default is set first, so "unchanged" can't pass just because
    // nothing was ever set.
    s.vm.updateVeskCamAdjustments([](CameraAdjustments& a) { a.lookPreset = CameraLookPreset::noirMono; });
    const CameraAdjustments look = s.vm.veskCamAdjustments();
    const auto scripts = s.vm.veskCamScripts();
    const auto settings = s.vm.veskCamTeleprompterSettings();
    const auto unchanged = [&] {
        EXPECT_EQ(s.vm.veskCamAdjustments(), look);
        EXPECT_EQ(s.vm.veskCamScripts(), scripts);
        EXPECT_EQ(s.vm.veskCamTeleprompterSettings(), settings);
    };

    // Missing.
    ASSERT_FALSE(fs::exists(storeFile(s)));
    // true asks for feedback; with no store file the pull reports an error toast and changes
    // nothing.
    s.vm.pullSettingsFromVeskCam(true);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.toastMessage().has_value(); }, 10));
    EXPECT_TRUE(s.vm.toastIsError());
    const std::string missing = s.takeToast();
    EXPECT_NE(missing.find("Nothing to sync"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("Synced"), std::string::npos);
    unchanged();

    // Damaged: named in the toast and left as it is.
    VeskTest::writeFile(storeFile(s), "{\"camera\": [1, 2");
    // Turkish is switched on here so the check below shows that the error text follows the
    // studio's language.
    testSet(s.vm.language, VeskLanguage::tr);
    s.vm.pullSettingsFromVeskCam(true);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.toastMessage().has_value(); }, 10));
    EXPECT_TRUE(s.vm.toastIsError());
    EXPECT_NE(s.takeToast().find("VeskCam ayar dosyası okunamadı"), std::string::npos);
    // The pull leaves the damaged file exactly as it was written.
    EXPECT_EQ(VeskTest::readFile(storeFile(s)), "{\"camera\": [1, 2");
    unchanged();

    // Without feedback (as at start-up) it stays quiet.
    s.vm.pullSettingsFromVeskCam(false);
    VeskTest::waitUntil([] { return false; }, 0.5);
    EXPECT_FALSE(s.vm.toastMessage());
    unchanged();
}

TEST(CompanionStore, APullAdoptsEverythingAndAPushWritesItBack) {
    SceneStudio s;
    testSet(s.vm.language, VeskLanguage::en);
    // Saving into the parent directory writes the very file storeFile names, so the pull below
    // finds it.
    CamScriptStore(storeFile(s).parent_path()).save(companionPayload());
    s.vm.pullSettingsFromVeskCam(true);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.veskCamAdjustments->lookPreset == CameraLookPreset::warmStudio; },
                                    10));
    // Unlike the live change in the first test, a pull takes the store's drawing tool too.
    EXPECT_EQ(s.vm.activeAnnotationMode(), PresentationOverlayMode::arrowTool) << "a pull takes the drawing tool";
    EXPECT_EQ(s.vm.veskCamTeleprompterSettings->wordsPerMinute, 160);
    EXPECT_EQ(s.vm.selectedScriptID(), scriptA);
    EXPECT_EQ(s.takeToast(), "Synced VeskCam LUT, AI Portrait, Face Tracking & Teleprompter scripts.");
    // The adopted look also reaches the saved project, not only the controller's state.
    EXPECT_EQ(s.savedProject().veskCamAdjustments.lookPreset, CameraLookPreset::warmStudio);
    EXPECT_TRUE(VeskTest::waitUntil([&] { return s.vm.veskCamBridgeStatus->storeFileExists; }, 10));
    EXPECT_TRUE(s.vm.veskCamBridgeStatus->lastSyncedAt.has_value());

    // The studio's own values go back: look, pace, scripts and tool.
    s.vm.updateVeskCamAdjustments([](CameraAdjustments& a) { a.lookPreset = CameraLookPreset::deepSeaCinema; });
    testModify(s.vm.veskCamTeleprompterSettings, [](TeleprompterSettings& t) { t.fontSize = 30; });
    testSet(s.vm.activeAnnotationMode, PresentationOverlayMode::highlightBox);
    testSet(s.vm.veskCamScripts, {script(scriptB, "Only")});
    // Turkish for the push, so the success toast below is the Turkish one.
    testSet(s.vm.language, VeskLanguage::tr);
    s.vm.pushSettingsToVeskCam();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.toastMessage().has_value(); }, 10));
    EXPECT_FALSE(s.vm.toastIsError());
    EXPECT_EQ(s.takeToast(), "Kamera ayarları ve senaryolar VeskCam’e aktarıldı.");
    const CamPersistedPayload stored = CamScriptStore(storeFile(s).parent_path()).load();
    EXPECT_EQ(stored.camera.lookPreset, CameraLookPreset::deepSeaCinema);
    EXPECT_EQ(stored.teleprompter.fontSize, 30);
    EXPECT_EQ(stored.overlayMode, PresentationOverlayMode::highlightBox);
    ASSERT_EQ(stored.scripts.size(), 1u);
    EXPECT_EQ(stored.scripts[0].title, "Only");

    // A push that cannot write says so and leaves a damaged file alone.
    VeskTest::writeFile(storeFile(s), "garbage");
    testSet(s.vm.language, VeskLanguage::en);
    s.vm.pushSettingsToVeskCam();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.toastMessage().has_value(); }, 10));
    EXPECT_TRUE(s.vm.toastIsError());
    EXPECT_NE(s.takeToast().find("Could not push to VeskCam"), std::string::npos);
    EXPECT_EQ(VeskTest::readFile(storeFile(s)), "garbage");
}

// The check holds exposure to -1.5…1.5, zoom to 1…2, pace to 50…320, font to 14…56, width to
// 240…2000, height to 80…1200 and opacity to 0…1. A value that is not finite falls back to the
// current look or settings: the last row gives back 0.5, 1.5, 150, 30, 600, 220 and 0.8.
TEST(CompanionStore, ValuesFromTheFileAreCheckedBeforeUse) {
    CameraAdjustments look;
    look.exposureEV = 0.5;
    look.digitalZoom = 1.5;
    TeleprompterSettings current;
    current.wordsPerMinute = 150;
    current.fontSize = 30;
    current.panelWidth = 600;
    current.panelHeight = 220;
    current.panelOpacity = 0.8;
    // HUGE_VAL is positive infinity; the minus sign in the last row gives negative infinity.
    const double inf = HUGE_VAL, nan = std::nan("");
    struct Case {
        double exposure, zoom, wpm, font, width, height, opacity;
        double wantExposure, wantZoom, wantWPM, wantFont, wantWidth, wantHeight, wantOpacity;
    };
    // Second row, traced: exposure -9 becomes -1.5, zoom 5 becomes 2, pace 1000 becomes 320, font
    // 200 becomes 56, width and height 1e9 become 2000 and 1200, and opacity 7 becomes 1.
    const Case cases[] = {
        {0.2, 1.2, 140, 22, 560, 205, 0.9, 0.2, 1.2, 140, 22, 560, 205, 0.9},          // in range: kept
        {-9, 5, 1000, 200, 1e9, 1e9, 7, -1.5, 2, 320, 56, 2000, 1200, 1},              // held to the ranges
        {9, 0, 1, 1, 0, -5, -1, 1.5, 1, 50, 14, 240, 80, 0},
        {nan, inf, -inf, nan, inf, nan, nan, 0.5, 1.5, 150, 30, 600, 220, 0.8},        // not finite: current
    };
    for (const Case& c : cases) {
        CamPersistedPayload p;
        p.camera.exposureEV = c.exposure;
        p.camera.digitalZoom = c.zoom;
        p.teleprompter.wordsPerMinute = c.wpm;
        p.teleprompter.fontSize = c.font;
        p.teleprompter.panelWidth = c.width;
        p.teleprompter.panelHeight = c.height;
        p.teleprompter.panelOpacity = c.opacity;
        const auto checked =
            StudioViewModel::checkedCompanionValues(VeskCamLiveSyncSnapshot(p, std::chrono::system_clock::now()), look, current);
        EXPECT_EQ(checked.cameraAdjustments.exposureEV, c.wantExposure);
        EXPECT_EQ(checked.cameraAdjustments.digitalZoom, c.wantZoom);
        EXPECT_EQ(checked.teleprompterSettings.wordsPerMinute, c.wantWPM);
        EXPECT_EQ(checked.teleprompterSettings.fontSize, c.wantFont);
        EXPECT_EQ(checked.teleprompterSettings.panelWidth, c.wantWidth);
        EXPECT_EQ(checked.teleprompterSettings.panelHeight, c.wantHeight);
        EXPECT_EQ(checked.teleprompterSettings.panelOpacity, c.wantOpacity);
    }
}

TEST(CompanionRemote, CommandsGoToTheCompanionAndToTheNotchPrompterWhenItIsGone) {
    TeleprompterRemoteState answer;
    answer.isPlaying = true;
    answer.wpm = 170;
    answer.activeScriptTitle = "Companion script";
    auto remote = standInRemote(answer);
    ASSERT_TRUE(remote->ok());
    const auto port = static_cast<std::uint16_t>(remote->port());
    SceneStudio s;
    testSet(s.vm.veskCamScripts, {script(scriptA, "Intro"), script(scriptB, "Outro")});
    testModify(s.vm.veskCamBridgeStatus, [&](VeskCamBridgeStatus& st) {
        st.remotePort = port;
        st.isAppInstalled = true;
    });

    s.vm.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::toggle());
    s.vm.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::wpmUp(10));
    s.vm.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::fontDown(2));
    // The lower-case id is passed through as given, as the expected body shows.
    s.vm.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::selectScript("bbbbbbbb-2222-4222-8222-222222222222"));
    // Deck commands take the same route: they arrive at the remote as wpm_down and toggle after
    // the four direct commands.
    s.vm.handleDeckCommand(StudioDeckCommand::plain(StudioDeckCommand::Kind::prompterWpmDown));
    s.vm.handleDeckCommand(StudioDeckCommand::plain(StudioDeckCommand::Kind::prompterToggle));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return commandBodies(*remote).size() == 6; }, 15));
    EXPECT_EQ(commandBodies(*remote),
              (std::vector<std::string>{R"({"command":"toggle"})", R"({"command":"wpm_up"})", R"({"command":"font_down"})",
                                        R"({"command":"select_script","scriptId":"bbbbbbbb-2222-4222-8222-222222222222"})",
                                        R"({"command":"wpm_down"})", R"({"command":"toggle"})"}));
    // Every request, not only the commands, must be a JSON POST.
    for (const auto& r : remote->requests()) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.header("content-type"), "application/json");
    }
    // The status takes the state from the acknowledgements, while the port and the install flag
    // stay as they were.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.veskCamBridgeStatus->isRemoteReachable; }, 10));
    EXPECT_EQ(s.vm.veskCamBridgeStatus->remoteState, answer);
    EXPECT_EQ(s.vm.veskCamBridgeStatus->remotePort, port);
    EXPECT_TRUE(s.vm.veskCamBridgeStatus->isAppInstalled) << "the flags stay as they were";
    EXPECT_TRUE(s.vm.veskCamBridgeStatus->lastSyncedAt.has_value());
    // The studio's own prompter was not touched.
    VeskTest::waitUntil([] { return false; }, 0.3);
    EXPECT_FALSE(s.vm.isNotchPrompterVisible());
    EXPECT_EQ(s.vm.veskCamTeleprompterSettings->wordsPerMinute, 135);
    // The deck state reports the local prompter, which is stopped, even though the companion
    // answered that it is playing.
    EXPECT_FALSE(s.vm.buildDeckState().prompterPlaying) << "the phone sees the local prompter";

    // The companion goes away: the same commands drive the notch prompter.
    remote.reset();
    s.vm.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::toggle());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.isNotchPrompterVisible(); }, 15));
    EXPECT_TRUE(s.vm.isNotchPrompterScrolling());
    // Shown from hidden, the prompter starts scrolling from the top.
    EXPECT_EQ(s.vm.notchPrompterOffset(), 0);
    s.vm.handleDeckCommand(StudioDeckCommand::plain(StudioDeckCommand::Kind::prompterWpmUp));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.veskCamTeleprompterSettings->wordsPerMinute == 145; }, 15));
    EXPECT_TRUE(s.vm.buildDeckState().prompterPlaying);
    EXPECT_EQ(s.vm.buildDeckState().prompterWPM, 145);

}

TEST(CompanionRemote, TheNotchPrompterFollowsEveryCommand) {
    SceneStudio s;
    // A closed port, so every command in this test goes to the notch prompter.
    testModify(s.vm.veskCamBridgeStatus, [](VeskCamBridgeStatus& st) { st.remotePort = unusedPort(); });
    testSet(s.vm.veskCamScripts, {script(scriptA, "Intro"), script(scriptB, "Outro")});
    testSet(s.vm.selectedScriptID, scriptA);
    struct FontCase {
        double start;
        TeleprompterRemoteCommand command;
        double want;
    };
    // An up step stops at 44 and a down step at 16 (43 to 44, 17 to 16), while a size already
    // outside that band moves by the full step toward it (10 to 12, 50 to 48).
    const FontCase fonts[] = {{43, TeleprompterRemoteCommand::fontUp(2), 44},
                              {17, TeleprompterRemoteCommand::fontDown(2), 16},
                              {10, TeleprompterRemoteCommand::fontUp(2), 12},
                              {50, TeleprompterRemoteCommand::fontDown(2), 48}};
    for (const auto& c : fonts) {
        testModify(s.vm.veskCamTeleprompterSettings, [&](TeleprompterSettings& t) { t.fontSize = c.start; });
        s.vm.sendRemoteCommandToVeskCam(c.command);
        EXPECT_TRUE(VeskTest::waitUntil([&] { return s.vm.veskCamTeleprompterSettings->fontSize == c.want; }, 15))
            << c.start << " -> " << c.want;
    }
    const struct {
        double start, delta, want;
    } paces[] = {{295, 10, 300}, {55, -10, 50}, {300, -10, 290}, {120, 7, 127}};
    for (const auto& c : paces) {
        testModify(s.vm.veskCamTeleprompterSettings, [&](TeleprompterSettings& t) { t.wordsPerMinute = c.start; });
        s.vm.sendRemoteCommandToVeskCam(c.delta > 0 ? TeleprompterRemoteCommand::wpmUp(static_cast<std::int64_t>(c.delta))
                                                    : TeleprompterRemoteCommand::wpmDown(static_cast<std::int64_t>(-c.delta)));
        EXPECT_TRUE(VeskTest::waitUntil([&] { return s.vm.veskCamTeleprompterSettings->wordsPerMinute == c.want; }, 15))
            << c.start << " + " << c.delta;
    }

    // play while hidden shows from the top; pause keeps the place; reset rewinds and
    // keeps scrolling; a script choice rewinds; hiding and showing starts at the top.
    s.vm.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::play());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.isNotchPrompterVisible(); }, 15));
    EXPECT_TRUE(s.vm.isNotchPrompterScrolling());
    // Setting the offset directly stands for text that has already scrolled 120 points.
    testSet(s.vm.notchPrompterOffset, 120);
    s.vm.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::pause());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !s.vm.isNotchPrompterScrolling(); }, 15));
    // The clock moves a full second while paused, then a short real wait lets any tick run; the
    // offset must still read 120.
    s.clock.advance(1);
    VeskTest::waitUntil([] { return false; }, 0.1);
    EXPECT_EQ(s.vm.notchPrompterOffset(), 120) << "paused: the ticks change nothing";
    s.vm.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::play());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.isNotchPrompterScrolling(); }, 15));
    EXPECT_EQ(s.vm.notchPrompterOffset(), 120) << "play continues from the same place";
    s.vm.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::reset());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.notchPrompterOffset() == 0; }, 15));
    // Reset rewinds to the top but leaves the prompter scrolling.
    EXPECT_TRUE(s.vm.isNotchPrompterScrolling());
    testSet(s.vm.notchPrompterOffset, 80);
    s.vm.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::selectScript("bbbbbbbb-2222-4222-8222-222222222222"));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.selectedScriptID() == scriptB; }, 15));
    EXPECT_EQ(s.vm.notchPrompterOffset(), 0);
    EXPECT_EQ(s.vm.activePrompterScript()->title, "Outro");
    testSet(s.vm.notchPrompterOffset, 80);
    s.vm.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::selectScript("CCCCCCCC-3333-4333-8333-333333333333"));
    // The prompter was scrolling after the reset, so seeing it stop shows this toggle, and so the
    // unknown selection before it, has been handled.
    s.vm.sendRemoteCommandToVeskCam(TeleprompterRemoteCommand::toggle());   // comes back after the one before
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !s.vm.isNotchPrompterScrolling(); }, 15));
    EXPECT_EQ(s.vm.selectedScriptID(), scriptB) << "an unknown id changes nothing";
    EXPECT_EQ(s.vm.notchPrompterOffset(), 80);
    s.vm.hideNotchPrompterOverlay();
    EXPECT_FALSE(s.vm.isNotchPrompterVisible());
    EXPECT_FALSE(s.vm.isNotchPrompterScrolling());
    EXPECT_EQ(s.vm.notchPrompterOffset(), 80) << "hiding leaves the offset";
    // From hidden, the toggle shows the prompter again and starts from offset 0, whatever was left
    // before.
    s.vm.toggleNotchPrompterPlayback();
    EXPECT_TRUE(s.vm.isNotchPrompterVisible());
    EXPECT_EQ(s.vm.notchPrompterOffset(), 0) << "showing starts from the top";

    // No scripts: nothing to show.
    testSet(s.vm.veskCamScripts, {});
    EXPECT_FALSE(s.vm.activePrompterScript());
}

TEST(CompanionRemote, APaceNudgeReachesTheStoreOnlyWithAutoSync) {
    SceneStudio s;
    testSet(s.vm.autoSyncVeskCam, false);
    // With auto sync off the nudge still changes the local pace (135 to 145), but no store file
    // appears.
    s.vm.nudgePrompterWPM(10);
    VeskTest::waitUntil([] { return false; }, 0.3);
    EXPECT_FALSE(fs::exists(storeFile(s)));
    CamScriptStore(storeFile(s).parent_path()).save(companionPayload());
    testSet(s.vm.autoSyncVeskCam, true);
    // 145 plus 10 gives 155 at once in the settings; only the store write is waited for.
    s.vm.nudgePrompterWPM(10);
    EXPECT_EQ(s.vm.veskCamTeleprompterSettings->wordsPerMinute, 155);
    ASSERT_TRUE(VeskTest::waitUntil(
        [&] { return CamScriptStore(storeFile(s).parent_path()).load().teleprompter.wordsPerMinute == 155; }, 10));
    const auto stored = CamScriptStore(storeFile(s).parent_path()).load();
    // The nudge writes the pace into the store and keeps the store's own scripts and tool rather
    // than the studio's.
    EXPECT_EQ(stored.scripts.size(), 2u) << "the store keeps its own scripts";
    EXPECT_EQ(stored.overlayMode, PresentationOverlayMode::arrowTool) << "and its own tool";
}

// Runs on the test clock, so each advance is an exact, known gap between ticks.
TEST(NotchPrompterScroll, TheTextMovesByTheTimeThatReallyPassed) {
    SceneStudio s;
    testModify(s.vm.veskCamTeleprompterSettings, [](TeleprompterSettings& t) {
        t.wordsPerMinute = 150;
        t.fontSize = 28;
        t.panelWidth = 560;
    });
    const double v = speedOf(s.vm.veskCamTeleprompterSettings());
    ASSERT_GT(v, 0);
    s.vm.showNotchPrompterOverlay();
    // Uneven gaps between ticks, one stall far longer than a frame: each tick moves
    // the text by its own gap, a stall by at most a tenth of a second.
    const double steps[] = {1.0 / 60, 0.05, 0.09, 0.7, 0.02, 0.1, 3.0, 0.033};
    double expected = 0;
    for (double step : steps) {
        const double before = s.vm.notchPrompterOffset();
        s.clock.advance(step);
        // Ticks arrive on the event loop, so the test waits for the offset to move before
        // comparing it.
        ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.notchPrompterOffset() != before; }, 10));
        expected += v * std::min(step, StudioViewModel::prompterLongestStepSeconds);
        EXPECT_NEAR(s.vm.notchPrompterOffset(), expected, 1e-6);   // the clock counts whole nanoseconds
    }
    // Pace and size changed while scrolling count from the next tick.
    testModify(s.vm.veskCamTeleprompterSettings, [](TeleprompterSettings& t) { t.wordsPerMinute = 300; });
    const double faster = speedOf(s.vm.veskCamTeleprompterSettings());
    const double before = s.vm.notchPrompterOffset();
    s.clock.advance(0.05);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.notchPrompterOffset() != before; }, 10));
    EXPECT_NEAR(s.vm.notchPrompterOffset(), before + faster * 0.05, 1e-6);
}

TEST(NotchPrompterScroll, FiveSecondsOnABusyMainThreadScrollFiveSecondsOfText) {
    // The real clock; the main thread is kept busy 60 ms at a time, so ticks come
    // about 16 times a second instead of 60.
    auto o = StudioViewModelTesting::options();
    // The store watcher is off so that nothing else runs on the main thread during the
    // measurement.
    o.watchVeskCamStore = false;
    StudioViewModel vm(o);
    const double v = speedOf(vm.veskCamTeleprompterSettings());
    const auto start = std::chrono::steady_clock::now();
    vm.showNotchPrompterOverlay();
    int turns = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        // Each turn sleeps 60 ms and then handles events for at most 5 ms, so ticks come late and
        // unevenly.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ++turns;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double offset = vm.notchPrompterOffset();
    std::printf("offset %.1f of %.1f points in %.2f s over %d busy turns\n", offset, v * elapsed, elapsed, turns);
    // The offset can never run ahead of the real time that passed; the lower bound allows for the
    // stall limit on a heavily loaded machine.
    EXPECT_LE(offset, v * elapsed + 1e-6);
    // Counted per tick at a fixed 1/60 s, these turns would scroll about a quarter of
    // this; only stalls beyond 0.1 s (a very loaded machine) lose anything.
    EXPECT_GE(offset, 0.6 * v * elapsed);
}

TEST(CompanionLaunch, AMissingCompanionIsSaidAndAnInstalledOneOpens) {
    // The companion is found by its process name among all of this user's processes:
    // another checkout's companion stand-in running now would count as ours.
    if (VeskCamBridgeService::isVeskCamRunning()) GTEST_SKIP() << "a process named veskcam runs on this machine";
    SceneStudio s;
    const VeskCamBridgeStatus before = s.vm.veskCamBridgeStatus();
    s.vm.launchCompanionVeskCam();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.toastMessage().has_value(); }, 10));
    EXPECT_TRUE(s.vm.toastIsError());
    EXPECT_EQ(s.takeToast(),
              "VeskCam is not installed (no VeskCam application was found). Built-in VeskCamCore AI engine remains "
              "active!");
    // A full second with nothing to wait for, then the status must be exactly as before: a failed
    // launch triggers no refresh.
    VeskTest::waitUntil([] { return false; }, 1.0);
    EXPECT_EQ(s.vm.veskCamBridgeStatus(), before) << "no status refresh after a failed launch";

    // An installed companion (a desktop entry whose program exits at once).
    const fs::path apps = VeskTest::homeDirectory() / ".local" / "share" / "applications";
    fs::create_directories(apps);
    // A desktop entry under the test's home directory whose program is /bin/true counts as an
    // installed companion, and launching it exits at once.
    VeskTest::writeFile(apps / "com.brennark.veskcam.desktop",
                        "[Desktop Entry]\nType=Application\nName=VeskCam\nExec=/bin/true\n");
    s.vm.launchCompanionVeskCam();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.toastMessage().has_value(); }, 10));
    EXPECT_FALSE(s.vm.toastIsError());
    EXPECT_EQ(s.takeToast(), "Opened VeskCam companion app.");
    EXPECT_TRUE(VeskTest::waitUntil([&] { return s.vm.veskCamBridgeStatus->isAppInstalled; }, 15))
        << "the status is looked at again shortly after";
    // Removes the entry so that later tests see no installed companion again.
    fs::remove(apps / "com.brennark.veskcam.desktop");
}
