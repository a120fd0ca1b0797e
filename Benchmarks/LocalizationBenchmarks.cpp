// Text lookup costs: the English/Turkish fast paths, a language-pack hit, a
// template match, and LZFSE decoding of a large pack.
#include "VeskLZFSE.h"
#include "VeskLocalizationStore.h"
#include "VeskText.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path fixture(const std::string& name) { return fs::path(VESK_SHARED_DIR) / "fixtures" / "lzfse" / name; }

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A private home for the run, so the user's own preferences and packs are neither
// read nor touched, with the German pack and the 4,000-text pack (as French)
// written by the reference compressor at the top of the shared store.
class BenchmarkHome {
public:
    BenchmarkHome() : dir_(fs::temp_directory_path() / ("vesk-loc-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_ / "packs");
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        fs::copy_file(fixture("de.json.lzfse"), dir_ / "packs" / "de.json.lzfse", fs::copy_options::overwrite_existing);
        fs::copy_file(fixture("big-pack.json.lzfse"), dir_ / "packs" / "fr.json.lzfse", fs::copy_options::overwrite_existing);
    }
    ~BenchmarkHome() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void registerPacks() {
        VeskLocalizationStore::shared().registerSearchDirectory(dir_ / "packs");
        VeskLocalizationStore::shared().preloadIfNeeded(VeskLanguage::de);
        VeskLocalizationStore::shared().preloadIfNeeded(VeskLanguage::fr);
    }

private:
    fs::path dir_;
};

BenchmarkHome home;

void ensurePacks() {
    static const bool registered = (home.registerPacks(), true);
    (void)registered;
}

void BM_veskText_English(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(veskText("Start Recording", "Kaydı Başlat", std::nullopt, VeskLanguage::en));
}
BENCHMARK(BM_veskText_English);

void BM_veskText_Turkish(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(veskText("Start Recording", "Kaydı Başlat", std::nullopt, VeskLanguage::tr));
}
BENCHMARK(BM_veskText_Turkish);

// The common call: no language given, so the preference and environment are read.
void BM_veskText_CurrentLanguage(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(veskText("Start Recording", "Kaydı Başlat"));
}
BENCHMARK(BM_veskText_CurrentLanguage);

void BM_veskText_PackHit(benchmark::State& state) {
    ensurePacks();
    for (auto _ : state) benchmark::DoNotOptimize(veskText("Start Recording", "Kaydı Başlat", std::nullopt, VeskLanguage::de));
}
BENCHMARK(BM_veskText_PackHit);

void BM_veskText_PackHitLargePack(benchmark::State& state) {
    ensurePacks();
    for (auto _ : state) benchmark::DoNotOptimize(veskText("Key 1000 Fenster Bild", "", std::nullopt, VeskLanguage::fr));
}
BENCHMARK(BM_veskText_PackHitLargePack);

void BM_veskText_TemplateMatch(benchmark::State& state) {
    ensurePacks();
    for (auto _ : state)
        benchmark::DoNotOptimize(veskText("Exported 3 of 12 clips", "12 klipten 3'ü dışa aktarıldı", std::nullopt, VeskLanguage::de));
}
BENCHMARK(BM_veskText_TemplateMatch);

// 300 templates share one bucket here; the lightest (tried last) matches.
void BM_veskText_TemplateMatchCrowdedBucket(benchmark::State& state) {
    ensurePacks();
    for (auto _ : state) benchmark::DoNotOptimize(veskText("Item 3 of 12 in group 7", "", std::nullopt, VeskLanguage::fr));
}
BENCHMARK(BM_veskText_TemplateMatchCrowdedBucket);

void BM_veskText_Miss(benchmark::State& state) {
    ensurePacks();
    for (auto _ : state) benchmark::DoNotOptimize(veskText("Nothing translates this", "", std::nullopt, VeskLanguage::de));
}
BENCHMARK(BM_veskText_Miss);

void BM_LZFSE_DecompressLargePack(benchmark::State& state) {
    const std::string compressed = readFile(fixture("big-pack.json.lzfse"));
    std::size_t out = 0;
    for (auto _ : state) {
        auto decoded = VeskLZFSE::decompress(compressed);
        out = decoded.size();
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out));
}
BENCHMARK(BM_LZFSE_DecompressLargePack);

} // namespace
