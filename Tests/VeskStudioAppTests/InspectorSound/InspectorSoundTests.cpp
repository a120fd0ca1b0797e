// The Gamer tab's sound and clips through the rig's sound server: a pad pressed with
// the pointer plays into the null sink, and a saved replay is a clip ffprobe reads.
#include "InspectorTestWindow.h"

#include "MediaProbe.h"
#include "StudioPublishedTestWriter.h"
#include "StudioPulseContext.h"
#include "VeskPrimaryButtonStyle.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

// The server has one 1280x1000 screen and a window manager. The tests below reach it through
// suiteServer() and skip when it is not running.
VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1280, 1000)}, .windowManager = true});

using namespace InspectorTesting;
using StudioSceneTesting::Studio;
using StudioViewTesting::settle;

namespace {

// Returns false without PULSE_SERVER set. Otherwise it opens a probe context and counts the server
// as reachable only when connect() returns a value that tests false.
bool pulseReachable() {
    if (!std::getenv("PULSE_SERVER")) return false;
    StudioPulseContext pulse("VeskStudio test probe");
    return !pulse.connect();
}

// The loudest sample the null sink's monitor carries while `act` runs and for a moment after.
double loudestOnTheNullSink(const std::function<void()>& act) {
    // parec records the monitor of the vesk_null sink as raw signed 16-bit little-endian mono at
    // 48 kHz, with 20 ms latency. The function returns -1 when parec does not start within 10
    // seconds.
    QProcess recorder;
    recorder.start("parec", {"--device=vesk_null.monitor", "--raw", "--format=s16le", "--rate=48000", "--channels=1",
                             "--latency-msec=20"});
    if (!recorder.waitForStarted(10000)) return -1;
    // Lets the recorder get going before act runs, so the start of the sound is not lost.
    settle(400);
    act();
    QByteArray pcm;
    VeskTest::waitUntil([&] {
        pcm += recorder.readAllStandardOutput();
        // 48000 samples a second times 2 bytes times 2 seconds is 192000 bytes.
        return pcm.size() > 48000 * 2 * 2;   // two seconds
    }, 20);
    recorder.terminate();
    recorder.waitForFinished(5000);
    double peak = 0;
    // Steps two bytes at a time. The i + 1 bound skips a trailing odd byte.
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        // The low byte comes first. Casting to int16 keeps the sign, so the bytes 0x00 0x80 read
        // as -32768.
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[i]) | (static_cast<std::uint8_t>(pcm[i + 1]) << 8));
        // Dividing by 32768 maps the size of a sample into 0 to 1. For example, -32768 gives 1.0
        // and 16384 gives 0.5.
        peak = std::max(peak, std::fabs(sample / 32768.0));
    }
    return peak;
}

TEST(InspectorSound, APadPressedInTheGamerTabPlaysIntoTheNullSink) {
    auto* x = VeskTest::PrivateXServer::suiteServer();
    VESK_REQUIRE_RIG_SERVICE(x && x->isRunning(), "A private X server (Xvfb, openbox)");
    VESK_REQUIRE_RIG_SERVICE(pulseReachable(), "PulseAudio with the null sink");
    Studio s;
    testSet(s.vm.selectedInspectorTab, StudioInspectorTab::gamer);
    InspectorWindow w(s.vm, 900);
    ASSERT_TRUE(w.waitMapped(*x));
    auto* pad = w.named<QAbstractButton>("Level Up");
    ASSERT_NE(pad, nullptr);
    // The silent run comes first, so the baseline is taken before the pad has played anything.
    const double quiet = loudestOnTheNullSink([] {});
    const double played = loudestOnTheNullSink([&] { ASSERT_TRUE(w.click(*x, pad)); });
    EXPECT_LT(quiet, 0.01) << "the sink is silent before";
    EXPECT_GT(played, 0.05) << "the pad is heard";
}

TEST(InspectorSound, SaveClipWritesAReplayClipThatFFprobeReads) {
    auto* x = VeskTest::PrivateXServer::suiteServer();
    VESK_REQUIRE_RIG_SERVICE(x && x->isRunning(), "A private X server (Xvfb, openbox)");
    VESK_REQUIRE_RIG_SERVICE(pulseReachable(), "PulseAudio with the null sink");
    // Screen capture reads the display from the environment, so this server's display is exported
    // before the studio starts.
    x->exportDisplay();   // the screen captured is this server's
    Studio s;
    s.add(StudioSourceKind::displayCapture, NormalizedLayerRect::fullCanvas, "Screen");
    testSet(s.vm.selectedInspectorTab, StudioInspectorTab::gamer);
    InspectorWindow w(s.vm, 900);
    ASSERT_TRUE(w.waitMapped(*x));
    ASSERT_TRUE(s.vm.output().replayBufferEnabled);
    // The buffer keeps the picture while something feeds it: the screen.
    s.vm.refreshShareableSources();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !s.vm.availableDisplays().empty(); }, 20));
    s.vm.toggleScreenCapture(std::nullopt, std::nullopt);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.isScreenCaptureActive(); }, 20)) << s.vm.toastMessage().value_or("");
    // Feeds the buffer for 2.5 seconds, so the saved clip can pass the duration check of more than
    // 0.5 seconds below.
    settle(2500);
    ASSERT_TRUE(w.click(*x, w.named<QAbstractButton>("Save Clip (Ctrl+Alt+R)")));
    // Waits for either outcome. The check after it then fails with the toast's text when only an
    // error came.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.lastSavedReplayURL().has_value() || s.vm.toastIsError(); }, 60))
        << s.vm.toastMessage().value_or("");
    ASSERT_TRUE(s.vm.lastSavedReplayURL().has_value()) << s.vm.toastMessage().value_or("");
    const auto probed = MediaProbe::probe(*s.vm.lastSavedReplayURL());
    ASSERT_FALSE(probed.contains("error")) << probed.dump();
    const auto video = MediaProbe::stream(probed, "video");
    ASSERT_TRUE(video.is_object());
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_GT(MediaProbe::number(probed["format"], "duration"), 0.5);
    EXPECT_FALSE(s.vm.isSavingReplay());
    // Toggling again stops the capture that was started above.
    s.vm.toggleScreenCapture(std::nullopt, std::nullopt);
    EXPECT_TRUE(VeskTest::waitUntil([&] { return !s.vm.isScreenCaptureActive(); }, 20));
}

} // namespace
