// The canvas stage's and the inspector's speed goals, over the real controller and
// render pipeline:
//  - a move of a layer over a scene of 30 layers costs at most 0.5 ms at p99 in the
//    pointer handler (1,000 moves), and the moved layer is in the composed frame
//    within one render interval;
//  - typing 100 characters into a layer's title costs at most 8 ms at p99 per key,
//    the whole edit chain included (undo step, render push, save hand-off, views).
#include "CanvasInteractionState.h"
#include "InspectorAndToolsPanelView.h"
#include "StageLayerOverlay.h"
#include "StudioBenchmarkSupport.h"
#include "StudioFrameSurface.h"
#include "StudioPublishedTestWriter.h"
#include "StudioRenderPipelineEngine.h"
#include "StudioViewModel.h"
#include "VeskMainThread.h"
#include "VeskUUID.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

using StudioBenchmarkSupport::Clock;
using StudioBenchmarkSupport::percentile;

QApplication& widgetsApplication() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        static int argc = 1;
        static char name[] = "VeskStageBenchmarks";
        static char* argv[] = {name, nullptr};
        auto* a = new QApplication(argc, argv);
        VeskMainThread::installQtHook();
        return a;
    }();
    return *app;
}



StudioSourceLayer layer(StudioSourceKind kind, NormalizedLayerRect rect, const std::string& name) {
    return StudioSourceLayer(VeskUUID::make(), name, kind, rect, true, false, 1, 0, 0, 0xA98BFF, false,
                             LayerFitMode::aspectFit, std::nullopt, std::nullopt, std::nullopt,
                             CameraMaskShape::roundedRect, true, ChromaKeyConfig::greenScreen, "", "", 0xA98BFF,
                             StudioBackdropTheme::deepViolet, std::nullopt, 300);
}


double millisSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// A scene of 30 layers; the one moved is a red picture on top, so the composed frame
// tells where it is.
struct ThirtyLayers {
    StudioViewModel vm{StudioBenchmarkSupport::quietControllerOptions("stage")};
    std::string moved;

    ThirtyLayers() {
        std::vector<StudioSourceLayer> layers;
        layers.push_back(layer(StudioSourceKind::gradientBackdrop, NormalizedLayerRect::fullCanvas, "Backdrop"));
        for (int i = 0; i < 28; ++i)
            layers.push_back(layer(i % 2 ? StudioSourceKind::lowerThird : StudioSourceKind::textBanner,
                                   NormalizedLayerRect(0.02 + 0.03 * (i % 10), 0.05 + 0.08 * (i / 10), 0.2, 0.08),
                                   "Layer " + std::to_string(i)));
        const auto file = *vm.options().projectDirectory / "red.png";
        QImage red(64, 64, QImage::Format_ARGB32);
        red.fill(QColor(255, 0, 0));
        red.save(QString::fromStdString(file.string()));
        auto picture = layer(StudioSourceKind::imageOverlay, NormalizedLayerRect(0.1, 0.5, 0.2, 0.2), "Red");
        picture.mediaFilePath = file.string();
        moved = picture.id();
        layers.push_back(picture);
        StudioScene scene(VeskUUID::make(), "Thirty", "rectangle.stack.fill", StudioPersonaMode::educator, layers);
        testSet(vm.scenes, {scene});
        testSet(vm.activeSceneID, scene.id());
        testSet(vm.previewSceneID, scene.id());
        vm.syncRenderPipelineState();
        vm.renderPipeline().waitUntilIdle();
    }

    bool redAt(double fx, double fy) const {
        const auto frame = vm.programSurface()->latestFrame();
        if (frame.image.isNull()) return false;
        const QColor c = frame.image.pixelColor(static_cast<int>(fx * frame.image.width()),
                                                static_cast<int>(fy * frame.image.height()));
        return c.red() > 200 && c.green() < 60 && c.blue() < 60;
    }
};

// The scene with the stage's layer overlay over a 1000 x 562 canvas, pressed on the
// picture's centre.
struct DraggedStage {
    ThirtyLayers scene;
    CanvasInteractionState interaction;
    StageLayerOverlay overlay{scene.vm, interaction, QColor(169, 139, 255), QColor(244, 114, 208)};
    QPointF start;

    DraggedStage() {
        overlay.resize(1000, 562);
        start = QPointF(0.2 * overlay.width(), 0.6 * overlay.height());
    }
    void press() { overlay.pointerPressed(start, Qt::LeftButton); }
    void release() {
        overlay.cancelGesture();
        overlay.pointerReleased(start, Qt::LeftButton);
    }
};

// 1,000 pointer moves of a drag on the top layer, each timed alone in the handler.
void BM_StageMoveHandler30Layers(benchmark::State& state) {
    widgetsApplication();
    DraggedStage stage;
    std::vector<double> handler;
    for (auto _ : state) {
        stage.press();
        for (int i = 1; i <= 1000; ++i) {
            const QPointF at = stage.start + QPointF((i % 200) * 2.0, (i % 50) * 1.0);
            const auto t = Clock::now();
            stage.overlay.pointerMoved(at);
            handler.push_back(millisSince(t));
        }
        stage.release();
    }
    if (stage.scene.vm.undoHistory().undoCount() != 0) state.SkipWithError("a move wrote into the controller");
    state.counters["handler_p50_ms"] = percentile(handler, 0.5);
    state.counters["handler_p99_ms"] = percentile(handler, 0.99);
    state.counters["moves"] = static_cast<double>(handler.size());
    if (percentile(handler, 0.99) > 0.5) state.SkipWithError("p99 of the move handler is above 0.5 ms");
}
BENCHMARK(BM_StageMoveHandler30Layers)->Unit(benchmark::kMillisecond)->Iterations(3);

// From a move to the first composed frame with the layer at its new place, against the
// render interval of the pipeline's rate (30 frames per second here).
void BM_StageMoveToComposedFrame30Layers(benchmark::State& state) {
    widgetsApplication();
    DraggedStage stage;
    ThirtyLayers& scene = stage.scene;
    const QSizeF canvas = stage.overlay.size();
    const double fps = static_cast<double>(StudioViewModel::pipelineFrameRate(scene.vm.output().fps, scene.vm.performanceMode()));
    const double interval = 1000.0 / fps;
    for (int i = 0; i < 400 && !scene.redAt(0.2, 0.6); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::vector<double> latency;
    bool missed = false;
    const auto framesBefore = scene.vm.programSurface()->submitCount();
    for (auto _ : state) {
        stage.press();
        for (int i = 0; i < 60; ++i) {
            // Alternate between 0.5 and 0.7 of the width; the centre there turns red.
            const double fx = (i % 2) ? 0.5 : 0.7;
            const auto t = Clock::now();
            stage.overlay.pointerMoved(QPointF(fx * canvas.width(), stage.start.y()));
            const double cx = fx, cy = 0.6;
            while (!scene.redAt(cx, cy) || scene.redAt(i % 2 ? 0.7 : 0.5, cy)) {
                if (millisSince(t) > 2000) {
                    missed = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            latency.push_back(millisSince(t));
        }
        stage.release();
    }
    state.counters["frames_per_move"] =
        static_cast<double>(scene.vm.programSurface()->submitCount() - framesBefore) / static_cast<double>(latency.size());
    state.counters["frame_p50_ms"] = percentile(latency, 0.5);
    state.counters["frame_p99_ms"] = percentile(latency, 0.99);
    state.counters["render_interval_ms"] = interval;
    if (missed) state.SkipWithError("a moved layer never reached the composed frame");
    else if (percentile(latency, 0.99) > interval) state.SkipWithError("p99 from move to frame is above one render interval");
}
BENCHMARK(BM_StageMoveToComposedFrame30Layers)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// 100 characters typed into the Source tab's title field, each key timed through the
// whole chain: the field, the controller's edit with its coalesced undo step, the
// render push, the save hand-off and every view that listens.
void BM_InspectorTitleKeystroke(benchmark::State& state) {
    widgetsApplication();
    ThirtyLayers scene;
    auto title = layer(StudioSourceKind::lowerThird, NormalizedLayerRect::lowerThirdBar, "Title");
    const std::string id = title.id();
    testModify(scene.vm.scenes, [&](auto& scenes) { scenes[0].layers.push_back(title); });
    testSet(scene.vm.selectedLayerID, id);
    InspectorAndToolsPanelView panel(scene.vm, QColor(169, 139, 255), QColor(244, 114, 208));
    panel.resize(318, 900);
    panel.show();
    QCoreApplication::processEvents();
    auto* field = panel.findChild<QLineEdit*>("primaryText");
    if (!field) {
        state.SkipWithError("no title field");
        return;
    }
    field->setFocus();
    std::vector<double> perKey;
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog; ");
    for (auto _ : state) {
        field->clear();
        for (int i = 0; i < 100; ++i) {
            const QChar c = text[i % text.size()];
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            const auto t = Clock::now();
            QCoreApplication::sendEvent(field, &press);
            QCoreApplication::sendEvent(field, &release);
            perKey.push_back(millisSince(t));
        }
        QCoreApplication::processEvents();
    }
    scene.vm.flushProjectSaves();
    const auto layerNow = scene.vm.selectedLayer();
    if (!layerNow || layerNow->primaryText.size() != 100) state.SkipWithError("the typed text did not reach the layer");
    state.counters["key_p50_ms"] = percentile(perKey, 0.5);
    state.counters["key_p99_ms"] = percentile(perKey, 0.99);
    state.counters["keys"] = static_cast<double>(perKey.size());
    if (percentile(perKey, 0.99) > 8) state.SkipWithError("p99 per key is above 8 ms");
}
BENCHMARK(BM_InspectorTitleKeystroke)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
