// Output figures on this machine: the sound hand-off's per-block time before and
// after a recording's write failed, Stop, quit and SIGTERM right after the recordings
// disk filled, real-time recording at 1080p (H.264 60 fps, HEVC 30 fps) with the
// dropped-frame count and the time the first frame (which starts the writer) takes,
// saving a 30 s 720p replay clip, and live streaming 1080p30 to the rig's RTMP server
// (VESK_TEST_RTMP_URL) with its drop rate.

#include "../Tests/Support/ScratchFileSystem.h"
#include "BenchmarkApplication.h"
#include "ChapterMarkerEngine.h"
#include "RTMPStreamPublisher.h"
#include "ReplayBufferEngine.h"
#include "StudioBenchmarkSupport.h"
#include "StudioQuitSignals.h"
#include "StudioVideoRecorder.h"
#include "StudioViewModel.h"
#include "VeskAppLogger.h"
#include "VeskKeychainStore.h"
#include "VeskMainThread.h"
#include "VeskUUID.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include <sys/resource.h>

namespace {

std::filesystem::path scratch() {
    auto dir = std::filesystem::temp_directory_path() / ("vesk-output-bench-" + VeskUUID::make());
    std::filesystem::create_directories(dir);
    return dir;
}

// Screen-like frames: flat panels, text-like rows and a moving box, with a little noise.
std::vector<QImage> programFrames(int w, int h, int count) {
    std::vector<QImage> frames;
    std::mt19937 rng(7);
    for (int i = 0; i < count; ++i) {
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(24, 28, 40));
        QPainter p(&image);
        p.fillRect(w / 10 + i * 9, h / 5, w / 3, h / 3, QColor(80, 120, 220));
        // Text-like rows of short bars (no fonts: no GUI application here).
        for (int line = 0; line < 8; ++line)
            for (int word = 0; word < 12; ++word)
                p.fillRect(w / 2 + word * w / 30, h / 6 + line * h / 12, w / 40 - (word + line + i) % 5 * 3, h / 40,
                           QColor(230, 230, 230));
        p.end();
        for (int n = 0; n < w * h / 50; ++n) {
            const int x = static_cast<int>(rng() % w), y = static_cast<int>(rng() % h);
            reinterpret_cast<quint32*>(image.scanLine(y))[x] = 0xff000000u | (rng() & 0xffffffu);
        }
        frames.push_back(image);
    }
    return frames;
}

std::vector<std::uint8_t> toneBlock(int frames, std::int64_t start) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames) * 4);
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(4000 * std::sin(2 * M_PI * 440 * (start + i) / 48000.0));
        for (int c = 0; c < 2; ++c) std::memcpy(bytes.data() + (i * 2 + c) * 2, &v, 2);
    }
    return bytes;
}

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void recordRealTime(benchmark::State& state, VideoCodecOption codec, int fps, double seconds) {
    const auto dir = scratch();
    VeskAppLogger logger("OutputBench", dir / "logs");
    const auto frames = programFrames(1920, 1080, 16);
    for (auto _ : state) {
        StudioVideoRecorder recorder(logger);
        recorder.startRecording(BroadcastOutputSettings(CanvasResolutionPreset::fullHD1080, fps, codec,
                                                        RecordingQualityPreset::high, 6000, true, 30, false, false),
                                true, dir);
        const double start = now();
        const int total = static_cast<int>(seconds * fps);
        std::int64_t sample = 0;
        for (int i = 0; i < total; ++i) {
            const double due = start + static_cast<double>(i) / fps;
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(due))));
            const double offered = now();
            recorder.appendVideoFrame(frames[static_cast<std::size_t>(i) % frames.size()], due);
            // The first frame starts the writer, on the render tick in the studio.
            if (i == 0) state.counters["firstFrameMs"] = (now() - offered) * 1000;
            const int n = 48000 / fps;
            recorder.appendMasterMixedPCM(toneBlock(n, sample), n, due);
            sample += n;
        }
        const auto result = recorder.stopRecording();
        state.counters["frames"] = static_cast<double>(result.frameCount);
        state.counters["dropped"] = static_cast<double>(result.droppedFrames);
        state.counters["dropPercent"] = 100.0 * result.droppedFrames / total;
        state.counters["stopSeconds"] = now() - start - seconds;
    }
    std::filesystem::remove_all(dir);
}

// The sound hand-off's time per master block into a recording, while the file is
// written and after a write failed: the failed writer must cost no more than a
// working one (p99 of each phase, microseconds). The failure is a real one: a file
// size limit (RLIMIT_FSIZE) makes the next fragment's write fail with EFBIG.
void BM_SoundBlockBeforeAndAfterAFailedWrite(benchmark::State& state) {
    const auto dir = scratch();
    VeskAppLogger logger("OutputBench", dir / "logs");
    const auto frames = programFrames(640, 360, 8);
    const int fps = 30, blockFrames = 1024;
    const double blockSeconds = blockFrames / 48000.0;
    const auto block = toneBlock(blockFrames, 0);
    auto p99 = [](std::vector<double> v) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[static_cast<std::size_t>(0.99 * static_cast<double>(v.size() - 1))];
    };
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    for (auto _ : state) {
        StudioVideoRecorder recorder(logger);
        std::atomic<bool> failed{false};
        recorder.setOnFailure([&](const StudioRecorderFailure&) { failed = true; });
        recorder.startRecording(BroadcastOutputSettings(CanvasResolutionPreset::hd720, fps, VideoCodecOption::h264,
                                                        RecordingQualityPreset::balanced, 6000, true, 30, false,
                                                        false),
                                true, dir);
        std::vector<double> working, broken;
        const double start = now();
        double nextFrame = start, nextBlock = start;
        bool limited = false;
        int frame = 0;
        // 3 s written, then the limit; blocks keep coming for 4 s after the failure.
        std::optional<double> failedAt;
        while (!failedAt || now() < *failedAt + 4) {
            if (now() - start > 60) {
                state.SkipWithError("the writer never failed");
                break;
            }
            if (!limited && now() - start > 3) {
                struct rlimit limit = saved;
                limit.rlim_cur = 1;   // every further write of the file fails
                ::setrlimit(RLIMIT_FSIZE, &limit);
                limited = true;
            }
            if (failed && !failedAt) failedAt = now();
            if (nextFrame <= nextBlock) {
                std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(nextFrame))));
                recorder.appendVideoFrame(frames[static_cast<std::size_t>(frame++) % frames.size()], nextFrame);
                nextFrame += 1.0 / fps;
            } else {
                std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(nextBlock))));
                const auto t0 = std::chrono::steady_clock::now();
                recorder.appendMasterMixedPCM(block, blockFrames, nextBlock);
                const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
                (failedAt ? broken : working).push_back(us);
                nextBlock += blockSeconds;
            }
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        const auto stopStarted = std::chrono::steady_clock::now();
        try {
            recorder.stopRecording();
        } catch (const std::exception&) {
            // The failed file: expected.
        }
        state.counters["workingP99us"] = p99(working);
        state.counters["failedP99us"] = p99(broken);
        state.counters["failedBlocks"] = static_cast<double>(broken.size());
        state.counters["stopSeconds"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - stopStarted).count();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    std::filesystem::remove_all(dir);
}

// Stop, quit and SIGTERM on a recording whose disk another program has just filled
// (a tmpfs of 32 MB over the recordings folder; needs the right to mount): the time
// from the request until the recording is finished or given up (Stop: the controller
// is idle again; quit and SIGTERM: the shutdown returned), which must stay within 2 s.
// The recording runs 2.5 s at 720p with a chapter; `chapterFiles` is 1 when its
// sidecars were written, and `finished` 1 when the quit finished within its wait.
enum class FullDiskEnd { stop, quit, signal };

void fullDiskEnd(benchmark::State& state, FullDiskEnd how) {
    benchmarkApplication();
    VeskMainThread::installQtHook();   // the controller's hand-offs run on this thread's loop
    namespace fs = std::filesystem;
    // A home of its own, so the recordings folder the controller uses is a scratch one.
    const auto home = scratch();
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    const auto pump = [](const std::function<bool()>& done, double seconds) {
        const double until = now() + seconds;
        while (!done() && now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    std::vector<double> finished, chapterFiles;
    for (auto _ : state) {
        VeskTest::ScratchFileSystem disk(StudioVideoRecorder::defaultOutputDirectory(), 32 << 20);
        if (!disk.mounted()) {
            state.SkipWithError(disk.whyNot().c_str());
            break;
        }
        auto options = StudioBenchmarkSupport::quietControllerOptions("full-disk");
        options.diskSpace = [] { return DiskSpaceStatus(50'000'000'000); };
        std::optional<StudioQuitSignals> quitSignals;
        if (how == FullDiskEnd::signal) quitSignals.emplace();
        StudioViewModel vm(options);
        vm.updateOutputSettings([](BroadcastOutputSettings& o) {
            o.exportYouTubeChapters = true;
            o.resolution = CanvasResolutionPreset::hd720;
        });
        vm.setRecordingCountdownSeconds(0);
        vm.startRecording();
        const auto file = vm.recorder().currentSnapshot().outputURL;
        if (!vm.isRecording() || !file || !pump([&] { return vm.recordingElapsedSeconds() >= 2.5; }, 60)) {
            state.SkipWithError("the recording did not start");
            break;
        }
        vm.addChapterMarker(std::string("Before the disk filled"), false);
        pump([&] {
            std::error_code ec;
            return fs::file_size(*file, ec) > 64 * 1024;   // fragments on disk
        }, 30);
        if (!disk.fill()) {
            state.SkipWithError("the disk did not fill");
            break;
        }
        const double start = now();
        bool done = true;
        switch (how) {
        case FullDiskEnd::stop:
            vm.stopRecording();
            done = pump([&] { return !vm.isRecording() && !vm.isFinalizingRecording(); }, 60);
            break;
        case FullDiskEnd::quit: done = vm.performGracefulShutdown(); break;
        case FullDiskEnd::signal:
            ::kill(::getpid(), SIGTERM);
            QCoreApplication::exec();   // the shutdown runs as the loop ends
            done = vm.performGracefulShutdown();   // its result, as the application's entry reads it
            break;
        }
        state.SetIterationTime(now() - start);
        finished.push_back(done ? 1 : 0);
        const auto sidecars = ChapterMarkerEngine::sidecarURLs(*file);
        std::error_code ec;
        chapterFiles.push_back(fs::exists(sidecars.textURL, ec) && fs::file_size(sidecars.textURL, ec) > 0 ? 1 : 0);
    }
    auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
    };
    state.counters["finished"] = mean(finished);
    state.counters["chapterFiles"] = mean(chapterFiles);
    if (savedHome.empty()) ::unsetenv("HOME");
    else ::setenv("HOME", savedHome.c_str(), 1);
    std::filesystem::remove_all(home);
}

void BM_StopOnAFullDisk(benchmark::State& state) { fullDiskEnd(state, FullDiskEnd::stop); }
void BM_QuitOnAFullDisk(benchmark::State& state) { fullDiskEnd(state, FullDiskEnd::quit); }
void BM_SignalOnAFullDisk(benchmark::State& state) { fullDiskEnd(state, FullDiskEnd::signal); }

void BM_Record1080p60H264(benchmark::State& state) { recordRealTime(state, VideoCodecOption::h264, 60, 20); }
void BM_Record1080p30HEVC(benchmark::State& state) { recordRealTime(state, VideoCodecOption::hevc, 30, 20); }

void BM_SaveReplayClip720p30s(benchmark::State& state) {
    const auto dir = scratch();
    VeskAppLogger logger("OutputBench", dir / "logs");
    ReplayBufferEngine engine(30, 251'658'240, logger);
    const auto frames = programFrames(1280, 720, 30);
    const double base = 1000;
    for (int i = 0; i < 900; ++i) {
        engine.append(frames[static_cast<std::size_t>(i) % frames.size()], base + i / 30.0, 0);
        if (i % 3 == 0) engine.appendAudioPCM(toneBlock(4800, i * 1600), 4800, base + i / 30.0);
    }
    for (auto _ : state) {
        const double start = now();
        const auto clip = engine.saveReplayClip(dir);
        state.SetIterationTime(now() - start);
        state.counters["clipFrames"] = clip.frameCount;
        std::filesystem::remove(clip.url);
    }
    std::filesystem::remove_all(dir);
}

void BM_Stream1080p30ToLocalServer(benchmark::State& state) {
    const char* base = std::getenv("VESK_TEST_RTMP_URL");
    if (!base) {
        state.SkipWithError("VESK_TEST_RTMP_URL is not set (start the rig)");
        return;
    }
    try {
        RTMPStreamPublisher::saveStreamKey("bench-" + VeskUUID::make(), StreamPlatformPreset::custom);
    } catch (...) {
        state.SkipWithError("no Secret Service");
        return;
    }
    const auto dir = scratch();
    VeskAppLogger logger("OutputBench", dir / "logs");
    const auto frames = programFrames(1920, 1080, 16);
    for (auto _ : state) {
        RTMPStreamPublisher publisher(logger);
        publisher.startStream(StreamDestinationConfig(StreamPlatformPreset::custom, base, ""),
                              BroadcastOutputSettings(CanvasResolutionPreset::fullHD1080, 30, VideoCodecOption::h264,
                                                      RecordingQualityPreset::balanced, 6000, true, 30, false, false));
        const double start = now();
        const int total = 30 * 20;
        for (int i = 0; i < total; ++i) {
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(start + i / 30.0))));
            publisher.pushFrame(frames[static_cast<std::size_t>(i) % frames.size()], nullptr);
            publisher.pushMasterAudioPCM(toneBlock(1600, i * 1600));
        }
        const auto s = publisher.snapshot();
        publisher.stopStream();
        state.counters["live"] = s.isLive ? 1 : 0;
        state.counters["sent"] = static_cast<double>(s.sentFrames);
        state.counters["dropped"] = static_cast<double>(s.droppedFrames);
        state.counters["dropPercent"] = 100.0 * s.droppedFrames / total;
    }
    RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::custom);
    std::filesystem::remove_all(dir);
}

} // namespace

BENCHMARK(BM_SoundBlockBeforeAndAfterAFailedWrite)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StopOnAFullDisk)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuitOnAFullDisk)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignalOnAFullDisk)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Record1080p60H264)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Record1080p30HEVC)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SaveReplayClip720p30s)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stream1080p30ToLocalServer)->Iterations(1)->Unit(benchmark::kSecond);
