// Command files between applications: the envelope, peek and consume, sending to
// running and installed siblings, and races between processes.
#include "SuiteChildProcess.h"
#include "SuiteSiblingFixture.h"

#include "VeskSuiteCommandBus.h"
#include "VeskSuiteNotifications.h"
#include "VeskSuiteJSON.h"
#include "VeskUUID.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Truncates to whole seconds because the file form rejects fractional timestamps, as the
// "fractional date" case below shows; with a fractional time the round-trip equality checks would
// fail.
VeskDate wholeNow() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

// Every envelope comes from veskPulse with a fresh UUID and kind ramSmartOffload, and its two
// optional fields before the payload are left unset; tests vary only the time, target and payload.
VeskSuiteCommandEnvelope envelope(VeskDate at, VeskSuiteApp target = VeskSuiteApp::veskRAM,
                                  std::optional<std::string> payload = std::nullopt) {
    return VeskSuiteCommandEnvelope(VeskUUID::make(), at, VeskSuiteApp::veskPulse, target,
                                    VeskSuiteCommandKind::ramSmartOffload, std::nullopt, std::nullopt, payload);
}

// A nullopt result means the decoder rejected the text, so the tests can check acceptance with
// has_value().
std::optional<VeskSuiteCommandEnvelope> decodeText(const std::string& text) {
    return VeskSuiteJSON::decode<VeskSuiteCommandEnvelope>(text);
}

} // namespace

// Checks that each raw value decodes back to its kind, and that kinds sharing a lowercase family
// prefix sit together in the listed order.
TEST(SuiteCommandKind, FamiliesInDeclarationOrder) {
    std::vector<std::string> families;
    for (const auto& kind : VeskSuiteCommandKind::allCases()) {
        const std::string raw = kind.rawValue();
        EXPECT_EQ(VeskSuiteCommandKind::fromRawValue(raw), kind) << raw;
        // upper ends at the first uppercase letter, so "ramSmartOffload" gives 3 and the family
        // "ram"; the cast to unsigned char keeps std::isupper defined for bytes above 127.
        size_t upper = 0;
        while (upper < raw.size() && !std::isupper(static_cast<unsigned char>(raw[upper]))) ++upper;
        // A family is added only when it differs from the previous one, so a family that came back
        // after another would appear twice and fail the comparison below.
        if (families.empty() || families.back() != raw.substr(0, upper)) families.push_back(raw.substr(0, upper));
    }
    EXPECT_EQ(families, (std::vector<std::string>{"ram", "kill", "pulse", "music", "mixer", "focus", "task"}));
    EXPECT_EQ(VeskSuiteCommandKind::allCases().front().rawValue(), "ramSmartOffload");
    EXPECT_EQ(VeskSuiteCommandKind::allCases().back().rawValue(), "taskOpenToday");
    // Matching is exact: another letter case, a trailing space, empty text and an unknown name all
    // fail to decode.
    for (const char* text : {"RamSmartOffload", "ramsmartoffload", "ramSmartOffload ", "", "ramNothing"})
        EXPECT_FALSE(VeskSuiteCommandKind::fromRawValue(text)) << text;
}

TEST(SuiteCommandEnvelope, FileForm) {
    const auto e = envelope(wholeNow());
    json j = e.toJSON();
    std::set<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.insert(it.key());
    // With the optional fields unset, only these five keys are written; unset optionals are left
    // out rather than written as null.
    EXPECT_EQ(keys, (std::set<std::string>{"id", "timestamp", "sourceApp", "targetApp", "kind"}));
    EXPECT_EQ(j["sourceApp"], "VeskPulse");
    EXPECT_EQ(j["kind"], "ramSmartOffload");
    EXPECT_EQ(decodeText(VeskSuiteJSON::dump(j)), e);

    struct Case {
        const char* what;
        std::function<void(json&)> edit;
        // reads says whether the edited copy must still decode; each case edits a fresh copy of
        // the valid JSON.
        bool reads;
    } cases[] = {
        {"null targetPID", [](json& k) { k["targetPID"] = nullptr; }, true},
        {"extra key", [](json& k) { k["priority"] = "high"; }, true},
        {"kind in other case", [](json& k) { k["kind"] = "RamSmartOffload"; }, false},
        {"no sourceApp", [](json& k) { k.erase("sourceApp"); }, false},
        {"unknown target", [](json& k) { k["targetApp"] = "VeskNothing"; }, false},
        {"not a UUID", [](json& k) { k["id"] = "../../etc"; }, false},
        {"fractional date", [](json& k) { k["timestamp"] = "2025-03-01T10:15:30.5Z"; }, false},
        {"targetPID as text", [](json& k) { k["targetPID"] = "12"; }, false},
        {"targetPID beyond 32 bits", [](json& k) { k["targetPID"] = 5'000'000'000LL; }, false},
    };
    for (const auto& c : cases) {
        json k = j;
        c.edit(k);
        // This uses nlohmann's own dump, so the decoder must accept ordinary compact JSON and not
        // only text from VeskSuiteJSON::dump.
        EXPECT_EQ(decodeText(k.dump()).has_value(), c.reads) << c.what;
    }
    auto withNull = j;
    withNull["targetPID"] = nullptr;
    // An explicit null targetPID decodes the same as an absent one.
    EXPECT_FALSE(decodeText(withNull.dump())->targetPID);

    auto emptyPayload = e;
    emptyPayload.payload = "";
    // Equality tells an empty payload apart from no payload.
    EXPECT_NE(emptyPayload, e);
}

TEST(SuiteCommandBus, FilesLiveInCommandsBelowTheBaseFolder) {
    const fs::path base = VeskTest::makeTempDirectory();
    VeskSuiteCommandBus bus(base);
    EXPECT_EQ(bus.commandsDirectory(), base / "Commands");
    EXPECT_EQ(bus.commandFile(VeskSuiteApp::veskRAM), base / "Commands" / "veskram-cmd.json");
    // The default base folder is built from XDG_DATA_HOME, so this line relies on that variable
    // being set in the test environment.
    EXPECT_EQ(VeskSuiteCommandBus().commandsDirectory(),
              fs::path(std::getenv("XDG_DATA_HOME")) / "Brennark" / "SuiteTelemetry" / "Commands");
    EXPECT_EQ(VeskSuiteCommandBus::notificationName(VeskSuiteApp::veskRAM), "com.brennark.suite.command.veskram");
    // Constructing a bus creates nothing on disk; the Commands folder appears only with the first
    // enqueue.
    EXPECT_FALSE(fs::exists(base / "Commands"));
    ASSERT_TRUE(bus.enqueue(envelope(wholeNow())));
    EXPECT_TRUE(fs::exists(base / "Commands" / "veskram-cmd.json"));
}

TEST(SuiteCommandBus, PeekKeepsConsumeTakesOnce) {
    // The receiver is given the sender's base folder (the parent of Commands), so both buses work
    // on the same file, as two processes would.
    VeskSuiteCommandBus sender(VeskTest::makeTempDirectory()), receiver(sender.commandsDirectory().parent_path());
    const VeskDate t0 = wholeNow();
    const auto e = envelope(t0);
    ASSERT_TRUE(sender.enqueue(e));
    // The last argument is the allowed age in seconds around the given time; a peek can be
    // repeated and returns the same command each time.
    EXPECT_EQ(receiver.peekPendingCommand(VeskSuiteApp::veskRAM, t0, 25), e);
    EXPECT_EQ(receiver.peekPendingCommand(VeskSuiteApp::veskRAM, t0, 25), e);
    EXPECT_EQ(receiver.consumePendingCommand(VeskSuiteApp::veskRAM, t0, 25), e);
    // Consuming deletes the file, so a second consume finds nothing.
    EXPECT_FALSE(receiver.consumePendingCommand(VeskSuiteApp::veskRAM, t0, 25));
    EXPECT_FALSE(fs::exists(sender.commandFile(VeskSuiteApp::veskRAM)));
}

TEST(SuiteCommandBus, InvalidCommandsAreDroppedByConsumeAndLeftByPeek) {
    const VeskDate t0 = wholeNow();
    struct Case {
        const char* what;
        std::function<std::string()> content;
        // delivered means both peek and consume return the command. The age limit is inclusive (25
        // s passes, 26 s fails), and it also applies to times in the future; the 100 KiB payload
        // is refused as too large.
        bool delivered;
    } cases[] = {
        {"25 s old", [&] { return VeskSuiteJSON::dump(envelope(t0 - 25s).toJSON()); }, true},
        {"26 s old", [&] { return VeskSuiteJSON::dump(envelope(t0 - 26s).toJSON()); }, false},
        {"26 s in the future", [&] { return VeskSuiteJSON::dump(envelope(t0 + 26s).toJSON()); }, false},
        {"addressed to another app", [&] { return VeskSuiteJSON::dump(envelope(t0, VeskSuiteApp::veskKill).toJSON()); }, false},
        {"unknown kind", [&] { json j = envelope(t0).toJSON(); j["kind"] = "ramFormatDisk"; return j.dump(); }, false},
        {"not JSON", [] { return std::string("{\"id\":"); }, false},
        {"oversized", [&] { json j = envelope(t0).toJSON(); j["payload"] = std::string(100 * 1024, 'x'); return j.dump(); }, false},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder, so a file left over from one case cannot affect the next.
        VeskSuiteCommandBus bus(VeskTest::makeTempDirectory());
        const fs::path file = bus.commandFile(VeskSuiteApp::veskRAM);
        VeskTest::writeFile(file, c.content());
        EXPECT_EQ(bus.peekPendingCommand(VeskSuiteApp::veskRAM, t0, 25).has_value(), c.delivered) << c.what;
        EXPECT_TRUE(fs::exists(file)) << "peek never touches the file: " << c.what;
        EXPECT_EQ(bus.consumePendingCommand(VeskSuiteApp::veskRAM, t0, 25).has_value(), c.delivered) << c.what;
        EXPECT_FALSE(fs::exists(file)) << c.what;
        // Even a rejected command is removed by consume, and no claimed copy may remain in
        // Commands.
        EXPECT_TRUE(fs::is_empty(file.parent_path())) << "no claimed copy left behind: " << c.what;
    }
}

TEST(SuiteCommandBus, SendRefusesSmallTargetPIDsAndUnreachableTargets) {
    const fs::path base = VeskTest::makeTempDirectory();
    VeskSuiteCommandBus bus(base);
    // The running sibling makes veskmixer count as reachable, so only the PID rule decides these
    // cases.
    RunningSibling mixer("veskmixer");
    const fs::path file = bus.commandFile(VeskSuiteApp::veskMixer);
    struct Case {
        std::optional<std::int32_t> pid;
        bool sent;
    } cases[] = {{1, false}, {0, false}, {-7, false}, {2, true}, {std::nullopt, true}};
    for (const auto& c : cases) {
        // The file is removed between cases, so the existence check reflects only the current
        // send.
        fs::remove(file);
        EXPECT_EQ(bus.send(VeskSuiteCommandKind::mixerMuteAllActive, VeskSuiteApp::veskPulse, VeskSuiteApp::veskMixer,
                           c.pid, std::nullopt, std::nullopt, true, false),
                  c.sent)
            << (c.pid ? std::to_string(*c.pid) : "none");
        // A refused send must not write a file.
        EXPECT_EQ(fs::exists(file), c.sent);
    }
    // Per the messages, the first of the two trailing booleans allows launching; veskMusic is
    // neither running nor installed here.
    EXPECT_FALSE(bus.send(VeskSuiteCommandKind::musicNextTrack, VeskSuiteApp::veskPulse, VeskSuiteApp::veskMusic,
                          std::nullopt, std::nullopt, std::nullopt, false, false))
        << "not running and launching not allowed";
    // The default arguments allow launching, but nothing is installed to start, so the send fails
    // and writes no file.
    EXPECT_FALSE(bus.send(VeskSuiteCommandKind::musicNextTrack, VeskSuiteApp::veskPulse, VeskSuiteApp::veskMusic))
        << "not running and not installed";
    EXPECT_FALSE(fs::exists(bus.commandFile(VeskSuiteApp::veskMusic)));
}

TEST(SuiteCommandBus, SendToARunningSiblingLeavesOnlyTheNewestCommand) {
    VeskSuiteCommandBus bus(VeskTest::makeTempDirectory());
    RunningSibling mixer("veskmixer");
    // Each target has a single command file, so the second send replaces the first and only the
    // newest command is kept.
    ASSERT_TRUE(bus.send(VeskSuiteCommandKind::mixerMuteAllActive, VeskSuiteApp::veskPulse, VeskSuiteApp::veskMixer,
                         std::nullopt, std::nullopt, std::string("first")));
    ASSERT_TRUE(bus.send(VeskSuiteCommandKind::mixerUnmuteAll, VeskSuiteApp::veskPulse, VeskSuiteApp::veskMixer,
                         42, std::string("Safari"), std::string("second")));
    // The current time is used instead of a whole second; both sends fall well inside the 25 s
    // window.
    auto e = bus.consumePendingCommand(VeskSuiteApp::veskMixer, std::chrono::system_clock::now(), 25);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, VeskSuiteCommandKind::mixerUnmuteAll);
    EXPECT_EQ(e->payload, "second");
    EXPECT_EQ(e->targetPID, 42);
    EXPECT_EQ(e->targetName, "Safari");
    EXPECT_EQ(e->sourceApp, VeskSuiteApp::veskPulse);
    EXPECT_TRUE(VeskUUID::isValid(e->id));
}

TEST(SuiteCommandBus, SendWithBringToFrontAsksTheRunningSiblingToShowItself) {
    VeskSuiteCommandBus bus(VeskTest::makeTempDirectory());
    RunningSibling mixer("veskmixer");
    const fs::path marker = VeskTest::makeTempDirectory() / "front";
    // The "installed" launch command only touches a marker, so the marker appearing proves the bus
    // ran it even though the sibling was already running.
    InstalledSibling installed(VeskSuiteApp::veskMixer, "/usr/bin/touch " + marker.string());
    ASSERT_TRUE(bus.send(VeskSuiteCommandKind::mixerToggleAppMute, VeskSuiteApp::veskPulse, VeskSuiteApp::veskMixer,
                         std::nullopt, std::nullopt, std::nullopt, true, true));
    // waitForPath gives the launched command time to create the marker.
    EXPECT_TRUE(waitForPath(marker));
}

TEST(SuiteCommandBus, SendToAnInstalledSiblingStartsIt) {
    VeskSuiteCommandBus bus(VeskTest::makeTempDirectory());
    const fs::path marker = VeskTest::makeTempDirectory() / "started";
    InstalledSibling installed(VeskSuiteApp::veskFocus, "/usr/bin/touch " + marker.string());
    // No focus sibling is running, so with the default arguments the bus starts the installed one.
    ASSERT_TRUE(bus.send(VeskSuiteCommandKind::focusTogglePause, VeskSuiteApp::veskTask, VeskSuiteApp::veskFocus));
    EXPECT_TRUE(waitForPath(marker));
    auto e = bus.peekPendingCommand(VeskSuiteApp::veskFocus, std::chrono::system_clock::now(), 25);
    // The command must already be on disk once the start has happened, so a freshly started
    // sibling finds it with its first read.
    ASSERT_TRUE(e) << "the started sibling finds the command with its first read";
    EXPECT_EQ(e->kind, VeskSuiteCommandKind::focusTogglePause);
}

TEST(SuiteCommandBus, FailedStartLeavesNoCommandBehind) {
    VeskSuiteCommandBus bus(VeskTest::makeTempDirectory());
    // The launch command names a program that does not exist, so the start fails.
    InstalledSibling broken(VeskSuiteApp::veskFocus, "/nonexistent/veskfocus --now");
    EXPECT_FALSE(bus.send(VeskSuiteCommandKind::focusTogglePause, VeskSuiteApp::veskTask, VeskSuiteApp::veskFocus));
    EXPECT_FALSE(fs::exists(bus.commandFile(VeskSuiteApp::veskFocus)));
    // fs::is_empty throws on a missing path, so this also shows that the Commands folder was
    // created and the written file was then removed.
    EXPECT_TRUE(fs::is_empty(bus.commandsDirectory()));
}

// Two consumer processes race over one folder while a third process sends 400 numbered commands;
// each consumer appends the numbers it takes to its own output file.
TEST(SuiteCommandBus, ConsumersInOtherProcessesTakeEveryCommandExactlyOnce) {
    const fs::path base = VeskTest::makeTempDirectory();
    const fs::path stop = base / "stop";
    constexpr int kCommands = 400;
    pid_t consumerA = SuiteChild::spawn("consume-loop", {{"DIR", base.string()}, {"OUT", (base / "a.txt").string()},
                                                         {"STOP", stop.string()}});
    pid_t consumerB = SuiteChild::spawn("consume-loop", {{"DIR", base.string()}, {"OUT", (base / "b.txt").string()},
                                                         {"STOP", stop.string()}});
    pid_t sender = SuiteChild::spawn("send-sequence", {{"DIR", base.string()}, {"COUNT", std::to_string(kCommands)}});
    ASSERT_GT(consumerA, 0);
    ASSERT_GT(consumerB, 0);
    ASSERT_GT(sender, 0);
    // Per the message, the sender exits with 0 only if every command was taken before it wrote the
    // next.
    EXPECT_EQ(SuiteChild::wait(sender), 0) << "every command was taken before the next was written";
    // The stop file is written only after the sender has finished, so the consumers are not told
    // to exit while commands are still being sent.
    VeskTest::writeFile(stop, "");
    EXPECT_EQ(SuiteChild::wait(consumerA), 0);
    EXPECT_EQ(SuiteChild::wait(consumerB), 0);

    // A multiset keeps duplicates, so a command taken by both consumers would make the comparison
    // fail.
    std::multiset<int> taken;
    for (const char* name : {"a.txt", "b.txt"}) {
        std::ifstream in(base / name);
        int previous = -1;
        for (std::string line; std::getline(in, line);) {
            const int value = std::stoi(line);
            // Numbers must strictly increase within each file.
            EXPECT_GT(value, previous) << "each consumer sees commands in sending order";
            previous = value;
            taken.insert(value);
        }
    }
    std::multiset<int> expected;
    for (int i = 0; i < kCommands; ++i) expected.insert(i);
    EXPECT_EQ(taken, expected) << "no command lost, none taken twice";
}

TEST(SuiteCommandBus, WithoutASessionBusCommandsStillTravelAsFiles) {
    // With both variables empty, no session bus can be found, so the wake-up notification cannot
    // be posted.
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "");
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", "");
    EXPECT_FALSE(VeskSuiteNotifications::isSessionBusAvailable());
    EXPECT_FALSE(VeskSuiteNotifications::post(VeskSuiteCommandBus::notificationName(VeskSuiteApp::veskMixer)));

    VeskSuiteCommandBus bus(VeskTest::makeTempDirectory());
    bool woken = false;
    auto token = bus.startListening(VeskSuiteApp::veskMixer, [&](const VeskSuiteCommandEnvelope&) { woken = true; });
    // Without a bus, startListening returns a token that is not connected, and the callback is
    // never wired up.
    EXPECT_FALSE(token.isConnected());

    RunningSibling mixer("veskmixer");
    // send still succeeds because the file is written; only the wake-up is lost.
    EXPECT_TRUE(bus.send(VeskSuiteCommandKind::mixerUnmuteAll, VeskSuiteApp::veskPulse, VeskSuiteApp::veskMixer))
        << "the wake-up is dropped, the command is written";
    EXPECT_TRUE(bus.peekPendingCommand(VeskSuiteApp::veskMixer, std::chrono::system_clock::now(), 25));
}
