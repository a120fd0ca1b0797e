// The studio's once-a-second health read: the system monitor's and the memory
// utility's live status and the memory summary (goal: well under 1 ms in all).
#include "VeskSuiteTelemetryBus.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Returns an empty scratch folder under the system temp directory, named after `name` and this
// process id. Anything an earlier run with the same id left there is deleted first.
fs::path freshFolder(const char* name) {
    fs::path dir = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Publishes one system-monitor status and, when asked, one memory-utility status. Both carry the
// current wall-clock time and this process id, so the reads in the timed loop find fresh data
// instead of nothing.
void publishStatuses(const VeskSuiteTelemetryBus& bus, bool withMemoryUtility) {
    const auto now = std::chrono::system_clock::now();
    const auto pid = static_cast<std::int32_t>(::getpid());
    VeskPulseLiveStatus pulse;
    pulse.timestamp = now;
    pulse.senderPID = pid;
    pulse.cpuTotalPercent = 23.5;
    pulse.cpuTempCelsius = 61;
    pulse.thermalState = "nominal";
    pulse.healthScore = 92;
    bus.publishPulseStatus(pulse);
    if (!withMemoryUtility) return;
    VeskRAMLiveStatus ram;
    ram.timestamp = now;
    ram.senderPID = pid;
    ram.physicalTotalBytes = 32'000'000'000;
    ram.physicalUsedBytes = 20'000'000'000;
    ram.usedPercent = 62.5;
    ram.pressureLevel = "normal";
    ram.diskPoolNames = {"Pool A", "Pool B"};
    ram.frozenPIDs = {501, 502, 503};
    bus.publishRAMStatus(ram, false);
}

// Each bus gets its own folder, and statuses are published once before the loop. Every iteration
// therefore reads the same stored data, and only the reads are timed; the folder is removed after
// the loop.
void healthRead(benchmark::State& state, bool withMemoryUtility) {
    VeskSuiteTelemetryBus bus(freshFolder(withMemoryUtility ? "suite-bench-ram" : "suite-bench-kernel"));
    publishStatuses(bus, withMemoryUtility);
    for (auto _ : state) {
        const auto now = std::chrono::system_clock::now();
        auto pulse = bus.readPulseStatus(now, 18);
        auto ram = bus.readRAMStatus(now, 18);
        auto summary = bus.readVirtualMemorySummary(now);
        benchmark::DoNotOptimize(pulse);
        benchmark::DoNotOptimize(ram);
        benchmark::DoNotOptimize(summary);
    }
    fs::remove_all(bus.baseDirectory());
}

void BM_HealthReadWithMemoryUtility(benchmark::State& state) { healthRead(state, true); }
void BM_HealthReadKernelOnly(benchmark::State& state) { healthRead(state, false); }

// Times only the kernel memory and swap read from the live system sources, with no bus, so its
// share of the health read can be seen apart from the rest.
void BM_KernelMemoryReading(benchmark::State& state) {
    const auto sources = VeskSuiteHostSources::system();
    for (auto _ : state) benchmark::DoNotOptimize(VeskSuiteHostMemory::readKernelMemoryAndSwap(sources));
}

} // namespace

BENCHMARK(BM_HealthReadWithMemoryUtility)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HealthReadKernelOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KernelMemoryReading)->Unit(benchmark::kMicrosecond);
