/*
 * Loads the VeskDeck phone page from a running StudioDeckRemoteServer into headless Chromium and
 * checks it end to end: the page shows the studio state, shows names as text, turns each button
 * press into the matching command on a FakeStudio, re-renders the states that come back, and
 * reloads the preview image the server holds. Each test needs a Chromium executable; SetUp starts
 * the server on a free port and builds the page address with the pairing token in it.
 */
#include "FakeStudio.h"
#include "StudioDeckRemoteServer.h"
#include "VeskAppLogger.h"
#include "VeskTestSupport.h"
#include "HeadlessChromium.h"
#include "../../VeskCamCoreTests/Teleprompter/RemoteTestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>

using namespace RemoteTest;
using K = StudioDeckCommand::Kind;

namespace {

// Scene and sound-pad names carry HTML so the tests can check that the page shows them as text and
// never parses them into elements.
StudioDeckState pageState() {
    StudioDeckState s;
    s.activeSceneId = "S1";
    s.activeSceneName = "Ders";
    s.replayBufferedSeconds = 12;
    s.scenes = {{"S1", "Ders", true}, {"S2", "<b>Oyun</b>", false}};
    s.soundPads = {{"P1", "<img src=x onerror=alert(1)>"}, {"P2", "Korna"}};
    return s;
}

// A 32×18 JPEG of one colour; the preview test recognises it by its natural width of 32.
std::string jpegOf(QColor colour) {
    QImage image(32, 18, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes.toStdString();
}

class DeckPageTest : public ::testing::Test {
protected:
    // FakeStudio is attached before the server starts, and the page address is built only once
    // isRunning holds, because pairingToken is dereferenced.
    void SetUp() override {
        VESK_REQUIRE_RIG_SERVICE(HeadlessChromium::executable().has_value(), "chromium");
        logger = std::make_unique<VeskAppLogger>("VeskStudioDeckPageTest", VeskTest::makeTempDirectory("page-log"));
        server = std::make_unique<StudioDeckRemoteServer>(*logger);
        studio.attach(*server);
        port = freePort();
        server->start(port);
        ASSERT_TRUE(eventually([&] { return server->isRunning(); }));
        pageURL = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + *server->pairingToken();
    }

    std::string text(HeadlessChromium& b, const std::string& expression) {
        auto v = b.evaluate(expression);
        return v.is_string() ? v.get<std::string>() : "<none>";
    }
    // The lookup runs inside an arrow function, so a selector that finds nothing returns false
    // rather than raising an error in the page.
    bool click(HeadlessChromium& b, const std::string& script) {
        auto v = b.evaluate("(() => { const e = " + script + "; if (!e) return false; e.click(); return true; })()");
        return v.is_boolean() && v.get<bool>();
    }
    // True once the studio has recorded at least count commands, polling with a limit of 5.
    bool commandArrives(size_t count) {
        return eventually([&] { return studio.commands().size() >= count; }, 5);
    }
    // Finds a button by its exact text, so each label below must match the page character for
    // character.
    static std::string button(const std::string& label) {
        return "[...document.querySelectorAll('button')].find(b => b.textContent === '" + label + "')";
    }

    // logger is declared before server, which is built with a reference to it, so it is destroyed
    // after the server.
    std::unique_ptr<VeskAppLogger> logger;
    FakeStudio studio{pageState()};
    std::unique_ptr<StudioDeckRemoteServer> server;
    std::uint16_t port = 0;
    std::string pageURL;
};

TEST_F(DeckPageTest, RendersTheStateAndSendsCommands) {
    HeadlessChromium browser;
    ASSERT_TRUE(browser.ok()) << browser.error();
    ASSERT_TRUE(browser.navigate(pageURL));
    // The header combines the active scene name and the replay buffer seconds from pageState.
    ASSERT_TRUE(browser.waitFor("document.getElementById('sceneNow').textContent === 'Ders · Replay 12s'"));
    EXPECT_EQ(text(browser, "document.getElementById('recBadge').textContent"), "HAZIR");
    EXPECT_EQ(text(browser, "document.getElementById('btnMic').textContent"), "🎙 Mic Açık");
    // Markup in names is shown as text.
    EXPECT_EQ(text(browser, "document.getElementById('sceneGrid').children[1].textContent"), "<b>Oyun</b>");
    EXPECT_EQ(text(browser, "document.getElementById('soundGrid').children[0].textContent"),
              "<img src=x onerror=alert(1)>");
    // Zero img or b elements proves that the markup in names never became DOM.
    EXPECT_EQ(browser.evaluate("document.querySelectorAll('#soundGrid img, #sceneGrid b').length"), 0);
    EXPECT_EQ(browser.evaluate("document.getElementById('sceneGrid').children[0].classList.contains('active')"), true);

    struct Press {
        std::string element;
        StudioDeckCommand command;
    };
    const std::vector<Press> presses = {
        {"document.getElementById('btnRec')", StudioDeckCommand::plain(K::toggleRecord)},
        {"document.getElementById('btnPause')", StudioDeckCommand::plain(K::pauseRecord)},
        {button("⚡ Anlık Klip Kaydet"), StudioDeckCommand::plain(K::saveReplay)},
        {button("🔖 Bölüm İşaretle"), StudioDeckCommand::addChapter(std::nullopt)},
        {"document.getElementById('btnMic')", StudioDeckCommand::plain(K::toggleMicMute)},
        {"document.getElementById('btnSys')", StudioDeckCommand::plain(K::toggleSystemMute)},
        {button("🧹 Çizim Sil"), StudioDeckCommand::plain(K::clearAnnotations)},
        {button("📜 Prompter"), StudioDeckCommand::plain(K::prompterToggle)},
        {button("WPM −"), StudioDeckCommand::plain(K::prompterWpmDown)},
        {button("WPM +"), StudioDeckCommand::plain(K::prompterWpmUp)},
        {"document.getElementById('sceneGrid').children[1]", StudioDeckCommand::switchScene("S2")},
        {"document.getElementById('soundGrid').children[1]", StudioDeckCommand::triggerSound("P2")},
    };
    // Presses go one at a time and each waits for its own command, so the i-th recorded command
    // must come from the i-th press.
    for (size_t i = 0; i < presses.size(); ++i) {
        ASSERT_TRUE(click(browser, presses[i].element)) << presses[i].element;
        ASSERT_TRUE(commandArrives(i + 1)) << presses[i].element;
        EXPECT_EQ(studio.commands()[i], presses[i].command) << presses[i].element;
    }
    // The acknowledgements' states were rendered: recording, mic muted, scene switched.
    EXPECT_TRUE(browser.waitFor("document.getElementById('recBadge').textContent === 'REC 00:00'"));
    EXPECT_TRUE(browser.waitFor("document.getElementById('btnMic').textContent === '🔇 Mic Kapalı'"));
    EXPECT_TRUE(browser.waitFor("document.getElementById('sceneNow').textContent.startsWith('<b>Oyun</b>')"));
    EXPECT_EQ(browser.evaluate("document.getElementById('btnMic').classList.contains('danger')"), true);

    // A state change made on the studio side, with no click, must reach the page: the badge shows
    // PAUSED with the duration and carries the rec class, and both grids empty.
    auto paused = studio.state();
    paused.isRecording = paused.isPaused = true;
    paused.recordingDuration = "03:07";
    paused.scenes.clear();
    paused.soundPads.clear();
    studio.setState(paused);
    EXPECT_TRUE(browser.waitFor("document.getElementById('recBadge').textContent === 'PAUSED 03:07'"));
    EXPECT_EQ(browser.evaluate("document.getElementById('recBadge').classList.contains('rec')"), true);
    EXPECT_TRUE(browser.waitFor("document.getElementById('sceneGrid').children.length === 0"));
    EXPECT_EQ(browser.evaluate("document.getElementById('soundGrid').children.length"), 0);

    // The page never sends an alert.
    for (const auto& c : studio.commands()) EXPECT_NE(c.kind(), K::triggerAlert);
}

// Before any preview is set the image request fails, leaving naturalWidth 0. After
// updatePreviewJPEGData the 32-pixel-wide JPEG loads, and a later change of src shows that the
// page keeps requesting /api/preview.jpg with a new t value.
TEST_F(DeckPageTest, PreviewRefreshesFromTheServer) {
    HeadlessChromium browser;
    ASSERT_TRUE(browser.ok()) << browser.error();
    ASSERT_TRUE(browser.navigate(pageURL));
    // No picture yet: the image fails to load.
    EXPECT_TRUE(browser.waitFor("document.getElementById('previewImg').complete && "
                                "document.getElementById('previewImg').naturalWidth === 0"));
    server->updatePreviewJPEGData(jpegOf(QColor(255, 0, 0)));
    EXPECT_TRUE(browser.waitFor("document.getElementById('previewImg').naturalWidth === 32", 5));
    const std::string firstSource = text(browser, "document.getElementById('previewImg').src");
    EXPECT_NE(firstSource.find("/api/preview.jpg?t="), std::string::npos);
    EXPECT_TRUE(browser.waitFor("document.getElementById('previewImg').src !== '" + firstSource + "'", 5));
}

} // namespace
