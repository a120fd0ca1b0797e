// The studio controller on the real services: snapshot syncs, undo checkpoints, a
// slider drag with its saves, the program surface painting into a window, start-up,
// the master-audio fan-out with recording, live and replay on, the housekeeping and
// health ticks. Needs the rig for the X display, the keyring and the RTMP server.
#include "StudioBenchmarkSupport.h"

#include "AudioMixerEngine.h"
#include "KeystrokeMonitorService.h"
#include "ReplayBufferEngine.h"
#include "RTMPStreamPublisher.h"
#include "StudioCanvasView.h"
#include "StudioFrameSurface.h"
#include "StudioPersistenceStore.h"
#include "StudioPublishedTestWriter.h"
#include "StudioRenderPipelineEngine.h"
#include "StudioVideoRecorder.h"
#include "StudioViewModel.h"
#include "VeskKeychainStore.h"
#include "VeskMainThread.h"
#include "VeskUUID.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

namespace fs = std::filesystem;
using StudioBenchmarkSupport::percentile;
using Clock = std::chrono::steady_clock;

namespace {

// One never-destroyed widgets application, on the rig's X display when there is one.
QApplication& application() {
    static QApplication* app = [] {
        const char* display = std::getenv("DISPLAY");
        qputenv("QT_QPA_PLATFORM", display && *display ? "xcb" : "offscreen");
        const fs::path home = fs::temp_directory_path() / ("vesk-controller-bench-" + std::to_string(::getpid()));
        fs::create_directories(home / "data");
        fs::create_directories(home / "config");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home / "data").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / "config").string()));
        static int argc = 1;
        static char name[] = "ControllerBenchmarks";
        static char* argv[] = {name, nullptr};
        auto* created = new QApplication(argc, argv);
        VeskMainThread::installQtHook();
        return created;
    }();
    return *app;
}

fs::path scratch(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("vesk-controller-bench-" + std::to_string(::getpid())) / name /
                         VeskUUID::make();
    fs::create_directories(dir);
    return dir;
}

StudioViewModelOptions benchOptions() {
    StudioViewModelOptions o;
    o.projectDirectory = scratch("project");
    o.veskCamStoreDirectory = scratch("veskcam");
    o.cameraFolders.byId = scratch("by-id");
    o.cameraFolders.dev = scratch("dev");
    o.discoverSourcesAtStart = false;
    o.registerHotkeys = false;
    o.startTimers = false;
    o.diskSpace = [] { return DiskSpaceStatus(500'000'000'000); };
    return o;
}

void processEvents(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

StudioSourceLayer benchLayer(int i) {
    static const StudioSourceKind kinds[] = {StudioSourceKind::gradientBackdrop, StudioSourceKind::displayCapture,
                                             StudioSourceKind::veskCam,          StudioSourceKind::lowerThird,
                                             StudioSourceKind::textBanner,       StudioSourceKind::timerWidget};
    return StudioSourceLayer(VeskUUID::make(), "Layer " + std::to_string(i), kinds[i % 6],
                             NormalizedLayerRect(0.02 * i, 0.03 * i, 0.3, 0.2), true, false, 1, 12, 2, 0xA98BFF, true,
                             LayerFitMode::aspectFill, std::nullopt, std::nullopt, std::nullopt,
                             CameraMaskShape::roundedRect, true, ChromaKeyConfig::greenScreen,
                             "Primary text of layer " + std::to_string(i), "Secondary text", 0x5CC4FF,
                             StudioBackdropTheme::deepViolet, std::nullopt, 300);
}

// The project the figures are measured on: 8 scenes of 12 layers, 300 strokes.
void loadBenchProject(StudioViewModel& vm) {
    std::vector<StudioScene> scenes;
    for (int s = 0; s < 8; ++s) {
        std::vector<StudioSourceLayer> layers;
        for (int l = 0; l < 12; ++l) layers.push_back(benchLayer(l));
        scenes.emplace_back(VeskUUID::make(), "Scene " + std::to_string(s + 1), "rectangle.stack.fill",
                            StudioPersonaMode::hybrid, std::move(layers));
    }
    testSet(vm.scenes, std::move(scenes));
    testSet(vm.activeSceneID, vm.scenes()[0].id());
    testSet(vm.previewSceneID, vm.scenes()[1].id());
    testSet(vm.selectedLayerID, vm.scenes()[0].layers.back().id());
    std::vector<StudioCanvasAnnotation> strokes;
    for (int i = 0; i < 300; ++i) {
        std::vector<StudioPoint> points;
        for (int p = 0; p < 24; ++p) points.push_back({0.1 + 0.002 * p, 0.1 + 0.0025 * i});
        strokes.emplace_back(VeskUUID::make(), PresentationOverlayMode::freehandPen, std::move(points), 0xFF5D9E, 4,
                             std::nullopt, Clock::now());
    }
    testSet(vm.annotations, std::move(strokes));
    vm.syncRenderPipelineState();
}

void reportMicroseconds(benchmark::State& state, std::vector<double> samples) {
    state.counters["p50_us"] = percentile(samples, 0.5);
    state.counters["p99_us"] = percentile(samples, 0.99);
    state.counters["max_us"] = samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double threadCPUMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace

// One complete render-state snapshot handed to the pipeline.
static void BM_SnapshotSync(benchmark::State& state) {
    application();
    StudioViewModel vm(benchOptions());
    loadBenchProject(vm);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        vm.syncRenderPipelineState();
        samples.push_back(microsecondsSince(start));
    }
    reportMicroseconds(state, std::move(samples));
}
BENCHMARK(BM_SnapshotSync)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// One undo checkpoint of the whole scene list (the selection alternates, so every
// checkpoint is a new step).
static void BM_UndoCheckpoint(benchmark::State& state) {
    application();
    StudioViewModel vm(benchOptions());
    loadBenchProject(vm);
    const std::string a = vm.scenes()[0].layers[3].id();
    const std::string b = vm.scenes()[0].layers[4].id();
    std::vector<double> samples;
    bool flip = false;
    for (auto _ : state) {
        testSet(vm.selectedLayerID, (flip = !flip) ? a : b);
        const auto start = Clock::now();
        vm.recordUndoCheckpoint();
        samples.push_back(microsecondsSince(start));
    }
    reportMicroseconds(state, std::move(samples));
    state.counters["kept_steps"] = static_cast<double>(vm.undoHistory().undoCount());
}
BENCHMARK(BM_UndoCheckpoint)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// A slider dragged at 60 Hz for 2 s through the controller: each step a coalesced
// checkpoint, the edit, the snapshot and the project save; the main thread's time per
// step, and the last value must be the one in the file.
static void BM_SliderDragWithSaves(benchmark::State& state) {
    application();
    const auto options = benchOptions();
    StudioViewModel vm(options);
    loadBenchProject(vm);
    vm.flushProjectSaves();
    std::vector<double> samples;
    double last = 0;
    for (auto _ : state) {
        const std::string tag = StudioViewModel::controlUndoTag("opacity", *vm.selectedLayerID());
        const auto begin = Clock::now();
        for (int step = 0; step < 120; ++step) {
            const double value = 0.1 + 0.0075 * step;
            const auto start = Clock::now();
            vm.updateSelectedLayer(tag, [value](StudioSourceLayer& l) { l.opacity = value; });
            samples.push_back(microsecondsSince(start));
            last = value;
            // The rest of the 60 Hz step is the main loop's.
            const auto due = begin + std::chrono::microseconds(16'667 * (step + 1));
            while (Clock::now() < due) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_until(std::min(due, Clock::now() + std::chrono::milliseconds(1)));
            }
        }
        vm.flushProjectSaves();
    }
    processEvents();
    const auto saved = StudioPersistenceStore::decode(readAll(*options.projectDirectory / "veskstudio-project.json"));
    double inFile = -1;
    for (const auto& l : saved.scenes[0].layers)
        if (l.id() == *vm.selectedLayerID()) inFile = l.opacity;
    if (inFile != last) state.SkipWithError("the file does not hold the last value");
    reportMicroseconds(state, std::move(samples));
    state.counters["undo_steps"] = static_cast<double>(vm.undoHistory().undoCount());
}
BENCHMARK(BM_SliderDragWithSaves)->Unit(benchmark::kMillisecond)->Iterations(1);

namespace {
// A canvas view that times its own paints.
class TimedCanvasView : public StudioCanvasView {
public:
    using StudioCanvasView::StudioCanvasView;
    std::vector<double> paintMicroseconds;
    std::vector<Clock::time_point> paintedAt;

protected:
    void paintEvent(QPaintEvent* event) override {
        const auto start = Clock::now();
        StudioCanvasView::paintEvent(event);
        paintMicroseconds.push_back(microsecondsSince(start));
        paintedAt.push_back(Clock::now());
    }
};
} // namespace

// The program surface fed 1080p frames at 60 a second from another thread, shown in a
// 1280x720 window on the X display: paints a second, time per paint, queued repaints.
static void BM_ProgramSurfaceAt60(benchmark::State& state) {
    application();
    if (QGuiApplication::platformName() != "xcb") {
        state.SkipWithError("needs the rig's X display");
        return;
    }
    auto surface = StudioFrameSurface::make();
    TimedCanvasView view(surface);
    view.resize(1280, 720);
    view.show();
    processEvents(20);
    std::vector<QImage> frames;
    for (int i = 0; i < 4; ++i) {
        QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        frame.fill(QColor::fromHsv(i * 80, 200, 220));
        frames.push_back(frame);
    }
    int maxQueued = 0;
    for (auto _ : state) {
        view.paintMicroseconds.clear();
        view.paintedAt.clear();
        std::atomic<bool> running{true};
        std::atomic<int> queuedSeen{0};
        const auto start = Clock::now();
        std::thread render([&] {
            for (int n = 0; running; ++n) {
                surface->submit(frames[static_cast<std::size_t>(n) % frames.size()], {1920, 1080});
                if (surface->hasPendingRepaint()) queuedSeen = std::max(queuedSeen.load(), 1);
                std::this_thread::sleep_until(start + std::chrono::microseconds(16'667 * (n + 1)));
            }
        });
        const auto repaintsBefore = surface->scheduledRepaintCount();
        const auto submitsBefore = surface->submitCount();
        // The loop sleeps until something is posted (each frame posts one repaint).
        while (Clock::now() < start + std::chrono::seconds(5))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        running = false;
        render.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["paints_per_s"] = static_cast<double>(view.paintedAt.size()) / seconds;
        state.counters["submits_per_s"] = static_cast<double>(surface->submitCount() - submitsBefore) / seconds;
        state.counters["repaints_scheduled_per_s"] =
            static_cast<double>(surface->scheduledRepaintCount() - repaintsBefore) / seconds;
        maxQueued = std::max(maxQueued, queuedSeen.load());
    }
    state.counters["paint_p50_ms"] = percentile(view.paintMicroseconds, 0.5) / 1000;
    state.counters["paint_p99_ms"] = percentile(view.paintMicroseconds, 0.99) / 1000;
    state.counters["max_queued_repaints"] = maxQueued;
}
BENCHMARK(BM_ProgramSurfaceAt60)->Unit(benchmark::kMillisecond)->Iterations(1);

// Construction to the first painted program frame, without device discovery.
static void BM_StartupToFirstFrame(benchmark::State& state) {
    application();
    std::vector<double> samples;
    for (auto _ : state) {
        const auto options = benchOptions();
        const auto start = Clock::now();
        auto vm = std::make_unique<StudioViewModel>(options);
        TimedCanvasView view(vm->programSurface());
        view.resize(1280, 720);
        view.show();
        while (!(view.paintedAt.size() > 0 && !vm->programSurface()->latestFrame().image.isNull() &&
                 view.paintedAt.back() > start && !vm->programSurface()->hasPendingRepaint() &&
                 vm->programSurface()->scheduledRepaintCount() > 0) &&
               Clock::now() < start + std::chrono::seconds(20))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        samples.push_back(microsecondsSince(start) / 1000);
        state.PauseTiming();
        view.hide();
        vm.reset();
        processEvents();
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(samples, 0.5);
    state.counters["max_ms"] = *std::max_element(samples.begin(), samples.end());
}
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(8);

// The master-audio fan-out with recording, live and replay on: 1024-frame blocks at
// 48 kHz for 60 s through the bus, timed on the thread that mixes them.
static void BM_MasterAudioFanOut(benchmark::State& state) {
    application();
    const char* base = std::getenv("VESK_TEST_RTMP_URL");
    if (!base) {
        state.SkipWithError("needs the rig's RTMP server");
        return;
    }
    StudioViewModel vm(benchOptions());
    testModify(vm.output, [](BroadcastOutputSettings& o) { o.resolution = CanvasResolutionPreset::hd720; });
    testSet(vm.streamDestination, StreamDestinationConfig(StreamPlatformPreset::custom, base, ""));
    vm.syncRenderPipelineState();
    try {
        RTMPStreamPublisher::saveStreamKey("bench-" + VeskUUID::make(), StreamPlatformPreset::custom);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    testSet(vm.recordingCountdownSeconds, 0);
    vm.startRecording();
    vm.toggleLiveStreaming();
    while ((!vm.streamSnapshot().isLive || vm.recordedFrameCount() < 1) && vm.isChangingLiveStream() == false &&
           vm.isRecording())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const auto ready = Clock::now() + std::chrono::seconds(20);
    while ((!vm.streamSnapshot().isLive || vm.recordedFrameCount() < 1) && Clock::now() < ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!vm.streamSnapshot().isLive || !vm.isRecording()) {
        state.SkipWithError("could not record and go live");
        return;
    }
    StudioPCMBuffer block;
    block.channelCount = 2;
    block.samples.resize(2048);
    for (std::size_t i = 0; i < 1024; ++i)
        block.samples[2 * i] = block.samples[2 * i + 1] = static_cast<float>(0.2 * std::sin(i * 0.0576));
    std::vector<double> samples;
    std::vector<double> cpu;
    std::vector<double> floor;
    std::vector<double> floorCPU;
    int faulted = 0, waited = 0, preempted = 0;
    // Room for every block, written before the loop: growing these (or touching
    // their pages for the first time) inside it would put the benchmark's own page
    // faults into the figures. Each figure is written once both clocks are read.
    for (auto* v : {&samples, &cpu, &floor, &floorCPU}) v->reserve(2813);
    for (auto* v : {&samples, &cpu, &floor, &floorCPU}) {
        v->assign(2813, 0.0);
        v->clear();
    }
    for (auto _ : state) {
        std::atomic<bool> done{false};
        // The audio thread: blocks at their real pace, each timed through the bus and
        // out to the recorder, the publisher and the replay buffer.
        std::thread audio([&] {
            pthread_setname_np(pthread_self(), "bench-audio");   // for profilers
            const auto start = Clock::now();
            for (int n = 0; n < 2813; ++n) {
                block.captureTime = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
                rusage u0{}, u1{};
                getrusage(RUSAGE_THREAD, &u0);
                const auto t0 = Clock::now();
                const double c0 = threadCPUMicroseconds();
                vm.audioMixer().ingestSystemAudioSample(block);
                const double c1 = threadCPUMicroseconds();
                const double wall = microsecondsSince(t0);
                cpu.push_back(c1 - c0);
                samples.push_back(wall);
                getrusage(RUSAGE_THREAD, &u1);
                // What the slow blocks met: page faults, a lock held elsewhere (the
                // thread slept), or the processor taken away.
                faulted += u1.ru_minflt > u0.ru_minflt;
                waited += u1.ru_nvcsw > u0.ru_nvcsw;
                preempted += u1.ru_nivcsw > u0.ru_nivcsw;
                std::this_thread::sleep_until(start + std::chrono::microseconds(21'333 * (n + 1)));
            }
            done = true;
        });
        // The floor: a thread at the same pace, half a period apart, that only turns
        // each block into 16-bit bytes and copies them once (no lock, no allocation).
        // Whatever it takes is what this machine gives any thread that wakes to work.
        std::thread reference([&] {
            pthread_setname_np(pthread_self(), "bench-floor");
            std::vector<std::int16_t> converted(2048);
            std::vector<std::int16_t> copy(2048);
            const auto start = Clock::now() + std::chrono::microseconds(10'667);
            for (int n = 0; n < 2813; ++n) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(21'333 * n));
                const auto t0 = Clock::now();
                const double c0 = threadCPUMicroseconds();
                for (std::size_t i = 0; i < converted.size(); ++i)
                    converted[i] = static_cast<std::int16_t>(block.samples[i] * 32767.0f);
                std::memcpy(copy.data(), converted.data(), converted.size() * 2);
                benchmark::DoNotOptimize(copy.data());
                const double c1 = threadCPUMicroseconds();
                const double wall = microsecondsSince(t0);
                floorCPU.push_back(c1 - c0);
                floor.push_back(wall);
            }
        });
        while (!done) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        audio.join();
        reference.join();
    }
    state.counters["blocks"] = static_cast<double>(samples.size());
    reportMicroseconds(state, samples);
    state.counters["replay_s"] = vm.replayBuffer().stats().bufferedSeconds;
    // Wall time includes the moments the kernel gave the processor to others (the
    // machine is shared); processor time is the work itself.
    state.counters["cpu_p50_us"] = percentile(cpu, 0.5);
    state.counters["cpu_p99_us"] = percentile(cpu, 0.99);
    state.counters["blocks_faulted"] = faulted;
    state.counters["blocks_waited"] = waited;
    state.counters["blocks_preempted"] = preempted;
    state.counters["floor_p50_us"] = percentile(floor, 0.5);
    state.counters["floor_p99_us"] = percentile(floor, 0.99);
    state.counters["floor_cpu_p99_us"] = percentile(floorCPU, 0.99);
    vm.toggleLiveStreaming();
    vm.stopRecording();
    const auto end = Clock::now() + std::chrono::seconds(30);
    while ((vm.isRecording() || vm.isChangingLiveStream()) && Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::custom);
}
BENCHMARK(BM_MasterAudioFanOut)->Unit(benchmark::kSecond)->Iterations(1);

// One housekeeping tick with 4 alerts, the key monitor's labels and 20 laser strokes,
// none of them due: nothing may be published.
static void BM_HousekeepingTick(benchmark::State& state) {
    application();
    StudioViewModel vm(benchOptions());
    loadBenchProject(vm);
    const auto now = Clock::now();
    for (int i = 0; i < 4; ++i) vm.triggerAlert(AlertStyleKind::subscriber, "Alert " + std::to_string(i), "sub");
    std::vector<StudioCanvasAnnotation> strokes = vm.annotations();
    strokes.erase(strokes.begin() + 280, strokes.end());
    for (int i = 0; i < 20; ++i)
        strokes.emplace_back(VeskUUID::make(), PresentationOverlayMode::fadingLaser,
                             std::vector<StudioPoint>{{0.5, 0.5}, {0.6, 0.6}}, 0xFF0000, 4, std::nullopt,
                             now + std::chrono::hours(1));
    testSet(vm.annotations, std::move(strokes));
    testSet(vm.keystrokeHUDEnabled, true);
    for (std::uint32_t k = 0; k < 10; ++k)
        vm.keystrokeMonitor().handleKeyEvent({0x61 + k, true, false, false, false}, KeystrokeMonitorService::now() + 3600,
                                             false);
    vm.housekeepingTick();   // takes the labels the monitor holds
    int published = 0;
    QObject context;
    for (const StudioPublishedSignal* signal :
         {vm.audioMeters.changeSignal(), vm.activeKeystrokes.changeSignal(), vm.activeAlerts.changeSignal(),
          vm.annotations.changeSignal()})
        QObject::connect(signal, &StudioPublishedSignal::changed, &context, [&] { ++published; });
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        vm.housekeepingTick();
        samples.push_back(microsecondsSince(start));
    }
    reportMicroseconds(state, std::move(samples));
    state.counters["published"] = published;
    state.counters["keys_shown"] = static_cast<double>(vm.activeKeystrokes().size());
}
BENCHMARK(BM_HousekeepingTick)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// One health tick: the sibling status files, the memory summary, the replay buffer
// and pipeline figures, free space.
static void BM_HealthTick(benchmark::State& state) {
    application();
    auto options = benchOptions();
    options.diskSpace = {};   // the real statvfs
    StudioViewModel vm(options);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        vm.refreshStudioHealthMetrics();
        samples.push_back(microsecondsSince(start));
    }
    reportMicroseconds(state, std::move(samples));
}
BENCHMARK(BM_HealthTick)->Unit(benchmark::kMicrosecond)->Iterations(300);
