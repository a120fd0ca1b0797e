// The floating windows' repaints, through Qt's own repaint path (the widget's update
// request, paint and backing store) on the offscreen platform:
// - three laser strokes fading at 60 Hz on the full-screen canvas, at 1920×1080 and
//   3840×2160, see-through (ARGB) and over a still of the screen (no compositor);
// - one scroll tick of the teleprompter window with a 5,000-word script.
#include "FloatingNotchPrompterController.h"
#include "FullScreenDrawView.h"
#include "StudioBenchmarkSupport.h"
#include "StudioPublishedTestWriter.h"
#include "StudioRenderPipelineEngine.h"
#include "StudioViewModel.h"
#include "StudioViewModelOptions.h"
#include "TeleprompterPacingEngine.h"
#include "VeskMainThread.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <algorithm>
#include <sstream>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The application, timing what the event loop does with one watched window's update
// requests (paint and flush of everything that changed in it).
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    QObject* watched = nullptr;
    std::vector<double> updateMs;      // wall clock
    std::vector<double> updateCpuMs;   // this thread's processor time

    bool notify(QObject* receiver, QEvent* event) override {
        if (receiver != watched || event->type() != QEvent::UpdateRequest) return QApplication::notify(receiver, event);
        const auto start = Clock::now();
        const double cpuStart = threadCpuMs();
        const bool handled = QApplication::notify(receiver, event);
        updateCpuMs.push_back(threadCpuMs() - cpuStart);
        updateMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        return handled;
    }

    static double threadCpuMs() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }
};

TimingApplication& widgetsApplication() {
    static TimingApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform cannot raise windows and says so on every show.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        static int argc = 1;
        static char name[] = "FloatingWindowBenchmarks";
        static char* argv[] = {name, nullptr};
        auto* a = new TimingApplication(argc, argv);
        VeskMainThread::installQtHook();
        return a;
    }();
    return *app;
}

// Shows the window and lets the platform expose it (nothing paints before that).
bool showExposed(QWidget& window) {
    window.show();
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (window.windowHandle() && window.windowHandle()->isExposed()) return true;
    }
    return false;
}

// Paints and flushes what the last change marked, now (the event loop would do the
// same a moment later).
void repaintNow(QWidget& widget, const QRegion& region) {
    if (!region.isEmpty()) widget.repaint(region);
}

// A hand-drawn scribble across a band of the screen: 200 points, left to right.
std::vector<QPointF> scribble(QSize screen, int band) {
    std::vector<QPointF> points;
    const double top = screen.height() * (0.12 + 0.28 * band), height = screen.height() * 0.22;
    for (int i = 0; i < 200; ++i) {
        const double t = i / 199.0;
        points.emplace_back(screen.width() * (0.08 + 0.84 * t),
                            top + height * (0.5 + 0.45 * std::sin(t * 19.0 + band) * std::cos(t * 5.0)));
    }
    return points;
}

void laserFade(benchmark::State& state, QSize size, bool seeThrough) {
    widgetsApplication();
    Clock::time_point now = Clock::now();
    QWidget window;
    window.setAttribute(Qt::WA_TranslucentBackground, seeThrough);
    window.resize(size);
    auto* view = new FullScreenDrawView([&now] { return now; }, &window);
    view->resize(size);
    if (!seeThrough) {
        // The still of the screen the canvas shows without a compositing manager.
        QImage still(size, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&still);
        QLinearGradient g(0, 0, size.width(), size.height());
        g.setColorAt(0, QColor(30, 40, 70));
        g.setColorAt(1, QColor(200, 190, 170));
        p.fillRect(still.rect(), g);
        view->setBackdrop(std::move(still));
    }
    if (!showExposed(window)) state.SkipWithError("the window was never exposed");
    repaintNow(*view, view->rect());
    view->setMode(PresentationOverlayMode::fadingLaser);
    const Clock::time_point drawn = now;
    for (int band = 0; band < 3; ++band) {
        const auto points = scribble(size, band);
        view->press(points.front());
        for (std::size_t i = 1; i < points.size(); ++i) view->drag(points[i]);
        view->release();
    }
    repaintNow(*view, view->pendingRepaint());
    if (view->strokes().size() != 3) state.SkipWithError("three strokes were not drawn");

    // Ticks at 60 Hz through the first 1.4 s of the strokes' life, again and again.
    std::int64_t tick = 0;
    double area = 0;
    for (auto _ : state) {
        now = drawn + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>((tick++ % 84) / 60.0));
        view->pruneLasers();
        const QRegion dirty = view->pendingRepaint();
        for (const QRect& r : dirty) area += double(r.width()) * r.height();
        repaintNow(*view, dirty);
    }
    if (view->strokes().size() != 3) state.SkipWithError("the strokes expired");
    state.counters["repainted_share"] = area / (double(state.iterations()) * size.width() * size.height());
}

void BM_ThreeLasersFading1080p(benchmark::State& s) { laserFade(s, {1920, 1080}, true); }
void BM_ThreeLasersFading1080pOnStill(benchmark::State& s) { laserFade(s, {1920, 1080}, false); }
void BM_ThreeLasersFading2160p(benchmark::State& s) { laserFade(s, {3840, 2160}, true); }
void BM_ThreeLasersFading2160pOnStill(benchmark::State& s) { laserFade(s, {3840, 2160}, false); }
BENCHMARK(BM_ThreeLasersFading1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeLasersFading1080pOnStill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeLasersFading2160p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreeLasersFading2160pOnStill)->Unit(benchmark::kMillisecond);

// ---- teleprompter --------------------------------------------------------------

std::string fiveThousandWords() {
    static const char* vocabulary[] = {"welcome", "to", "the", "lesson", "today", "we", "look", "at",
                                       "composition", "and", "light", "in", "studio", "recordings", "camera",
                                       "frame", "story", "audience", "presenter", "ğüşıöç"};
    std::ostringstream out;
    for (int i = 0; i < 5000; ++i) out << vocabulary[(i * 7 + i / 13) % 20] << ((i + 1) % 90 == 0 ? "\n\n" : " ");
    return out.str();
}

StudioViewModel& benchmarkController() {
    static StudioViewModel* vm = [] {
        widgetsApplication();
        auto* v = new StudioViewModel(StudioBenchmarkSupport::quietControllerOptions("floating"));
        // Nothing composes frames beside the measured window.
        v->renderPipeline().stop();
        return v;
    }();
    return *vm;
}

void BM_PrompterScrollTick5000Words(benchmark::State& state) {
    StudioViewModel& vm = benchmarkController();
    testSet(vm.veskCamScripts, {TeleprompterScript{"6D3F1E2A-4B5C-4D6E-8F70-8192A3B4C5D6", "Long", fiveThousandWords(),
                                              VeskDate()}});
    testModify(vm.veskCamTeleprompterSettings, [](TeleprompterSettings& s) {
        s.wordsPerMinute = 135;
        s.fontSize = 24;
        s.panelWidth = 560;
        s.panelHeight = 205;
    });
    QWidget window;
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.resize(560, 205);
    auto* view = new FloatingNotchPrompterView(vm, &window);
    view->resize(560, 205);
    if (!showExposed(window)) state.SkipWithError("the window was never exposed");
    testSet(vm.notchPrompterOffset, 0);
    repaintNow(window, window.rect());
    PrompterScriptView& text = *view->scriptView();
    const double end = text.lineTop(text.lineCount() - 1);
    const int layouts = text.layoutCount();
    // 135 words a minute at 24 pt over 512 px: about 30 px a second, half a pixel a tick.
    double offset = 0;
    for (auto _ : state) {
        offset += 0.55;
        if (offset > end) offset = 0;
        testSet(vm.notchPrompterOffset, offset);
        repaintNow(text, text.rect());
    }
    if (text.layoutCount() != layouts) state.SkipWithError("a tick laid the script out again");
    state.counters["lines"] = static_cast<double>(text.lineCount());
}
BENCHMARK(BM_PrompterScrollTick5000Words)->Unit(benchmark::kMicrosecond);

// The teleprompter as it runs: the window shown, the controller's 60 Hz scroll loop
// on the real clock for 60 s. How far the text moved against its pace, and what each
// repaint of the window cost.
void BM_PrompterSixtySecondsAtPace(benchmark::State& state) {
    TimingApplication& app = widgetsApplication();
    StudioViewModel& vm = benchmarkController();
    testSet(vm.veskCamScripts, {TeleprompterScript{"6D3F1E2A-4B5C-4D6E-8F70-8192A3B4C5D6", "Long", fiveThousandWords(),
                                              VeskDate()}});
    TeleprompterSettings settings = vm.veskCamTeleprompterSettings();
    settings.wordsPerMinute = 135;
    settings.fontSize = 24;
    settings.panelWidth = 560;
    settings.panelHeight = 205;
    testSet(vm.veskCamTeleprompterSettings, settings);
    const double speed = TeleprompterPacingEngine::scrollVelocityPointsPerSecond(135, 24, 560);
    FloatingNotchPrompterController prompter(vm);
    double drift = 0, ticks = 0, seconds = 0;
    for (auto _ : state) {
        prompter.show(settings);
        if (!showExposed(*prompter.panel())) state.SkipWithError("the window was never exposed");
        app.watched = prompter.panel();
        app.updateMs.clear();
        app.updateCpuMs.clear();
        int moves = 0;
        QObject counter;
        vm.notchPrompterOffset.observe(&counter, [&moves] { ++moves; });
        const auto start = Clock::now();
        vm.showNotchPrompterOverlay();   // offset 0, scrolling, the loop started now
        QEventLoop loop;
        QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
        loop.exec();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double offset = vm.notchPrompterOffset();
        vm.hideNotchPrompterOverlay();
        prompter.hide();
        app.watched = nullptr;
        // The last tick came at most one interval before the end.
        drift = std::fabs(offset - speed * elapsed) / (speed * elapsed);
        ticks = moves;
        seconds = elapsed;
    }
    state.counters["drift_percent"] = drift * 100;
    state.counters["ticks"] = ticks;
    state.counters["ticks_per_s"] = ticks / seconds;
    state.counters["repaint_p50_ms"] = StudioBenchmarkSupport::percentile(app.updateMs, 0.5);
    state.counters["repaint_p99_ms"] = StudioBenchmarkSupport::percentile(app.updateMs, 0.99);
    state.counters["repaint_cpu_p50_ms"] = StudioBenchmarkSupport::percentile(app.updateCpuMs, 0.5);
    state.counters["repaint_cpu_p99_ms"] = StudioBenchmarkSupport::percentile(app.updateCpuMs, 0.99);
}
BENCHMARK(BM_PrompterSixtySecondsAtPace)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
