// The stream and deck sheet's refresh on the real controller: everything the sheet
// shows brought in line with the controller (address and QR code, the ffmpeg chip,
// the key badge, platform, bitrate, buttons).
//  - unchanged: nothing changed since the last refresh (goal: at most 0.5 ms);
//  - new address: the deck's address changed, so the QR code is made again (for
//    comparison: what the cache saves on every other refresh).
#include "StreamAndDeckSheetView.h"
#include "StudioBenchmarkSupport.h"
#include "StudioPublishedTestWriter.h"
#include "StudioViewModel.h"
#include "VeskMainThread.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The process's one widget application (offscreen), never torn down (see
// BenchmarkApplication.h for why).
QApplication& widgetsApplication() {
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "SheetBenchmarks";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::unique_ptr<StudioViewModel> makeController() {
    widgetsApplication();
    VeskMainThread::installQtHook();
    return std::make_unique<StudioViewModel>(StudioBenchmarkSupport::quietControllerOptions("sheet"));
}

using StudioBenchmarkSupport::percentile;

// The sheet with its one-off lookups answered (the ffmpeg search, the keyring).
std::unique_ptr<StreamAndDeckSheetView> readySheet(StudioViewModel& vm) {
    auto sheet = std::make_unique<StreamAndDeckSheetView>(vm, QColor(169, 139, 255));
    sheet->resize(780, 580);
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!sheet->ffmpegFound() && Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    sheet->refresh();
    return sheet;
}

void BM_StreamSheetRefreshUnchanged(benchmark::State& state) {
    auto vm = makeController();
    auto sheet = readySheet(*vm);
    const std::size_t encodings = sheet->qrCache().encodings();
    std::vector<double> us;
    us.reserve(100000);
    for (auto _ : state) {
        const auto begin = Clock::now();
        sheet->refresh();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    state.counters["p50_us"] = percentile(us, 0.50);
    state.counters["p99_us"] = percentile(us, 0.99);
    state.counters["max_us"] = percentile(us, 1.0);
    state.counters["qr_encodings"] = static_cast<double>(sheet->qrCache().encodings() - encodings);
    if (percentile(us, 0.99) > 500) state.SkipWithError("p99 of an unchanged refresh is above 0.5 ms");
}
BENCHMARK(BM_StreamSheetRefreshUnchanged)->Unit(benchmark::kMicrosecond)->Iterations(20000);

void BM_StreamSheetRefreshNewAddress(benchmark::State& state) {
    auto vm = makeController();
    auto sheet = readySheet(*vm);
    std::vector<double> us;
    int port = 20000;
    for (auto _ : state) {
        // The address a restarted server reports, with a new pairing token: the sheet
        // refreshes as the field changes.
        const std::string url = "http://192.168.1.20:" + std::to_string(++port) + "/?token=0123456789abcdef0123456789abcdef";
        const auto begin = Clock::now();
        testSet(vm->deckServerURL, url);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    state.counters["p50_us"] = percentile(us, 0.50);
    state.counters["p99_us"] = percentile(us, 0.99);
}
BENCHMARK(BM_StreamSheetRefreshNewAddress)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace
