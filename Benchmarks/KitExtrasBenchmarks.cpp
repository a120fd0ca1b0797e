// The kit extras' speed goals: reading a 16 MiB chat reply, one mouse move of a
// panel drag, and the quick-actions strip's installed and running checks per redraw.
#include "VeskAIClient.h"
#include "VeskFloatingPanel.h"
#include "VeskSuiteWidgetPresenters.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <unistd.h>

#include <filesystem>
#include <fstream>

// Heap bytes in use and their peak, counted for this benchmark process only, so the
// parse can report what it holds beyond the reply.
namespace {
std::atomic<long long> liveBytes{0}, peakBytes{0};
void noteAllocation(void* p) {
    if (!p) return;
    const long long now = liveBytes += static_cast<long long>(malloc_usable_size(p));
    long long peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {}
}
} // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    noteAllocation(p);
    return p;
}
void operator delete(void* p) noexcept {
    if (p) liveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// One never-destroyed widgets application per process (see BenchmarkApplication.h),
// with the three siblings installed in a private data folder.
QApplication& widgetsApplication() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const auto dir = std::filesystem::temp_directory_path() / ("vesk-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "applications");
        for (const char* id : {"veskram", "veskkill", "veskpulse"})
            std::ofstream(dir / "applications" / ("com.brennark." + std::string(id) + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=/bin/true\n";
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.string()));
        // The offscreen platform cannot raise windows and says so on every show.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        static int argc = 1;
        static char name[] = "VeskKitExtrasBenchmarks";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

constexpr std::size_t kReply = (16u << 20) - 1024;

// One long answer, as a model writing a document sends it.
std::string oneLongAnswer() {
    std::string text;
    while (text.size() < kReply - 200) text += "Lorem ipsum dolor sit amet, \\\"quoted\\\" \\u00e7\\u011f\\n ";
    return R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":")" + text + R"("}}]})";
}

// Many small members before the answer: the worst case for a tree of values.
std::string manySmallValues() {
    std::string body = R"({"usage":[)";
    while (body.size() < kReply - 200) body += R"({"t":1,"p":2.5,"k":"v"},)";
    body += R"({}],"message":{"role":"assistant","content":"done"}})";
    return body;
}

void parse(benchmark::State& state, const std::string& body) {
    const long long baseline = liveBytes.load();
    peakBytes.store(baseline);
    for (auto _ : state) {
        std::string text = VeskAIClient::extractReplyText(body);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
    state.counters["reply_MiB"] = static_cast<double>(body.size()) / (1 << 20);
    // The most the parse held on the heap at once, beyond what was there before.
    state.counters["parse_heap_peak_MiB"] = static_cast<double>(peakBytes.load() - baseline) / (1 << 20);
}

void BM_AIReplyOneLongAnswer16MiB(benchmark::State& state) {
    static const std::string body = oneLongAnswer();
    parse(state, body);
}
BENCHMARK(BM_AIReplyOneLongAnswer16MiB)->Unit(benchmark::kMillisecond);

void BM_AIReplyManySmallValues16MiB(benchmark::State& state) {
    static const std::string body = manySmallValues();
    parse(state, body);
}
BENCHMARK(BM_AIReplyManySmallValues16MiB)->Unit(benchmark::kMillisecond);

// One mouse move of a started drag, through the panel's event filter, with the
// pointer source injected; checks that the panel ends exactly at start + distance.
void BM_PanelDragPerMouseMove(benchmark::State& state) {
    widgetsApplication();
    VeskDraggableFloatingPanel panel;
    panel.setGeometry(100, 100, 300, 200);
    panel.show();
    QCoreApplication::processEvents();
    QPoint pointer(150, 150);
    panel.screenMouseLocationProvider = [&] { return pointer; };
    QWindow* window = panel.windowHandle();
    auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF local = QPointF(pointer - panel.pos());
        QMouseEvent e(type, local, QPointF(pointer), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    pointer += QPoint(5, 0);
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);   // past 4 px: dragging
    int64_t step = 0;
    for (auto _ : state) {
        pointer += QPoint(1, (step++ & 1) ? 1 : 0);
        send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    const QPoint expected = QPoint(100, 100) + (pointer - QPoint(150, 150));
    if (panel.pos() != expected) state.SkipWithError("the panel did not end at start + distance");
    state.counters["moves"] = static_cast<double>(state.iterations());
}
BENCHMARK(BM_PanelDragPerMouseMove)->Unit(benchmark::kMicrosecond);

// The installed and running checks of one redraw (three siblings each), answered
// from the cache of the current event-loop turn, and the whole chip list with them.
void BM_SuiteStripChecksCached(benchmark::State& state) {
    widgetsApplication();
    VeskSuiteAppStateCache::invalidate();
    for (auto _ : state)
        for (VeskSuiteApp app : {VeskSuiteApp::veskRAM, VeskSuiteApp::veskKill, VeskSuiteApp::veskPulse}) {
            benchmark::DoNotOptimize(VeskSuiteAppStateCache::isInstalled(app));
            benchmark::DoNotOptimize(VeskSuiteAppStateCache::isRunning(app));
        }
}
BENCHMARK(BM_SuiteStripChecksCached)->Unit(benchmark::kMicrosecond);

void BM_SuiteStripRedrawCached(benchmark::State& state) {
    widgetsApplication();
    VeskSuiteAppStateCache::invalidate();
    VeskVirtualMemorySummary vm;
    vm.frozenAppCount = 2;
    for (auto _ : state) {
        auto model = veskPresentSuiteStrip(VeskSuiteApp::veskCam, vm, std::nullopt, VeskLanguage::en, false);
        for (VeskSuiteApp app : {VeskSuiteApp::veskRAM, VeskSuiteApp::veskKill, VeskSuiteApp::veskPulse})
            benchmark::DoNotOptimize(VeskSuiteAppStateCache::isRunning(app));
        if (model.chips.size() != 9) state.SkipWithError("the three siblings should be installed");
        benchmark::DoNotOptimize(model.chips.data());
    }
}
BENCHMARK(BM_SuiteStripRedrawCached)->Unit(benchmark::kMicrosecond);

// The same checks asked afresh every time (what a redraw costs without the cache).
void BM_SuiteStripRedrawUncached(benchmark::State& state) {
    widgetsApplication();
    VeskVirtualMemorySummary vm;
    vm.frozenAppCount = 2;
    for (auto _ : state) {
        VeskSuiteAppStateCache::invalidate();
        auto model = veskPresentSuiteStrip(VeskSuiteApp::veskCam, vm, std::nullopt, VeskLanguage::en, false);
        for (VeskSuiteApp app : {VeskSuiteApp::veskRAM, VeskSuiteApp::veskKill, VeskSuiteApp::veskPulse})
            benchmark::DoNotOptimize(VeskSuiteAppStateCache::isRunning(app));
        benchmark::DoNotOptimize(model.chips.data());
    }
}
BENCHMARK(BM_SuiteStripRedrawUncached)->Unit(benchmark::kMicrosecond);

} // namespace
