// The studio shell: launch to a mapped window (the real program, an empty project and
// one of 8 scenes × 12 layers), the main thread's share of a core while meters tick
// at 15 Hz and health at 1 Hz, and presents missed by the program surface at 60 fps
// while a slider is dragged. Needs an X display (the rig's) for the launch case.
#include "AudioMixerDockView.h"
#include "EasyFocusStudioView.h"
#include "MainStudioShellView.h"
#include "ScenesAndSourcesDockView.h"
#include "StudioCanvasView.h"
#include "StudioFrameSurface.h"
#include "StudioMainWindow.h"
#include "StudioPublishedTestWriter.h"
#include "StudioRenderPipelineEngine.h"
#include "StudioShellWidgets.h"
#include "StudioTelemetryBar.h"
#include "StudioViewModel.h"
#include "StudioWorkbenchView.h"
#include "VeskChildProcess.h"
#include "VeskMainThread.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Returns the processor time used by the calling thread alone, in seconds, so time spent sleeping
// or blocked never counts; for example 2 s and 500,000,000 ns give 2.5.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Widgets need a QApplication; this one also counts the main thread's processor time
// spent painting (window update requests and paint events).
class PaintTimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    // Only window update requests and paint events are timed. A paint dispatched while another is
    // already being timed goes straight through, because the outer measurement already contains
    // its time and counting it again would double it.
    bool notify(QObject* receiver, QEvent* event) override {
        const auto type = event->type();
        if ((type != QEvent::UpdateRequest && type != QEvent::Paint) || painting_) return QApplication::notify(receiver, event);
        painting_ = true;
        const double start = threadSeconds();
        const bool result = QApplication::notify(receiver, event);
        // The result is accumulated rather than stored, so a benchmark must reset the counter
        // before the span it measures.
        paintSeconds += threadSeconds() - start;
        painting_ = false;
        return result;
    }
    // Sums the main thread's painting time over the whole process. Benchmarks either reset it or
    // subtract an earlier reading.
    double paintSeconds = 0;

private:
    // Stays true while an outer update request or paint is being dispatched and timed.
    bool painting_ = false;
};

// Builds one application on first use and never deletes it; later calls return the same object.
// The platform variable is chosen before construction because QApplication reads it then. A value
// already in the environment wins; otherwise the code uses xcb when DISPLAY is set and offscreen
// when it isn't.
PaintTimingApplication& application() {
    static PaintTimingApplication* app = [] {
        // On the rig's X display the windows are painted and flushed as on a desktop.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") ? "xcb" : "offscreen");
        // These are static because QApplication keeps references to argc and argv, which must stay
        // valid for its whole lifetime.
        static int argc = 1;
        static char name[] = "ShellBenchmarks";
        static char* argv[] = {name, nullptr};
        auto* made = new PaintTimingApplication(argc, argv);
        // Service callbacks reach the widgets through the main-thread hop, as in the
        // application.
        VeskMainThread::installQtHook();
        return made;
    }();
    return *app;
}

// Gives each process its own tree under the temp directory, keyed by pid, so parallel runs don't
// collide. The named folder is wiped and made again, so every call starts empty and loses anything
// an earlier call left there. For example, pid 4242 and "drag" give
// <temp>/vesk-shell-bench-4242/drag.
fs::path scratch(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("vesk-shell-bench-" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Puts all of the controller's files under root. The two camera folders are created empty so they
// exist. Discovery, hotkeys, timers and store watching are switched off so the benchmark alone
// drives what happens.
StudioViewModelOptions quietOptions(const fs::path& root) {
    StudioViewModelOptions o;
    o.projectDirectory = root / "project";
    o.veskCamStoreDirectory = root / "veskcam";
    o.cameraFolders.byId = root / "v4l-by-id";
    o.cameraFolders.dev = root / "dev";
    fs::create_directories(o.cameraFolders.byId);
    fs::create_directories(o.cameraFolders.dev);
    o.discoverSourcesAtStart = false;
    o.registerHotkeys = false;
    o.startTimers = false;
    o.watchVeskCamStore = false;
    return o;
}

// Runs the event loop for a while (sleeping between events, as the application does).
void runFor(double seconds) {
    // Runs a nested event loop that a single-shot timer stops. The seconds are truncated to whole
    // milliseconds, so 0.008 waits 8 ms and anything under 0.001 quits on the loop's first pass.
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// ---- launch to a mapped window -------------------------------------------------

fs::path studioBinary() {
    // Finds the studio program next to this executable's install tree. The first parent_path drops
    // the file name and the second drops its folder, so <prefix>/x/ShellBenchmarks gives
    // <prefix>/bin/veskstudio. This relies on Linux's /proc.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "veskstudio";
}

// True once a top-level window of `pid` is mapped and viewable on the display.
bool windowMapped(xcb_connection_t* c, xcb_window_t root, xcb_atom_t clientList, xcb_atom_t wmPid, pid_t pid) {
    // Reads the window manager's client list from the root window. The length argument counts
    // 32-bit units, so up to 4096 windows are read. With no reply, for example when no window
    // manager keeps the list, it returns false.
    auto* list = xcb_get_property_reply(c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (!list) return false;
    const auto* windows = static_cast<xcb_window_t*>(xcb_get_property_value(list));
    // The value length is in bytes and each window id takes 4 bytes, so 40 bytes give 10 windows.
    const int count = xcb_get_property_value_length(list) / 4;
    bool mapped = false;
    // Stops at the first matching window that is viewable.
    for (int i = 0; i < count && !mapped; ++i) {
        // Windows whose pid property is missing, not 4 bytes long or belonging to another process
        // are skipped.
        auto* p = xcb_get_property_reply(c, xcb_get_property(c, 0, windows[i], wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours = p && xcb_get_property_value_length(p) == 4 &&
                          *static_cast<std::uint32_t*>(xcb_get_property_value(p)) == static_cast<std::uint32_t>(pid);
        free(p);
        if (!ours) continue;
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, windows[i]), nullptr);
        // Viewable means the window and all its ancestors are mapped, not merely created.
        mapped = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
    }
    free(list);
    return mapped;
}

// Interns the atom, creating it if the server lacks it, and returns XCB_NONE when the request
// fails.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_NONE;
    free(r);
    return a;
}

// A project of 8 scenes with 12 layers each, written by the real controller.
void writePackedProject(const fs::path& dataHome) {
    // The controller's store folders go to a throwaway scratch tree. Only the project is written
    // under dataHome, which is the same folder the launched program gets as XDG_DATA_HOME.
    const fs::path root = scratch("packer");
    StudioViewModelOptions o = quietOptions(root);
    o.projectDirectory = dataHome / "VeskStudio";
    StudioViewModel vm(o);
    vm.switchPersonaMode(StudioPersonaMode::hybrid, true);
    const StudioSourceKind kinds[] = {StudioSourceKind::imageOverlay, StudioSourceKind::lowerThird,
                                      StudioSourceKind::textBanner,   StudioSourceKind::timerWidget,
                                      StudioSourceKind::telemetryHUD, StudioSourceKind::displayCapture};
    for (std::size_t s = 0; s < vm.scenes().size(); ++s) {
        vm.selectScene(vm.scenes()[s].id());
        // Adds sources in turn from the six kinds until the scene holds 12 layers; a scene that
        // already has 12 or more gets none.
        for (std::size_t k = 0; vm.scenes()[s].layers.size() < 12; ++k) vm.addSource(kinds[k % 6]);
        // Resizing to 12 trims any surplus, so each scene ends with exactly 12 layers.
        testModify(vm.scenes, [&](std::vector<StudioScene>& list) { list[s].layers.resize(12, list[s].layers.back()); });
    }
    // The saves are flushed so the project is on disk before the timed launch reads it.
    vm.persistProject();
    vm.flushProjectSaves();
}

// Argument 0 launches into an empty home; argument 1 launches with the 8 × 12 project written
// first.
void BM_LaunchToMappedWindow(benchmark::State& state) {
    const bool packed = state.range(0) == 1;
    // The application must exist before writePackedProject builds a controller.
    application();
    const char* display = std::getenv("DISPLAY");
    if (!display || !fs::exists(studioBinary())) {
        state.SkipWithError("needs an X display (the rig) and the veskstudio program");
        return;
    }
    xcb_connection_t* c = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(c)) {
        state.SkipWithError("the X display does not answer");
        return;
    }
    // Uses the first screen's root window, where the client list lives.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t wmPid = atom(c, "_NET_WM_PID");
    std::vector<double> seconds;
    for (auto _ : state) {
        // Each iteration gets a fresh home, because scratch wipes the previous one.
        const fs::path home = scratch(std::string("launch-home-") + (packed ? "packed" : "empty"));
        const fs::path runtime = home / "run";
        fs::create_directories(runtime);
        // The runtime folder is made owner-only (0700), as the XDG base directory spec requires of
        // XDG_RUNTIME_DIR.
        fs::permissions(runtime, fs::perms::owner_all);
        if (packed) writePackedProject(home / ".local/share");
        VeskChildProcess::Options options;
        options.argv = {studioBinary().string()};
        options.environment = std::map<std::string, std::string>{
            {"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_RUNTIME_DIR", runtime.string()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"DISPLAY", display},
        };
        options.output = VeskChildProcess::Stream::null;
        options.error = VeskChildProcess::Stream::null;
        // The clock starts before the child is spawned, so process creation is part of the
        // measured time.
        const auto start = std::chrono::steady_clock::now();
        VeskChildProcess studio(options);
        bool mapped = false;
        // Polls every 2 ms for up to 30 s, so the result is about 2 ms coarse plus the X round
        // trips.
        while (!mapped && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
            mapped = windowMapped(c, root, clientList, wmPid, studio.pid());
            if (!mapped) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Manual time holds only the launch itself, leaving out project writing and shutdown.
        state.SetIterationTime(elapsed);
        seconds.push_back(elapsed);
        studio.signal(SIGTERM);
        studio.waitForExit(15);
        // The child is stopped before the benchmark gives up, so a failed launch doesn't leave the
        // program running.
        if (!mapped) {
            state.SkipWithError("the studio window was not mapped within 30 s");
            break;
        }
    }
    xcb_disconnect(c);
    // Sorted so the middle element is the median: with 5 runs, index 2. With an even count it
    // takes the upper of the two middle values.
    std::sort(seconds.begin(), seconds.end());
    if (!seconds.empty()) {
        state.counters["median_ms"] = seconds[seconds.size() / 2] * 1000;
        state.counters["max_ms"] = seconds.back() * 1000;
    }
}
BENCHMARK(BM_LaunchToMappedWindow)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- meters and health -----------------------------------------------------------

int listRebuilds(MainStudioShellView& shell) {
    // Sums the rebuild counters of whichever workspace is shown; the other layout adds nothing.
    int n = 0;
    if (auto* bench = qobject_cast<StudioWorkbenchView*>(shell.workspace())) {
        auto* dock = qobject_cast<ScenesAndSourcesDockView*>(bench->scenesDock());
        n += dock->sceneRowRebuilds() + dock->sourceRowRebuilds();
    }
    if (auto* easy = qobject_cast<EasyFocusStudioView*>(shell.workspace()))
        n += easy->sceneCardRebuilds() + easy->personaPillRebuilds();
    return n;
}

void BM_MetersAndHealthOnTheMainThread(benchmark::State& state) {
    const bool workbench = state.range(0) == 1;
    const double seconds = 60;
    auto& app = application();
    const fs::path root = scratch(workbench ? "meters-workbench" : "meters-easy");
    StudioViewModel vm(quietOptions(root));
    // The surfaces are left out: no frames reach them while this runs.
    vm.renderPipeline().stop();
    vm.setInterfaceLayout(workbench ? StudioInterfaceLayout::proWorkbench : StudioInterfaceLayout::easyFocus);
    StudioMainWindow window(vm);
    window.show();
    // The window settles for a second first, so list rebuilds and bar refreshes made at startup
    // stay out of the baselines.
    runFor(1.0);
    const int rebuildsBefore = listRebuilds(*window.shell());
    const int barRefreshesBefore = window.shell()->telemetryBar()->refreshCount();

    std::mt19937 random(7);
    // Each meter tick moves mic and system by up to ±0.08 in a random walk, clamped to [0, 1].
    std::uniform_real_distribution<double> step(-0.08, 0.08);
    double mic = 0.3, system = 0.2, board = 0;
    int meterTicks = 0, healthTicks = 0;
    QTimer meters, health;
    meters.setTimerType(Qt::PreciseTimer);
    QObject::connect(&meters, &QTimer::timeout, [&] {
        mic = std::clamp(mic + step(random), 0.0, 1.0);
        system = std::clamp(system + step(random), 0.0, 1.0);
        // The board level only decays by 0.05 a tick towards 0. Since it starts at 0 it stays
        // there.
        board = std::max(0.0, board - 0.05);
        testSet(vm.audioMeters, StudioViewModel::quantisedMeters(
            AudioMeterSnapshot(mic, mic, mic > 0.1, system, system, board, mic > 0.4, 1)));
        ++meterTicks;
    });
    QObject::connect(&health, &QTimer::timeout, [&] {
        // The values change on every tick: the first alternates 29.5 and 30.5, another cycles 12
        // to 18, and one climbs by 1 a tick up to 30.
        testSet(vm.healthMetrics, StudioHealthMetrics(29.5 + healthTicks % 2, 4.2, 0.88, 0, 12.0 + healthTicks % 7, 48, std::nullopt,
                                                 6000, std::min(30.0, healthTicks * 1.0), 0, false, false));
        ++healthTicks;
    });
    for (auto _ : state) {
        app.paintSeconds = 0;
        const double cpuStart = threadSeconds();
        // Integer division gives 66 ms, about 15.2 Hz. The precise timer type keeps the meter
        // ticks near that interval.
        meters.start(1000 / 15);
        health.start(1000);
        runFor(seconds);
        meters.stop();
        health.stop();
        const double cpu = threadSeconds() - cpuStart;
        // This is a share of one core over the 60 s window: 3 s of main-thread time gives 5%.
        state.counters["main_thread_percent"] = 100 * cpu / seconds;
        // The main thread's time outside widget painting, that is, model updates, event handling
        // and the rest.
        state.counters["beyond_widget_paint_percent"] = 100 * (cpu - app.paintSeconds) / seconds;
        state.counters["widget_paint_percent"] = 100 * app.paintSeconds / seconds;
    }
    // The tick counts add up over all iterations; with one iteration they cover the single 60 s
    // run.
    state.counters["meter_ticks"] = meterTicks;
    state.counters["health_ticks"] = healthTicks;
    state.counters["lists_rebuilt"] = listRebuilds(*window.shell()) - rebuildsBefore;
    state.counters["bar_refreshes"] = window.shell()->telemetryBar()->refreshCount() - barRefreshesBefore;
    // Pending project saves are written before the controller is destroyed.
    vm.flushProjectSaves();
}
BENCHMARK(BM_MetersAndHealthOnTheMainThread)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// ---- a slider drag while the program surface presents at 60 fps ----------------

void BM_SliderDragWhilePresenting60(benchmark::State& state) {
    auto& app = application();
    (void)app;
    const fs::path root = scratch("drag");
    StudioViewModel vm(quietOptions(root));
    vm.setPerformanceMode(StudioPerformanceMode::ultra60);
    vm.setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
    StudioMainWindow window(vm);
    window.show();
    // The pipeline renders every tick while an input is live: the rig's screen.
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display to capture (the rig)");
        return;
    }
    // Starts screen capture so the pipeline has a live input, then waits up to 20 s, handling
    // events in 20 ms slices.
    vm.toggleScreenCapture();
    QElapsedTimer wait;
    wait.start();
    while (!vm.isScreenCaptureActive() && wait.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!vm.isScreenCaptureActive()) {
        state.SkipWithError("screen capture did not start");
        return;
    }
    // Lets capture and presenting settle before the baselines are read.
    runFor(2.0);
    auto* bench = qobject_cast<StudioWorkbenchView*>(window.shell()->workspace());
    auto* mixer = qobject_cast<AudioMixerDockView*>(bench->mixerDock());
    StudioSlider* slider = mixer->channel(StudioDocksPresenter::ChannelKind::desktop).slider;
    const auto& surface = vm.programSurface();

    for (auto _ : state) {
        // Baselines count only submits that carried a changed picture, plus the repaints the
        // surface had scheduled.
        const auto submits = surface->submitCount() - surface->unchangedSubmitCount();
        const auto scheduled = surface->scheduledRepaintCount();
        // Presses 8 px in from the slider's left edge; the drag then spans from 8 px to width − 8
        // px.
        const QPoint from(8, slider->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), slider->mapToGlobal(QPointF(from)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &press);
        QElapsedTimer t;
        t.start();
        int moves = 0;
        // 5 s of dragging back and forth, a move every 8 ms (120 Hz pointer).
        while (t.elapsed() < 5000) {
            // A triangle wave with a 2 s period: x rises across the slider for 1 s, then falls
            // back. With width 216 at 500 ms, phase is 0.25, giving 8 + 200 × 0.5 = 108.
            const double phase = (t.elapsed() % 2000) / 2000.0;
            const int x = 8 + static_cast<int>((slider->width() - 16) * (phase < 0.5 ? phase * 2 : 2 - phase * 2));
            const QPoint at(x, slider->height() / 2);
            QMouseEvent move(QEvent::MouseMove, QPointF(at), slider->mapToGlobal(QPointF(at)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(slider, &move);
            ++moves;
            // Running the loop between moves lets timers and presents happen in between, so at
            // most about 5000 / 8 = 625 moves are made.
            runFor(0.008);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(from), slider->mapToGlobal(QPointF(from)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &release);
        // The 0.2 s wait lets the last frames after the release be presented before counting.
        runFor(0.2);
        // A picture submitted again unchanged needs no present.
        const auto frames = surface->submitCount() - surface->unchangedSubmitCount() - submits;
        const auto presented = surface->scheduledRepaintCount() - scheduled;
        state.counters["frames"] = static_cast<double>(frames);
        // Presents beyond the frame count floor the result at 0 rather than wrapping the unsigned
        // value: 300 frames with 290 presents gives 10, and with 305 presents gives 0.
        state.counters["missed_presents"] = static_cast<double>(frames - std::min(frames, presented));
        state.counters["slider_moves"] = moves;
    }
    vm.flushProjectSaves();
}
BENCHMARK(BM_SliderDragWhilePresenting60)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

// ---- the program pane's paint path, per frame --------------------------------------

double processSeconds() {
    // Processor time of all the process's threads, so the submitting thread's scaling helpers are
    // counted as well as the main thread.
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A 1080p program frame handed to a shown 960 x 540 pane, to its paint: processor
// time of the whole process per frame (the scaling on the submitting thread and its
// helpers, the main thread's paint and flush). Arg 1: every frame a new picture (a
// changing screen); arg 0: the same picture again (an unchanged screen).
void BM_ProgramPaneFrame(benchmark::State& state) {
    auto& app = application();
    const bool changing = state.range(0) == 1;
    auto surface = StudioFrameSurface::make();
    StudioCanvasView view(surface);
    view.resize(960, 540);
    view.show();
    // The pane is shown and painted once before measuring, so its first paint isn't timed.
    runFor(0.3);
    QImage frames[2];
    for (int i = 0; i < 2; ++i) {
        // Two solid frames in different colours, so alternating between them is a real change.
        frames[i] = QImage(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        frames[i].fill(i ? QColor(30, 34, 48) : QColor(90, 200, 160));
    }
    std::uint64_t frame = 0;
    const auto paintsBefore = view.paintCount();
    const double paintBefore = app.paintSeconds;
    for (auto _ : state) {
        const double start = processSeconds();
        // The changing case alternates frames 0 and 1; the unchanged case always submits frame 0.
        surface->submit(frames[changing ? frame % 2 : 0], {1920, 1080});
        ++frame;
        // The repaint it queued (if any) runs on this turn of the loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // The iteration time is processor time, not wall time, so idle waiting doesn't count.
        state.SetIterationTime(processSeconds() - start);
    }
    // Averaged over all submitted frames: 0.5 means every second submit led to a paint.
    state.counters["paints_per_frame"] = static_cast<double>(view.paintCount() - paintsBefore) / static_cast<double>(frame);
    state.counters["paint_ms_per_frame"] = (app.paintSeconds - paintBefore) * 1000 / static_cast<double>(frame);
}
BENCHMARK(BM_ProgramPaneFrame)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);
