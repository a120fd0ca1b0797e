// The application logger on one thread: redaction, the syslog mirror, JSON encoding,
// an open-append-close per line and rotation at 2 MiB with five rotated files.
#include "VeskAppLogger.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Returns a new, uniquely named scratch directory: mkdtemp fills in the XXXXXX of the pattern in
// place and creates it, and the run aborts if that fails.
fs::path makeScratch() {
    std::string pattern = (fs::temp_directory_path() / "vesk-logbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

void BM_LogLinesWithRotation(benchmark::State& state) {
    const fs::path dir = makeScratch();
    {
        VeskAppLogger logger("Bench App", dir / "logs", VeskAppLogger::defaultMaxFileBytes,
                             VeskAppLogger::defaultMaxRotatedFiles, [] { return VeskAppVersion{"1.0.0", "100"}; });
        std::int64_t n = 0;
        for (auto _ : state) {
            // The counter makes each line differ, and the text carries a stream URL for redaction
            // to handle.
            logger.info("frame " + std::to_string(n++) +
                            " encoded in 4.2 ms, queue depth 3, pushing to rtmp://127.0.0.1:1935/live/stream-key",
                        "output");
        }
        state.SetItemsProcessed(state.iterations());
        // This is a 0-or-1 flag for whether the first rotated file exists, not a count of
        // rotations.
        state.counters["rotations"] = static_cast<double>(fs::exists(logger.rotatedLogFileURL(1)));
    }
    fs::remove_all(dir);
}
// UseRealTime reports wall-clock time, which includes the per-line file opens and closes.
BENCHMARK(BM_LogLinesWithRotation)->MinTime(2.0)->UseRealTime();

void BM_RedactSecrets(benchmark::State& state) {
    const std::string message =
        "POST /v1/upload Authorization: Bearer abcdefghijklmnop body {\"api_key\": \"k-123\", \"size\": 42} "
        "to rtmps://user:pw@live.example.com:443/app/key?x=1";
    // The message holds a bearer header, a JSON api_key field and a URL with a user and password.
    for (auto _ : state) benchmark::DoNotOptimize(VeskAppLogger::redactSecrets(message));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RedactSecrets);

void BM_RecentEntriesOfAFullFile(benchmark::State& state) {
    const fs::path dir = makeScratch();
    {
        VeskAppLogger logger("Bench Read", dir / "logs", VeskAppLogger::defaultMaxFileBytes, 5,
                             [] { return VeskAppVersion{"1.0.0", "100"}; });
        // The 9,000 lines are written before the timed loop, so only recentEntries is measured.
        for (int i = 0; i < 9000; ++i) logger.debug("line " + std::to_string(i) + " with some words in it", "bench");
        for (auto _ : state) benchmark::DoNotOptimize(logger.recentEntries(120, VeskLogLevel::info));
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_RecentEntriesOfAFullFile)->Unit(benchmark::kMillisecond);

} // namespace
