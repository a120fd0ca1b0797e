// Recordings through the controller alone: the screen of a private X server, the
// microphone on a sink of the test's own, the real pipeline, recorder and files.
#include "RecordingHarness.h"
#include "StudioViewModel.h"
#include "StudioViewModelTesting.h"

#include "../../VeskStudioCoreTests/Pipeline/PipelineTestSupport.h"
#include "AudioMixerEngine.h"
#include "MediaProbe.h"
#include "PrivateSessionBus.h"
#include "PrivateXServer.h"
#include "RTMPStreamPublisher.h"
#include "ReplayBufferEngine.h"
#include "ScratchFileSystem.h"
#include "StudioPublishedTestWriter.h"
#include "StudioRenderPipelineEngine.h"
#include "StudioVideoRecorder.h"
#include "VeskAppLogger.h"
#include "VeskChildProcess.h"
#include "VeskTestSupport.h"
#include "VeskUUID.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QObject>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1280, 720)}, .windowManager = false});
// The stand-in file manager's name and the stream key are each test's own: a bus with a
// keyring per test process.
VESK_TEST_PRIVATE_SESSION_BUS({.secretService = true});

namespace fs = std::filesystem;
using namespace StudioViewModelTesting;
using RecordingHarness::Clock;
using RecordingHarness::prepareStudio;
using RecordingHarness::screenLayer;

namespace {

bool waitFor(const std::function<bool()>& done, double seconds = 60) { return VeskTest::waitUntil(done, seconds); }

// Answers org.freedesktop.FileManager1.ShowItems on the session bus, as a file
// manager would, and remembers what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    bool registerOnBus() {
        auto bus = QDBusConnection::sessionBus();
        return bus.isConnected() &&
               bus.registerObject("/org/freedesktop/FileManager1", this, QDBusConnection::ExportAllSlots) &&
               bus.registerService("org.freedesktop.FileManager1");
    }
    ~FakeFileManager() override {
        auto bus = QDBusConnection::sessionBus();
        bus.unregisterService("org.freedesktop.FileManager1");
        bus.unregisterObject("/org/freedesktop/FileManager1");
    }
    QStringList shown;

public slots:
    void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

} // namespace

// The record button with a countdown of 3, five seconds with a pause, a chapter by
// hand and one by a scene switch, then the stop: the file, its chapter files, the
// banner and the file manager showing it.
TEST(StudioViewModelRecordingRig, CountdownPauseChaptersAndTheFinishedFile) {
    VESK_REQUIRE_RIG_SERVICE(RecordingHarness::pulseReachable(), "PulseAudio");
    VESK_REQUIRE_RIG_SERVICE(VeskTest::PrivateXServer::suiteServer(), "private X server");
    VESK_REQUIRE_RIG_SERVICE(QDBusConnection::sessionBus().isConnected(), "session bus");
    RecordingHarness::PrivateSink sink;
    ASSERT_TRUE(sink.loaded());
    RecordingHarness::FlashWindow screen;
    ASSERT_TRUE(screen.ok());
    screen.set(true);
    // A steady tone into the sink: the microphone hears it.
    const fs::path toneFile = VeskTest::makeTempDirectory("tone") / "tone.raw";
    {
        std::string bytes;
        for (int i = 0; i < 48000 * 30; ++i) {
            const float v = static_cast<float>(0.3 * std::sin(2 * M_PI * 440.0 * i / 48000.0));
            bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
        VeskTest::writeFile(toneFile, bytes);
    }
    VeskChildProcess::Options toneOptions;
    toneOptions.argv = {"pacat", "--playback", "--raw", "--format=float32le", "--rate=48000", "--channels=1",
                        "--device=" + sink.name(), toneFile.string()};
    toneOptions.searchPath = true;
    toneOptions.output = toneOptions.error = VeskChildProcess::Stream::null;
    VeskChildProcess tone(toneOptions);
    FakeFileManager fileManager;
    ASSERT_TRUE(fileManager.registerOnBus());

    auto o = options();
    o.diskSpace = [] { return DiskSpaceStatus(50'000'000'000); };
    StudioViewModel vm(o);
    prepareStudio(vm, sink);
    vm.updateOutputSettings([](BroadcastOutputSettings& s) {
        s.revealInFinderOnStop = true;
        s.exportYouTubeChapters = true;
    });
    testSet(vm.recordingCountdownSeconds, 3);

    std::vector<std::int64_t> counts;
    std::vector<std::string> toasts;
    QObject context;
    vm.recordingCountdownRemaining.observe(&context, [&](const std::int64_t& v) { counts.push_back(v); });
    vm.toastSequence.observe(&context, [&] { toasts.push_back(vm.toastMessage().value_or("")); });
    vm.toggleRecordingWithCountdown();
    ASSERT_TRUE(waitFor([&] { return vm.isRecording(); }));
    EXPECT_EQ(counts, (std::vector<std::int64_t>{3, 2, 1, 0}));
    ASSERT_TRUE(waitFor([&] { return vm.recordingElapsedSeconds() >= 2.0; }));
    // The time shown moves on every half second of frames: on a busy machine those
    // come slower, and the mark can land past 00:02.
    const std::string markStamp = ChapterMarkerEngine::formatTimestamp(vm.recordingElapsedSeconds());
    vm.addChapterMarker(std::string("Live demo"), false);
    vm.togglePauseRecording();
    VeskTest::waitUntil([] { return false; }, 1.0);
    vm.togglePauseRecording();
    // Well after the hand-made marker: an automatic one close behind it would retitle it.
    const double marked = vm.chapters().back().timestampSeconds;
    ASSERT_TRUE(waitFor([&] { return vm.recordingElapsedSeconds() >= std::max(4.0, marked + 2.0); }));
    const double switchedAt = vm.recordingElapsedSeconds();
    vm.transitionProgramToScene(vm.scenes()[1].id());
    ASSERT_EQ(vm.chapters().size(), 3u) << "switched at " << switchedAt;
    ASSERT_TRUE(waitFor([&] { return vm.recordingElapsedSeconds() >= 5.0; }));
    const double recorded = vm.recordingElapsedSeconds();
    vm.toggleRecordingWithCountdown();
    EXPECT_TRUE(vm.isFinalizingRecording());
    ASSERT_TRUE(waitFor([&] { return !vm.isRecording(); }));
    ASSERT_TRUE(vm.lastSavedRecordingURL()) << (vm.toastMessage() ? *vm.toastMessage() : "");
    const fs::path file = *vm.lastSavedRecordingURL();
    EXPECT_EQ(file.parent_path(), StudioVideoRecorder::defaultOutputDirectory());
    EXPECT_FALSE(vm.isRecordingPaused());
    EXPECT_FALSE(vm.isFinalizingRecording());

    // The toasts, in order, and no success toast at the stop.
    EXPECT_EQ(toasts, (std::vector<std::string>{"Studio MP4 recording started.", "Chapter marked at " + markStamp,
                                                "Recording paused.", "Recording resumed."}));

    // The file: H.264 and AAC, as long as the time recorded (the pause left out).
    const auto probed = MediaProbe::probe(file, false);
    EXPECT_EQ(MediaProbe::stream(probed, "video").value("codec_name", ""), "h264");
    EXPECT_EQ(MediaProbe::stream(probed, "audio").value("codec_name", ""), "aac");
    const double duration = MediaProbe::number(MediaProbe::stream(probed, "video"), "duration");
    EXPECT_NEAR(duration, vm.recordingElapsedSeconds(), 0.5);
    EXPECT_NEAR(MediaProbe::number(MediaProbe::stream(probed, "audio"), "duration"), duration, 0.6);
    EXPECT_GE(vm.recordingElapsedSeconds(), recorded);
    EXPECT_LT(duration, recorded + 0.8) << "the paused second is not in the file";

    // The chapter files beside it, read back.
    const auto sidecars = ChapterMarkerEngine::sidecarURLs(file);
    const std::string listed = VeskTest::readFile(sidecars.textURL);
    // Each at the recording's time when it was made (on a busy machine the switch can
    // come after the tenth second).
    const std::string expectedList = "00:00 Demo\n" + markStamp + " Live demo\n" +
                                     ChapterMarkerEngine::formatTimestamp(switchedAt) + " Slides\n";
    EXPECT_EQ(listed.rfind(expectedList, 0), 0u) << listed;
    const auto json = nlohmann::json::parse(VeskTest::readFile(sidecars.jsonURL));
    ASSERT_EQ(json.size(), 3u) << listed;

    // The banner says so, and the file manager was asked to show the file.
    ASSERT_TRUE(vm.recentExportBanner());
    EXPECT_EQ(vm.recentExportBanner()->url, file);
    EXPECT_TRUE(vm.recentExportBanner()->hasChapters);
    EXPECT_FALSE(vm.recentExportBanner()->isReplayClip);
    ASSERT_TRUE(waitFor([&] { return !fileManager.shown.isEmpty(); }, 30));
    EXPECT_EQ(fileManager.shown.front().toStdString(), "file://" + file.string());
}

// Instant replay: nothing buffered yet is said so; a double press writes one clip.
TEST(StudioViewModelRecordingRig, InstantReplayClips) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::PrivateXServer::suiteServer(), "private X server");
    RecordingHarness::FlashWindow screen;
    ASSERT_TRUE(screen.ok());
    auto o = options();
    StudioViewModel vm(o);
    vm.saveInstantReplayClip();
    ASSERT_TRUE(waitFor([&] { return !vm.isSavingReplay(); }));
    EXPECT_TRUE(vm.toastIsError());
    EXPECT_EQ(vm.toastMessage(),
              std::optional<std::string>("Replay buffer has no buffered frames yet. Wait a few seconds and try again."));

    StudioScene scene(VeskUUID::make(), "Screen", "rectangle.stack.fill", StudioPersonaMode::gamer, {screenLayer()});
    testSet(vm.scenes, {scene});
    testSet(vm.activeSceneID, scene.id());
    testModify(vm.audio, [](AudioMixerSettings& a) { a.systemAudioEnabled = false; });
    vm.refreshShareableSources();
    ASSERT_TRUE(waitFor([&] { return !vm.availableDisplays().empty(); }));
    vm.toggleScreenCapture();
    ASSERT_TRUE(waitFor([&] { return vm.isScreenCaptureActive(); }));
    // Some seconds of a changing screen in the buffer.
    for (int i = 0; i < 30; ++i) {
        screen.set(i % 2 == 0);
        VeskTest::waitUntil([] { return false; }, 0.1);
    }
    ASSERT_TRUE(waitFor([&] { return vm.replayBuffer().stats().bufferedSeconds >= 2; }));
    vm.saveInstantReplayClip();
    EXPECT_TRUE(vm.isSavingReplay());
    vm.saveInstantReplayClip();   // the second press while saving is dropped
    ASSERT_TRUE(waitFor([&] { return !vm.isSavingReplay(); }));
    ASSERT_TRUE(vm.lastSavedReplayURL()) << (vm.toastMessage() ? *vm.toastMessage() : "");
    int clipsInFolder = 0;
    for (const auto& entry : fs::directory_iterator(ReplayBufferEngine::defaultClipsDirectory()))
        clipsInFolder += entry.path().extension() == ".mp4";
    EXPECT_EQ(clipsInFolder, 1);
    const auto probed = MediaProbe::probe(*vm.lastSavedReplayURL(), false);
    EXPECT_EQ(MediaProbe::stream(probed, "video").value("codec_name", ""), "h264");
    EXPECT_GE(MediaProbe::number(probed["format"], "duration"), 2.0);
    ASSERT_FALSE(vm.activeAlerts().empty());
    EXPECT_EQ(vm.activeAlerts().back().kind(), AlertStyleKind::replaySaved);
    EXPECT_EQ(vm.activeAlerts().back().headline(), "INSTANT REPLAY SAVED");
    EXPECT_EQ(vm.activeAlerts().back().subtitle().rfind(vm.lastSavedReplayURL()->filename().string() + " · ", 0), 0u);
    ASSERT_TRUE(vm.recentExportBanner());
    EXPECT_TRUE(vm.recentExportBanner()->isReplayClip);
}

namespace {
// Loud bursts in a file's sound, at least 0.1 s apart.
int loudBursts(const fs::path& file) {
    const auto samples = MediaProbe::monoSamples(file);
    int bursts = 0;
    std::int64_t last = -100000;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 12000) continue;
        if (static_cast<std::int64_t>(i) - last > 4800) ++bursts;
        last = static_cast<std::int64_t>(i);
    }
    return bursts;
}

// Two fragments of the recording on disk (the encoder may lag behind on a busy
// machine): what a later failure must keep.
bool fragmentsOnDisk(const fs::path& file) {
    return waitFor([&] {
        const std::string bytes = VeskTest::readFile(file);
        return bytes.find("moof") != std::string::npos && bytes.rfind("moof") != bytes.find("moof");
    });
}
} // namespace

// The videos folder on a small disk that another program fills mid-recording, while
// the studio is live on the rig's RTMP server: the recording ends by itself with an
// error toast naming the full disk and the folder, the file holds what reached the
// disk and plays, the chapter files are written or their loss is said; the stream
// stays connected and keeps sending, and the sound heard meanwhile still reaches the
// replay buffer.
TEST(StudioViewModelRecordingRig, AFullDiskEndsTheRecordingAndKeepsWhatWasRecorded) {
    VESK_REQUIRE_RIG_SERVICE(RecordingHarness::pulseReachable(), "PulseAudio");
    VESK_REQUIRE_RIG_SERVICE(VeskTest::PrivateXServer::suiteServer(), "private X server");
    const char* rtmpBase = std::getenv("VESK_TEST_RTMP_URL");
    VESK_REQUIRE_RIG_SERVICE(rtmpBase != nullptr && VeskTest::keyringAvailable(), "nginx-rtmp and the Secret Service");
    const fs::path folder = StudioVideoRecorder::defaultOutputDirectory();
    VeskTest::ScratchFileSystem disk(folder, 48 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
    RecordingHarness::PrivateSink sink;
    ASSERT_TRUE(sink.loaded());
    RecordingHarness::ClickPlayer clicks(sink.name());
    ASSERT_TRUE(clicks.ready());
    ManualClock clock;   // the toast stays up until read, however slow the machine
    auto o = options(&clock);
    o.diskSpace = [] { return DiskSpaceStatus(50'000'000'000); };   // the start guard is another test's
    StudioViewModel vm(o);
    prepareStudio(vm, sink);
    testModify(vm.output, [](BroadcastOutputSettings& s) {
        s.exportYouTubeChapters = true;
        s.resolution = CanvasResolutionPreset::hd720;
        s.streamBitrateKbps = 2500;
    });
    const std::string streamKey = "full-disk-" + VeskUUID::make();
    RTMPStreamPublisher::saveStreamKey(streamKey, StreamPlatformPreset::custom);
    testSet(vm.streamDestination, StreamDestinationConfig(StreamPlatformPreset::custom, rtmpBase, ""));
    vm.refreshSavedStreamKeyState();
    ASSERT_TRUE(waitFor([&] { return vm.hasSavedStreamKey(); }));
    vm.toggleLiveStreaming();
    ASSERT_TRUE(waitFor([&] { return !vm.isChangingLiveStream(); }));
    ASSERT_TRUE(waitFor([&] { return vm.streamSnapshot().isLive && !vm.streamSnapshot().isConnecting; }))
        << vm.toastMessage().value_or("");
    vm.setRecordingCountdownSeconds(0);
    vm.startRecording();
    ASSERT_TRUE(vm.isRecording());
    ASSERT_TRUE(waitFor([&] { return vm.recordingElapsedSeconds() >= 2.5; }));
    vm.addChapterMarker(std::string("Before the disk filled"), false);
    const auto file = vm.recorder().currentSnapshot().outputURL;
    ASSERT_TRUE(file);
    ASSERT_TRUE(fragmentsOnDisk(*file));

    ASSERT_TRUE(disk.fill());
    const auto filled = Clock::now();
    // Clicks while the write fails and after: the sound hand-off must carry them on.
    for (int i = 0; i < 4; ++i) {
        const auto at = clicks.scheduleClick(0.2);
        ASSERT_TRUE(at);
        RecordingHarness::waitUntil(*at + std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(waitFor([&] { return !vm.isRecording(); }, 30)) << "the recording went on after the disk filled";
    const double secondsToEnd = std::chrono::duration<double>(Clock::now() - filled).count();
    RecordProperty("secondsFromFullDiskToStopped", std::to_string(secondsToEnd));
    EXPECT_FALSE(vm.isFinalizingRecording());
    EXPECT_FALSE(vm.isRecordingPaused());

    ASSERT_TRUE(vm.toastMessage());
    EXPECT_TRUE(vm.toastIsError());
    const std::string toast = *vm.toastMessage();
    EXPECT_EQ(toast.rfind("Recording stopped: the disk is full (" + folder.string() + "). What was recorded until "
                          "then is kept in " + file->filename().string() + ".", 0),
              0u)
        << toast;
    EXPECT_EQ(vm.lastSavedRecordingURL(), file);

    // What reached the disk plays cleanly.
    EXPECT_EQ(MediaProbe::decodeErrors(*file), "");
    const auto probed = MediaProbe::probe(*file, false);
    EXPECT_EQ(MediaProbe::stream(probed, "video").value("codec_name", ""), "h264");
    EXPECT_EQ(MediaProbe::stream(probed, "audio").value("codec_name", ""), "aac");
    EXPECT_GE(MediaProbe::number(probed["format"], "duration"), 1.5) << probed.dump();

    // The chapter files, or the toast says they are lost.
    const auto sidecars = ChapterMarkerEngine::sidecarURLs(*file);
    if (fs::exists(sidecars.textURL)) {
        EXPECT_NE(VeskTest::readFile(sidecars.textURL).find("Before the disk filled"), std::string::npos);
        EXPECT_TRUE(fs::exists(sidecars.jsonURL));
        EXPECT_EQ(toast.find("chapter files"), std::string::npos) << toast;
    } else {
        EXPECT_NE(toast.find("Its chapter files could not be written."), std::string::npos) << toast;
    }

    // The picture and the sound went on into the replay buffer all along.
    VeskTest::waitUntil([] { return false; }, 1.0);
    const auto clip = vm.replayBuffer().saveReplayClip(VeskTest::makeTempDirectory("clip"));
    EXPECT_GE(clip.durationSeconds, 4.0);
    EXPECT_GE(loudBursts(clip.url), 4) << "clicks played after the disk filled are missing from the replay";

    // The stream is still connected and still sending: more frames than it holds at
    // once go out after the failure (so some were pushed after it), and a viewer
    // joining now gets picture and sound from the server.
    // (The publisher's own counters: the controller refreshes its copy on the telemetry
    // timer, which this test does not run.)
    ASSERT_TRUE(vm.streamSnapshot().isLive) << vm.streamSnapshot().statusMessage.value_or("");
    const std::int64_t sentAfterFailure = vm.rtmpPublisher().snapshot().sentFrames;
    const auto inFlight = static_cast<std::int64_t>(RTMPStreamPublisher::framesInFlight(static_cast<int>(vm.output().fps)));
    EXPECT_TRUE(waitFor([&] { return vm.rtmpPublisher().snapshot().sentFrames > sentAfterFailure + inFlight; }, 120))
        << "the stream stopped sending after the disk filled";
    const auto viewer = MediaProbe::probeLive(std::string(rtmpBase) + "/" + streamKey);
    ASSERT_FALSE(viewer.contains("error")) << viewer.dump();
    EXPECT_EQ(MediaProbe::stream(viewer, "video").value("codec_name", ""), "h264");
    EXPECT_EQ(MediaProbe::stream(viewer, "audio").value("codec_name", ""), "aac");
    EXPECT_TRUE(vm.streamSnapshot().isLive);
    vm.toggleLiveStreaming();
    ASSERT_TRUE(waitFor([&] { return !vm.isChangingLiveStream() && !vm.streamSnapshot().isLive; }));
    RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::custom);

    // And the studio records again once there is room.
    fs::remove(disk.path() / "filler.bin");
    vm.startRecording();
    EXPECT_TRUE(vm.isRecording());
    ASSERT_TRUE(waitFor([&] { return vm.recordingElapsedSeconds() >= 1.0; }));
    vm.stopRecording();
    ASSERT_TRUE(waitFor([&] { return !vm.isRecording(); }));
    EXPECT_NE(vm.lastSavedRecordingURL(), file);
}

// Stop and quit right after another program filled the recordings disk, before or
// while the writer meets the full disk: each returns, the file as written plays, and
// the chapter files are there or their loss is said (the toast for Stop, the log for
// quit). How long each takes is measured by the output benchmarks.
TEST(StudioViewModelRecordingRig, StopAndQuitOnAFullDiskKeepTheFileAndSayWhatIsLost) {
    const fs::path folder = StudioVideoRecorder::defaultOutputDirectory();
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "Stop");
        VeskTest::ScratchFileSystem disk(folder, 32 << 20);
        if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
        ManualClock clock;
        auto o = options(&clock);
        o.diskSpace = [] { return DiskSpaceStatus(50'000'000'000); };
        StudioViewModel vm(o);
        vm.updateOutputSettings([](BroadcastOutputSettings& s) {
            s.exportYouTubeChapters = true;
            s.resolution = CanvasResolutionPreset::hd720;
        });
        vm.setRecordingCountdownSeconds(0);
        vm.startRecording();
        ASSERT_TRUE(vm.isRecording()) << vm.toastMessage().value_or("");
        ASSERT_TRUE(waitFor([&] { return vm.recordingElapsedSeconds() >= 2.5; }));
        const std::string marker = quit ? "Before the quit" : "Before the stop";
        vm.addChapterMarker(marker, false);
        const auto file = vm.recorder().currentSnapshot().outputURL;
        ASSERT_TRUE(file);
        ASSERT_TRUE(fragmentsOnDisk(*file));
        ASSERT_TRUE(disk.fill());

        const auto logBefore = VeskTest::readFile(VeskAppLogger::shared("VeskStudio").currentLogFileURL()).size();
        if (quit) {
            const bool finished = vm.performGracefulShutdown();
            RecordProperty("quitFinishedInTime", finished ? "yes" : "no");
        } else {
            vm.stopRecording();
            ASSERT_TRUE(waitFor([&] { return !vm.isRecording() && !vm.isFinalizingRecording(); }, 30));
        }

        EXPECT_EQ(MediaProbe::decodeErrors(*file), "");
        const auto probed = MediaProbe::probe(*file, false);
        EXPECT_EQ(MediaProbe::stream(probed, "video").value("codec_name", ""), "h264");
        EXPECT_GE(MediaProbe::number(probed["format"], "duration"), 1.5) << probed.dump();

        const auto sidecars = ChapterMarkerEngine::sidecarURLs(*file);
        if (fs::exists(sidecars.textURL) && fs::file_size(sidecars.textURL) > 0) {
            EXPECT_NE(VeskTest::readFile(sidecars.textURL).find(marker), std::string::npos);
            EXPECT_TRUE(fs::exists(sidecars.jsonURL));
        } else if (quit) {
            // The quit's finish may still be on its way after the wait: its word reaches the log.
            EXPECT_TRUE(waitFor([&] {
                const std::string log = VeskTest::readFile(VeskAppLogger::shared("VeskStudio").currentLogFileURL());
                return log.find("Chapter files could not be written at quit", logBefore) != std::string::npos;
            }, 30)) << "the chapter files are missing and the log does not say so";
        } else {
            ASSERT_TRUE(vm.toastMessage());
            EXPECT_NE(vm.toastMessage()->find("chapter files could not be written"), std::string::npos)
                << *vm.toastMessage();
        }
        // A finish that met the full disk says so in the user's words, as a write
        // failed during the recording does, and keeps the file.
        if (!quit && vm.toastIsError()) {
            EXPECT_EQ(vm.toastMessage()->rfind("Recording stopped: the disk is full (" + folder.string() + "). What "
                                               "was recorded until then is kept in " + file->filename().string() + ".",
                                               0),
                      0u)
                << *vm.toastMessage();
            EXPECT_EQ(vm.lastSavedRecordingURL(), file);
        }
    }
}

// A folder that cannot take the file is said before the countdown, in the user's
// words; a file that cannot be made when the first frame comes (the folder turned
// read-only after the start) clears the recording state instead of showing REC
// forever.
TEST(StudioViewModelRecordingRig, ARecordingThatCannotMakeItsFileIsNotShownAsRunning) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::PrivateXServer::suiteServer(), "private X server");
    const fs::path folder = StudioVideoRecorder::defaultOutputDirectory();
    auto o = options();
    o.diskSpace = [] { return DiskSpaceStatus(50'000'000'000); };
    StudioViewModel vm(o);
    {
        VeskTest::ScratchFileSystem readOnly(folder, 1 << 20, true);
        if (!readOnly.mounted()) GTEST_SKIP() << readOnly.whyNot();
        testSet(vm.recordingCountdownSeconds, 3);
        for (const auto& [language, expected] :
             {std::pair{VeskLanguage::en, "Cannot record: the folder " + folder.string() + " cannot be written to."},
              std::pair{VeskLanguage::tr, "Kayıt yapılamıyor: " + folder.string() + " klasörüne yazılamıyor."}}) {
            testSet(vm.language, language);
            vm.toggleRecordingWithCountdown();
            EXPECT_EQ(vm.recordingCountdownRemaining(), 0) << "the countdown started on a folder that takes no file";
            EXPECT_FALSE(vm.isRecording());
            EXPECT_TRUE(vm.toastIsError());
            EXPECT_EQ(vm.toastMessage(), std::optional<std::string>(expected));
        }
        testSet(vm.language, VeskLanguage::en);
        vm.setRecordingCountdownSeconds(0);
        vm.startRecording();
        EXPECT_FALSE(vm.isRecording());
        EXPECT_EQ(vm.toastMessage(),
                  std::optional<std::string>("Cannot record: the folder " + folder.string() + " cannot be written to."));
    }
    VeskTest::ScratchFileSystem disk(folder, 1 << 20);
    ASSERT_TRUE(disk.mounted()) << disk.whyNot();
    // No frame until the folder has turned read-only.
    vm.renderPipeline().stop();
    vm.startRecording();
    ASSERT_TRUE(vm.isRecording()) << vm.toastMessage().value_or("");
    ASSERT_TRUE(disk.remountReadOnly());
    vm.renderPipeline().start(30);
    // The first composed frame tries to make the file.
    ASSERT_TRUE(waitFor([&] { return !vm.isRecording(); }, 30)) << "REC stays on for a file that was never made";
    const std::string said = "Cannot record: the folder " + folder.string() + " cannot be written to.";
    EXPECT_TRUE(vm.toastIsError());
    EXPECT_EQ(vm.toastMessage(), std::optional<std::string>(said));
    EXPECT_EQ(vm.recorder().state(), StudioVideoRecorder::State::idle);
    const auto toasts = vm.toastSequence();
    vm.stopRecording();   // nothing to stop, and nothing said
    EXPECT_EQ(vm.toastSequence(), toasts);
    EXPECT_EQ(vm.toastMessage(), std::optional<std::string>(said));
}

// The free-space guard measures the disk the recording will be written to, also
// before the recordings folder exists there.
TEST(StudioViewModelRecordingRig, TheSpaceGuardReadsTheRecordingsDisk) {
    const fs::path videos = StudioVideoRecorder::defaultOutputDirectory().parent_path();
    VeskTest::ScratchFileSystem small(videos, 64 << 20);
    if (!small.mounted()) GTEST_SKIP() << small.whyNot();
    StudioViewModel vm(options());   // the real free-space reading
    vm.setRecordingCountdownSeconds(0);
    vm.startRecording();
    EXPECT_FALSE(vm.isRecording());
    EXPECT_LE(vm.diskSpace().availableBytes, 64 << 20);
    EXPECT_EQ(vm.toastMessage(),
              std::optional<std::string>("Critically low disk space (0.1 GB free). Free space before recording."));
}

// A 720p recording whose frame clock moves only when the test says; it starts at
// the real time, where the recorder's other clocks are.
class StudioViewModelFrameDrops : public ::testing::Test {
protected:
    void SetUp() override {
        renderClock->advance(Clock::now() - renderClock->now());
        auto o = options(&clock);
        o.renderClock = renderClock;
        o.diskSpace = [] { return DiskSpaceStatus(50'000'000'000); };
        vm = std::make_unique<StudioViewModel>(o);
        vm->setCanvasResolutionPreset(CanvasResolutionPreset::hd720);
        vm->setRecordingCountdownSeconds(0);
    }
    void startRecording() {
        vm->startRecording();
        ASSERT_TRUE(vm->isRecording()) << vm->toastMessage().value_or("");
        vm->renderPipeline().waitUntilIdle();
        fps = vm->renderPipeline().telemetry().targetFPS;
        ASSERT_GT(fps, 0);
    }
    // One tick `intervals` frame intervals after the last.
    void tickAfter(double intervals) {
        renderClock->advanceSeconds(intervals / fps);
        renderClock->fire();
        vm->renderPipeline().waitUntilIdle();
    }

    std::shared_ptr<PipelineTest::ManualClock> renderClock = std::make_shared<PipelineTest::ManualClock>();
    ManualClock clock;
    std::unique_ptr<StudioViewModel> vm;
    int fps = 0;
};

// A recording on a machine too busy to tick on time: four of every five frame slots
// pass without a tick, more than a late tick fills. Those frames were never drawn,
// yet they are the recording's losses: they reach the telemetry and the phone remote,
// and after some seconds of it one warning names the cause. The frame-rate figure
// reads the ticks that came.
TEST_F(StudioViewModelFrameDrops, FramesNeverDrawnReachTheTelemetryAndOneWarning) {
    StudioViewModel& vm = *this->vm;
    std::vector<std::string> warnings;
    QObject context;
    vm.toastSequence.observe(&context, [&] {
        const std::string text = vm.toastMessage().value_or("");
        if (text.rfind("Frames are being dropped", 0) == 0) warnings.push_back(text);
    });
    ASSERT_NO_FATAL_FAILURE(startRecording());
    for (int second = 0; second < 8; ++second) {
        for (int i = 0; i < fps / 5; ++i) tickAfter(5.0);
        clock.advance(1);
        vm.refreshStudioHealthMetrics();
    }
    const StudioHealthMetrics health = vm.healthMetrics();
    // Four slots missed per tick, but for the first tick of the recording.
    EXPECT_GE(health.droppedFrames(), 8 * (fps / 5) * 4 - 4);
    EXPECT_NEAR(health.renderFPS(), fps / 5.0, 1.5);
    EXPECT_EQ(vm.buildDeckState().droppedFrames, health.droppedFrames());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Frames are being dropped: the computer is too busy to draw every frame. Try the Eco "
                           "profile or close other programs.");

    vm.stopRecording();
    ASSERT_TRUE(waitFor([&] { return !vm.isRecording(); }));
}

// Ticks late past one or two deadlines, which the recording fills: it loses no frame
// to them, so what the telemetry counts is the recorder's own drops, each once, and
// after the stop it is the "dropped=" of the recording's log line.
TEST_F(StudioViewModelFrameDrops, DeadlinesALateTickFillsAreNoLoss) {
    StudioViewModel& vm = *this->vm;
    ASSERT_NO_FATAL_FAILURE(startRecording());
    for (int second = 0; second < 3; ++second) {
        for (int i = 0; i < fps / 5; ++i) {
            for (const double intervals : {2.0, 3.0}) tickAfter(intervals);
        }
        clock.advance(1);
        vm.refreshStudioHealthMetrics();
        EXPECT_EQ(vm.healthMetrics().droppedFrames(), vm.droppedFrameCount()) << "second " << second;
    }
    vm.stopRecording();
    ASSERT_TRUE(waitFor([&] { return !vm.isRecording() && !vm.isFinalizingRecording(); }));
    ASSERT_TRUE(vm.lastSavedRecordingURL().has_value()) << vm.toastMessage().value_or("");
    vm.refreshStudioHealthMetrics();
    const std::string saved = "Studio recording saved: " + vm.lastSavedRecordingURL()->filename().string();
    std::optional<std::int64_t> logged;
    for (const auto& entry : vm.logger().recentEntries(200, VeskLogLevel::info)) {
        const auto dropped = entry.message.rfind("dropped=");
        if (entry.message.rfind(saved, 0) != 0 || dropped == std::string::npos) continue;
        logged = std::stoll(entry.message.substr(dropped + 8));
        break;
    }
    ASSERT_TRUE(logged.has_value()) << "no line \"" << saved << " ...\" in the log";
    EXPECT_EQ(*logged, vm.droppedFrameCount());
    EXPECT_EQ(vm.healthMetrics().droppedFrames(), *logged);
}

#include "StudioViewModelRecordingTests.moc"
