// SHA-256 of a 1 GiB file (OpenSSL EVP, large chunks) and the quick fingerprint.
// The file is made in a scratch folder and deleted afterwards; it is read back from
// the page cache, so this measures hashing and copying, not the disk.
#include "VeskChecksum.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kFileSize = std::int64_t{1} << 30;

struct ScratchFile {
    fs::path dir;
    fs::path file;
    explicit ScratchFile(std::int64_t size) {
        std::string pattern = (fs::temp_directory_path() / "vesk-shabench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        file = dir / "data.bin";
        std::vector<char> block(std::size_t{1} << 20);
        std::mt19937_64 rng(42);
        std::ofstream out(file, std::ios::binary);
        for (std::int64_t written = 0; written < size; written += static_cast<std::int64_t>(block.size())) {
            for (std::size_t i = 0; i < block.size(); i += 8) {
                const auto v = rng();
                std::memcpy(block.data() + i, &v, 8);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    ~ScratchFile() { fs::remove_all(dir); }
};

void BM_Sha256OneGiBFile(benchmark::State& state) {
    ScratchFile scratch(kFileSize);
    VeskChecksum::sha256(scratch.file);   // warm the page cache
    for (auto _ : state) benchmark::DoNotOptimize(VeskChecksum::sha256(scratch.file, state.range(0)));
    state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_Sha256OneGiBFile)->Arg(VeskChecksum::defaultChunkSize)->Arg(4 << 20)->Arg(64 << 10)->UseRealTime()
    ->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_PartialFingerprintOneGiBFile(benchmark::State& state) {
    ScratchFile scratch(kFileSize);
    for (auto _ : state) benchmark::DoNotOptimize(VeskChecksum::partialFingerprint(scratch.file, 1 << 20));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PartialFingerprintOneGiBFile)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace
