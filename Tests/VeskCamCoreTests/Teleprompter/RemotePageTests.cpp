/*
 * Loads the teleprompter remote page in headless Chromium against a live TeleprompterRemoteServer
 * on a free local port. A FakeTeleprompter behind the server supplies the state and records each
 * command. The fixture starts the server and builds the page address with the pairing token. Each
 * test then reads texts and clicks through JavaScript evaluated in the browser, checking both what
 * the page shows and which commands reach the host. The tests cover language choice, value limits,
 * the token check and polling a slow server.
 */
#include "HeadlessChromium.h"
#include "RemoteTestSupport.h"
#include "TeleprompterRemoteServer.h"
#include "VeskAppLogger.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using nlohmann::json;
using namespace RemoteTest;
using Command = TeleprompterRemoteCommand;

namespace {

// The state is playing at 150 words a minute, font 28 and progress 0.25, with S1 active. The
// second title holds markup and the third a Turkish word.
TeleprompterRemoteState pageState() {
    return TeleprompterRemoteState(true, true, 150, 28, 0.25, std::string("S1"), "Intro",
                                   {{"S1", "Intro", 120}, {"S2", "<b>x</b>", 40}, {"S3", "Kapanış", 7}});
}

class RemotePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs the rest only when a Chromium executable is found; the macro receives that result.
        VESK_REQUIRE_RIG_SERVICE(HeadlessChromium::executable().has_value(), "Chromium");
        logger = std::make_unique<VeskAppLogger>("VeskCamPageTest", VeskTest::makeTempDirectory("page-log"));
        server = std::make_unique<TeleprompterRemoteServer>(*logger);
        host.attach(*server);
        port = freePort();
        server->start(port);
        // The token goes in the query string; pairingToken() is dereferenced, so it must hold a
        // value once the server has started.
        pageURL = "http://127.0.0.1:" + std::to_string(port) + "/?token=" + *server->pairingToken();
    }

    std::string text(HeadlessChromium& browser, const std::string& id) {
        auto v = browser.evaluate("document.getElementById('" + id + "').textContent");
        return v.is_string() ? v.get<std::string>() : "<none>";
    }

    // The selector sits inside double quotes in the script, so a selector must not contain one;
    // returns false when nothing matches.
    bool click(HeadlessChromium& browser, const std::string& selector) {
        auto v = browser.evaluate("(() => { const e = document.querySelector(\"" + selector +
                                  "\"); if (!e) return false; e.click(); return true; })()");
        return v.is_boolean() && v.get<bool>();
    }

    bool commandArrives(size_t count) {
        return eventually([&] { return host.commands().size() >= count; }, 5);
    }

    std::unique_ptr<VeskAppLogger> logger;
    // The host is attached to the server in SetUp before start, so the first request already has a
    // host.
    FakeTeleprompter host{pageState()};
    std::unique_ptr<TeleprompterRemoteServer> server;
    std::uint16_t port = 0;
    std::string pageURL;
};

TEST_F(RemotePageTest, ShowsTheStateAndSendsCommands) {
    HeadlessChromium browser("tr-TR");
    ASSERT_TRUE(browser.ok()) << browser.error();
    ASSERT_TRUE(browser.navigate(pageURL)) << browser.error();
    // Waiting for LIVE makes sure the first state has arrived before any text is read.
    ASSERT_TRUE(browser.waitFor("document.getElementById('conn').textContent === 'LIVE'")) << text(browser, "conn");

    // Turkish browser: Turkish texts, the language button offers English.
    EXPECT_EQ(text(browser, "lang"), "EN");
    EXPECT_EQ(text(browser, "subtitle"), "Teleprompter LAN Kumandası");
    EXPECT_EQ(text(browser, "stateLabel"), "Akıyor");
    EXPECT_EQ(browser.evaluate("document.getElementById('dot').className"), "dot play");
    EXPECT_EQ(text(browser, "title"), "Intro");
    EXPECT_EQ(text(browser, "percent"), "25%");
    EXPECT_EQ(text(browser, "wpm"), "150");
    EXPECT_EQ(text(browser, "font"), "28");
    EXPECT_EQ(text(browser, "main"), "⏸ Duraklat");
    EXPECT_EQ(text(browser, "count"), "3");
    // Titles are text, never markup.
    EXPECT_EQ(browser.evaluate("document.querySelectorAll('#list button')[1].querySelector('.t').textContent"),
              "<b>x</b>");
    EXPECT_EQ(browser.evaluate("document.querySelectorAll('#list b').length"), 0);
    EXPECT_EQ(browser.evaluate("document.querySelectorAll('#list button')[2].querySelector('.w').textContent"),
              "7 kelime");
    // Only S1 matches the active script.
    EXPECT_EQ(browser.evaluate("document.querySelectorAll('#list button.active').length"), 1);

    // Each control sends its command, and the answer's state is shown at once.
    struct Step { const char* selector; Command expected; };
    const Step steps[] = {
        {"#main", Command::toggle()},
        {"#wpmUp", Command::wpmUp(10)},
        {"#wpmDown", Command::wpmDown(10)},
        {"#fontUp", Command::fontUp(2)},
        {"#fontDown", Command::fontDown(2)},
        {"#reset", Command::reset()},
        {"#list button:nth-child(3)", Command::selectScript("S3")},
    };
    size_t sent = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.selector);
        ASSERT_TRUE(click(browser, step.selector));
        // Each click must raise the host's command count by one, so ++sent is the count expected
        // after this click.
        ASSERT_TRUE(commandArrives(++sent));
        EXPECT_EQ(host.commands().back(), step.expected);
    }
    // These waits expect the answers to the toggle and the script choice to be shown: paused, with
    // S3's title.
    EXPECT_TRUE(browser.waitFor("document.getElementById('main').textContent === '▶ Başlat'"));
    EXPECT_TRUE(browser.waitFor("document.getElementById('title').textContent === 'Kapanış'"));
    EXPECT_TRUE(browser.waitFor("document.getElementById('stateLabel').textContent === 'Duraklatıldı'"));

    // The language button switches every text without asking the remote.
    ASSERT_TRUE(click(browser, "#lang"));
    EXPECT_EQ(text(browser, "lang"), "TR");
    EXPECT_EQ(text(browser, "subtitle"), "Teleprompter LAN Remote");
    EXPECT_EQ(text(browser, "paceTitle"), "Pace");
    EXPECT_EQ(text(browser, "main"), "▶ Play");
    EXPECT_EQ(host.commands().size(), sent);

    // Losing the remote: red dot, OFFLINE, the last values stay.
    server->stop(true);
    EXPECT_TRUE(browser.waitFor("document.getElementById('conn').textContent === 'OFFLINE'"));
    EXPECT_EQ(text(browser, "stateLabel"), "Reconnecting");
    EXPECT_EQ(browser.evaluate("document.getElementById('dot').className"), "dot");
    EXPECT_EQ(text(browser, "title"), "Kapanış");
}

TEST_F(RemotePageTest, EnglishBrowserAndValueEdges) {
    auto state = pageState();
    state.progress = 1.4;   // as a host might send it: the page limits it
    // The checks below expect zero pace and font to show as 135 and 24, and an empty title as
    // "VeskCam".
    state.wpm = 0;
    state.fontSize = 0;
    state.activeScriptTitle = "";
    state.activeScriptId.reset();
    state.isPlaying = false;
    state.scripts = {{"A", "", 5}, {"B", "", 6}, {"C", "Other", 7}};
    host.setState(state);

    // A German browser gets English texts, so the language button offers Turkish.
    HeadlessChromium browser("de-DE");
    ASSERT_TRUE(browser.ok()) << browser.error();
    ASSERT_TRUE(browser.navigate(pageURL));
    ASSERT_TRUE(browser.waitFor("document.getElementById('conn').textContent === 'LIVE'"));
    EXPECT_EQ(text(browser, "lang"), "TR");
    EXPECT_EQ(text(browser, "subtitle"), "Teleprompter LAN Remote");
    EXPECT_EQ(text(browser, "stateLabel"), "Paused");
    EXPECT_EQ(browser.evaluate("document.getElementById('dot').className"), "dot stop");
    EXPECT_EQ(text(browser, "percent"), "100%");
    EXPECT_EQ(text(browser, "wpm"), "135");
    EXPECT_EQ(text(browser, "font"), "24");
    EXPECT_EQ(text(browser, "title"), "VeskCam");
    // Both scripts titled like the active one are marked.
    EXPECT_EQ(browser.evaluate("document.querySelectorAll('#list button.active').length"), 2);

    // 12.6% must show as 13%, so the page rounds to the nearest whole percent.
    state.progress = 0.126;
    host.setState(state);
    EXPECT_TRUE(browser.waitFor("document.getElementById('percent').textContent === '13%'"));
}

TEST_F(RemotePageTest, CommandsNeedTheTokenFromTheAddress) {
    HeadlessChromium browser("en-US");
    ASSERT_TRUE(browser.ok()) << browser.error();
    // Without the token a command (which the browser sends with its Origin) is refused;
    // the page then asks for the state again and changes nothing itself.
    ASSERT_TRUE(browser.navigate("http://127.0.0.1:" + std::to_string(port) + "/"));
    ASSERT_TRUE(browser.waitFor("document.getElementById('conn').textContent === 'LIVE'"));
    ASSERT_TRUE(click(browser, "#main"));
    // Gives a command time to reach the host had it been accepted, before checking that none
    // arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(host.commands().empty());
    // The page still shows Pause because the host state is playing and the page changed nothing on
    // its own.
    EXPECT_EQ(text(browser, "main"), "⏸ Pause");

    ASSERT_TRUE(browser.navigate(pageURL));
    ASSERT_TRUE(browser.waitFor("document.getElementById('conn').textContent === 'LIVE'"));
    ASSERT_TRUE(click(browser, "#main"));
    ASSERT_TRUE(commandArrives(1));
    EXPECT_EQ(host.commands()[0], Command::toggle());
}

TEST_F(RemotePageTest, SlowAnswersDoNotPileUpPolls) {
    HeadlessChromium browser("en-US");
    ASSERT_TRUE(browser.ok()) << browser.error();
    ASSERT_TRUE(browser.navigate(pageURL));
    ASSERT_TRUE(browser.waitFor("document.getElementById('conn').textContent === 'LIVE'"));

    // From now on every state answer takes 2 s; the page polls every 0.85 s.
    std::atomic<int> calls{0};
    const auto slowState = pageState();
    // The provider returns at once and answers 2 s later from a detached thread. slowState and
    // reply are copied into that thread, so it does not use the test's locals.
    server->setStateProvider([&calls, slowState](TeleprompterRemoteServer::StateReply reply) {
        ++calls;
        std::thread([reply, slowState] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            reply(slowState);
        }).detach();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    // One poll at a time: at most two asked in 3 s (a page that did not wait would ask 3-4 times).
    EXPECT_LE(calls.load(), 2);
    EXPECT_GE(calls.load(), 1);
    server->stop(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));   // let the late answers land harmlessly
}

} // namespace
