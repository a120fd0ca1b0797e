#include "VeskImageKernels.h"

#include <algorithm>
#include <immintrin.h>
#include <bit>
#include <cmath>
#include <vector>

// Hot loops: built with -O3, with an x86-64-v3 clone picked at run time. Rows are
// processed stage by stage through small planar float buffers so that each stage is a
// plain loop the compiler vectorises.

#define VESK_CLONES __attribute__((target_clones("default", "arch=x86-64-v3")))

// No floating-point traps, so that clamps may become selects. Transfer curves are
// table lookups: GCC 12 vectorises neither gathers (generic tuning) nor libm calls,
// so one scalar lookup per value is the cheapest form; arithmetic stages vectorise.
#pragma GCC optimize("no-trapping-math")

namespace {
// Local helpers, compiled with the kernels' own options so they always inline.
__attribute__((always_inline)) inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
__attribute__((always_inline)) inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
__attribute__((always_inline)) inline int mini(int a, int b) { return a < b ? a : b; }
__attribute__((always_inline)) inline float minf(float a, float b) { return a < b ? a : b; }
} // namespace

namespace VeskImageKernels {

float srgbToLinear(float e) {
    const float a = std::fabs(e);
    const float v = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
    return std::copysign(v, e);
}

float linearToSrgb(float l) {
    const float a = std::fabs(l);
    const float v = a <= 0.0031308f ? a * 12.92f : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
    return std::copysign(v, l);
}

const TransferTables& transferTables() {
    static const TransferTables tables = [] {
        TransferTables t{};
        for (int i = 0; i < TransferTables::size; ++i)
            t.decode[i] = srgbToLinear(static_cast<float>(i) / TransferTables::steps);
        for (int i = 0; i < TransferTables::encodeSize; ++i) {
            // The middle of the bucket of floats sharing this index.
            const std::uint32_t low = TransferTables::encodeLow + (static_cast<std::uint32_t>(i) << TransferTables::encodeShift);
            const float mid = std::bit_cast<float>(low + (1u << (TransferTables::encodeShift - 1)));
            t.encode[i] = linearToSrgb(mid);
            t.encodeByte[i] = static_cast<std::int32_t>(std::lround(clampf(linearToSrgb(mid), 0.0f, 1.0f) * 255));
        }
        for (int i = 0; i < 256; ++i) t.decodeByte[i] = srgbToLinear(static_cast<float>(i) / 255.0f);
        return t;
    }();
    return tables;
}

namespace {

constexpr float steps = TransferTables::steps;

__attribute__((always_inline)) inline int encodeIndex(float linear) {
    const float l = clampf(linear, std::bit_cast<float>(TransferTables::encodeLow), 3.9999998f);
    return static_cast<int>((std::bit_cast<std::uint32_t>(l) >> TransferTables::encodeShift) -
                            (TransferTables::encodeLow >> TransferTables::encodeShift));
}

// Encoded -> linear, in place; values clamp to [0, 2] (negative light does not exist).
VESK_CLONES void toLinearScalar(float* v, int n, const float* table) {
    for (int i = 0; i < n; ++i) v[i] = table[static_cast<int>(clampf(v[i], 0.0f, 2.0f) * steps + 0.5f)];
}

// Linear -> encoded, in place.
VESK_CLONES void toEncodedScalar(float* v, int n, const float* table) {
    for (int i = 0; i < n; ++i) v[i] = table[encodeIndex(v[i])];
}

// AVX2 forms of the table lookups (GCC will not emit gathers on its own for generic
// x86-64 tuning); chosen at run time, the scalar loops stay for other processors.
const bool hasAVX2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");

__attribute__((target("avx2,fma"))) void toLinearAVX2(float* v, int n, const float* table) {
    const __m256 zero = _mm256_setzero_ps(), two = _mm256_set1_ps(2.0f), scale = _mm256_set1_ps(steps),
                 half = _mm256_set1_ps(0.5f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(v + i), zero), two);   // NaN -> 0
        const __m256i idx = _mm256_cvttps_epi32(_mm256_fmadd_ps(x, scale, half));
        _mm256_storeu_ps(v + i, _mm256_i32gather_ps(table, idx, 4));
    }
    for (; i < n; ++i) v[i] = table[static_cast<int>(clampf(v[i], 0.0f, 2.0f) * steps + 0.5f)];
}

__attribute__((target("avx2,fma"))) inline __m256i encodeIndexAVX2(__m256 x) {
    const __m256 low = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(TransferTables::encodeLow)));
    const __m256 high = _mm256_set1_ps(3.9999998f);
    const __m256 l = _mm256_min_ps(_mm256_max_ps(x, low), high);   // NaN -> low
    return _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(l), TransferTables::encodeShift),
                            _mm256_set1_epi32(static_cast<int>(TransferTables::encodeLow >> TransferTables::encodeShift)));
}

__attribute__((target("avx2,fma"))) void toEncodedAVX2(float* v, int n, const float* table) {
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(v + i, _mm256_i32gather_ps(table, encodeIndexAVX2(_mm256_loadu_ps(v + i)), 4));
    for (; i < n; ++i) v[i] = table[encodeIndex(v[i])];
}

// Opaque pixels: 8 at a time from planar linear floats to BGRA bytes, alpha 255.
__attribute__((target("avx2,fma"))) int packOpaqueLinearAVX2(std::uint8_t* px, int width, const float* r,
                                                             const float* g, const float* b,
                                                             const std::int32_t* table) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i bb = _mm256_i32gather_epi32(table, encodeIndexAVX2(_mm256_loadu_ps(b + x)), 4);
        const __m256i gg = _mm256_i32gather_epi32(table, encodeIndexAVX2(_mm256_loadu_ps(g + x)), 4);
        const __m256i rr = _mm256_i32gather_epi32(table, encodeIndexAVX2(_mm256_loadu_ps(r + x)), 4);
        const __m256i bgra = _mm256_or_si256(_mm256_or_si256(bb, _mm256_slli_epi32(gg, 8)),
                                             _mm256_or_si256(_mm256_slli_epi32(rr, 16), alpha));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + 4 * x), bgra);
    }
    return x;
}

__attribute__((target("avx2,fma"))) int vignetteRowAVX2(float* r, float* g, float* b, int n, float dy2, float cx,
                                                        float scale2, const float* factors, int steps2) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256 vdy2 = _mm256_set1_ps(dy2), vscale = _mm256_set1_ps(scale2), vsteps = _mm256_set1_ps(float(steps2));
    const __m256 offsets = _mm256_setr_ps(0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 dx = _mm256_sub_ps(_mm256_add_ps(_mm256_set1_ps(float(i)), offsets), _mm256_set1_ps(cx));
        __m256 t2 = _mm256_mul_ps(_mm256_fmadd_ps(dx, dx, vdy2), vscale);
        t2 = _mm256_min_ps(_mm256_max_ps(t2, zero), one);
        const __m256 f = _mm256_i32gather_ps(factors, _mm256_cvttps_epi32(_mm256_fmadd_ps(t2, vsteps, half)), 4);
        _mm256_storeu_ps(r + i, _mm256_mul_ps(_mm256_loadu_ps(r + i), f));
        _mm256_storeu_ps(g + i, _mm256_mul_ps(_mm256_loadu_ps(g + i), f));
        _mm256_storeu_ps(b + i, _mm256_mul_ps(_mm256_loadu_ps(b + i), f));
    }
    return i;
}

void toLinear(float* v, int n, const float* table) {
    if (hasAVX2) toLinearAVX2(v, n, table);
    else toLinearScalar(v, n, table);
}

void toEncoded(float* v, int n, const float* table) {
    if (hasAVX2) toEncodedAVX2(v, n, table);
    else toEncodedScalar(v, n, table);
}

VESK_CLONES void scaleAll(float* v, int n, float gain) {
    for (int i = 0; i < n; ++i) v[i] *= gain;
}

// Straight colour of a row; true when every pixel is opaque.
VESK_CLONES bool unpack(const std::uint8_t* px, int width, float* r, float* g, float* b, float* a) {
    int all = 255;
    for (int x = 0; x < width; ++x) all &= px[4 * x + 3];
    if (all == 255) {
        for (int x = 0; x < width; ++x) {
            b[x] = static_cast<float>(px[4 * x + 0]) * (1.0f / 255.0f);
            g[x] = static_cast<float>(px[4 * x + 1]) * (1.0f / 255.0f);
            r[x] = static_cast<float>(px[4 * x + 2]) * (1.0f / 255.0f);
        }
        return true;
    }
    for (int x = 0; x < width; ++x) {
        const float alpha = px[4 * x + 3];
        const float inv = alpha > 0 ? 1.0f / alpha : 0.0f;
        b[x] = static_cast<float>(px[4 * x + 0]) * inv;
        g[x] = static_cast<float>(px[4 * x + 1]) * inv;
        r[x] = static_cast<float>(px[4 * x + 2]) * inv;
        a[x] = alpha;
    }
    return false;
}


VESK_CLONES void pack(std::uint8_t* px, int width, const float* r, const float* g, const float* b, const float* a) {
    for (int x = 0; x < width; ++x) {
        const float alpha = a[x];
        // Premultiplied channels never exceed alpha.
        const float rr = clampf(r[x],  0.0f, 1.0f) * alpha + 0.5f;
        const float gg = clampf(g[x],  0.0f, 1.0f) * alpha + 0.5f;
        const float bb = clampf(b[x],  0.0f, 1.0f) * alpha + 0.5f;
        px[4 * x + 0] = static_cast<std::uint8_t>(bb);
        px[4 * x + 1] = static_cast<std::uint8_t>(gg);
        px[4 * x + 2] = static_cast<std::uint8_t>(rr);
    }
}

VESK_CLONES void packOpaque(std::uint8_t* px, int width, const float* r, const float* g, const float* b) {
    for (int x = 0; x < width; ++x) {
        px[4 * x + 0] = static_cast<std::uint8_t>(clampf(b[x],  0.0f, 1.0f) * 255.0f + 0.5f);
        px[4 * x + 1] = static_cast<std::uint8_t>(clampf(g[x],  0.0f, 1.0f) * 255.0f + 0.5f);
        px[4 * x + 2] = static_cast<std::uint8_t>(clampf(r[x],  0.0f, 1.0f) * 255.0f + 0.5f);
    }
}

// Opaque row straight to linear light through the byte table, times `gain`.
VESK_CLONES void unpackLinear(const std::uint8_t* px, int width, float* r, float* g, float* b, const float* table,
                              float gain) {
    for (int x = 0; x < width; ++x) {
        b[x] = table[px[4 * x + 0]] * gain;
        g[x] = table[px[4 * x + 1]] * gain;
        r[x] = table[px[4 * x + 2]] * gain;
    }
}

// Opaque row from linear light straight to bytes through the byte table.
VESK_CLONES void packOpaqueLinear(std::uint8_t* px, int width, const float* r, const float* g, const float* b,
                                  const std::int32_t* table) {
    const int done = hasAVX2 ? packOpaqueLinearAVX2(px, width, r, g, b, table) : 0;
    for (int x = done; x < width; ++x) {
        px[4 * x + 0] = static_cast<std::uint8_t>(table[encodeIndex(b[x])]);
        px[4 * x + 1] = static_cast<std::uint8_t>(table[encodeIndex(g[x])]);
        px[4 * x + 2] = static_cast<std::uint8_t>(table[encodeIndex(r[x])]);
    }
}

VESK_CLONES void controls(float* r, float* g, float* b, int n, float sat, float bright, float contrast) {
    for (int i = 0; i < n; ++i) {
        const float luma = 0.2125f * r[i] + 0.7154f * g[i] + 0.0721f * b[i];
        const float rr = luma + (r[i] - luma) * sat + bright;
        const float gg = luma + (g[i] - luma) * sat + bright;
        const float bb = luma + (b[i] - luma) * sat + bright;
        r[i] = (rr - 0.5f) * contrast + 0.5f;
        g[i] = (gg - 0.5f) * contrast + 0.5f;
        b[i] = (bb - 0.5f) * contrast + 0.5f;
    }
}

VESK_CLONES void matrix3(float* r, float* g, float* b, int n, const float* m) {
    for (int i = 0; i < n; ++i) {
        const float rr = m[0] * r[i] + m[1] * g[i] + m[2] * b[i];
        const float gg = m[3] * r[i] + m[4] * g[i] + m[5] * b[i];
        const float bb = m[6] * r[i] + m[7] * g[i] + m[8] * b[i];
        r[i] = rr;
        g[i] = gg;
        b[i] = bb;
    }
}

// The vignette factor as a function of the squared normalized distance t^2 (in
// [0, 1], `vignetteSteps` entries): smoothstep(t) is smooth in t^2, so a table indexed
// by t^2 needs no square root per pixel.
constexpr int vignetteSteps = 4096;

VESK_CLONES void vignetteRow(float* r, float* g, float* b, int n, float dy2, float cx, float scale2,
                             const float* factors) {
    const int done = hasAVX2 ? vignetteRowAVX2(r, g, b, n, dy2, cx, scale2, factors, vignetteSteps) : 0;
    for (int i = done; i < n; ++i) {
        const float dx = static_cast<float>(i) + 0.5f - cx;
        const float t2 = clampf((dx * dx + dy2) * scale2, 0.0f, 1.0f);
        const float f = factors[static_cast<int>(t2 * vignetteSteps + 0.5f)];
        r[i] *= f;
        g[i] *= f;
        b[i] *= f;
    }
}

} // namespace

void colorPassRows(std::uint8_t* bits, std::ptrdiff_t stride, int width, int y0, int y1, const ColorPassParams& p) {
    const TransferTables& tables = transferTables();
    std::vector<float> buffer(static_cast<std::size_t>(width) * 4);
    float* r = buffer.data();
    float* g = r + width;
    float* b = g + width;
    float* a = b + width;
    const int planar = width * 3;   // r, g, b are contiguous: convert them in one loop
    std::vector<float> factors;
    if (p.vignette) {
        factors.resize(vignetteSteps + 1);
        for (int i = 0; i <= vignetteSteps; ++i) {
            const float t = std::sqrt(static_cast<float>(i) / vignetteSteps);
            factors[i] = 1.0f - p.vignetteIntensity * (t * t * (3.0f - 2.0f * t));
        }
    }
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* row = bits + stride * y;
        const bool opaque = unpack(row, width, r, g, b, a);
        bool linear = false;
        if (p.exposure) {
            if (opaque) unpackLinear(row, width, r, g, b, tables.decodeByte, p.gain);
            else {
                toLinear(r, planar, tables.decode);
                scaleAll(r, planar, p.gain);
            }
            linear = true;
        }
        if (p.controls) {
            if (linear) toEncoded(r, planar, tables.encode);
            linear = false;
            controls(r, g, b, width, p.saturation, p.brightness, p.contrast);
        }
        if (p.temperature) {
            if (!linear) toLinear(r, planar, tables.decode);
            linear = true;
            matrix3(r, g, b, width, p.matrix);
        }
        if (p.vignette) {
            if (!linear) toLinear(r, planar, tables.decode);
            linear = true;
            const float dy = static_cast<float>(y) + 0.5f - p.centerY;
            vignetteRow(r, g, b, width, dy * dy, p.centerX, p.vignetteScale * p.vignetteScale, factors.data());
        }
        if (opaque) {
            if (linear) packOpaqueLinear(row, width, r, g, b, tables.encodeByte);
            else packOpaque(row, width, r, g, b);
        } else {
            if (linear) toEncoded(r, planar, tables.encode);
            pack(row, width, r, g, b, a);
        }
    }
}

VESK_CLONES void blendMaskRows(const std::uint8_t* fg, std::ptrdiff_t fgStride, const std::uint8_t* bg,
                               std::ptrdiff_t bgStride, const std::uint8_t* mask, std::ptrdiff_t maskStride,
                               std::uint8_t* out, std::ptrdiff_t outStride, int width, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* f = fg + fgStride * y;
        const std::uint8_t* b = bg + bgStride * y;
        const std::uint8_t* m = mask + maskStride * y;
        std::uint8_t* o = out + outStride * y;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t w = m[x];
            for (int c = 0; c < 4; ++c) {
                const std::uint32_t v = f[4 * x + c] * w + b[4 * x + c] * (255u - w) + 128u;
                o[4 * x + c] = static_cast<std::uint8_t>((v + (v >> 8)) >> 8);   // exact rounded /255
            }
        }
    }
}

VESK_CLONES void gaussianRowsH(const std::uint8_t* src, std::ptrdiff_t srcStride, float* dst, int width, int y0,
                               int y1, const float* taps, int r, float* scratch) {
    const int n = width * 4;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = src + srcStride * y;
        for (int x = 0; x < width + 2 * r; ++x) {
            const int sx = clampi(x - r, 0, width - 1);
            for (int c = 0; c < 4; ++c) scratch[4 * x + c] = row[4 * sx + c];
        }
        float* out = dst + static_cast<std::ptrdiff_t>(n) * y;
        for (int i = 0; i < n; ++i) out[i] = 0;
        for (int k = 0; k <= 2 * r; ++k) {
            const float w = taps[k];
            const float* in = scratch + 4 * k;
            for (int i = 0; i < n; ++i) out[i] += w * in[i];
        }
    }
}

VESK_CLONES void gaussianRowsV(const float* src, int width, int height, std::uint8_t* dst, std::ptrdiff_t dstStride,
                               int y0, int y1, const float* taps, int r) {
    const int n = width * 4;
    std::vector<float> acc(static_cast<std::size_t>(n));
    for (int y = y0; y < y1; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int k = -r; k <= r; ++k) {
            const float w = taps[k + r];
            const float* in = src + static_cast<std::ptrdiff_t>(n) * clampi(y + k, 0, height - 1);
            float* a = acc.data();
            for (int i = 0; i < n; ++i) a[i] += w * in[i];
        }
        std::uint8_t* out = dst + dstStride * y;
        for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(clampf(acc[i] + 0.5f,  0.0f, 255.0f));
    }
}

void boxRowsH(std::uint8_t* bits, std::ptrdiff_t stride, int width, int y0, int y1, int r, std::uint32_t* scratch) {
    const std::uint32_t window = static_cast<std::uint32_t>(2 * r + 1);
    const std::uint64_t inv = (std::uint64_t{1} << 32) / window;   // multiply instead of divide
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* row = bits + stride * y;
        // Prefix sums over the clamped row: sum(x) = P[x + 2r + 1] - P[x].
        std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        scratch[0] = scratch[1] = scratch[2] = scratch[3] = 0;
        for (int x = 0; x < width + 2 * r; ++x) {
            const int sx = clampi(x - r, 0, width - 1);
            s0 += row[4 * sx];
            s1 += row[4 * sx + 1];
            s2 += row[4 * sx + 2];
            s3 += row[4 * sx + 3];
            std::uint32_t* p = scratch + 4 * (x + 1);
            p[0] = s0;
            p[1] = s1;
            p[2] = s2;
            p[3] = s3;
        }
        for (int i = 0; i < width * 4; ++i) {
            const std::uint64_t sum = scratch[i + 4 * (2 * r + 1)] - scratch[i];
            row[i] = static_cast<std::uint8_t>((sum * inv + (std::uint64_t{1} << 31)) >> 32);
        }
    }
}

VESK_CLONES void boxColumnsV(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t stride, int height, int x0,
                             int x1, int r, std::uint32_t* acc) {
    const int n = (x1 - x0) * 4;
    const std::uint32_t window = static_cast<std::uint32_t>(2 * r + 1);
    const std::uint32_t inv = static_cast<std::uint32_t>((std::uint64_t{1} << 24) / window);
    const std::ptrdiff_t off = static_cast<std::ptrdiff_t>(x0) * 4;
    auto rowAt = [&](int y) { return src + stride * clampi(y, 0, height - 1) + off; };
    for (int i = 0; i < n; ++i) acc[i] = 0;
    for (int k = -r; k <= r; ++k) {
        const std::uint8_t* in = rowAt(k);
        for (int i = 0; i < n; ++i) acc[i] += in[i];
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = dst + stride * y + off;
        for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((acc[i] * inv + (1u << 23)) >> 24);
        const std::uint8_t* add = rowAt(y + r + 1);
        const std::uint8_t* sub = rowAt(y - r);
        for (int i = 0; i < n; ++i) acc[i] += static_cast<std::uint32_t>(add[i]) - sub[i];
    }
}

VESK_CLONES void colorCubeRows(std::uint8_t* bits, std::ptrdiff_t stride, int width, int y0, int y1, const float* cube,
                               int dim) {
    const float scale = static_cast<float>(dim - 1);
    const int sg = dim * 4, sb = dim * dim * 4;
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* px = bits + stride * y;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = px + 4 * x;
            const float alpha = p[3];
            if (alpha <= 0) continue;
            const float inv = scale / alpha;
            const float fr = minf(p[2] * inv, scale), fg = minf(p[1] * inv, scale),
                        fb = minf(p[0] * inv, scale);
            const int ir = mini(static_cast<int>(fr), dim - 2), ig = mini(static_cast<int>(fg), dim - 2),
                      ib = mini(static_cast<int>(fb), dim - 2);
            const float tr = fr - ir, tg = fg - ig, tb = fb - ib;
            const float* c = cube + ib * sb + ig * sg + ir * 4;
            float out[4];
            for (int k = 0; k < 4; ++k) {
                const float c00 = c[k] + (c[4 + k] - c[k]) * tr;
                const float c10 = c[sg + k] + (c[sg + 4 + k] - c[sg + k]) * tr;
                const float c01 = c[sb + k] + (c[sb + 4 + k] - c[sb + k]) * tr;
                const float c11 = c[sb + sg + k] + (c[sb + sg + 4 + k] - c[sb + sg + k]) * tr;
                const float c0 = c00 + (c10 - c00) * tg;
                const float c1 = c01 + (c11 - c01) * tg;
                out[k] = c0 + (c1 - c0) * tb;
            }
            const float a = clampf(out[3],  0.0f, 1.0f) * alpha;
            p[2] = static_cast<std::uint8_t>(clampf(out[0],  0.0f, 1.0f) * a + 0.5f);
            p[1] = static_cast<std::uint8_t>(clampf(out[1],  0.0f, 1.0f) * a + 0.5f);
            p[0] = static_cast<std::uint8_t>(clampf(out[2],  0.0f, 1.0f) * a + 0.5f);
            p[3] = static_cast<std::uint8_t>(a + 0.5f);
        }
    }
}

VESK_CLONES void boxShrinkRows(const std::uint8_t* src, std::ptrdiff_t stride, int w, int h, int k,
                               std::uint8_t* dst, std::ptrdiff_t dstStride, int y0, int y1, std::uint32_t* acc) {
    const int dw = (w + k - 1) / k;
    const std::uint32_t area = static_cast<std::uint32_t>(k * k);
    const int n = w * 4;
    for (int y = y0; y < y1; ++y) {
        for (int i = 0; i < n; ++i) acc[i] = 0;
        for (int j = 0; j < k; ++j) {
            const std::uint8_t* row = src + stride * mini(y * k + j, h - 1);
            for (int i = 0; i < n; ++i) acc[i] += row[i];
        }
        std::uint8_t* out = dst + dstStride * y;
        for (int x = 0; x < dw; ++x) {
            std::uint32_t s[4] = {0, 0, 0, 0};
            for (int j = 0; j < k; ++j) {
                const int sx = mini(x * k + j, w - 1);
                for (int c = 0; c < 4; ++c) s[c] += acc[4 * sx + c];
            }
            for (int c = 0; c < 4; ++c) out[4 * x + c] = static_cast<std::uint8_t>((s[c] + area / 2) / area);
        }
    }
}

VESK_CLONES void bilinearRows(const std::uint8_t* src, std::ptrdiff_t stride, int w, int h, std::uint8_t* dst,
                              std::ptrdiff_t dstStride, int dw, double sy, int y0, int y1, const int* xi,
                              const std::uint16_t* xf, std::uint16_t* tmp) {
    const int n = w * 4;
    for (int y = y0; y < y1; ++y) {
        const double fyRaw = (y + 0.5) * sy - 0.5;
        const double fy = fyRaw < 0 ? 0.0 : (fyRaw > h - 1 ? static_cast<double>(h - 1) : fyRaw);
        const int iy = static_cast<int>(fy);
        const std::uint32_t wy = static_cast<std::uint32_t>((fy - iy) * 256 + 0.5);
        const std::uint8_t* a = src + stride * iy;
        const std::uint8_t* b = src + stride * mini(iy + 1, h - 1);
        for (int i = 0; i < n; ++i) tmp[i] = static_cast<std::uint16_t>(a[i] * (256 - wy) + b[i] * wy);
        std::uint8_t* out = dst + dstStride * y;
        for (int x = 0; x < dw; ++x) {
            const std::uint16_t* p = tmp + 4 * xi[x];
            const std::uint16_t* q = tmp + 4 * mini(xi[x] + 1, w - 1);
            const std::uint32_t wx = xf[x];
            for (int c = 0; c < 4; ++c)
                out[4 * x + c] = static_cast<std::uint8_t>((p[c] * (256 - wx) + q[c] * wx + 32768u) >> 16);
        }
    }
}

VESK_CLONES void mirrorRows(std::uint8_t* bits, std::ptrdiff_t stride, int width, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(bits + stride * y);
        for (int x = 0; x < width / 2; ++x) {
            const std::uint32_t left = row[x];
            row[x] = row[width - 1 - x];
            row[width - 1 - x] = left;
        }
    }
}

} // namespace VeskImageKernels
