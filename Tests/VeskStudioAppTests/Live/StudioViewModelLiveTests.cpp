// Stream keys and going live through the controller: the rig's keyring (read back
// with secret-tool) and its nginx-rtmp server (read back with ffprobe).
#include "StudioViewModel.h"
#include "StudioViewModelTesting.h"

#include "MediaProbe.h"
#include "RTMPStreamPublisher.h"
#include "StudioPublishedTestWriter.h"
#include "VeskAppLogger.h"
#include "VeskProcessRunner.h"
#include "VeskTestSupport.h"
#include "VeskUUID.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace StudioViewModelTesting;

namespace {
// Wraps VeskTest::waitUntil with a default of 60 seconds; the predicate is polled until it holds
// or the time runs out, and the returned bool says which of the two happened.
bool waitFor(const std::function<bool()>& done, double seconds = 60) { return VeskTest::waitUntil(done, seconds); }

// Runs secret-tool with the given arguments and returns its standard output, or an empty string on
// any nonzero exit, so a failed run and a lookup that finds nothing compare equal to "".
std::string secretTool(const std::vector<std::string>& args) {
    const auto r = VeskProcessRunner::run("/usr/bin/secret-tool", args);
    return r.exitCode == 0 ? r.stdoutString() : std::string();
}

// Reads the whole current log file of the "VeskStudio" logger; the first test searches it at the
// end for the key text.
std::string wholeLog() {
    const auto& logger = VeskAppLogger::shared("VeskStudio");
    return VeskTest::readFile(logger.currentLogFileURL());
}
} // namespace

TEST(StudioViewModelLive, KeysGoToTheKeyringAndTheStreamReachesTheServer) {
    // The rig's RTMP base URL comes from the environment, and this test needs both it and the
    // Secret Service; VESK_REQUIRE_RIG_SERVICE handles a rig that lacks either.
    const char* base = std::getenv("VESK_TEST_RTMP_URL");
    VESK_REQUIRE_RIG_SERVICE(base != nullptr && VeskTest::keyringAvailable(), "nginx-rtmp and the Secret Service");
    StudioViewModel vm(options());
    // Custom preset with an empty key field, so going live depends only on what the keyring holds.
    testSet(vm.streamDestination, StreamDestinationConfig(StreamPlatformPreset::custom, base, ""));
    testModify(vm.output, [](BroadcastOutputSettings& o) {
        o.resolution = CanvasResolutionPreset::hd720;
        o.streamBitrateKbps = 2500;
    });
    vm.syncRenderPipelineState();
    // Deleting any key left over from an earlier run, then refreshing the cached flag, puts the
    // controller in the no-key state that the first toggle below relies on.
    RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::custom);
    vm.refreshSavedStreamKeyState();

    // No key: going live says so and opens the sheet where one is entered.
    vm.toggleLiveStreaming();
    // Going live settles asynchronously; waiting for isChangingLiveStream to clear lets the
    // refusal and its toast land before the checks.
    ASSERT_TRUE(waitFor([&] { return !vm.isChangingLiveStream(); }));
    EXPECT_FALSE(vm.streamSnapshot().isLive);
    EXPECT_TRUE(vm.toastIsError());
    EXPECT_EQ(vm.toastMessage(),
              std::optional<std::string>("Enter and save your Stream Key first (stored securely in the system keyring)."));
    EXPECT_TRUE(vm.showStreamAndDeckSheet());
    EXPECT_FALSE(vm.hasSavedStreamKey());

    // The key goes to the keyring, where secret-tool finds it.
    const std::string key = "live-" + VeskUUID::make();
    // The spaces around the key are deliberate: the secret-tool lookup below must return the key
    // without them, so the save has to trim.
    vm.saveStreamKey("  " + key + "  ");
    ASSERT_TRUE(waitFor([&] { return vm.hasSavedStreamKey(); }));
    EXPECT_EQ(vm.toastMessage(), std::optional<std::string>("Stream key securely saved to the system keyring."));
    // Reads the entry back outside the controller, under the publisher's service name and the
    // account "custom" of this preset.
    EXPECT_EQ(secretTool({"lookup", "service", RTMPStreamPublisher::keychainService, "account", "custom"}), key);

    vm.toggleLiveStreaming();
    ASSERT_TRUE(waitFor([&] { return !vm.isChangingLiveStream(); }));
    // On failure the current toast is printed, since it carries the reason the stream did not
    // start.
    ASSERT_TRUE(vm.streamSnapshot().isLive) << (vm.toastMessage() ? *vm.toastMessage() : "");
    // Started once the server accepted the stream.
    ASSERT_TRUE(waitFor([&] { return !vm.streamSnapshot().isConnecting; }));
    EXPECT_TRUE(vm.buildDeckState().isStreaming);
    EXPECT_EQ(vm.toastMessage(), std::optional<std::string>("Live stream started on Custom RTMP / RTMPS!"));
    // While live, and before our own reader names the stream: no process carries the
    // key in its arguments.
    VeskTest::waitUntil([] { return false; }, 2.0);
    EXPECT_EQ(VeskTest::processesNaming(key), "");
    // The probed address is the base URL plus "/" plus the key; the server must carry H.264 video
    // and AAC audio.
    const auto probed = MediaProbe::probeLive(std::string(base) + "/" + key);
    ASSERT_FALSE(probed.contains("error")) << probed.dump();
    EXPECT_EQ(MediaProbe::stream(probed, "video").value("codec_name", ""), "h264");
    EXPECT_EQ(MediaProbe::stream(probed, "audio").value("codec_name", ""), "aac");

    // The format cannot change under a live stream.
    vm.setCanvasResolutionPreset(CanvasResolutionPreset::fullHD1080);
    EXPECT_EQ(vm.output().resolution, CanvasResolutionPreset::hd720);

    vm.toggleLiveStreaming();
    ASSERT_TRUE(waitFor([&] { return !vm.isChangingLiveStream(); }));
    EXPECT_FALSE(vm.streamSnapshot().isLive);
    EXPECT_EQ(vm.toastMessage(), std::optional<std::string>("Live stream ended."));

    // Clearing removes the keyring entry, so the same lookup now gives ""; the log must not
    // contain the key at any point in the run.
    vm.clearStreamKey();
    ASSERT_TRUE(waitFor([&] { return !vm.hasSavedStreamKey(); }));
    EXPECT_EQ(secretTool({"lookup", "service", RTMPStreamPublisher::keychainService, "account", "custom"}), "");
    EXPECT_EQ(wholeLog().find(key), std::string::npos) << "the key reached the log";
}

// A server that is down: going live shows a connecting state (header pill, phone
// remote), never "started", and ends with the disconnected error.
TEST(StudioViewModelLive, AServerThatIsDownIsNeverReportedAsStarted) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::keyringAvailable(), "the Secret Service");
    StudioViewModel vm(options());
    // Port 1 on loopback stands for a server that is down; only the keyring is needed from the
    // rig.
    testSet(vm.streamDestination, StreamDestinationConfig(StreamPlatformPreset::custom, "rtmp://127.0.0.1:1/live", ""));
    testModify(vm.output, [](BroadcastOutputSettings& o) {
        o.resolution = CanvasResolutionPreset::hd720;
        o.streamBitrateKbps = 2500;
    });
    vm.syncRenderPipelineState();
    // The key is saved through the publisher directly, so the controller finds a key and tries to
    // connect instead of opening the key sheet.
    RTMPStreamPublisher::saveStreamKey("down-" + VeskUUID::make(), StreamPlatformPreset::custom);
    std::vector<std::string> toasts;
    bool sawConnecting = false;
    // Both observations are tied to this object and last for the test body.
    QObject context;
    // Every toast is recorded as it appears, so a short-lived "started" message that a later toast
    // replaced is still caught by the loop near the end.
    vm.toastSequence.observe(&context, [&] { toasts.push_back(vm.toastMessage().value_or("")); });
    vm.streamSnapshot.observe(&context, [&](const RTMPStreamSnapshot& s) {
        // Only live-but-connecting snapshots are checked; in each, the deck state must report
        // connecting and not streaming.
        if (!s.isLive || !s.isConnecting) return;
        sawConnecting = true;
        const StudioDeckState deck = vm.buildDeckState();
        EXPECT_FALSE(deck.isStreaming);
        EXPECT_TRUE(deck.isStreamConnecting);
    });

    vm.toggleLiveStreaming();
    ASSERT_TRUE(waitFor([&] { return !vm.isChangingLiveStream(); }));
    // The connection failure arrives after the toggle has settled, so the test waits again for
    // isLive to drop.
    ASSERT_TRUE(waitFor([&] { return !vm.streamSnapshot().isLive; }));
    EXPECT_TRUE(sawConnecting);
    EXPECT_TRUE(vm.toastIsError());
    EXPECT_EQ(vm.toastMessage(), std::optional<std::string>("Stream disconnected (could not connect to the ingest server)."));
    for (const auto& t : toasts) EXPECT_EQ(t.find("started"), std::string::npos) << t;
    EXPECT_FALSE(vm.buildDeckState().isStreamConnecting);
    // Removes the saved key so later runs start without one.
    RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::custom);
}
