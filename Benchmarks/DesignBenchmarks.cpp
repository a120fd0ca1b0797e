/*
 * Times the ground background at 1440 × 880 in the deep violet palette rendered fresh and through
 * its cache, and times fetching a 28-size, scale-2 Vesk Studio emblem that is already rendered.
 * Each cached case renders once before its timed loop, so every timed call is a cache hit.
 * DoNotOptimize on the pixels or the cache key keeps the unused image from being optimized away.
 */
#include "VeskEmblemRenderer.h"
#include "VeskGroundBackground.h"

#include <benchmark/benchmark.h>

static void BM_GroundBackgroundUncached1440x880(benchmark::State& state) {
    for (auto _ : state) {
        QImage img = VeskGroundBackground::renderUncached(QSize(1440, 880), VeskProductPalette::deepViolet);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_GroundBackgroundUncached1440x880)->Unit(benchmark::kMillisecond);

static void BM_GroundBackgroundCached1440x880(benchmark::State& state) {
    // The untimed warm-up render fills the cache for exactly this size and palette.
    VeskGroundBackground::render(QSize(1440, 880), VeskProductPalette::deepViolet);
    for (auto _ : state) {
        QImage img = VeskGroundBackground::render(QSize(1440, 880), VeskProductPalette::deepViolet);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_GroundBackgroundCached1440x880)->Unit(benchmark::kMicrosecond);

static void BM_EmblemCacheHit(benchmark::State& state) {
    VeskEmblemRenderer::image(VeskAppIdentity::veskStudio, 28, 2);
    for (auto _ : state) {
        QImage img = VeskEmblemRenderer::image(VeskAppIdentity::veskStudio, 28, 2);
        benchmark::DoNotOptimize(img.cacheKey());
    }
}
BENCHMARK(BM_EmblemCacheHit)->Unit(benchmark::kNanosecond);
