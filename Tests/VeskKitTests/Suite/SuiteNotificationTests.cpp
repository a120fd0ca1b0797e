// Suite notifications over a real D-Bus session bus: telemetry updates, the dock
// hover and command wake-ups, posted by another process.
#include "SuiteChildProcess.h"

#include "PrivateSessionBus.h"
#include "VeskSuiteCommandBus.h"
#include "VeskSuiteNotifications.h"
#include "VeskSuiteTelemetryBus.h"
#include "VeskTestSupport.h"
#include "VeskUUID.h"

#include "VeskMainThread.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <gtest/gtest.h>

#include <chrono>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Other test processes post wake-ups and telemetry too; these tests count what they hear.
VESK_TEST_PRIVATE_SESSION_BUS();

namespace {

// Every TEST_F below first runs SetUp, which passes
// VeskSuiteNotifications::isSessionBusAvailable() and a description to VESK_REQUIRE_RIG_SERVICE.
// The plain TEST cases in this file do not go through that check.
class SuiteNotifications : public ::testing::Test {
protected:
    void SetUp() override {
        VESK_REQUIRE_RIG_SERVICE(VeskSuiteNotifications::isSessionBusAvailable(), "the D-Bus session bus");
    }
};

// Builds a thaw-all command from veskPulse to veskRAM with a fresh UUID and both optional fields
// empty. The date is a parameter so listener tests can make a command look a chosen number of
// seconds old.
VeskSuiteCommandEnvelope command(VeskDate at, std::string payload) {
    return VeskSuiteCommandEnvelope(VeskUUID::make(), at, VeskSuiteApp::veskPulse, VeskSuiteApp::veskRAM,
                                    VeskSuiteCommandKind::ramThawAll, std::nullopt, std::nullopt, std::move(payload));
}

} // namespace

// Each name breaks a different rule: empty, a single element, a trailing dot, a leading dot, an
// empty element, a hyphen, and an element starting with a digit. post must refuse every one, and
// the failing name is streamed into the message.
TEST(SuiteNotificationNames, InvalidNamesAreRefused) {
    for (const char* name : {"", "plain", "com.brennark.", ".member", "com..x.y", "com.brennark.suite.bad-name",
                             "com.brennark.suite.9lives"})
        EXPECT_FALSE(VeskSuiteNotifications::post(name)) << name;
}

// Runs two rounds against one bus. The first shows that a post from a child process reaches the
// handler on the main thread. The second shows that after token.remove() a further post leaves the
// call count unchanged.
TEST_F(SuiteNotifications, TelemetryUpdateFromAnotherProcessRunsTheHandlerOnTheMainThread) {
    int calls = 0;
    bool onMain = false;
    VeskSuiteTelemetryBus bus(VeskTest::makeTempDirectory());
    auto token = bus.observeTelemetryUpdates([&] {
        ++calls;
        onMain = VeskMainThread::isMainThread();
    });
    // Checked before spawning, since a token that never connected would only show up later as a
    // ten-second timeout.
    ASSERT_TRUE(token.isConnected());
    pid_t child = SuiteChild::spawn("post", {{"DIR", bus.baseDirectory().string()}, {"POST", "telemetry"}});
    ASSERT_EQ(SuiteChild::wait(child), 0);
    // The wait uses >= 1 rather than == 1 because the shared bus can carry telemetry posts from
    // other test processes too.
    EXPECT_TRUE(VeskTest::waitUntil([&] { return calls >= 1; }, 10));
    EXPECT_TRUE(onMain);

    token.remove();
    // before is read after remove(), so deliveries that arrived before removal do not count
    // against the check.
    const int before = calls;
    pid_t again = SuiteChild::spawn("post", {{"DIR", bus.baseDirectory().string()}, {"POST", "telemetry"}});
    ASSERT_EQ(SuiteChild::wait(again), 0);
    // A predicate that never holds turns waitUntil into a fixed half-second pause, giving any
    // wrongly routed delivery time to arrive. Its result is not checked.
    VeskTest::waitUntil([] { return false; }, 0.5);
    EXPECT_EQ(calls, before) << "a removed observer hears nothing";
}

// Other test processes share the session bus: count only the signals this process sent.
class OwnSignalRecorder : public QObject {
    Q_OBJECT
public:
    // An empty service string subscribes to telemetryUpdated from any sender on that path and
    // interface, so the filtering has to happen in deliver.
    OwnSignalRecorder() {
        QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/com/brennark/suite"),
                                              QStringLiteral("com.brennark.suite"),
                                              QStringLiteral("telemetryUpdated"), this, SLOT(deliver(QDBusMessage)));
    }
    int count = 0;

public slots:
    // message.service() is the sender's unique name. Matching it against this connection's
    // baseService counts only signals emitted by this process.
    void deliver(const QDBusMessage& message) {
        if (message.service() == QDBusConnection::sessionBus().baseService()) ++count;
    }
};

// Pulse and kill publishes never post. Music, RAM and tile publishes post only when their last
// argument is true, so count climbs 0, 1, 2, 3, and a false tile publish leaves it at 3.
TEST_F(SuiteNotifications, PublishesPostOnlyWhenAskedAndNeverForMonitorOrProcessManager) {
    VeskSuiteTelemetryBus bus(VeskTest::makeTempDirectory());
    OwnSignalRecorder posts;
    VeskPulseLiveStatus pulse;
    pulse.timestamp = std::chrono::system_clock::now();
    pulse.senderPID = static_cast<std::int32_t>(::getpid());
    VeskKillLiveStatus kill;
    kill.timestamp = pulse.timestamp;
    kill.senderPID = pulse.senderPID;
    // Three rounds of each show that repetition does not trigger a post either.
    for (int i = 0; i < 3; ++i) {
        bus.publishPulseStatus(pulse);
        bus.publishKillStatus(kill);
    }
    VeskMusicLiveStatus music(pulse.timestamp, pulse.senderPID, "t", "a", "b", "q", true, 1, 2, 0.5);
    bus.publishMusicStatus(music, false);
    VeskTest::waitUntil([] { return false; }, 0.5);
    EXPECT_EQ(posts.count, 0);

    bus.publishMusicStatus(music, true);
    EXPECT_TRUE(VeskTest::waitUntil([&] { return posts.count == 1; }, 10));

    // A record that cannot be written still wakes peers.
    VeskRAMLiveStatus bad;
    // Infinity cannot be written as JSON, so this record fails to write. The test expects the post
    // anyway, and expects no RAM file because this bus has not written one before.
    bad.usedPercent = std::numeric_limits<double>::infinity();
    bus.publishRAMStatus(bad, true);
    EXPECT_TRUE(VeskTest::waitUntil([&] { return posts.count == 2; }, 10));
    EXPECT_FALSE(fs::exists(bus.baseDirectory() / "veskram-live.json"));

    VeskLiveActivityTile tile(VeskSuiteApp::veskRAM, pulse.timestamp, pulse.senderPID, "a", "b", "c", std::nullopt,
                              0.5, std::nullopt, VeskLiveActivityTile::Tone::danger, 1);
    bus.publishLiveTile(tile, true);
    EXPECT_TRUE(VeskTest::waitUntil([&] { return posts.count == 3; }, 10));
    bus.publishLiveTile(tile, false);
    VeskTest::waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(posts.count, 3);
}

TEST_F(SuiteNotifications, DockHoverCarriesOnlyMiniOrStudio) {
    std::vector<std::optional<std::string>> received;
    VeskSuiteTelemetryBus bus(VeskTest::makeTempDirectory());
    auto token = bus.observeFocusDockHover([&](std::optional<std::string> target) { received.push_back(target); });
    pid_t child = SuiteChild::spawn("post", {{"DIR", bus.baseDirectory().string()}, {"POST", "hover"}});
    ASSERT_EQ(SuiteChild::wait(child), 0);
    // Asserting four arrivals first means the equality runs on the full sequence. The expected
    // list fixes the order and has two of the four posts arriving as std::nullopt.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return received.size() >= 4; }, 10));
    EXPECT_EQ(received, (std::vector<std::optional<std::string>>{"mini", std::nullopt, std::nullopt, "studio"}));
}

// The listener starts with nothing queued, so the 0.6 s pause passes its first read empty-handed.
// Only the child's command post can then wake it, and the delivered command's file must be
// consumed.
TEST_F(SuiteNotifications, ListenerTakesACommandOnItsWakeUp) {
    const fs::path base = VeskTest::makeTempDirectory();
    VeskSuiteCommandBus bus(base);
    std::vector<std::string> payloads;
    auto token = bus.startListening(VeskSuiteApp::veskRAM, [&](const VeskSuiteCommandEnvelope& e) {
        payloads.push_back(e.payload.value_or(""));
    });
    VeskTest::waitUntil([] { return false; }, 0.6);   // past the first read
    EXPECT_TRUE(payloads.empty());
    pid_t child = SuiteChild::spawn("post", {{"DIR", base.string()}, {"POST", "command"}});
    ASSERT_EQ(SuiteChild::wait(child), 0);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !payloads.empty(); }, 10));
    EXPECT_EQ(payloads, std::vector<std::string>{"woken"});
    EXPECT_FALSE(fs::exists(bus.commandFile(VeskSuiteApp::veskRAM)));
}

// A command enqueued before startListening is picked up by the listener's first read, which comes
// at least 350 ms later. The 23 s old command is delivered and the 27 s old one is dropped, and
// neither leaves a command file.
TEST(SuiteCommandListener, FirstReadPicksUpACommandWrittenBeforeListening) {
    struct Case {
        std::chrono::seconds age;
        bool delivered;
    } cases[] = {{23s, true}, {27s, false}};   // dates are whole seconds: keep a margin
    for (const auto& c : cases) {
        const fs::path base = VeskTest::makeTempDirectory();
        VeskSuiteCommandBus bus(base);
        ASSERT_TRUE(bus.enqueue(command(std::chrono::system_clock::now() - c.age, "early")));
        std::vector<std::string> payloads;
        const auto started = std::chrono::steady_clock::now();
        // Stays zero until the callback runs, and is only checked in the delivered case.
        std::chrono::steady_clock::duration firstReadAfter{};
        auto token = bus.startListening(VeskSuiteApp::veskRAM, [&](const VeskSuiteCommandEnvelope& e) {
            firstReadAfter = std::chrono::steady_clock::now() - started;
            payloads.push_back(e.payload.value_or(""));
        });
        // Checked straight after startListening, so the first read must be deferred rather than
        // done inside the call.
        EXPECT_TRUE(fs::exists(bus.commandFile(VeskSuiteApp::veskRAM))) << "nothing is read at once";
        // The file vanishing marks the first read in both cases, because a stale command is
        // deleted just as a delivered one is.
        VeskTest::waitUntil([&] { return !fs::exists(bus.commandFile(VeskSuiteApp::veskRAM)); }, 5);
        // A delivery reaches the main thread after the read; a busy machine may take a while.
        VeskTest::waitUntil([&] { return !payloads.empty(); }, c.delivered ? 5 : 0.2);
        EXPECT_EQ(!payloads.empty(), c.delivered) << c.age.count();
        if (c.delivered) {
            // Measured from just before startListening to the callback, so it bounds from below
            // the first-read delay plus the hop to the main thread.
            EXPECT_GE(firstReadAfter, 350ms);
        }
        EXPECT_FALSE(fs::exists(bus.commandFile(VeskSuiteApp::veskRAM))) << "a stale command is dropped";
    }
}

// The token is destroyed in the inner scope before the first read is due. The 0.7 s pause outlasts
// that read's delay, and the command must be neither delivered nor deleted.
TEST(SuiteCommandListener, RemovedListenerSkipsItsFirstRead) {
    VeskSuiteCommandBus bus(VeskTest::makeTempDirectory());
    ASSERT_TRUE(bus.enqueue(command(std::chrono::system_clock::now(), "late")));
    bool called = false;
    {
        auto token = bus.startListening(VeskSuiteApp::veskRAM, [&](const VeskSuiteCommandEnvelope&) { called = true; });
    }
    VeskTest::waitUntil([] { return false; }, 0.7);
    EXPECT_FALSE(called);
    EXPECT_TRUE(fs::exists(bus.commandFile(VeskSuiteApp::veskRAM))) << "left for the next listener";
}

#include "SuiteNotificationTests.moc"
