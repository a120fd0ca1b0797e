// The quit under a signal: a child process runs the studio as the application does,
// records, and is sent SIGTERM.
#include "StudioViewModel.h"
#include "StudioViewModelTesting.h"

#include "ChapterMarkerEngine.h"
#include "MediaProbe.h"
#include "ScratchFileSystem.h"
#include "StudioPublishedTestWriter.h"
#include "StudioQuitSignals.h"
#include "StudioVideoRecorder.h"
#include "VeskChildProcess.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sys/mount.h>

namespace fs = std::filesystem;
using namespace StudioViewModelTesting;

// The child: the application's quit path around a recording. Runs only when the
// parent below starts this binary for it.
TEST(StudioViewModelQuitChild, RecordsUntilSignalled) {
    const char* dir = std::getenv("VESK_QUIT_CHILD_DIR");
    if (!dir) GTEST_SKIP() << "runs as a child process only";
    StudioQuitSignals quitSignals;
    auto o = options();
    o.diskSpace = [] { return DiskSpaceStatus(50'000'000'000); };
    // The plain case waits as long as the finish takes: its exit status then says the
    // finish ended, however loaded the machine (the 2 s limit is the stall case's).
    if (std::getenv("VESK_QUIT_CHILD_NO_LIMIT")) o.quitFinalizeWaitSeconds = 120.0;
    if (std::getenv("VESK_QUIT_CHILD_STALL"))
        o.beforeQuitFinalize = [] { std::this_thread::sleep_for(std::chrono::seconds(20)); };
    // The recordings folder on a small disk of its own. Left mounted at exit: the
    // parent reads the file on it, then unmounts it. Held by a static, so the leak
    // checker at a normal exit sees it as kept on purpose.
    static VeskTest::ScratchFileSystem* disk = nullptr;
    if (std::getenv("VESK_QUIT_CHILD_FULL_DISK")) {
        disk = new VeskTest::ScratchFileSystem(StudioVideoRecorder::defaultOutputDirectory(), 32 << 20);
        ASSERT_TRUE(disk->mounted()) << disk->whyNot();
    }
    StudioViewModel vm(o);
    testSet(vm.recordingCountdownSeconds, 0);
    vm.startRecording();
    ASSERT_TRUE(vm.isRecording());
    // A few fragments on disk (one a second), so a file cut short still plays.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm.recordingElapsedSeconds() >= 3; }, 60));
    vm.addChapterMarker(std::string("Before the signal"), false);
    const auto file = vm.recorder().currentSnapshot().outputURL;
    ASSERT_TRUE(file);
    // The first fragment is on disk: what the quit leaves is playable however it ends.
    ASSERT_TRUE(VeskTest::waitUntil(
        [&] { return fs::exists(*file) && VeskTest::readFile(*file).find("moof") != std::string::npos; }, 60));
    if (disk) {
        ASSERT_TRUE(disk->fill());   // another program filled the disk just before the signal
    }
    // Written aside and renamed, so the parent never reads a file still being written.
    VeskTest::writeFile(fs::path(dir) / "ready.part", file->string());
    fs::rename(fs::path(dir) / "ready.part", fs::path(dir) / "ready");
    QCoreApplication::exec();   // until a signal quits it; the shutdown runs in aboutToQuit
    // As the application's entry does after its loop.
    if (!vm.performGracefulShutdown()) std::_Exit(3);
}

namespace {
struct QuitRun {
    fs::path file;
    double secondsToExit = -1;
    int status = -1;
    fs::path childRoot;
    bool onItsOwnDisk = false;
    ~QuitRun() {
        if (onItsOwnDisk && !file.empty()) ::umount2(file.parent_path().c_str(), MNT_DETACH);
        std::error_code ec;
        if (!childRoot.empty()) fs::remove_all(childRoot, ec);
    }
};

enum class QuitCase { plain, stalledFinish, fullDisk };

void recordAndSignal(QuitCase quitCase, QuitRun& run) {
    const fs::path dir = VeskTest::makeTempDirectory("quit");
    // The child keeps its private home (and the recording in it) for us to read.
    std::map<std::string, std::string> env{{"VESK_QUIT_CHILD_DIR", dir.string()}, {"VESK_KEEP_TEST_HOME", "1"}};
    if (quitCase == QuitCase::plain) env["VESK_QUIT_CHILD_NO_LIMIT"] = "1";
    if (quitCase == QuitCase::stalledFinish) env["VESK_QUIT_CHILD_STALL"] = "1";
    if (quitCase == QuitCase::fullDisk) env["VESK_QUIT_CHILD_FULL_DISK"] = "1";
    run.onItsOwnDisk = quitCase == QuitCase::fullDisk;
    VeskChildProcess::Options options;
    options.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=StudioViewModelQuitChild.*"};
    options.environment = env;
    options.output = options.error = VeskChildProcess::Stream::inherit;
    VeskChildProcess child(options);
    run.childRoot = fs::temp_directory_path() / ("vesk-test-" + std::to_string(child.pid()));
    const bool ready = VeskTest::waitUntil([&] { return fs::exists(dir / "ready") || child.hasExited(); }, 120);
    if (!ready || child.hasExited()) {
        run.status = child.hasExited() ? child.wait() : -1;
        return;
    }
    run.file = VeskTest::readFile(dir / "ready");
    const auto sent = std::chrono::steady_clock::now();
    child.signal(SIGTERM);
    child.waitForExit(30);
    run.secondsToExit = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    run.status = child.wait();
}
} // namespace

// SIGTERM during a recording: the quit finishes the file with its chapter files (exit
// status 0). Its wait is lifted here so a loaded machine cannot fail it; the time the
// finish takes is measured by the output benchmarks.
TEST(StudioViewModelQuit, ASignalFinishesTheRecordingWithItsChapters) {
    QuitRun run;
    recordAndSignal(QuitCase::plain, run);
    ASSERT_FALSE(run.file.empty()) << "the child never started recording (exit status " << run.status << ")";
    EXPECT_EQ(run.status, 0);
    RecordProperty("secondsToExit", std::to_string(run.secondsToExit));
    const auto probed = MediaProbe::probe(run.file, false);
    EXPECT_EQ(MediaProbe::stream(probed, "video").value("codec_name", ""), "h264");
    EXPECT_GT(MediaProbe::number(probed["format"], "duration"), 0.5);
    const auto sidecars = ChapterMarkerEngine::sidecarURLs(run.file);
    ASSERT_TRUE(fs::exists(sidecars.textURL));
    EXPECT_NE(VeskTest::readFile(sidecars.textURL).find("Before the signal"), std::string::npos);
    EXPECT_TRUE(fs::exists(sidecars.jsonURL));
}

// A finish that hangs does not hold the quit: the process leaves long before the
// finish would end (its stall is 20 s), the fragments written so far still play, and
// the chapter files, written before the file is finished, are there.
TEST(StudioViewModelQuit, AHangingFinishDoesNotHoldTheQuit) {
    QuitRun run;
    recordAndSignal(QuitCase::stalledFinish, run);
    ASSERT_FALSE(run.file.empty()) << "the child never started recording (exit status " << run.status << ")";
    EXPECT_EQ(run.status, 3) << "the entry leaves at once when the finish did not end in time";
    EXPECT_LT(run.secondsToExit, 15) << "the quit waited for the hanging finish";
    RecordProperty("secondsToExit", std::to_string(run.secondsToExit));
    const auto probed = MediaProbe::probe(run.file, false);
    ASSERT_TRUE(MediaProbe::stream(probed, "video").is_object()) << probed.dump();
    EXPECT_EQ(MediaProbe::stream(probed, "video").value("codec_name", ""), "h264");
    EXPECT_GE(MediaProbe::number(probed["format"], "duration"), 1.0);
    const auto sidecars = ChapterMarkerEngine::sidecarURLs(run.file);
    ASSERT_TRUE(fs::exists(sidecars.textURL)) << "a quit that ran out of time lost the chapter files";
    EXPECT_NE(VeskTest::readFile(sidecars.textURL).find("Before the signal"), std::string::npos);
    EXPECT_TRUE(fs::exists(sidecars.jsonURL));
}

// SIGTERM just after another program filled the recordings disk: the process leaves
// (the finish done, or given up at the quit's limit), the file as written plays, and
// the chapter files are there or the log says why not. The time it takes is measured
// by the output benchmarks.
TEST(StudioViewModelQuit, ASignalOnAFullDiskLeavesAPlayableFile) {
    {
        VeskTest::ScratchFileSystem probe(VeskTest::makeTempDirectory("mount-probe"), 1 << 20);
        if (!probe.mounted()) GTEST_SKIP() << probe.whyNot();
    }
    QuitRun run;
    recordAndSignal(QuitCase::fullDisk, run);
    ASSERT_FALSE(run.file.empty()) << "the child never started recording (exit status " << run.status << ")";
    RecordProperty("secondsToExit", std::to_string(run.secondsToExit));
    EXPECT_TRUE(run.status == 0 || run.status == 3) << "exit status " << run.status;
    EXPECT_EQ(MediaProbe::decodeErrors(run.file), "");
    const auto probed = MediaProbe::probe(run.file, false);
    EXPECT_EQ(MediaProbe::stream(probed, "video").value("codec_name", ""), "h264");
    EXPECT_GE(MediaProbe::number(probed["format"], "duration"), 1.0) << probed.dump();
    const auto sidecars = ChapterMarkerEngine::sidecarURLs(run.file);
    if (fs::exists(sidecars.textURL) && fs::file_size(sidecars.textURL) > 0) {
        EXPECT_NE(VeskTest::readFile(sidecars.textURL).find("Before the signal"), std::string::npos);
        EXPECT_TRUE(fs::exists(sidecars.jsonURL));
        return;
    }
    // Not there: the child's log says so (or that the finish was given up at the limit).
    bool said = false;
    for (const auto& entry : fs::recursive_directory_iterator(run.childRoot, fs::directory_options::skip_permission_denied)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".log") continue;
        const std::string log = VeskTest::readFile(entry.path());
        said = said || log.find("Chapter files could not be written at quit") != std::string::npos ||
               log.find("Quit went on before the recording was finished.") != std::string::npos;
    }
    EXPECT_TRUE(said) << "the chapter files are missing and the log does not say so";
}
