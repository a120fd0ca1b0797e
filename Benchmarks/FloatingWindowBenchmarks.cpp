// The floating windows' repaints, through Qt's own repaint path (the widget's update
// request, paint and backing store) on the offscreen platform:
// - three laser strokes fading at 60 Hz on the full-screen canvas, at 1920×1080 and
//   3840×2160, see-through (ARGB) and over a still of the screen (no compositor);
// - one scroll tick of the teleprompter window with a 5,000-word script.
#include "FloatingNotchPrompterController.h"
#include "FullScreenDrawView.h"
#include "StudioRenderPipelineEngine.h"
#include "StudioViewModel.h"
#include "StudioViewModelOptions.h"
#include "VeskMainThread.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

QApplication& widgetsApplication() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform cannot raise windows and says so on every show.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        static int argc = 1;
        static char name[] = "FloatingWindowBenchmarks";
        static char* argv[] = {name, nullptr};
        auto* a = new QApplication(argc, argv);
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

StudioViewModelOptions quietOptions() {
    const auto dir = std::filesystem::temp_directory_path() / ("vesk-floating-bench-" + std::to_string(::getpid()));
    StudioViewModelOptions o;
    o.projectDirectory = dir / "project";
    o.veskCamStoreDirectory = dir / "veskcam";
    o.cameraFolders.byId = dir / "by-id";
    o.cameraFolders.dev = dir / "dev";
    for (const auto& d : {*o.projectDirectory, *o.veskCamStoreDirectory, o.cameraFolders.byId, o.cameraFolders.dev})
        std::filesystem::create_directories(d);
    o.discoverSourcesAtStart = false;
    o.registerHotkeys = false;
    o.startTimers = false;
    o.watchVeskCamStore = false;
    return o;
}

StudioViewModel& benchmarkController() {
    static StudioViewModel* vm = [] {
        widgetsApplication();
        auto* v = new StudioViewModel(quietOptions());
        // Nothing composes frames beside the measured window.
        v->renderPipeline().stop();
        return v;
    }();
    return *vm;
}

void BM_PrompterScrollTick5000Words(benchmark::State& state) {
    StudioViewModel& vm = benchmarkController();
    vm.veskCamScripts.set({TeleprompterScript{"6D3F1E2A-4B5C-4D6E-8F70-8192A3B4C5D6", "Long", fiveThousandWords(),
                                              VeskDate()}});
    vm.veskCamTeleprompterSettings.modify([](TeleprompterSettings& s) {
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
    vm.notchPrompterOffset.set(0);
    repaintNow(window, window.rect());
    PrompterScriptView& text = *view->scriptView();
    const double end = text.lineTop(text.lineCount() - 1);
    const int layouts = text.layoutCount();
    // 135 words a minute at 24 pt over 512 px: about 30 px a second, half a pixel a tick.
    double offset = 0;
    for (auto _ : state) {
        offset += 0.55;
        if (offset > end) offset = 0;
        vm.notchPrompterOffset.set(offset);
        repaintNow(text, text.rect());
    }
    if (text.layoutCount() != layouts) state.SkipWithError("a tick laid the script out again");
    state.counters["lines"] = static_cast<double>(text.lineCount());
}
BENCHMARK(BM_PrompterScrollTick5000Words)->Unit(benchmark::kMicrosecond);

} // namespace
