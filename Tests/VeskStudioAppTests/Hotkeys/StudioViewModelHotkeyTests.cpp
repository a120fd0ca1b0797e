// The system-wide shortcuts, pressed with xdotool on a private X server.
#include "StudioViewModel.h"
#include "StudioViewModelTesting.h"

#include "PrivateXServer.h"
#include "StudioPublishedTestWriter.h"
#include "VeskGlobalHotkeyManager.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

// One 800×600 private screen with no window manager; server->key sends each combination through
// this server's keyboard.
VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(800, 600)}, .windowManager = false});

using namespace StudioViewModelTesting;

TEST(StudioViewModelHotkeys, EachKeyReachesItsFlowAndAHeldKeyLeavesTheOthers) {
    auto* server = VeskTest::PrivateXServer::suiteServer();
    // Every step below presses keys on the suite's private server, so it has to be present first.
    VESK_REQUIRE_RIG_SERVICE(server, "private X server");

    // Another client holds Ctrl+Alt+Z before the studio starts.
    VeskGlobalHotkeyManager other("HotkeyTests");
    int otherPresses = 0;
    // The other manager registers before the studio is built, so the studio's own try at that
    // combination meets a key that is already held.
    ASSERT_TRUE(other.registerHotkey(VeskHotkeyDescriptor{6, VeskHotkeyDescriptor::cmdOptionFlag}, [&] { ++otherPresses; }));

    auto o = options();
    o.registerHotkeys = true;
    StudioViewModel vm(o);
    const auto& ids = vm.hotkeyRegistrations();
    // Eleven registrations are expected, and only the one at index 1 is expected to be empty;
    // Ctrl+Alt+Z, held by the other client, is later checked to reach only that client.
    ASSERT_EQ(ids.size(), 11u);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i].has_value(), i != 1) << "registration " << i;
    // A cut is chosen so that the scene keys below change activeSceneID with no transition in
    // between.
    testSet(vm.transitionStyle, SceneTransitionStyle::cut);
    const auto scene = [&](std::size_t i) { return vm.scenes()[i].id(); };
    // press fails on its own if the combination could not be sent, and returns whether reached()
    // became true within waitUntil's limit of 20.
    auto press = [&](const std::string& keys, const std::function<bool()>& reached) {
        EXPECT_TRUE(server->key(keys)) << keys;
        return VeskTest::waitUntil(reached, 20);
    };

    EXPECT_TRUE(press("ctrl+alt+h", [&] { return vm.isFloatingPillVisible(); }));
    EXPECT_TRUE(press("ctrl+alt+d", [&] { return vm.isFullScreenDrawVisible(); }));
    // The scene keys go 3, 4, then 1, so each press moves the active scene away from the one the
    // previous press chose.
    EXPECT_TRUE(press("ctrl+shift+3", [&] { return vm.activeSceneID() == scene(2); }));
    EXPECT_TRUE(press("ctrl+shift+4", [&] { return vm.activeSceneID() == scene(3); }));
    EXPECT_TRUE(press("ctrl+shift+1", [&] { return vm.activeSceneID() == scene(0); }));
    testSet(vm.annotations, {StudioCanvasAnnotation("A", PresentationOverlayMode::freehandPen, {{0.5, 0.5}}, 0xFF0000, 4,
                                               std::nullopt, std::chrono::steady_clock::now())});
    testSet(vm.nextStampNumber, 3);
    // One press is expected to clear the seeded annotation and bring the stamp counter back from 3
    // to 1.
    EXPECT_TRUE(press("ctrl+alt+x", [&] { return vm.annotations().empty() && vm.nextStampNumber() == 1; }));
    EXPECT_TRUE(press("ctrl+alt+b", [&] {
        // Both the toast text and a single stored chapter are required, so a toast alone does not
        // pass.
        return vm.toastMessage() == std::optional<std::string>("Chapter marked at 00:00") && vm.chapters().size() == 1;
    }));
    // R with Alt saves a replay (nothing buffered yet), R with Shift starts the countdown.
    EXPECT_TRUE(press("ctrl+alt+r", [&] {
        return vm.toastMessage() ==
               std::optional<std::string>("Replay buffer has no buffered frames yet. Wait a few seconds and try again.");
    }));
    EXPECT_TRUE(press("ctrl+shift+r", [&] { return vm.recordingCountdownRemaining() >= 1; }));
    // A second Ctrl+Shift+R during the countdown brings it to zero, and isRecording staying false
    // shows that the second press stops the countdown rather than letting it start a recording.
    EXPECT_TRUE(press("ctrl+shift+r", [&] { return vm.recordingCountdownRemaining() == 0; }));
    EXPECT_FALSE(vm.isRecording());

    // The held key goes to its holder, never to the studio.
    EXPECT_TRUE(press("ctrl+alt+z", [&] { return otherPresses == 1; }));
    // Cursor zoom stays off, so the studio saw nothing of the key its holder received.
    EXPECT_FALSE(vm.isCursorZoomEnabled());

    // The slots follow the list: with three scenes the fourth key does nothing.
    vm.deleteScene(scene(3));
    ASSERT_EQ(vm.scenes().size(), 3u);
    EXPECT_TRUE(press("ctrl+shift+2", [&] { return vm.activeSceneID() == scene(1); }));
    // The send result is not checked here; this press is expected to change nothing.
    server->key("ctrl+shift+4");
    // The predicate never holds, so this only waits out the 1.0 limit, giving a stray Ctrl+Shift+4
    // time to act before the active scene is checked.
    VeskTest::waitUntil([] { return false; }, 1.0);
    EXPECT_EQ(vm.activeSceneID(), scene(1));
}
