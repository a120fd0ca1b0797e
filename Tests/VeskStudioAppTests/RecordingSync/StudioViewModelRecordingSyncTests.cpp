// Picture and sound of one recording on one clock: a flash on a private X server's
// screen and a click on a sink of the test's own at the same instant meet in the file.
// The frames a recording keeps show what its capture grabbed last, so a capture starved
// by other processes shows a flash late, however right the clock: this area runs alone
// (no other test's recording or encoder competes for the processor).
#include "../Recording/RecordingHarness.h"
#include "../../VeskStudioCoreTests/Recorder/PlaybackTiming.h"
#include "MediaProbe.h"
#include "PrivateXServer.h"
#include "StudioViewModel.h"
#include "StudioViewModelTesting.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1280, 720)}, .windowManager = false});

namespace fs = std::filesystem;
using namespace StudioViewModelTesting;
using RecordingHarness::Clock;
using RecordingHarness::prepareStudio;

namespace {

bool waitFor(const std::function<bool()>& done, double seconds = 60) { return VeskTest::waitUntil(done, seconds); }

} // namespace

// Clicks on the sound and flashes on the screen at the same instants, recorded for
// ten seconds: in the file every click lies within one frame of its flash.
TEST(StudioViewModelRecordingRig, PictureAndSoundMeetOnOneClock) {
    VESK_REQUIRE_RIG_SERVICE(RecordingHarness::pulseReachable(), "PulseAudio");
    VESK_REQUIRE_RIG_SERVICE(VeskTest::PrivateXServer::suiteServer(), "private X server");
    RecordingHarness::PrivateSink sink;
    ASSERT_TRUE(sink.loaded());
    RecordingHarness::FlashWindow flash;
    ASSERT_TRUE(flash.ok());
    RecordingHarness::ClickPlayer clicks(sink.name());
    ASSERT_TRUE(clicks.ready());

    auto o = options();
    o.diskSpace = [] { return DiskSpaceStatus(50'000'000'000); };
    StudioViewModel vm(o);
    prepareStudio(vm, sink);
    vm.setCanvasResolutionPreset(CanvasResolutionPreset::hd720);   // the private screen's size
    vm.setRecordingCountdownSeconds(0);
    vm.startRecording();
    ASSERT_TRUE(vm.isRecording());
    // Past the encoder's start, which takes the processor for a moment.
    ASSERT_TRUE(waitFor([&] { return vm.recordingElapsedSeconds() >= 1.0; }));

    // Ten flashes with their clicks, about 0.85 s apart, then ten seconds in all. How
    // long the X server took to draw each flash is noted: on a busy machine that is
    // the flash's own lateness, not the studio's.
    std::vector<double> drawDelays;
    // The recorder keeps a frame only when its grab is newer than the last one and
    // reports its count every half second: two reports past `from` mean at least half
    // a second of new grabs after the moment `from` was read.
    const auto waitForNewGrabs = [&](std::int64_t from) {
        const std::int64_t perReport = std::max<std::int64_t>(1, vm.output().fps / 2);
        waitFor([&] { return vm.recordedFrameCount() >= from + 2 * perReport; }, 10);
    };
    for (int i = 0; i < 10; ++i) {
        const auto at = clicks.scheduleClick();
        ASSERT_TRUE(at);
        RecordingHarness::waitUntil(*at);
        flash.set(true);
        drawDelays.push_back(std::chrono::duration<double>(Clock::now() - *at).count());
        // White for 300 ms, then black, each until the file has new grabs of it: a grab
        // a busy machine holds up must not miss a flash or the dark between two. Only
        // the flash's start is measured.
        const std::int64_t whiteFrom = vm.recordedFrameCount();
        RecordingHarness::waitUntil(*at + std::chrono::milliseconds(300));
        waitForNewGrabs(whiteFrom);
        flash.set(false);
        waitForNewGrabs(vm.recordedFrameCount());
    }
    ASSERT_TRUE(waitFor([&] { return vm.recordingElapsedSeconds() >= 10.0; }));
    vm.stopRecording();
    ASSERT_TRUE(waitFor([&] { return !vm.isRecording(); }));
    ASSERT_TRUE(vm.lastSavedRecordingURL()) << (vm.toastMessage() ? *vm.toastMessage() : "");
    const fs::path file = *vm.lastSavedRecordingURL();

    const auto probed = MediaProbe::probe(file, false);
    EXPECT_EQ(MediaProbe::stream(probed, "video").value("codec_name", ""), "h264");
    EXPECT_EQ(MediaProbe::stream(probed, "audio").value("codec_name", ""), "aac");
    const double duration = MediaProbe::number(MediaProbe::stream(probed, "video"), "duration");
    EXPECT_GE(duration, 9.9);
    EXPECT_NEAR(duration, vm.recordingElapsedSeconds(), 0.5) << "the file is as long as the time recorded";
    EXPECT_NEAR(MediaProbe::number(MediaProbe::stream(probed, "audio"), "duration"), duration, 0.6);
    EXPECT_EQ(MediaProbe::number(MediaProbe::stream(probed, "video"), "width"), 1280);

    const PlaybackTiming::Timeline t = PlaybackTiming::read(file);
    ASSERT_TRUE(t.error.empty()) << t.error;
    const auto flashes = PlaybackTiming::flashTimes(t);
    std::string seen;
    for (const double f : flashes) seen += " " + std::to_string(f);
    seen += " | clicks";
    for (const double c : t.audioTimes) seen += " " + std::to_string(c);
    ASSERT_EQ(flashes.size(), 10u) << "flashes" << seen;
    ASSERT_GE(t.audioTimes.size(), 10u);
    // Each flash shows in the first frame grabbed after it: the click lies between the
    // last frame without the flash and the first frame with it. Where no frame is
    // missing that is within one frame. The margin is the harness's own: the time the
    // X server took to draw the flash, and 25 ms for reading the clocks (half a slow grab,
    // the sound server's latency report). A fault in the sync moves every flash, so the
    // median is held to that; on a busy machine a single reading can be off by more, so
    // each flash on its own gets a frame more.
    constexpr double margin = 0.025;
    const double frame = 1.0 / static_cast<double>(vm.output().fps);
    std::vector<double> early, late, apart;
    for (std::size_t i = 0; i < flashes.size(); ++i) {
        double click = 1e9;
        for (const double c : t.audioTimes)
            if (std::fabs(c - flashes[i]) < std::fabs(click - flashes[i])) click = c;
        std::size_t k = 0;
        while (k < t.videoTimes.size() && t.videoTimes[k] < flashes[i]) ++k;
        ASSERT_GE(k, 1u);
        const double before = t.videoTimes[k - 1];
        early.push_back(click - flashes[i]);
        late.push_back(before - click - drawDelays[i]);
        EXPECT_LE(early.back(), margin + frame) << "flash " << i << " shows before its click at " << click;
        EXPECT_LE(late.back(), margin + frame)
            << "flash " << i << " at " << flashes[i] << " is late: its click at " << click
            << " was before the frame at " << before;
        if (std::getenv("VESK_DEBUG_CLICKS"))
            fprintf(stderr, "offset %+.1f gap %.1f draw %.1f\n", (flashes[i] - click) * 1000,
                    (flashes[i] - before) * 1000, drawDelays[i] * 1000);
        if (flashes[i] - before <= 1.5 * frame) {
            apart.push_back(flashes[i] - click - drawDelays[i]);
            EXPECT_LE(apart.back(), 2 * frame + margin) << "flash " << i;
        }
    }
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    EXPECT_LE(median(early), margin) << "the flashes show before their clicks";
    EXPECT_LE(median(late), margin) << "the flashes come late";
    if (!apart.empty()) {
        EXPECT_LE(median(apart), frame + margin) << "flash and click more than a frame apart";
    }
}
