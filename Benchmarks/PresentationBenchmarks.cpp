// The presenter's live operations on the real controller:
//  - drawing: one more point on a pen stroke of 5,000 points, as the stage's drag
//    gesture calls it (goal: p99 at or below 1 ms per point);
//  - the phone remote: five phones polling /api/state four times a second while the
//    stage drags a layer at 60 Hz on the main thread (goal: p99 at or below 15 ms).
#include "BenchmarkApplication.h"
#include "HTTPLoadClients.h"

#include "StudioBenchmarkSupport.h"
#include "StudioDeckRemoteServer.h"
#include "StudioPublishedTestWriter.h"
#include "StudioRenderPipelineEngine.h"
#include "StudioViewModel.h"
#include "VeskMainThread.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A controller on the real services in a scratch folder (see quietControllerOptions).
std::unique_ptr<StudioViewModel> makeController() {
    benchmarkApplication();
    VeskMainThread::installQtHook();
    return std::make_unique<StudioViewModel>(StudioBenchmarkSupport::quietControllerOptions("presentation"));
}

void turnMainThread() { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); }

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void BM_AppendPointToA5000PointStroke(benchmark::State& state) {
    auto vm = makeController();
    testSet(vm->activeAnnotationMode, PresentationOverlayMode::freehandPen);
    vm->beginAnnotationStroke({0.1, 0.1});
    for (int i = 1; i < 5000; ++i) vm->appendAnnotationPoint({0.1 + 0.8 * i / 5000.0, 0.5 + 0.3 * std::sin(i * 0.01)});
    turnMainThread();

    std::vector<double> micros;
    micros.reserve(4096);
    int n = 0;
    for (auto _ : state) {
        // Each point moves on along the stroke; the stroke keeps growing from 5,000.
        const StudioPoint p{0.5 + 0.4 * std::cos(n * 0.003), 0.5 + 0.4 * std::sin(n * 0.003)};
        const auto start = Clock::now();
        vm->appendAnnotationPoint(p);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (++n % 16 == 0) turnMainThread();   // the drag's mouse events come through the loop
    }
    state.counters["stroke_points"] = static_cast<double>(vm->annotations().back().points.size());
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["max_us"] = percentile(micros, 1.0);
    vm->renderPipeline().waitUntilIdle();
}
BENCHMARK(BM_AppendPointToA5000PointStroke)->Unit(benchmark::kMicrosecond)->Iterations(3000);

void BM_DeckStateWhileTheStageDrags(benchmark::State& state) {
    auto vm = makeController();
    const std::uint16_t port = HTTPLoad::freeLoopbackPort();
    testSet(vm->deckServerPort, port);
    vm->toggleDeckServer();
    while (!vm->deckServer().isRunning()) turnMainThread();
    const std::string token = vm->deckServer().pairingToken().value_or("");
    const std::string request = "GET /api/state?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(port) + "\r\n\r\n";
    const auto scene = vm->activeScene();
    const std::string sceneID = scene->id();
    const StudioSourceLayer& layer = scene->layers.back();
    const std::string layerID = layer.id();
    NormalizedLayerRect rect = layer.rect;

    HTTPLoad::Result all;
    long dragSteps = 0;
    for (auto _ : state) {
        // Five phones at 4 Hz for ten seconds.
        auto phones = std::async(std::launch::async, [&] {
            return HTTPLoad::runPaced(port, request, 5, 40, std::chrono::milliseconds(250));
        });
        // The main thread's event loop drags a layer at 60 Hz meanwhile (as the
        // stage's mouse moves do) and answers the phones between the steps.
        QEventLoop loop;
        QTimer drag;
        drag.setTimerType(Qt::PreciseTimer);
        QObject::connect(&drag, &QTimer::timeout, [&] {
            rect.x = 0.3 + 0.2 * std::sin(static_cast<double>(dragSteps) * 0.05);
            vm->renderPipeline().updateLayerRectFast(sceneID, layerID, rect);
            ++dragSteps;
            if (phones.wait_for(std::chrono::seconds(0)) == std::future_status::ready) loop.quit();
        });
        drag.start(16);
        loop.exec();
        drag.stop();
        all.add(phones.get());
        vm->commitLayerRectAfterDrag(layerID, rect);
    }
    HTTPLoad::report(state, all);
    state.counters["drag_steps"] = static_cast<double>(dragSteps);
    vm->toggleDeckServer();
}
BENCHMARK(BM_DeckStateWhileTheStageDrags)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
