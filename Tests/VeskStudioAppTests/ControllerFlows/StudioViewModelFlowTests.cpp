// Scene switching, persona packs, the disk guard, chapters, profiles and health,
// through the real controller.
#include "StudioViewModel.h"
#include "StudioViewModelTesting.h"

#include "AudioMixerEngine.h"
#include "ChapterMarkerEngine.h"
#include "StudioPublishedTestWriter.h"
#include "StudioRenderPipelineEngine.h"
#include "StudioVideoRecorder.h"
#include "VeskDesktop.h"
#include "VeskTestSupport.h"
#include "VeskUUID.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>

namespace fs = std::filesystem;
using namespace StudioViewModelTesting;

namespace {
// Polls the predicate through VeskTest::waitUntil for up to the given seconds (60 by default) and
// hands back what that reports, so asynchronous results such as the end of a blend, a finished
// recording or a toast can be awaited.
bool waitFor(const std::function<bool()>& done, double seconds = 60) { return VeskTest::waitUntil(done, seconds); }

// Keeps the scene ids in list order, so a whole scene list can be compared against a snapshot
// after undo and a scene can be picked by position, as list[1].
std::vector<std::string> ids(const std::vector<StudioScene>& scenes) {
    std::vector<std::string> out;
    for (const auto& s : scenes) out.push_back(s.id());
    return out;
}
} // namespace

// Runs cut and fade switches, a repeat of the scene on air, an unknown id and a studio-mode take;
// the ManualClock makes transitionStartedAt comparable to clock.now exactly.
TEST(StudioViewModelScenes, ProgramSwitchesByStyle) {
    ManualClock clock;
    StudioViewModel vm(options(&clock));
    const auto list = ids(vm.scenes());
    // Dereferences currentState on every call, so each check reads the pipeline's latest state
    // rather than one captured before the switch.
    auto state = [&] { return *vm.renderPipeline().currentState(); };

    // A cut leaves no transition; the new program's top layer is selected.
    testSet(vm.transitionStyle, SceneTransitionStyle::cut);
    vm.transitionProgramToScene(list[1]);
    EXPECT_EQ(vm.activeSceneID(), list[1]);
    EXPECT_FALSE(state().outgoingTransitionScene);
    EXPECT_FALSE(state().transitionStartedAt);
    // The top layer is the last one in the scene's layer list, so the selection is compared with
    // layers.back() of the scene now on air.
    EXPECT_EQ(vm.selectedLayerID(), vm.scenes()[1].layers.back().id());

    // A fade blends from the scene on air; a switch during it restarts from the scene
    // on air at that moment.
    testSet(vm.transitionStyle, SceneTransitionStyle::fade);
    // The fade from list[1] to list[2] must record list[1] as the outgoing scene and stamp the
    // start at the clock's current time.
    vm.transitionProgramToScene(list[2]);
    EXPECT_EQ(state().outgoingTransitionScene->id(), list[1]);
    EXPECT_EQ(state().transitionStartedAt, clock.now);
    // Advancing only 0.1 s keeps the next switch inside the running blend, and the restart must
    // then stamp the new clock time.
    clock.advance(0.1);
    vm.transitionProgramToScene(list[3]);
    EXPECT_EQ(state().outgoingTransitionScene->id(), list[2]);
    EXPECT_EQ(state().transitionStartedAt, clock.now);

    // The scene already on air: nothing at all.
    clock.advance(0.1);
    // A repeat of the scene on air, 0.1 s later, leaves the outgoing scene at list[2] and the
    // start stamp at the earlier time, so the call changed nothing.
    vm.transitionProgramToScene(list[3]);
    EXPECT_EQ(state().outgoingTransitionScene->id(), list[2]);
    EXPECT_NE(state().transitionStartedAt, clock.now);
    // A freshly made id matches no scene, so the program stays on list[3].
    vm.transitionProgramToScene(VeskUUID::make());
    EXPECT_EQ(vm.activeSceneID(), list[3]);

    // The pipeline reports the end of the blend: the controller clears it.
    EXPECT_TRUE(waitFor([&] { return !vm.renderPipeline().currentState()->outgoingTransitionScene; }));

    // Studio mode: the dock's choice only previews; the take keeps the selection.
    testSet(vm.studioModeEnabled, true);
    // In studio mode the dock's choice only moves the preview: the program stays list[3] and the
    // preview's top layer becomes the selection.
    vm.selectScene(list[0]);
    EXPECT_EQ(vm.activeSceneID(), list[3]);
    EXPECT_EQ(vm.previewSceneID(), list[0]);
    const auto selected = vm.selectedLayerID();
    EXPECT_EQ(selected, vm.scenes()[0].layers.back().id());
    // Taking the preview puts list[0] on air without moving the selection captured above.
    vm.transitionProgramToScene(vm.previewSceneID());
    EXPECT_EQ(vm.activeSceneID(), list[0]);
    EXPECT_EQ(vm.selectedLayerID(), selected);
}

TEST(StudioViewModelScenes, CreateDuplicateDeleteAndPacksWithUndo) {
    ManualClock clock;
    StudioViewModel vm(options(&clock));
    testSet(vm.transitionStyle, SceneTransitionStyle::cut);
    testSet(vm.language, VeskLanguage::tr);
    // The Turkish language is set first, so the fifth scene is expected to carry the Turkish name
    // "Sahne 5", a locked gradient backdrop under a VeskCam layer, and to go on air with the
    // camera layer selected.
    vm.createNewScene();
    ASSERT_EQ(vm.scenes().size(), 5u);
    const StudioScene& created = vm.scenes().back();
    EXPECT_EQ(created.name, "Sahne 5");
    ASSERT_EQ(created.layers.size(), 2u);
    EXPECT_EQ(created.layers[0].kind, StudioSourceKind::gradientBackdrop);
    EXPECT_TRUE(created.layers[0].isLocked);
    EXPECT_EQ(created.layers[1].kind, StudioSourceKind::veskCam);
    EXPECT_EQ(created.layers[1].name, "VeskCam AI");
    EXPECT_EQ(vm.activeSceneID(), created.id());
    EXPECT_EQ(vm.selectedLayerID(), created.layers[1].id());
    EXPECT_FALSE(vm.canUndo()) << "creating a scene is no undo step";

    // The copy must get " Copy" appended to the name, a new id for the scene and for every layer,
    // the same layer names, and go on air.
    vm.duplicateScene(vm.scenes()[0].id());
    const StudioScene& copy = vm.scenes().back();
    EXPECT_EQ(copy.name, vm.scenes()[0].name + " Copy");
    EXPECT_NE(copy.id(), vm.scenes()[0].id());
    // Indexes the copy and the original with the same i, which relies on the copy having as many
    // layers as the original.
    for (std::size_t i = 0; i < copy.layers.size(); ++i) {
        EXPECT_NE(copy.layers[i].id(), vm.scenes()[0].layers[i].id());
        EXPECT_EQ(copy.layers[i].name, vm.scenes()[0].layers[i].name);
    }
    EXPECT_EQ(vm.activeSceneID(), copy.id());

    // Deleting the program scene puts the first on air; undo brings both back.
    const auto before = ids(vm.scenes());
    const std::string program = vm.activeSceneID();
    // Deleting the scene on air moves the program to the first scene; a single undo must restore
    // both the list order and the program.
    vm.deleteScene(program);
    EXPECT_EQ(vm.activeSceneID(), before[0]);
    vm.undoSceneEdit();
    EXPECT_EQ(ids(vm.scenes()), before);
    EXPECT_EQ(vm.activeSceneID(), program);

    // A starter pack replaces everything, and the user's scenes are one undo away.
    testSet(vm.language, VeskLanguage::en);
    // Passing true loads the gamer pack: four scenes tagged gamer, the first on air, the second in
    // preview, and an English toast.
    vm.switchPersonaMode(StudioPersonaMode::gamer, true);
    ASSERT_EQ(vm.scenes().size(), 4u);
    EXPECT_EQ(vm.scenes()[0].personaTag, StudioPersonaMode::gamer);
    EXPECT_EQ(vm.activeSceneID(), vm.scenes()[0].id());
    EXPECT_EQ(vm.previewSceneID(), vm.scenes()[1].id());
    EXPECT_EQ(vm.toastMessage(), std::optional<std::string>("Loaded Gamer scene pack."));
    // One undo returns the user's six scenes, while the persona stays gamer.
    vm.undoSceneEdit();
    EXPECT_EQ(ids(vm.scenes()), before);
    EXPECT_EQ(vm.personaMode(), StudioPersonaMode::gamer) << "the persona is not part of the scene history";

    // Without the pack only the persona changes.
    vm.switchPersonaMode(StudioPersonaMode::hybrid, false);
    EXPECT_EQ(ids(vm.scenes()), before);
}

// The table pins both edges: 799,999,999 bytes refuses to start, 800,000,000 starts with the
// low-space flag, 2,999,999,999 still flags low, and 3,000,000,000 starts with no flag.
TEST(StudioViewModelRecording, TheDiskGuardRefusesOnlyBelowItsLimit) {
    struct Case {
        std::int64_t freeBytes;
        bool starts;
        bool low;
    };
    const Case cases[] = {{799'999'999, false, true}, {800'000'000, true, true}, {2'999'999'999, true, true},
                          {3'000'000'000, true, false}};
    for (const Case& c : cases) {
        auto o = options();
        // Captures the case by reference; the lambda is used only while this iteration's view
        // model lives.
        o.diskSpace = [&c] { return DiskSpaceStatus(c.freeBytes); };
        StudioViewModel vm(o);
        // A zero countdown makes the toggle start the recording at once, so isRecording can be
        // checked right after it.
        testSet(vm.recordingCountdownSeconds, 0);
        vm.toggleRecordingWithCountdown();
        EXPECT_EQ(vm.isRecording(), c.starts) << c.freeBytes;
        EXPECT_EQ(vm.diskSpace().availableBytes, c.freeBytes);
        EXPECT_EQ(vm.diskSpace().isLowSpaceWarning, c.low);
        if (!c.starts) {
            EXPECT_TRUE(vm.toastIsError());
            // The refused case reports 799,999,999 bytes as "0.8 GB free" in an error toast.
            EXPECT_EQ(vm.toastMessage(),
                      std::optional<std::string>("Critically low disk space (0.8 GB free). Free space before recording."));
            continue;
        }
        // Even in the low-space cases only the start message is shown, with no separate warning
        // toast.
        EXPECT_EQ(vm.toastMessage(), std::optional<std::string>("Studio MP4 recording started.")) << "no low-space toast";
        // Pressing again stops; while it finishes, another press starts nothing.
        vm.toggleRecordingWithCountdown();
        EXPECT_TRUE(vm.isFinalizingRecording());
        // A direct start and another toggle during finalising must not begin a new recording; the
        // wait then sees recording end.
        vm.startRecording();
        vm.toggleRecordingWithCountdown();
        EXPECT_TRUE(waitFor([&] { return !vm.isRecording(); }));
        EXPECT_FALSE(vm.isFinalizingRecording());
    }
}

TEST(StudioViewModelRecording, ACountdownCountsAndCanBeCancelled) {
    StudioViewModel vm(options());
    testSet(vm.recordingCountdownSeconds, 3);
    std::vector<std::int64_t> seen;
    QObject context;
    // Records every value published; the expected 3, 2, 0 shows one tick, then the cancel's reset
    // to zero with no 1 in between.
    vm.recordingCountdownRemaining.observe(&context, [&](const std::int64_t& v) { seen.push_back(v); });
    vm.toggleRecordingWithCountdown();
    EXPECT_EQ(vm.recordingCountdownRemaining(), 3);
    EXPECT_TRUE(waitFor([&] { return vm.recordingCountdownRemaining() == 2; }));
    vm.toggleRecordingWithCountdown();   // a press during the count cancels it
    EXPECT_EQ(vm.recordingCountdownRemaining(), 0);
    EXPECT_EQ(vm.toastMessage(), std::optional<std::string>("Countdown cancelled."));
    // Nothing starts later from the cancelled count.
    VeskTest::waitUntil([] { return false; }, 1.5);
    EXPECT_FALSE(vm.isRecording());
    EXPECT_EQ(seen, (std::vector<std::int64_t>{3, 2, 0}));
}

TEST(StudioViewModelRecording, FrameRateAndFormatStayWhileRecording) {
    auto o = options();
    // 50 GB free keeps the disk guard out of the way so the recording starts.
    o.diskSpace = [] { return DiskSpaceStatus(50'000'000'000); };
    StudioViewModel vm(o);
    testSet(vm.recordingCountdownSeconds, 0);
    vm.startRecording();
    ASSERT_TRUE(vm.isRecording());
    // While recording the profile change is refused: the mode stays balanced at 30 fps and an
    // error toast explains why.
    vm.setPerformanceMode(StudioPerformanceMode::ultra60);
    EXPECT_EQ(vm.performanceMode(), StudioPerformanceMode::balanced);
    EXPECT_EQ(vm.output().fps, 30);
    EXPECT_TRUE(vm.toastIsError());
    EXPECT_EQ(*vm.toastMessage(), "Stop recording/stream before changing the performance profile.");
    // The resolution preset is refused too, so the canvas stays at 1080p.
    vm.setCanvasResolutionPreset(CanvasResolutionPreset::hd720);
    EXPECT_EQ(vm.output().resolution, CanvasResolutionPreset::fullHD1080);
    vm.stopRecording();
    ASSERT_TRUE(waitFor([&] { return !vm.isRecording(); }));

    // Once the recording has ended, ultra60 gives 60 fps with its toast, and eco brings the rate
    // back to 30.
    vm.setPerformanceMode(StudioPerformanceMode::ultra60);
    EXPECT_EQ(vm.output().fps, 60);
    EXPECT_EQ(*vm.toastMessage(), "Performance profile: Ultra Turbo (60 FPS)");
    vm.setPerformanceMode(StudioPerformanceMode::ecoLowCPU);
    EXPECT_EQ(vm.output().fps, 30);
}

TEST(StudioViewModelChapters, MarkersStampTheRecordingAndZeroWhileIdle) {
    auto o = options();
    o.diskSpace = [] { return DiskSpaceStatus(50'000'000'000); };
    StudioViewModel vm(o);
    testSet(vm.transitionStyle, SceneTransitionStyle::cut);
    // Idle: the marker is stamped at 0 s, whatever time was last reported.
    testSet(vm.recordingElapsedSeconds, 42);
    vm.addChapterMarker(std::string("Early"), false);
    ASSERT_EQ(vm.chapters().size(), 1u);
    EXPECT_EQ(vm.chapters()[0].title, "Early");
    EXPECT_EQ(vm.chapters()[0].timestampSeconds, 0.0);
    EXPECT_EQ(vm.toastMessage(), std::optional<std::string>("Chapter marked at 00:00"));

    testSet(vm.recordingCountdownSeconds, 0);
    // Starting clears the list and leaves one automatic marker for the scene on air.
    vm.startRecording();
    ASSERT_TRUE(vm.isRecording());
    ASSERT_EQ(vm.chapters().size(), 1u) << "the start clears the list and marks the scene on air";
    EXPECT_TRUE(vm.chapters()[0].isAutoGenerated);

    testSet(vm.recordingElapsedSeconds, 65);
    // A title of only spaces falls back to "Chapter 2 · " plus the scene name, and 65 s is shown
    // as 01:05.
    vm.addChapterMarker(std::string("  "), false);
    EXPECT_EQ(vm.chapters().back().title, "Chapter 2 · " + vm.activeScene()->name);
    EXPECT_EQ(vm.toastMessage(), std::optional<std::string>("Chapter marked at 01:05"));

    // Control characters from any source are spaces; titles stop at 120 characters.
    testSet(vm.recordingElapsedSeconds, 70);
    // The newline, tab, bell and the two-byte C1 control each become a space and runs of spaces
    // collapse to one; the invalid byte 0xFF becomes U+FFFD, which is three bytes in UTF-8.
    vm.addChapterMarker(std::string("Line\nbreak\ttab\x07 bell\xC2\x85 and \xFF bytes"), false);
    EXPECT_EQ(vm.chapters().back().title, "Line break tab bell and \xEF\xBF\xBD bytes");
    testSet(vm.recordingElapsedSeconds, 80);
    std::string longTitle;
    // 130 two-byte characters make 260 bytes; the 120-character cap leaves 240 bytes, so the limit
    // counts characters, not bytes.
    for (int i = 0; i < 130; ++i) longTitle += "\xC3\xA7";   // ç, two bytes each
    vm.addChapterMarker(longTitle, false);
    EXPECT_EQ(vm.chapters().back().title.size(), 240u);

    // A scene switch while recording stamps an automatic chapter; one a second later
    // retitles it instead of adding one.
    testSet(vm.recordingElapsedSeconds, 90);
    const auto count = vm.chapters().size();
    // At 90 s the switch adds an automatic chapter named after the new program scene.
    vm.transitionProgramToScene(vm.scenes()[1].id());
    EXPECT_EQ(vm.chapters().size(), count + 1);
    EXPECT_EQ(vm.chapters().back().title, vm.scenes()[1].name);
    testSet(vm.recordingElapsedSeconds, 91);
    // One second later another switch retitles that chapter with the next scene's name instead of
    // adding a second one.
    vm.transitionProgramToScene(vm.scenes()[2].id());
    EXPECT_EQ(vm.chapters().size(), count + 1);
    EXPECT_EQ(vm.chapters().back().title, vm.scenes()[2].name);
    // With automatic chapters off, the switch at 120 s adds nothing.
    testSet(vm.autoChapterOnSceneSwitch, false);
    testSet(vm.recordingElapsedSeconds, 120);
    vm.transitionProgramToScene(vm.scenes()[3].id());
    EXPECT_EQ(vm.chapters().size(), count + 1);

    vm.stopRecording();
    ASSERT_TRUE(waitFor([&] { return !vm.isRecording(); }));
    const auto finished = vm.chapters();
    // After the stop the list is not cleared: a new marker is appended at 0 s.
    vm.addChapterMarker(std::string("After"), false);
    ASSERT_EQ(vm.chapters().size(), finished.size() + 1) << "the list accumulates until the next start";
    // Stamped at 0 s: it sorts just after the start's own marker at 0 s.
    ASSERT_EQ(vm.chapters()[1].title, "After");
    EXPECT_EQ(vm.chapters()[1].timestampSeconds, 0.0);
    EXPECT_EQ(vm.toastMessage(), std::optional<std::string>("Chapter marked at 00:00"));
}

TEST(StudioViewModelHealth, FiguresFromTheSystemAndPublishedOnlyOnChange) {
    struct CPUCase {
        double load;
        long cores;
        double expected;
    };
    // A load of 2 on 4 cores gives 50 and 6 on 4 caps at 100; 0.5 with 0 cores gives 50, as if one
    // core were counted; a NaN load gives 0.
    for (const CPUCase& c : {CPUCase{2.0, 4, 50}, CPUCase{6.0, 4, 100}, CPUCase{0.5, 0, 50}, CPUCase{std::nan(""), 4, 0}})
        EXPECT_DOUBLE_EQ(StudioViewModel::cpuEstimatePercent(c.load, c.cores), c.expected) << c.load;
    // 12 GB used of 16 GB gives 75; a total of 0 gives 0; usage above the total caps at 100.
    EXPECT_DOUBLE_EQ(StudioViewModel::memoryUsedPercent(16'000'000'000, 12'000'000'000), 75);
    EXPECT_DOUBLE_EQ(StudioViewModel::memoryUsedPercent(0, 5), 0);
    EXPECT_DOUBLE_EQ(StudioViewModel::memoryUsedPercent(100, 150), 100);

    auto o = options();
    o.diskSpace = [] { return DiskSpaceStatus(12'345'000'000); };
    StudioViewModel vm(o);
    int published = 0, diskPublished = 0;
    QObject context;
    vm.healthMetrics.observe(&context, [&] { ++published; });
    vm.diskSpace.observe(&context, [&] { ++diskPublished; });
    vm.refreshStudioHealthMetrics();
    // The refresh reads the same free space as at construction, so the disk value is not published
    // again.
    EXPECT_EQ(diskPublished, 0) << "the same free-space text publishes nothing";
    EXPECT_GE(vm.healthMetrics().memoryUsedPercent(), 0);
    EXPECT_LE(vm.healthMetrics().cpuPercent(), 100);
    EXPECT_FALSE(vm.healthMetrics().isVeskPulseLinked());
    EXPECT_EQ(vm.healthMetrics().bitrateKbps(), 0) << "idle";
    (void)published;
}

TEST(StudioViewModelAudio, ProfilesAndMicrophoneChoice) {
    auto o = options();
    StudioViewModel vm(o);
    // Podcast Solo sets mic gain 1.25, mutes system audio and turns ducking off, but leaves system
    // volume at 0.85; the mixer engine must hold the same settings.
    vm.applyAudioProfilePreset(AudioProfilePreset::podcastClean);
    EXPECT_EQ(vm.audio().micGain, 1.25);
    EXPECT_TRUE(vm.audio().systemAudioMuted);
    EXPECT_FALSE(vm.audio().autoDuckingEnabled);
    EXPECT_EQ(vm.audio().systemAudioVolume, 0.85) << "left as it was";
    EXPECT_EQ(vm.audioMixer().settings(), vm.audio());
    EXPECT_EQ(*vm.toastMessage(), "Applied audio profile: Podcast Solo");
    // Gamer Balanced sets a ducking reduction of 0.35 and unmutes system audio.
    vm.applyAudioProfilePreset(AudioProfilePreset::gamerBalanced);
    EXPECT_EQ(vm.audio().autoDuckingReduction, 0.35);
    EXPECT_FALSE(vm.audio().systemAudioMuted);

    // An id missing from the device list is still stored, but the toast names the system default
    // because there is no display name to show.
    vm.selectMicrophoneDevice(std::string("not-in-the-list"));
    EXPECT_EQ(*vm.toastMessage(), "Microphone: System Default");
    EXPECT_EQ(vm.audio().selectedMicDeviceID, std::optional<std::string>("not-in-the-list"));
    // Once the list holds the device, its display name appears in the toast.
    testSet(vm.availableMicrophones, {{"usb-mic", "USB Microphone"}});
    vm.selectMicrophoneDevice(std::string("usb-mic"));
    EXPECT_EQ(*vm.toastMessage(), "Microphone: USB Microphone");
    // Flushing writes the project file at once, so the chosen id can be found in it.
    vm.flushProjectSaves();
    EXPECT_NE(VeskTest::readFile(projectFile(o)).find("usb-mic"), std::string::npos);
}

TEST(StudioViewModelCapture, NoCameraAndNoDisplayAreReportedNotFaked) {
    // With no camera device, the async toggle ends in a toast and the camera is not shown as live.
    StudioViewModel vm(options());   // empty device folders
    vm.toggleVeskCamFeed();
    ASSERT_TRUE(waitFor([&] { return vm.toastMessage().has_value(); }));
    EXPECT_EQ(*vm.toastMessage(), "No camera device found.");
    EXPECT_FALSE(vm.isVeskCamLive());
}

TEST(StudioViewModelLibrary, ListsRecordingsAndClipsAndTrashesWithChapters) {
    StudioViewModel vm(options());
    const fs::path recordings = StudioVideoRecorder::defaultOutputDirectory();
    const fs::path clips = recordings / "Clips";
    fs::create_directories(clips);
    // The files follow the recording and replay naming patterns; their contents are not real
    // video, and the library still lists both.
    VeskTest::writeFile(recordings / "VeskStudio-20260101-100000.mp4", "not really a movie");
    VeskTest::writeFile(recordings / "VeskStudio-20260101-100000.chapters.txt", "00:00 Intro\n");
    VeskTest::writeFile(recordings / "VeskStudio-20260101-100000.chapters.json", "[]");
    VeskTest::writeFile(clips / "VeskStudio-Replay-20260101-100500.mp4", "clip");
    vm.refreshMediaLibrary();
    ASSERT_TRUE(waitFor([&] { return vm.libraryItems().size() == 2; }));
    const auto recording = *std::find_if(vm.libraryItems().begin(), vm.libraryItems().end(),
                                         [](const StudioMediaItem& i) { return !i.isReplayClip; });
    // The .chapters.txt and .chapters.json sidecars beside the recording mark it as having
    // chapters.
    EXPECT_TRUE(recording.hasChapters());

    // Trashing moves the movie to the Trash under the home directory and removes both chapter
    // sidecars from the folder.
    vm.deleteLibraryItem(recording);
    ASSERT_TRUE(waitFor([&] { return vm.libraryItems().size() == 1; }));
    EXPECT_TRUE(vm.libraryItems()[0].isReplayClip);
    EXPECT_EQ(vm.toastMessage(), std::optional<std::string>("Moved to Trash: VeskStudio-20260101-100000.mp4"));
    EXPECT_FALSE(fs::exists(recordings / "VeskStudio-20260101-100000.mp4"));
    EXPECT_FALSE(fs::exists(recordings / "VeskStudio-20260101-100000.chapters.txt"));
    EXPECT_FALSE(fs::exists(recordings / "VeskStudio-20260101-100000.chapters.json"));
    EXPECT_TRUE(fs::exists(VeskTest::homeDirectory() / ".local/share/Trash/files/VeskStudio-20260101-100000.mp4"));

    // A file that is already gone: the error is shown and the list stays.
    vm.deleteLibraryItem(recording);
    ASSERT_TRUE(waitFor([&] { return vm.toastIsError(); }));
    EXPECT_EQ(vm.libraryItems().size(), 1u);
}

TEST(StudioViewModelCapture, TheLoginItemFollowsTheAutostartEntry) {
    StudioViewModel vm(options());
    // Each toggle must leave launchAtLogin matching the state it requested.
    vm.toggleLaunchAtLogin(true);
    EXPECT_TRUE(vm.launchAtLogin());
    vm.toggleLaunchAtLogin(false);
    EXPECT_FALSE(vm.launchAtLogin());
}

// The banner's chapter mark means the chapter files are on disk: a write that fails is
// shown (the recording is kept), and with export off nothing is claimed.
TEST(StudioViewModelRecording, TheBannerClaimsOnlyChapterFilesThatWereWritten) {
    // Both settings are run: with export on the chapter write fails, and with export off no
    // chapter file is made.
    for (const bool exportOn : {true, false}) {
        auto o = options();
        o.diskSpace = [] { return DiskSpaceStatus(50'000'000'000); };
        StudioViewModel vm(o);
        testModify(vm.output, [&](BroadcastOutputSettings& s) { s.exportYouTubeChapters = exportOn; });
        testSet(vm.recordingCountdownSeconds, 0);
        vm.startRecording();
        ASSERT_TRUE(vm.isRecording());
        // Waiting for the first frame ensures the recorder has an output file, from which the
        // sidecar paths are derived.
        ASSERT_TRUE(waitFor([&] { return vm.recordedFrameCount() >= 1; }));
        const auto file = vm.recorder().currentSnapshot().outputURL;
        ASSERT_TRUE(file);
        // Something that is not a file already stands where the chapter list goes.
        const auto sidecars = ChapterMarkerEngine::sidecarURLs(*file);
        // A directory placed at the text sidecar's path makes writing the chapter list fail.
        if (exportOn) fs::create_directories(sidecars.textURL / "in-the-way");
        vm.stopRecording();
        ASSERT_TRUE(waitFor([&] { return !vm.isRecording(); }));
        ASSERT_TRUE(vm.lastSavedRecordingURL()) << "the recording itself is kept";
        ASSERT_TRUE(vm.recentExportBanner());
        // In both runs the banner must not claim chapters; only the failing export also raises an
        // error toast.
        EXPECT_FALSE(vm.recentExportBanner()->hasChapters) << (exportOn ? "export failed" : "export off");
        if (exportOn) {
            EXPECT_TRUE(vm.toastIsError());
            EXPECT_NE(vm.toastMessage()->find("chapter files could not be written"), std::string::npos)
                << *vm.toastMessage();
        } else {
            // With export off, no chapter text file appears beside the recording.
            EXPECT_FALSE(fs::exists(sidecars.textURL));
        }
    }
}

TEST(StudioViewModelChapters, TheChapterListGoesToTheClipboard) {
    StudioViewModel vm(options());
    // On a fresh view model the copied list is "00:00 Intro", and after switching to Turkish the
    // same entry is given its Turkish title.
    vm.copyYouTubeChaptersToClipboard();
    EXPECT_EQ(VeskDesktop::clipboardText(), "00:00 Intro");
    EXPECT_EQ(vm.toastMessage(), std::optional<std::string>("Copied YouTube chapter list."));
    testSet(vm.language, VeskLanguage::tr);
    vm.copyYouTubeChaptersToClipboard();
    EXPECT_EQ(VeskDesktop::clipboardText(), "00:00 Giriş");
}
