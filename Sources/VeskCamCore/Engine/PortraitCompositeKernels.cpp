/*
 * Row kernels for the portrait composite: box reduction of a BGRA frame into padded float blocks,
 * separable float blur passes back to bytes, bilinear widening of a reduced BGRA row, mask
 * resampling from per-pixel tap tables, and the final row blend of the frame over a vertically
 * interpolated background under a resampled mask. Each kernel body is force-inlined into two
 * wrappers, one built for x86-64-v3 and one for the baseline. The public entry points pick a
 * wrapper on each call from a cached CPU check and a runtime switch. Callers supply every scratch
 * buffer and tap table, so the kernels hold no state of their own.
 */
#include "PortraitCompositeKernels.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <emmintrin.h>

#pragma GCC optimize("fp-contract=fast")
#pragma GCC diagnostic ignored "-Wpsabi"
// Forced inlining places each body's code inside both target wrappers, so each copy is compiled
// for that wrapper's instruction set.
#define VESK_INLINE inline __attribute__((always_inline))

namespace PortraitCompositeKernels {

namespace {

using u8x16 = std::uint8_t __attribute__((vector_size(16)));
using u16x16 = std::uint16_t __attribute__((vector_size(32)));
using u16x8 = std::uint16_t __attribute__((vector_size(16)));
using u32x8 = std::uint32_t __attribute__((vector_size(32)));
using u8x8 = std::uint8_t __attribute__((vector_size(8)));
using u64x2 = std::uint64_t __attribute__((vector_size(16)));
using u32x4 = std::uint32_t __attribute__((vector_size(16)));
using u16x4 = std::uint16_t __attribute__((vector_size(8)));
using v4f = float __attribute__((vector_size(16)));
using i32x8 = std::int32_t __attribute__((vector_size(32)));
using v8f = float __attribute__((vector_size(32)));

// Loads and stores go through memcpy, so callers' buffers need no alignment for the vector types.
VESK_INLINE v8f load8(const float* p) {
    v8f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

VESK_INLINE u16x16 widen16(const std::uint8_t* p) {
    u8x16 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, u16x16);
}

VESK_INLINE void narrowStore16(std::uint8_t* p, const u16x16& v) {
    // Narrowing keeps the low byte of each lane, so every lane must already be in 0...255.
    const u8x16 b = __builtin_convertvector(v, u8x16);
    std::memcpy(p, &b, sizeof b);
}

// (fg * m + bg * (255 - m)) / 255 rounded, for 16 bytes of 4 pixels.
VESK_INLINE u16x16 blend16(const u16x16& f, const u16x16& b, const u16x16& m) {
    const u16x16 v = f * m + b * (std::uint16_t(255) - m) + std::uint16_t(128);
    // Adding v >> 8 before the last shift divides by 255 with rounding. For f = m = 255, v =
    // 65153, then 65153 + 254 = 65407, and 65407 >> 8 = 255. That largest v plus its shift stays
    // below 65536.
    return (v + (v >> 8)) >> 8;
}

} // namespace

// Output row y covers source rows (y - 1) * k through (y - 1) * k + k - 1, clamped to the frame,
// so row 0 repeats the top edge. k must be at most 8 because rows holds eight pointers. Each
// output row holds sw + 2 pixels of four floats, and acc must hold padded entries.
VESK_INLINE void boxReduceRowsBody(const std::uint8_t* __restrict src, std::ptrdiff_t stride, int w, int h, int k,
                                   float* __restrict dst, int y0, int y1, std::uint16_t* __restrict acc) {
    // sw is the block count rounded up: w = 10 and k = 4 give sw = 3 and padded = 48 channels,
    // which is twelve pixels.
    const int sw = (w + k - 1) / k;
    const int n = w * 4, padded = sw * k * 4;
    const float inverseArea = 1.0f / static_cast<float>(k * k);
    const std::uint8_t* rows[8];
    for (int y = y0; y < y1; ++y) {
        for (int j = 0; j < k; ++j) rows[j] = src + stride * std::clamp((y - 1) * k + j, 0, h - 1);
        // Column sums of the block's k rows; at most 8 * 255, so 16 bits hold them.
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            u16x16 sum = widen16(rows[0] + i);
            for (int j = 1; j < k; ++j) sum += widen16(rows[j] + i);
            std::memcpy(acc + i, &sum, sizeof sum);
        }
        for (; i < n; ++i) {
            unsigned sum = 0;
            for (int j = 0; j < k; ++j) sum += rows[j][i];
            acc[i] = static_cast<std::uint16_t>(sum);
        }
        // Pixels past the right edge (10 and 11 in that example) copy the last pixel's column
        // sums, so a partial block averages as if the edge pixel repeated.
        for (i = n; i < padded; i += 4) std::memcpy(acc + i, acc + n - 4, 4 * sizeof(std::uint16_t));

        // Block sums, one pixel (four channels) at a time: at most 64 * 255.
        float* out = dst + static_cast<std::ptrdiff_t>(y) * (sw + 2) * 4;
        for (int x = 0; x < sw; ++x) {
            u16x4 sum{};
            for (int j = 0; j < k; ++j) {
                u16x4 v;
                std::memcpy(&v, acc + (x * k + j) * 4, sizeof v);
                sum += v;
            }
            // Dividing by k * k turns each sum into the block mean in 0...255.
            const v4f mean = __builtin_convertvector(sum, v4f) * inverseArea;
            std::memcpy(out + 4 * (x + 1), &mean, sizeof mean);
        }
        // The blocks past the left and right edges: the edge column repeated.
        const float inverseRows = 1.0f / static_cast<float>(k);
        for (int c = 0; c < 4; ++c) {
            // The edge pixel's column sum over k rows divided by k equals the mean of a block made
            // of that column repeated.
            out[c] = static_cast<float>(acc[c]) * inverseRows;
            out[4 * (sw + 1) + c] = static_cast<float>(acc[n - 4 + c]) * inverseRows;
        }
    }
}

// Each row is laid out in scratch as radius copies of the first pixel, then the row itself, then
// radius copies of the last pixel: width + 2 * radius pixels. Output pixel x then sums taps[t]
// times scratch pixel x + t for t in 0...2 * radius, which centres on source pixel x. taps needs 2
// * radius + 1 entries.
VESK_INLINE void blurRowsHBody(const float* __restrict src, float* __restrict dst, int width, int y0, int y1,
               const float* __restrict taps, int radius, float* __restrict scratch) {
    const int n = width * 4;
    for (int y = y0; y < y1; ++y) {
        const float* row = src + static_cast<std::ptrdiff_t>(n) * y;
        for (int x = 0; x < radius; ++x) {
            std::memcpy(scratch + 4 * x, row, 4 * sizeof(float));
            std::memcpy(scratch + 4 * (radius + width + x), row + n - 4, 4 * sizeof(float));
        }
        std::memcpy(scratch + 4 * radius, row, static_cast<std::size_t>(n) * sizeof(float));
        float* out = dst + static_cast<std::ptrdiff_t>(n) * y;
        // The first tap writes the output, so dst needs no clearing; each later tap adds onto it
        // across the whole row.
        for (int i = 0; i < n; ++i) out[i] = taps[0] * scratch[i];
        for (int t = 1; t <= 2 * radius; ++t) {
            const float wt = taps[t];
            const float* in = scratch + 4 * t;
            for (int i = 0; i < n; ++i) out[i] += wt * in[i];
        }
    }
}

// Vertical pass: rows needs 2 * radius + 1 pointers, clamped to the first and last source rows at
// the edges. Each output byte is the weighted sum over those rows, rounded and clamped to 0...255.
VESK_INLINE void blurRowsVBody(const float* __restrict src, int width, int height, std::uint8_t* __restrict dst,
               std::ptrdiff_t dstStride, int y0, int y1, const float* __restrict taps, int radius,
               const float** __restrict rows) {
    const int n = width * 4;
    const int count = 2 * radius + 1;
    for (int y = y0; y < y1; ++y) {
        for (int t = 0; t < count; ++t)
            rows[t] = src + static_cast<std::ptrdiff_t>(n) * std::clamp(y + t - radius, 0, height - 1);
        std::uint8_t* out = dst + dstStride * y;
        int i = 0;
        // Sixteen floats, or four pixels, per step, in two halves of eight lanes.
        for (; i + 16 <= n; i += 16) {
            // 0.5 rounds on the conversion below, which truncates.
            v8f a = v8f{} + 0.5f, b = a;
            for (int t = 0; t < count; ++t) {
                a += taps[t] * load8(rows[t] + i);
                b += taps[t] * load8(rows[t] + i + 8);
            }
            const i32x8 ia = __builtin_convertvector(a, i32x8), ib = __builtin_convertvector(b, i32x8);
            // Saturating packs clamp to 0...255 on the way down.
            const __m128i lo =
                _mm_packs_epi32(reinterpret_cast<const __m128i*>(&ia)[0], reinterpret_cast<const __m128i*>(&ia)[1]);
            const __m128i hi =
                _mm_packs_epi32(reinterpret_cast<const __m128i*>(&ib)[0], reinterpret_cast<const __m128i*>(&ib)[1]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
        }
        for (; i < n; ++i) {
            float acc = 0.5f;
            for (int t = 0; t < count; ++t) acc += taps[t] * rows[t][i];
            // The tail clamps to 0...255 before the truncating cast, as the packs do in the loop
            // above.
            out[i] = static_cast<std::uint8_t>(std::min(std::max(acc, 0.0f), 255.0f));
        }
    }
}

// x0[x] is the source pixel left of output pixel x. Its right neighbour is read too, so in must
// hold pixel x0[x] + 1. pairWeights holds eight entries per output pixel: the left weight four
// times, then the right weight four times.
VESK_INLINE void upsampleRowBGRABody(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width,
                     const std::int32_t* __restrict x0, const std::uint16_t* __restrict pairWeights) {
    int x = 0;
    // Two output pixels per 256-bit value: each half holds one pixel's two source
    // neighbours (8 bytes) widened, times their weights.
    for (; x + 4 <= width; x += 4) {
        u16x16 sums[2];
        for (int h = 0; h < 2; ++h) {
            std::uint64_t a, b;
            std::memcpy(&a, in + 4 * x0[x + 2 * h], 8);
            std::memcpy(&b, in + 4 * x0[x + 2 * h + 1], 8);
            const u64x2 pair{a, b};
            const u16x16 v = __builtin_convertvector(reinterpret_cast<const u8x16&>(pair), u16x16);
            u16x16 wt;
            std::memcpy(&wt, pairWeights + 8 * (x + 2 * h), sizeof wt);
            const u16x16 p = v * wt;
            // Adding lanes 4-7 onto 0-3, and 12-15 onto 8-11, gives each channel's left value
            // times its weight plus right value times its weight. This fits in 16 bits only while
            // the two weights total at most 256.
            sums[h] = p + __builtin_shuffle(p, u16x16{4, 5, 6, 7, 4, 5, 6, 7, 12, 13, 14, 15, 12, 13, 14, 15});
        }
        // Lanes 0-3 and 8-11 of each value hold the pixels.
        const u16x16 r0 = (sums[0] + std::uint16_t(128)) >> 8, r1 = (sums[1] + std::uint16_t(128)) >> 8;
        const u16x16 both = __builtin_shuffle(r0, r1, u16x16{0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27});
        narrowStore16(out + 4 * x, both);
    }
    for (; x < width; ++x) {
        const std::uint8_t* a = in + 4 * x0[x];
        const unsigned g = pairWeights[8 * x], f = pairWeights[8 * x + 4];
        // The same per-channel sum, with the weights read from the first and fifth entries.
        for (int c = 0; c < 4; ++c) out[4 * x + c] = static_cast<std::uint8_t>((a[c] * g + a[4 + c] * f + 128) >> 8);
    }
}

namespace {

// first[x] is the byte offset of output x's first source byte, and weights holds count entries per
// output. The sum starts at 128 so that the shift by 8 rounds. A Taps of 0 takes the count at run
// time.
template <int Taps>
VESK_INLINE void resampleFixed(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width,
                               const std::int32_t* __restrict first, const std::uint16_t* __restrict weights,
                               int taps) {
    const int count = Taps > 0 ? Taps : taps;
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = in + first[x];
        const std::uint16_t* wt = weights + static_cast<std::ptrdiff_t>(x) * count;
        unsigned s = 128;
        for (int t = 0; t < count; ++t) s += wt[t] * p[t];
        out[x] = static_cast<std::uint8_t>(s >> 8);
    }
}

} // namespace

// Four and eight taps get vector loops, each leaving its remaining pixels to resampleFixed. Counts
// of 2, 3 and 5 get fixed-count loops, and any other count uses the run-time loop.
VESK_INLINE void resampleMaskRowBody(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width,
                     const std::int32_t* __restrict first, const std::uint16_t* __restrict weights, int taps) {
    if (taps == 4) {
        // Four output pixels at a time, each reading its four source bytes as one load.
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            std::uint32_t q[4];
            // Each load reads four bytes, so in must hold four valid bytes from offset first[x +
            // i].
            for (int i = 0; i < 4; ++i) std::memcpy(&q[i], in + first[x + i], 4);
            const u32x4 packed{q[0], q[1], q[2], q[3]};
            const u16x16 v = __builtin_convertvector(reinterpret_cast<const u8x16&>(packed), u16x16);
            u16x16 wt;
            std::memcpy(&wt, weights + static_cast<std::ptrdiff_t>(x) * 4, sizeof wt);
            // Weights sum to 256, so every partial sum stays below 65536.
            u16x16 p = v * wt;
            // Two swap-and-add steps leave every lane of a group of four holding that group's
            // total, so lane 4 * i holds output x + i.
            p += __builtin_shuffle(p, u16x16{1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14});
            p += __builtin_shuffle(p, u16x16{2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13});
            p = (p + std::uint16_t(128)) >> 8;
            for (int i = 0; i < 4; ++i) out[x + i] = static_cast<std::uint8_t>(p[4 * i]);
        }
        resampleFixed<4>(in, out + x, width - x, first + x, weights + static_cast<std::ptrdiff_t>(x) * 4, taps);
        return;
    }
    if (taps == 8) {
        // Two output pixels at a time, each reading its eight source bytes as one load.
        int x = 0;
        for (; x + 2 <= width; x += 2) {
            std::uint64_t a, b;
            std::memcpy(&a, in + first[x], 8);
            std::memcpy(&b, in + first[x + 1], 8);
            const u64x2 packed{a, b};
            const u16x16 v = __builtin_convertvector(reinterpret_cast<const u8x16&>(packed), u16x16);
            u16x16 wt;
            std::memcpy(&wt, weights + static_cast<std::ptrdiff_t>(x) * 8, sizeof wt);
            u16x16 p = v * wt;
            p += __builtin_shuffle(p, u16x16{1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14});
            p += __builtin_shuffle(p, u16x16{2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13});
            // The third step sums groups of eight, so lanes 0 and 8 hold the two outputs.
            p += __builtin_shuffle(p, u16x16{4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11});
            p = (p + std::uint16_t(128)) >> 8;
            out[x] = static_cast<std::uint8_t>(p[0]);
            out[x + 1] = static_cast<std::uint8_t>(p[8]);
        }
        resampleFixed<8>(in, out + x, width - x, first + x, weights + static_cast<std::ptrdiff_t>(x) * 8, taps);
        return;
    }
    switch (taps) {
    case 2: resampleFixed<2>(in, out, width, first, weights, taps); break;
    case 3: resampleFixed<3>(in, out, width, first, weights, taps); break;
    case 5: resampleFixed<5>(in, out, width, first, weights, taps); break;
    default: resampleFixed<0>(in, out, width, first, weights, taps); break;
    }
}

// For each output pixel, the mask is the vertical resampling of rowTaps mask rows with rowWeights.
// The background is bgTop and bgBottom mixed by fy out of 256; an fy of 64 weights the top row 192
// and the bottom row 64. The output is the frame blended over that background by the mask.
VESK_INLINE void compositeRowBody(const std::uint8_t* __restrict fg, const std::uint8_t* const* __restrict maskRows,
                  const std::uint16_t* __restrict rowWeights, int rowTaps, const std::uint8_t* __restrict bgTop,
                  const std::uint8_t* __restrict bgBottom, unsigned fy, std::uint8_t* __restrict out, int width) {
    const std::uint16_t wTop = static_cast<std::uint16_t>(256 - fy), wBottom = static_cast<std::uint16_t>(fy);
    // Background bytes [i, i + 16): the two reduced rows mixed for this output row.
    auto background = [&](int i) {
        return (widen16(bgTop + i) * wTop + widen16(bgBottom + i) * wBottom + std::uint16_t(128)) >> 8;
    };
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // The mask of 16 pixels: the vertical half of the resampling and feathering.
        u16x16 acc = u16x16{} + std::uint16_t(128);
        // With row weights summing to 256, the largest accumulator is 255 * 256 + 128, still
        // within 16 bits, and the shift leaves 0...255.
        for (int t = 0; t < rowTaps; ++t) acc += widen16(maskRows[t] + x) * rowWeights[t];
        const u16x16 m16 = acc >> 8;
        std::uint8_t* o = out + 4 * x;
        const std::uint8_t* f = fg + 4 * x;
        // Inside the person the frame passes through untouched; deep in the room only
        // the background is needed. Both are the common case.
        const u8x16 m8 = __builtin_convertvector(m16, u8x16);
        std::uint64_t halves[2];
        std::memcpy(halves, &m8, sizeof halves);
        // All 16 mask bytes are 255 only when the AND of both halves has every bit set; the 64
        // frame bytes are then copied as they are.
        if ((halves[0] & halves[1]) == ~std::uint64_t{0}) {
            std::memcpy(o, f, 64);
            continue;
        }
        // A zero OR means every mask byte is 0, so only the background is written.
        if ((halves[0] | halves[1]) == 0) {
            for (int q = 0; q < 64; q += 16) narrowStore16(o + q, background(4 * x + q));
            continue;
        }
        for (int q = 0; q < 4; ++q) {
            // Repeats each of the mask bytes 4q through 4q + 3 four times, once per channel, to
            // match the four pixels in the q-th group of 16 bytes.
            const u8x16 spread = __builtin_shuffle(
                m8, u8x16{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3} + static_cast<std::uint8_t>(4 * q));
            const u16x16 m = __builtin_convertvector(spread, u16x16);
            narrowStore16(o + 16 * q, blend16(widen16(f + 16 * q), background(4 * x + 16 * q), m));
        }
    }
    for (; x < width; ++x) {
        unsigned acc = 128;
        for (int t = 0; t < rowTaps; ++t) acc += static_cast<unsigned>(maskRows[t][x]) * rowWeights[t];
        const unsigned m = acc >> 8;
        for (int c = 0; c < 4; ++c) {
            const int i = 4 * x + c;
            const unsigned b = (bgTop[i] * (256 - fy) + bgBottom[i] * fy + 128) >> 8;
            // The same rounded division by 255 as in blend16.
            const unsigned v = fg[i] * m + b * (255 - m) + 128;
            out[i] = static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
        }
    }
}

namespace {

// x86-64-v3 (AVX2, FMA) where the processor has it and tests have not ruled it out;
// the same code built for the baseline otherwise.
std::atomic<bool> vectorAllowed{true};

// The CPU check runs once, on the first call, through the static local. The switch is read on
// every call with relaxed order, since it guards no other data.
bool useVectorPath() {
    static const bool supported = __builtin_cpu_supports("x86-64-v3");
    return supported && vectorAllowed.load(std::memory_order_relaxed);
}

// Every V3 wrapper below gets this target while its portable twin is built for the baseline; both
// call the same body.
#define VESK_V3 __attribute__((target("arch=x86-64-v3")))

VESK_V3 void boxReduceRowsV3(const std::uint8_t* __restrict src, std::ptrdiff_t stride, int w, int h, int k,
                             float* __restrict dst, int y0, int y1, std::uint16_t* __restrict acc) {
    boxReduceRowsBody(src, stride, w, h, k, dst, y0, y1, acc);
}
void boxReduceRowsPortable(const std::uint8_t* __restrict src, std::ptrdiff_t stride, int w, int h, int k,
                           float* __restrict dst, int y0, int y1, std::uint16_t* __restrict acc) {
    boxReduceRowsBody(src, stride, w, h, k, dst, y0, y1, acc);
}

VESK_V3 void blurRowsHV3(const float* __restrict src, float* __restrict dst, int width, int y0, int y1,
                         const float* __restrict taps, int radius, float* __restrict scratch) {
    blurRowsHBody(src, dst, width, y0, y1, taps, radius, scratch);
}
void blurRowsHPortable(const float* __restrict src, float* __restrict dst, int width, int y0, int y1,
                       const float* __restrict taps, int radius, float* __restrict scratch) {
    blurRowsHBody(src, dst, width, y0, y1, taps, radius, scratch);
}

VESK_V3 void blurRowsVV3(const float* __restrict src, int width, int height, std::uint8_t* __restrict dst,
                         std::ptrdiff_t dstStride, int y0, int y1, const float* __restrict taps, int radius,
                         const float** __restrict rows) {
    blurRowsVBody(src, width, height, dst, dstStride, y0, y1, taps, radius, rows);
}
void blurRowsVPortable(const float* __restrict src, int width, int height, std::uint8_t* __restrict dst,
                       std::ptrdiff_t dstStride, int y0, int y1, const float* __restrict taps, int radius,
                       const float** __restrict rows) {
    blurRowsVBody(src, width, height, dst, dstStride, y0, y1, taps, radius, rows);
}

VESK_V3 void upsampleRowBGRAV3(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width,
                               const std::int32_t* __restrict x0, const std::uint16_t* __restrict pairWeights) {
    upsampleRowBGRABody(in, out, width, x0, pairWeights);
}
void upsampleRowBGRAPortable(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width,
                             const std::int32_t* __restrict x0, const std::uint16_t* __restrict pairWeights) {
    upsampleRowBGRABody(in, out, width, x0, pairWeights);
}

VESK_V3 void resampleMaskRowV3(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width,
                               const std::int32_t* __restrict first, const std::uint16_t* __restrict weights,
                               int taps) {
    resampleMaskRowBody(in, out, width, first, weights, taps);
}
void resampleMaskRowPortable(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width,
                             const std::int32_t* __restrict first, const std::uint16_t* __restrict weights, int taps) {
    resampleMaskRowBody(in, out, width, first, weights, taps);
}

VESK_V3 void compositeRowV3(const std::uint8_t* __restrict fg, const std::uint8_t* const* __restrict maskRows,
                            const std::uint16_t* __restrict rowWeights, int rowTaps,
                            const std::uint8_t* __restrict bgTop, const std::uint8_t* __restrict bgBottom, unsigned fy,
                            std::uint8_t* __restrict out, int width) {
    compositeRowBody(fg, maskRows, rowWeights, rowTaps, bgTop, bgBottom, fy, out, width);
}
void compositeRowPortable(const std::uint8_t* __restrict fg, const std::uint8_t* const* __restrict maskRows,
                          const std::uint16_t* __restrict rowWeights, int rowTaps, const std::uint8_t* __restrict bgTop,
                          const std::uint8_t* __restrict bgBottom, unsigned fy, std::uint8_t* __restrict out,
                          int width) {
    compositeRowBody(fg, maskRows, rowWeights, rowTaps, bgTop, bgBottom, fy, out, width);
}

} // namespace

// Each public kernel checks the path on every call and forwards its arguments unchanged.
void boxReduceRows(const std::uint8_t* __restrict src, std::ptrdiff_t stride, int w, int h, int k,
                   float* __restrict dst, int y0, int y1, std::uint16_t* __restrict acc) {
    if (useVectorPath())
        boxReduceRowsV3(src, stride, w, h, k, dst, y0, y1, acc);
    else
        boxReduceRowsPortable(src, stride, w, h, k, dst, y0, y1, acc);
}

void blurRowsH(const float* __restrict src, float* __restrict dst, int width, int y0, int y1,
               const float* __restrict taps, int radius, float* __restrict scratch) {
    if (useVectorPath())
        blurRowsHV3(src, dst, width, y0, y1, taps, radius, scratch);
    else
        blurRowsHPortable(src, dst, width, y0, y1, taps, radius, scratch);
}

void blurRowsV(const float* __restrict src, int width, int height, std::uint8_t* __restrict dst,
               std::ptrdiff_t dstStride, int y0, int y1, const float* __restrict taps, int radius,
               const float** __restrict rows) {
    if (useVectorPath())
        blurRowsVV3(src, width, height, dst, dstStride, y0, y1, taps, radius, rows);
    else
        blurRowsVPortable(src, width, height, dst, dstStride, y0, y1, taps, radius, rows);
}

void upsampleRowBGRA(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width,
                     const std::int32_t* __restrict x0, const std::uint16_t* __restrict pairWeights) {
    if (useVectorPath())
        upsampleRowBGRAV3(in, out, width, x0, pairWeights);
    else
        upsampleRowBGRAPortable(in, out, width, x0, pairWeights);
}

void resampleMaskRow(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width,
                     const std::int32_t* __restrict first, const std::uint16_t* __restrict weights, int taps) {
    if (useVectorPath())
        resampleMaskRowV3(in, out, width, first, weights, taps);
    else
        resampleMaskRowPortable(in, out, width, first, weights, taps);
}

void compositeRow(const std::uint8_t* __restrict fg, const std::uint8_t* const* __restrict maskRows,
                  const std::uint16_t* __restrict rowWeights, int rowTaps, const std::uint8_t* __restrict bgTop,
                  const std::uint8_t* __restrict bgBottom, unsigned fy, std::uint8_t* __restrict out, int width) {
    if (useVectorPath())
        compositeRowV3(fg, maskRows, rowWeights, rowTaps, bgTop, bgBottom, fy, out, width);
    else
        compositeRowPortable(fg, maskRows, rowWeights, rowTaps, bgTop, bgBottom, fy, out, width);
}

// Turning the switch off forces the baseline build even on capable processors; turning it on takes
// effect only where the CPU check passed.
void setVectorPathAllowed(bool allowed) {
    vectorAllowed.store(allowed, std::memory_order_relaxed);
}

// Reports the path the next kernel call would take.
bool vectorPathInUse() {
    return useVectorPath();
}

} // namespace PortraitCompositeKernels
