/*
 * Runs per-row image operations on 4-byte pixels stored blue, green, red, alpha with premultiplied
 * colour: a colour pass (exposure, saturation/brightness/contrast, a 3x3 temperature matrix,
 * vignette), mask blending, separable Gaussian and box blurs, a trilinear colour cube, box and
 * bilinear downscaling, and mirroring. Most functions take a row range [y0, y1) so callers can
 * split an image into bands; boxColumnsV takes a column range instead. colorPassRows picks a path
 * for each row. Opaque rows go to an AVX-512 register path (widepass) or an AVX2 register path
 * (fastpass); other rows are unpacked into planar float buffers and run stage by stage through the
 * sRGB tables from transferTables. setInstructionLevelCap limits which vector paths hasAVX2 and
 * colorPassRows may choose; transferTables and scales are each built once, on first use, as
 * function-local statics.
 */
#include "VeskImageKernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <utility>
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
// Used by the blurs to repeat edge pixels: an index outside [0, width - 1] or [0, height - 1] maps
// to the nearest border pixel.
__attribute__((always_inline)) inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
__attribute__((always_inline)) inline int mini(int a, int b) { return a < b ? a : b; }
__attribute__((always_inline)) inline float minf(float a, float b) { return a < b ? a : b; }
} // namespace

namespace VeskImageKernels {

// The sRGB decoding curve is applied to |e| and the sign is then restored, so negative inputs
// mirror the curve instead of passing a negative base to pow. Example: 0.5 gives ((0.5 + 0.055) /
// 1.055)^2.4 ≈ 0.214.
float srgbToLinear(float e) {
    const float a = std::fabs(e);
    const float v = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
    return std::copysign(v, e);
}

// Inverse of srgbToLinear, with the same sign handling: 0.214 gives about 0.5, and values at or
// below 0.0031308 take the straight segment (0.001 gives 0.01292).
float linearToSrgb(float l) {
    const float a = std::fabs(l);
    const float v = a <= 0.0031308f ? a * 12.92f : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
    return std::copysign(v, l);
}

// Built once, on first call; C++ initialises a function-local static only once, even with
// concurrent callers. decode is indexed by the rounded value times steps, decodeByte by a byte,
// and encode and encodeByte by encodeIndex, so each entry covers a bucket of 2^encodeShift
// consecutive float bit patterns starting at encodeLow.
const TransferTables& transferTables() {
    static const TransferTables tables = [] {
        TransferTables t{};
        for (int i = 0; i < TransferTables::size; ++i)
            t.decode[i] = srgbToLinear(static_cast<float>(i) / TransferTables::steps);
        for (int i = 0; i < TransferTables::encodeSize; ++i) {
            // The middle of the bucket of floats sharing this index.
            const std::uint32_t low = TransferTables::encodeLow + (static_cast<std::uint32_t>(i) << TransferTables::encodeShift);
            // Adding half a bucket of bit patterns evaluates the curve at the bucket's centre, so
            // every float that maps to this index is at most half a bucket away from the point the
            // entry was computed at.
            const float mid = std::bit_cast<float>(low + (1u << (TransferTables::encodeShift - 1)));
            t.encode[i] = linearToSrgb(mid);
            // The byte form clamps the encoded value to [0, 1] before rounding: linear 0.214
            // encodes to about 0.5, and lround(127.5…) gives 128.
            t.encodeByte[i] = static_cast<std::int32_t>(std::lround(clampf(linearToSrgb(mid), 0.0f, 1.0f) * 255));
        }
        // One entry per input byte i, for i / 255, so opaque rows can go from bytes to linear
        // light with a single lookup per channel.
        for (int i = 0; i < 256; ++i) t.decodeByte[i] = srgbToLinear(static_cast<float>(i) / 255.0f);
        return t;
    }();
    return tables;
}

namespace {

constexpr float steps = TransferTables::steps;

// For positive floats the bit pattern grows with the value, so shifting the bits right by
// encodeShift gives a monotone bucket number; buckets are narrow near zero and wide near 4. The
// upper clamp 3.9999998f is the largest float below 4, which keeps the exponent below that of 4.
__attribute__((always_inline)) inline int encodeIndex(float linear) {
    const float l = clampf(linear, std::bit_cast<float>(TransferTables::encodeLow), 3.9999998f);
    return static_cast<int>((std::bit_cast<std::uint32_t>(l) >> TransferTables::encodeShift) -
                            (TransferTables::encodeLow >> TransferTables::encodeShift));
}

// Encoded -> linear, in place; values clamp to [0, 2] (negative light does not exist).
VESK_CLONES void toLinearScalar(float* v, int n, const float* table) {
    // Rounds to the nearest table entry: the index is clamp(v, 0, 2) * steps + 0.5, truncated.
    // Values above 2 all read the entry for 2.
    for (int i = 0; i < n; ++i) v[i] = table[static_cast<int>(clampf(v[i], 0.0f, 2.0f) * steps + 0.5f)];
}

// Linear -> encoded, in place.
VESK_CLONES void toEncodedScalar(float* v, int n, const float* table) {
    for (int i = 0; i < n; ++i) v[i] = table[encodeIndex(v[i])];
}

// AVX2 forms of the table lookups (GCC will not emit gathers on its own for generic
// x86-64 tuning); chosen at run time, the scalar loops stay for other processors.
const bool cpuHasAVX2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
// Starts at the highest level, so nothing is capped until setInstructionLevelCap is called. allows
// compares the enum's numeric values, so it relies on the levels being declared in increasing
// order. A relaxed load is enough because the cap is a lone flag and no other data is published
// with it.
std::atomic<int> levelCap{static_cast<int>(InstructionLevel::avx512)};

bool allows(InstructionLevel level) { return levelCap.load(std::memory_order_relaxed) >= static_cast<int>(level); }
// Both the processor and the cap must allow AVX2; each dispatcher below checks this on every call.
bool hasAVX2() { return cpuHasAVX2 && allows(InstructionLevel::avx2); }

// The same rounding as toLinearScalar, eight values at a time. _mm256_max_ps returns its second
// operand when either operand is NaN, which is why NaN becomes 0 here. The scalar loop finishes
// the last n % 8 values.
__attribute__((target("avx2,fma"))) void toLinearAVX2(float* v, int n, const float* table) {
    const __m256 zero = _mm256_setzero_ps(), two = _mm256_set1_ps(2.0f), scale = _mm256_set1_ps(steps),
                 half = _mm256_set1_ps(0.5f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(v + i), zero), two);   // NaN -> 0
        const __m256i idx = _mm256_cvttps_epi32(_mm256_fmadd_ps(x, scale, half));
        // Scale 4 is sizeof(float): each 32-bit index selects one float of the table.
        _mm256_storeu_ps(v + i, _mm256_i32gather_ps(table, idx, 4));
    }
    for (; i < n; ++i) v[i] = table[static_cast<int>(clampf(v[i], 0.0f, 2.0f) * steps + 0.5f)];
}

// Vector form of encodeIndex. After the clamp every lane is positive, so a logical shift of the
// bit pattern gives the same bucket number as the scalar code.
__attribute__((target("avx2,fma"))) inline __m256i encodeIndexAVX2(__m256 x) {
    const __m256 low = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(TransferTables::encodeLow)));
    const __m256 high = _mm256_set1_ps(3.9999998f);
    const __m256 l = _mm256_min_ps(_mm256_max_ps(x, low), high);   // NaN -> low
    return _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(l), TransferTables::encodeShift),
                            _mm256_set1_epi32(static_cast<int>(TransferTables::encodeLow >> TransferTables::encodeShift)));
}

// Whole groups of eight use the gather; the remaining n % 8 values fall back to the scalar
// encodeIndex lookup.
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
    // The constant sets the top byte of each 32-bit pixel. Stored little-endian, each pixel comes
    // out in memory as blue, green, red, 255. Table entries are bytes 0…255, so the shifted
    // channels cannot overlap. Returns the count written, a multiple of 8; the caller converts the
    // remaining pixels.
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

// For pixel i, the distance from the centre is dx = i + 0.5 - cx. The squared normalised distance
// (dx² + dy2) * scale2 is clamped to [0, 1] and rounded to a factors index in 0…steps2, so factors
// needs steps2 + 1 entries. Returns how many pixels it handled, a multiple of 8.
__attribute__((target("avx2,fma"))) int vignetteRowAVX2(float* r, float* g, float* b, int n, float dy2, float cx,
                                                        float scale2, const float* factors, int steps2) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256 vdy2 = _mm256_set1_ps(dy2), vscale = _mm256_set1_ps(scale2), vsteps = _mm256_set1_ps(float(steps2));
    // Pixel centres: lane j stands for column i + j + 0.5, matching the scalar dx in vignetteRow.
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

// Dispatches on every call, so a cap set between calls takes effect at once.
void toLinear(float* v, int n, const float* table) {
    if (hasAVX2()) toLinearAVX2(v, n, table);
    else toLinearScalar(v, n, table);
}

void toEncoded(float* v, int n, const float* table) {
    if (hasAVX2()) toEncodedAVX2(v, n, table);
    else toEncodedScalar(v, n, table);
}

// Applies the exposure gain in linear light, after toLinear in the general path of colorPassRows.
VESK_CLONES void scaleAll(float* v, int n, float gain) {
    for (int i = 0; i < n; ++i) v[i] *= gain;
}

// Straight colour of a row; true when every pixel is opaque.
VESK_CLONES bool unpack(const std::uint8_t* px, int width, float* r, float* g, float* b, float* a) {
    // ANDing every alpha byte leaves 255 only when all of them are 255. Opaque rows are divided by
    // 255 and leave `a` untouched. Otherwise colours are divided by their own alpha, undoing
    // premultiplication, and `a` keeps alpha on the 0…255 scale. Example: blue 64 with alpha 128
    // gives 0.5. Alpha 0 gives colour 0.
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


// Multiplies the clamped straight colour by alpha on the 0…255 scale, and adding 0.5 before
// truncation rounds. Example: 0.5 at alpha 128 gives 64.5, stored as 64. The alpha byte is not
// written, so the row keeps its original alpha.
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

// Leaves the alpha byte untouched; the row was found opaque, so it stays 255.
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
    // Replaces the division by 255 and the float table lookup of the general path with one
    // byte-indexed lookup per channel. The exposure gain is folded into the same step.
    for (int x = 0; x < width; ++x) {
        b[x] = table[px[4 * x + 0]] * gain;
        g[x] = table[px[4 * x + 1]] * gain;
        r[x] = table[px[4 * x + 2]] * gain;
    }
}

// Opaque row from linear light straight to bytes through the byte table.
VESK_CLONES void packOpaqueLinear(std::uint8_t* px, int width, const float* r, const float* g, const float* b,
                                  const std::int32_t* table) {
    // The AVX2 helper converts whole groups of eight and returns how far it got; the scalar loop
    // handles the rest, or the whole row without AVX2.
    const int done = hasAVX2() ? packOpaqueLinearAVX2(px, width, r, g, b, table) : 0;
    for (int x = done; x < width; ++x) {
        px[4 * x + 0] = static_cast<std::uint8_t>(table[encodeIndex(b[x])]);
        px[4 * x + 1] = static_cast<std::uint8_t>(table[encodeIndex(g[x])]);
        px[4 * x + 2] = static_cast<std::uint8_t>(table[encodeIndex(r[x])]);
    }
}

// Works on encoded values in colorPassRows. Saturation scales each channel's distance from luma,
// so 0 gives grey. Brightness then adds a constant, and contrast scales around 0.5. Example: grey
// 0.6 with brightness 0.1 and contrast 2 gives (0.7 - 0.5) * 2 + 0.5 = 0.9. Nothing is clamped
// here; the packing step clamps.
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

// m is a row-major 3x3 matrix. All three results are computed before any channel is written back,
// because each output row reads all three inputs.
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

// Scalar form of vignetteRowAVX2, which it uses for whole groups of eight when AVX2 is allowed.
// The loop covers the remaining pixels.
VESK_CLONES void vignetteRow(float* r, float* g, float* b, int n, float dy2, float cx, float scale2,
                             const float* factors) {
    const int done = hasAVX2() ? vignetteRowAVX2(r, g, b, n, dy2, cx, scale2, factors, vignetteSteps) : 0;
    for (int i = done; i < n; ++i) {
        const float dx = static_cast<float>(i) + 0.5f - cx;
        const float t2 = clampf((dx * dx + dy2) * scale2, 0.0f, 1.0f);
        // t2 = 1 rounds to index 4096, so the factor table has vignetteSteps + 1 entries;
        // vignetteFactors in colorPassRows builds it that way.
        const float f = factors[static_cast<int>(t2 * vignetteSteps + 0.5f)];
        r[i] *= f;
        g[i] *= f;
        b[i] *= f;
    }
}

// One row function for each combination of the four optional steps (exposure table,
// colour controls, temperature, vignette), indexed by their bits.
template <typename Fn, typename Pick>
constexpr std::array<Fn, 16> stepTable(Pick pick) {
    // Expands pick for I = 0…15 at compile time, so each of the 16 combinations is its own fully
    // specialised function and a row is dispatched with one indexed call.
    return [&]<int... I>(std::integer_sequence<int, I...>) {
        return std::array<Fn, 16>{pick.template operator()<I>()...};
    }(std::make_integer_sequence<int, 16>{});
}

// Opaque rows on AVX2: all stages run in registers, eight pixels at a time. The
// transfer curves are evaluated rather than looked up (gathers are slow): the value
// is split into exponent and mantissa m in [1, 2); a power of m comes from a
// Chebyshev fit in t = 2m - 3 (relative error below 2e-5, far below one 8-bit level)
// and the power of two of the exponent from a small register table.
namespace fastpass {

// m^2.4 and m^(5/12) on [1, 2], degree 4 in t = 2m - 3.
constexpr float decodePoly[5] = {2.6461778f, 2.11690447f, 0.493958702f, 0.0221035973f, -0.00111954005f};
constexpr float encodePoly[5] = {1.18405359f, 0.164402538f, -0.0159757266f, 0.00300678573f, -0.000655200625f};

// For x = m · 2^e, x^p = m^p · 2^(p·e): the polynomial gives the mantissa part and these tables
// give the exponent part. decode sees u in about [0.09, 1.95] on its curved segment, so e = -4…0.
// encode sees x in (0.0031308, 4), so e = -9…1, eleven values that need two 8-entry registers.
struct Scales {
    alignas(32) float decode[8];       // 2^(2.4 e) for e = -4...0 (index e + 4)
    alignas(32) float encodeLow[8];    // 2^(5e/12) for e = -9...-2 (index e + 9)
    alignas(32) float encodeHigh[8];   // the same for e = -1...1 (index e + 9 - 8)
};

// Entries not needed for any exponent are 1.0. Indexes into them come only from lanes that are
// later replaced by the straight segment.
const Scales& scales() {
    static const Scales s = [] {
        Scales t{};
        for (int i = 0; i < 8; ++i) {
            // i ≤ 4 covers e = i - 4 from -4 to 0.
            t.decode[i] = i <= 4 ? static_cast<float>(std::exp2(2.4 * (i - 4))) : 1.0f;
            t.encodeLow[i] = static_cast<float>(std::exp2(5.0 * (i - 9) / 12.0));
            t.encodeHigh[i] = i <= 2 ? static_cast<float>(std::exp2(5.0 * (i - 1) / 12.0)) : 1.0f;
        }
        return t;
    }();
    return s;
}

#define VESK_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

// Horner evaluation of c[0] + c[1]t + … + c[4]t⁴, one fused multiply-add per degree.
VESK_AVX2_INLINE __m256 poly4(__m256 t, const float* c) {
    __m256 v = _mm256_set1_ps(c[4]);
    v = _mm256_fmadd_ps(v, t, _mm256_set1_ps(c[3]));
    v = _mm256_fmadd_ps(v, t, _mm256_set1_ps(c[2]));
    v = _mm256_fmadd_ps(v, t, _mm256_set1_ps(c[1]));
    return _mm256_fmadd_ps(v, t, _mm256_set1_ps(c[0]));
}

// Exponent of positive x (as an integer) and t = 2m - 3 for its mantissa m.
VESK_AVX2_INLINE __m256 mantissaT(__m256 x, __m256i& exponent) {
    // For positive x the sign bit is 0, so bits >> 23 is the biased exponent. Keeping the 23
    // mantissa bits under the exponent of 1.0 gives m in [1, 2), and t = 2m - 3 lies in [-1, 1).
    // Example: 0.75 has biased exponent 126, m = 1.5 and t = 0.
    const __m256i bits = _mm256_castps_si256(x);
    exponent = _mm256_srli_epi32(bits, 23);
    const __m256 m = _mm256_castsi256_ps(
        _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007fffff)), _mm256_set1_epi32(0x3f800000)));
    return _mm256_fmadd_ps(m, _mm256_set1_ps(2.0f), _mm256_set1_ps(-3.0f));
}

struct Constants {
    // The Scales tables loaded into registers once per row by opaqueRow, so that block does not
    // reload them for every eight pixels.
    __m256 decodeScale, encodeLow, encodeHigh;
};

// Encoded -> linear; values clamp to [0, 2] (NaN gives 0).
VESK_AVX2_INLINE __m256 decode(__m256 v, const Constants& k) {
    // u = (x + 0.055) / 1.055 is the base of the sRGB power segment, and subtracting 123 from the
    // biased exponent maps e = -4…0 to indices 0…4. Example: x = 1 gives u = 1, biased exponent
    // 127, index 4 (scale 1) and t = -1. Lanes at or below 0.04045 may get an index out of range,
    // but permutevar uses only its low three bits and those lanes take the straight segment.
    const __m256 x = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(2.0f));
    const __m256 u = _mm256_fmadd_ps(x, _mm256_set1_ps(1.0f / 1.055f), _mm256_set1_ps(0.055f / 1.055f));
    __m256i e;
    const __m256 t = mantissaT(u, e);
    const __m256i index = _mm256_sub_epi32(e, _mm256_set1_epi32(127 - 4));
    const __m256 curve = _mm256_mul_ps(poly4(t, decodePoly), _mm256_permutevar8x32_ps(k.decodeScale, index));
    const __m256 straight = _mm256_mul_ps(x, _mm256_set1_ps(1.0f / 12.92f));
    return _mm256_blendv_ps(curve, straight, _mm256_cmp_ps(x, _mm256_set1_ps(0.04045f), _CMP_LE_OQ));
}

// Linear -> encoded; values clamp to [0, 4) (NaN gives 0).
VESK_AVX2_INLINE __m256 encode(__m256 v, const Constants& k) {
    // Subtracting 118 maps e = -9…1 to indices 0…10. Example: x = 0.5 has biased exponent 126, so
    // index 8, which belongs to the high table. There permutevar reads lane 8 & 7 = 0, the entry
    // for e = -1, and m = 1 gives t = -1.
    const __m256 x = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(3.9999998f));
    __m256i e;
    const __m256 t = mantissaT(x, e);
    const __m256i index = _mm256_sub_epi32(e, _mm256_set1_epi32(127 - 9));
    // Indices 8…10 read encodeHigh. permutevar uses the low three bits, so the same index vector
    // serves both tables and the mask picks between them.
    const __m256 high = _mm256_castsi256_ps(_mm256_cmpgt_epi32(index, _mm256_set1_epi32(7)));
    const __m256 scale = _mm256_blendv_ps(_mm256_permutevar8x32_ps(k.encodeLow, index),
                                          _mm256_permutevar8x32_ps(k.encodeHigh, index), high);
    const __m256 curve = _mm256_fmadd_ps(_mm256_mul_ps(poly4(t, encodePoly), scale), _mm256_set1_ps(1.055f),
                                         _mm256_set1_ps(-0.055f));
    const __m256 straight = _mm256_mul_ps(x, _mm256_set1_ps(12.92f));
    return _mm256_blendv_ps(curve, straight, _mm256_cmp_ps(x, _mm256_set1_ps(0.0031308f), _CMP_LE_OQ));
}

// Encoded value in 0...1 (clamped) to a byte, rounded.
VESK_AVX2_INLINE __m256i toByte(__m256 v) {
    // The same rounding as packOpaque: clamp to [0, 1], scale by 255, add 0.5 and truncate.
    const __m256 x = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
    return _mm256_cvttps_epi32(_mm256_fmadd_ps(x, _mm256_set1_ps(255.0f), _mm256_set1_ps(0.5f)));
}

// Eight opaque pixels at `px` (column x0 of row y). `r`, `g`, `b` hold the first
// stage's values when Table is set; otherwise the pixels' own bytes are the input.
template <bool Table, bool Controls, bool Temperature, bool Vignette>
__attribute__((target("avx2,fma"), always_inline)) inline void block(std::uint8_t* px, const float* r, const float* g,
                                                                     const float* b, int x0, float dy2,
                                                                     const ColorPassParams& p, const Constants& k) {
    // With Table set, opaqueRow has already filled the planar buffers from the per-byte table.
    // Otherwise the bytes are split from each 32-bit pixel (blue in the low byte, red in the
    // third) and scaled to [0, 1] as encoded values.
    __m256 vr, vg, vb;
    if constexpr (Table) {
        vr = _mm256_loadu_ps(r), vg = _mm256_loadu_ps(g), vb = _mm256_loadu_ps(b);
    } else {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
        const __m256i mask = _mm256_set1_epi32(0xff);
        const __m256 inv = _mm256_set1_ps(1.0f / 255.0f);
        vb = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(in, mask)), inv);
        vg = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(in, 8), mask)), inv);
        vr = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(in, 16), mask)), inv);
    }
    // Without colour controls a table gives linear values (see tableFor).
    constexpr bool startsLinear = Table && !Controls;
    if constexpr (Controls) {
        // The same expression for every channel, so that saturation 0 gives equal channels.
        const __m256 luma = _mm256_fmadd_ps(_mm256_set1_ps(0.2125f), vr,
                                            _mm256_fmadd_ps(_mm256_set1_ps(0.7154f), vg,
                                                            _mm256_mul_ps(_mm256_set1_ps(0.0721f), vb)));
        const __m256 sat = _mm256_set1_ps(p.saturation), bright = _mm256_set1_ps(p.brightness),
                     con = _mm256_set1_ps(p.contrast), half = _mm256_set1_ps(0.5f);
        auto apply = [&](__m256 c) {
            const __m256 mixed = _mm256_add_ps(_mm256_add_ps(luma, _mm256_mul_ps(_mm256_sub_ps(c, luma), sat)), bright);
            return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(mixed, half), con), half);
        };
        vr = apply(vr), vg = apply(vg), vb = apply(vb);
    }
    // Temperature and vignette need linear light. If the values are still encoded (no table, or
    // controls ran after it), they are decoded here; whenever any stage ran in linear light, they
    // are encoded again before packing.
    constexpr bool linear = startsLinear || Temperature || Vignette;
    if constexpr (linear && !startsLinear) {
        vr = decode(vr, k), vg = decode(vg, k), vb = decode(vb, k);
    }
    if constexpr (Temperature) {
        const float* m = p.matrix;
        const __m256 nr = _mm256_fmadd_ps(_mm256_set1_ps(m[0]), vr, _mm256_fmadd_ps(_mm256_set1_ps(m[1]), vg, _mm256_mul_ps(_mm256_set1_ps(m[2]), vb)));
        const __m256 ng = _mm256_fmadd_ps(_mm256_set1_ps(m[3]), vr, _mm256_fmadd_ps(_mm256_set1_ps(m[4]), vg, _mm256_mul_ps(_mm256_set1_ps(m[5]), vb)));
        const __m256 nb = _mm256_fmadd_ps(_mm256_set1_ps(m[6]), vr, _mm256_fmadd_ps(_mm256_set1_ps(m[7]), vg, _mm256_mul_ps(_mm256_set1_ps(m[8]), vb)));
        vr = nr, vg = ng, vb = nb;
    }
    if constexpr (Vignette) {
        const __m256 offsets = _mm256_setr_ps(0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f);
        // x0 - centerX plus the lane's offset equals column + 0.5 - centerX, the scalar dx of
        // vignetteRow.
        const __m256 dx = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x0) - p.centerX), offsets);
        __m256 t2 = _mm256_mul_ps(_mm256_fmadd_ps(dx, dx, _mm256_set1_ps(dy2)),
                                  _mm256_set1_ps(p.vignetteScale * p.vignetteScale));
        t2 = _mm256_min_ps(_mm256_max_ps(t2, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
        // Smoothstep is computed directly as t2 · (3 - 2t), so the result matches the general
        // path's factor table without a lookup. Example: t2 = 0.25 gives t = 0.5 and smoothstep
        // 0.5; intensity 0.4 then gives factor 0.8.
        const __m256 t = _mm256_sqrt_ps(t2);
        const __m256 smooth = _mm256_mul_ps(t2, _mm256_fnmadd_ps(_mm256_set1_ps(2.0f), t, _mm256_set1_ps(3.0f)));
        const __m256 f = _mm256_fnmadd_ps(_mm256_set1_ps(p.vignetteIntensity), smooth, _mm256_set1_ps(1.0f));
        vr = _mm256_mul_ps(vr, f), vg = _mm256_mul_ps(vg, f), vb = _mm256_mul_ps(vb, f);
    }
    if constexpr (linear) {
        vr = encode(vr, k), vg = encode(vg, k), vb = encode(vb, k);
    }
    const __m256i bgra = _mm256_or_si256(
        _mm256_or_si256(toByte(vb), _mm256_slli_epi32(toByte(vg), 8)),
        _mm256_or_si256(_mm256_slli_epi32(toByte(vr), 16), _mm256_set1_epi32(static_cast<int>(0xff000000u))));
    // Alpha is written as 255, which is what the row held, since only opaque rows reach this path.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(px), bgra);
}

// One opaque row; `planar` holds 3 * paddedWidth floats for the table stage.
template <bool Table, bool Controls, bool Temperature, bool Vignette>
__attribute__((target("avx2,fma"))) void opaqueRow(std::uint8_t* row, int width, float dy2, const float* table,
                                                   float* planar, int paddedWidth, const ColorPassParams& p) {
    // The constants are rebuilt on each call; scales() itself is initialised once.
    const Scales& s = scales();
    const Constants k{_mm256_load_ps(s.decode), _mm256_load_ps(s.encodeLow), _mm256_load_ps(s.encodeHigh)};
    float* r = planar;
    float* g = r + paddedWidth;
    float* b = g + paddedWidth;
    // The per-byte table is applied first in a scalar pass, one lookup per channel, rather than
    // with gathers in the block.
    if constexpr (Table) {
        for (int x = 0; x < width; ++x) {
            b[x] = table[row[4 * x + 0]];
            g[x] = table[row[4 * x + 1]];
            r[x] = table[row[4 * x + 2]];
        }
    }
    int x = 0;
    for (; x + 8 <= width; x += 8)
        block<Table, Controls, Temperature, Vignette>(row + 4 * x, r + x, g + x, b + x, x, dy2, p, k);
    // Example: width 21 runs blocks at columns 0 and 8, then 5 pixels (20 bytes) go through a
    // zeroed 32-byte buffer. Only those 20 bytes are copied back. The block also reads planar
    // floats up to column 23, which exist because paddedWidth is 24.
    if (x < width) {
        // The tail goes through a whole block of scratch pixels (planar buffers are padded).
        alignas(32) std::uint8_t tail[32] = {};
        std::memcpy(tail, row + 4 * x, static_cast<std::size_t>(width - x) * 4);
        block<Table, Controls, Temperature, Vignette>(tail, r + x, g + x, b + x, x, dy2, p, k);
        std::memcpy(row + 4 * x, tail, static_cast<std::size_t>(width - x) * 4);
    }
}

using RowFunction = void (*)(std::uint8_t*, int, float, const float*, float*, int, const ColorPassParams&);

// Bit 8 selects the table input, 4 controls, 2 temperature and 1 vignette, in the same order as
// fastIndex in colorPassRows.
constexpr auto rows = stepTable<RowFunction>([]<int Bits>() {
    return &opaqueRow<(Bits & 8) != 0, (Bits & 4) != 0, (Bits & 2) != 0, (Bits & 1) != 0>;
});

} // namespace fastpass

// The same on AVX-512 (with VBMI byte permutes), sixteen pixels at a time. Exposure
// before colour controls is one curve of the input byte: a 256-entry table of 16-bit
// fixed-point values held in eight registers and read with byte permutes.
// GCC 12 takes the deliberately undefined pass-through register inside the AVX-512
// intrinsics for an uninitialized read once they are inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
namespace widepass {

#define VESK_AVX512_TARGET "avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx2,fma"
#define VESK_AVX512_INLINE __attribute__((target(VESK_AVX512_TARGET), always_inline)) inline

// Checked once at static initialisation. VBMI is required for the 64-byte permutes that read the
// byte table in lookUp.
const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                       __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                       __builtin_cpu_supports("avx512vbmi");

// Fixed point with 15 fractional bits: encoded 0.5 is stored as 16384, and lookUp divides by this
// value.
constexpr float tableScale = 32768.0f;   // table values are encoded colour in 0...2

// decodeScale and encodeScale are the 8-entry Scales tables joined into 16 lanes, so a single
// permute by the low four index bits covers all eleven encode exponents. low and high hold the low
// and high bytes of the 256 table entries, 64 per register.
struct Constants {
    __m512 decodeScale, encodeScale;
    __m512i low[4], high[4];   // table bytes 0-63, 64-127, ... (low and high halves)
    __m512i select[3];         // per channel: byte 4i + c of the low half, then of the high half
};

VESK_AVX512_INLINE __m512 poly4(__m512 t, const float* c) {
    __m512 v = _mm512_set1_ps(c[4]);
    v = _mm512_fmadd_ps(v, t, _mm512_set1_ps(c[3]));
    v = _mm512_fmadd_ps(v, t, _mm512_set1_ps(c[2]));
    v = _mm512_fmadd_ps(v, t, _mm512_set1_ps(c[1]));
    return _mm512_fmadd_ps(v, t, _mm512_set1_ps(c[0]));
}

// t = 2m - 3 for the mantissa m of positive x, and the table index exponent - bias.
VESK_AVX512_INLINE __m512 mantissaT(__m512 x, int bias, __m512i& index) {
    // _mm512_getmant_ps with the [1, 2) interval and the sign cleared gives the mantissa directly,
    // without the bit masking of the AVX2 form.
    index = _mm512_sub_epi32(_mm512_srli_epi32(_mm512_castps_si512(x), 23), _mm512_set1_epi32(bias));
    const __m512 m = _mm512_getmant_ps(x, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_zero);
    return _mm512_fmadd_ps(m, _mm512_set1_ps(2.0f), _mm512_set1_ps(-3.0f));
}

VESK_AVX512_INLINE __m512 decode(__m512 v, const Constants& k) {
    const __m512 x = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(2.0f));
    const __m512 u = _mm512_fmadd_ps(x, _mm512_set1_ps(1.0f / 1.055f), _mm512_set1_ps(0.055f / 1.055f));
    __m512i index;
    const __m512 t = mantissaT(u, 127 - 4, index);
    // Lanes 8…15 of decodeScale are 1.0 and are reached only by lanes that take the straight
    // segment.
    const __m512 curve = _mm512_mul_ps(poly4(t, fastpass::decodePoly), _mm512_permutexvar_ps(index, k.decodeScale));
    const __m512 straight = _mm512_mul_ps(x, _mm512_set1_ps(1.0f / 12.92f));
    return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(x, _mm512_set1_ps(0.04045f), _CMP_LE_OQ), curve, straight);
}

VESK_AVX512_INLINE __m512 encode(__m512 v, const Constants& k) {
    const __m512 x = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(3.9999998f));
    __m512i index;
    const __m512 t = mantissaT(x, 127 - 9, index);
    // Indices 0…10 all fit in one 16-lane register, so there is no low/high blend here.
    const __m512 scaled = _mm512_mul_ps(poly4(t, fastpass::encodePoly), _mm512_permutexvar_ps(index, k.encodeScale));
    const __m512 curve = _mm512_fmadd_ps(scaled, _mm512_set1_ps(1.055f), _mm512_set1_ps(-0.055f));
    const __m512 straight = _mm512_mul_ps(x, _mm512_set1_ps(12.92f));
    return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(x, _mm512_set1_ps(0.0031308f), _CMP_LE_OQ), curve, straight);
}

VESK_AVX512_INLINE __m512i toByte(__m512 v) {
    const __m512 x = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
    return _mm512_cvttps_epi32(_mm512_fmadd_ps(x, _mm512_set1_ps(255.0f), _mm512_set1_ps(0.5f)));
}

// Table values of the blue, green and red bytes of sixteen pixels.
VESK_AVX512_INLINE void lookUp(__m512i in, const Constants& k, __m512& r, __m512& g, __m512& b) {
    // The top bit of each input byte splits 0…127 from 128…255. _mm512_permutex2var_epi8 selects
    // by the low seven bits from two 64-byte registers, so each half of the table is one permute
    // and the mask blends the two. This gives the low and high byte of table[byte] in every byte
    // position, alpha bytes included.
    const __mmask64 upper = _mm512_movepi8_mask(in);
    const __m512i low = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(k.low[0], in, k.low[1]),
                                               _mm512_permutex2var_epi8(k.low[2], in, k.low[3]));
    const __m512i high = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(k.high[0], in, k.high[1]),
                                                _mm512_permutex2var_epi8(k.high[2], in, k.high[3]));
    auto channel = [&](int c) {
        // select places the low byte in byte 0 and the high byte in byte 1 of each pixel's dword.
        // The mask with bits 0 and 1 of each nibble set zeroes bytes 2 and 3, so each dword is the
        // unsigned 16-bit entry.
        const __m512i v = _mm512_maskz_permutex2var_epi8(0x3333333333333333ull, low, k.select[c], high);
        return _mm512_mul_ps(_mm512_cvtepi32_ps(v), _mm512_set1_ps(1.0f / tableScale));
    };
    b = channel(0), g = channel(1), r = channel(2);
}

template <bool Exposure, bool Controls, bool Temperature, bool Vignette>
VESK_AVX512_INLINE void block(std::uint8_t* px, int x0, float dy2, const ColorPassParams& p, const Constants& k) {
    const __m512i in = _mm512_loadu_si512(px);
    __m512 vr, vg, vb;
    // The byte table is used only when exposure precedes controls. Exposure alone is decoded in
    // registers and multiplied by the gain below.
    constexpr bool table = Exposure && Controls;
    if constexpr (table) {
        lookUp(in, k, vr, vg, vb);
    } else {
        const __m512i mask = _mm512_set1_epi32(0xff);
        const __m512 inv = _mm512_set1_ps(1.0f / 255.0f);
        vb = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(in, mask)), inv);
        vg = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(in, 8), mask)), inv);
        vr = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_and_si512(_mm512_srli_epi32(in, 16), mask)), inv);
    }
    // Set only from compile-time branches, so the compiler resolves the final encode step for each
    // instantiation.
    bool linear = false;
    if constexpr (Exposure && !Controls) {
        const __m512 gain = _mm512_set1_ps(p.gain);
        vr = _mm512_mul_ps(decode(vr, k), gain), vg = _mm512_mul_ps(decode(vg, k), gain),
        vb = _mm512_mul_ps(decode(vb, k), gain);
        linear = true;
    }
    if constexpr (Controls) {
        const __m512 luma = _mm512_fmadd_ps(_mm512_set1_ps(0.2125f), vr,
                                            _mm512_fmadd_ps(_mm512_set1_ps(0.7154f), vg,
                                                            _mm512_mul_ps(_mm512_set1_ps(0.0721f), vb)));
        const __m512 sat = _mm512_set1_ps(p.saturation), bright = _mm512_set1_ps(p.brightness),
                     con = _mm512_set1_ps(p.contrast), half = _mm512_set1_ps(0.5f);
        auto apply = [&](__m512 c) {
            const __m512 mixed = _mm512_add_ps(_mm512_add_ps(luma, _mm512_mul_ps(_mm512_sub_ps(c, luma), sat)), bright);
            return _mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(mixed, half), con), half);
        };
        vr = apply(vr), vg = apply(vg), vb = apply(vb);
    }
    if constexpr (Temperature || Vignette) {
        // Skips the decode when exposure has already left the values in linear light.
        if (!linear) vr = decode(vr, k), vg = decode(vg, k), vb = decode(vb, k);
        linear = true;
    }
    if constexpr (Temperature) {
        const float* m = p.matrix;
        const __m512 nr = _mm512_fmadd_ps(_mm512_set1_ps(m[0]), vr, _mm512_fmadd_ps(_mm512_set1_ps(m[1]), vg, _mm512_mul_ps(_mm512_set1_ps(m[2]), vb)));
        const __m512 ng = _mm512_fmadd_ps(_mm512_set1_ps(m[3]), vr, _mm512_fmadd_ps(_mm512_set1_ps(m[4]), vg, _mm512_mul_ps(_mm512_set1_ps(m[5]), vb)));
        const __m512 nb = _mm512_fmadd_ps(_mm512_set1_ps(m[6]), vr, _mm512_fmadd_ps(_mm512_set1_ps(m[7]), vg, _mm512_mul_ps(_mm512_set1_ps(m[8]), vb)));
        vr = nr, vg = ng, vb = nb;
    }
    if constexpr (Vignette) {
        const __m512 offsets = _mm512_setr_ps(0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f, 8.5f, 9.5f, 10.5f, 11.5f,
                                              12.5f, 13.5f, 14.5f, 15.5f);
        const __m512 dx = _mm512_add_ps(_mm512_set1_ps(static_cast<float>(x0) - p.centerX), offsets);
        __m512 t2 = _mm512_mul_ps(_mm512_fmadd_ps(dx, dx, _mm512_set1_ps(dy2)),
                                  _mm512_set1_ps(p.vignetteScale * p.vignetteScale));
        t2 = _mm512_min_ps(_mm512_max_ps(t2, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
        const __m512 t = _mm512_sqrt_ps(t2);
        const __m512 smooth = _mm512_mul_ps(t2, _mm512_fnmadd_ps(_mm512_set1_ps(2.0f), t, _mm512_set1_ps(3.0f)));
        const __m512 f = _mm512_fnmadd_ps(_mm512_set1_ps(p.vignetteIntensity), smooth, _mm512_set1_ps(1.0f));
        vr = _mm512_mul_ps(vr, f), vg = _mm512_mul_ps(vg, f), vb = _mm512_mul_ps(vb, f);
    }
    if (linear) vr = encode(vr, k), vg = encode(vg, k), vb = encode(vb, k);
    const __m512i gr = _mm512_or_si512(_mm512_slli_epi32(toByte(vg), 8), _mm512_slli_epi32(toByte(vr), 16));
    // Truth-table immediate 0xfe is the OR of its three operands, which merges blue, the shifted
    // green and red, and alpha 255 in one instruction.
    const __m512i bgra = _mm512_ternarylogic_epi32(toByte(vb), gr, _mm512_set1_epi32(static_cast<int>(0xff000000u)), 0xfe);
    _mm512_storeu_si512(px, bgra);
}

// One opaque row; `table` gives exposure followed by the encoding (used with controls).
template <bool Exposure, bool Controls, bool Temperature, bool Vignette>
__attribute__((target(VESK_AVX512_TARGET))) void opaqueRow(std::uint8_t* row, int width, float dy2,
                                                          const std::uint16_t* table, const ColorPassParams& p) {
    // The AVX-512 constants are built on each call. The byte table is split into low and high
    // bytes only when exposure and controls both run, the only case that reads it.
    const fastpass::Scales& s = fastpass::scales();
    alignas(64) float decodeScale[16], encodeScale[16];
    for (int i = 0; i < 8; ++i) {
        decodeScale[i] = s.decode[i], decodeScale[i + 8] = 1.0f;
        encodeScale[i] = s.encodeLow[i], encodeScale[i + 8] = s.encodeHigh[i];
    }
    Constants k;
    k.decodeScale = _mm512_load_ps(decodeScale);
    k.encodeScale = _mm512_load_ps(encodeScale);
    if constexpr (Exposure && Controls) {
        alignas(64) std::uint8_t low[256], high[256];
        // Example: entry 0x4000 (encoded 0.5) becomes low byte 0x00 and high byte 0x40.
        for (int i = 0; i < 256; ++i) low[i] = static_cast<std::uint8_t>(table[i]), high[i] = static_cast<std::uint8_t>(table[i] >> 8);
        for (int i = 0; i < 4; ++i) k.low[i] = _mm512_load_si512(low + 64 * i), k.high[i] = _mm512_load_si512(high + 64 * i);
        // Byte 4i + c of the low half and of the high half (index + 64) make pixel i's 16-bit value.
        for (int c = 0; c < 3; ++c) {
            // In the two-register permute of lookUp, indices 0…63 select from `low` and 64…127
            // from `high`. Bytes 2 and 3 are zeroed there by the mask, so their select value does
            // not matter.
            alignas(64) std::uint8_t select[64];
            for (int i = 0; i < 16; ++i) {
                select[4 * i] = static_cast<std::uint8_t>(4 * i + c);
                select[4 * i + 1] = static_cast<std::uint8_t>(64 + 4 * i + c);
                select[4 * i + 2] = select[4 * i + 3] = 0;
            }
            k.select[c] = _mm512_load_si512(select);
        }
    }
    int x = 0;
    // Sixteen pixels fill one 64-byte register; the tail goes through a zeroed 64-byte buffer as
    // in fastpass.
    for (; x + 16 <= width; x += 16) block<Exposure, Controls, Temperature, Vignette>(row + 4 * x, x, dy2, p, k);
    if (x < width) {
        alignas(64) std::uint8_t tail[64] = {};
        std::memcpy(tail, row + 4 * x, static_cast<std::size_t>(width - x) * 4);
        block<Exposure, Controls, Temperature, Vignette>(tail, x, dy2, p, k);
        std::memcpy(row + 4 * x, tail, static_cast<std::size_t>(width - x) * 4);
    }
}

using RowFunction = void (*)(std::uint8_t*, int, float, const std::uint16_t*, const ColorPassParams&);

// Bit 8 here means exposure, not a table input, matching wideIndex in colorPassRows.
constexpr auto rows = stepTable<RowFunction>([]<int Bits>() {
    return &opaqueRow<(Bits & 8) != 0, (Bits & 4) != 0, (Bits & 2) != 0, (Bits & 1) != 0>;
});

} // namespace widepass
#pragma GCC diagnostic pop

// True when every pixel of the row is opaque.
VESK_CLONES bool rowIsOpaque(const std::uint8_t* px, int width) {
    // The same alpha AND test as unpack, without converting the row.
    int all = 255;
    for (int x = 0; x < width; ++x) all &= px[4 * x + 3];
    return all == 255;
}

} // namespace

// A sequentially consistent store. colorPassRows reads the cap once at its start to choose between
// the register paths, while the scalar helpers re-check it on each call.
void setInstructionLevelCap(InstructionLevel level) { levelCap.store(static_cast<int>(level)); }

// AVX-512 is reported only when the AVX2 and FMA check also passes, because the widepass target
// list includes them.
InstructionLevel instructionLevel() {
    if (widepass::supported && allows(InstructionLevel::avx512) && cpuHasAVX2) return InstructionLevel::avx512;
    return hasAVX2() ? InstructionLevel::avx2 : InstructionLevel::portable;
}

// buffer holds four planes of width floats. r, g and b are adjacent, so a curve conversion runs
// once over 3 * width values. a is filled only for rows that are not opaque.
void colorPassRows(std::uint8_t* bits, std::ptrdiff_t stride, int width, int y0, int y1, const ColorPassParams& p) {
    const TransferTables& tables = transferTables();
    std::vector<float> buffer(static_cast<std::size_t>(width) * 4);
    float* r = buffer.data();
    float* g = r + width;
    float* b = g + width;
    float* a = b + width;
    const int planar = width * 3;   // r, g, b are contiguous: convert them in one loop
    // The vignette table of the general path, made when a row first needs it.
    std::vector<float> factors;
    // Built on the first general-path vignette row of this call and reused for later rows. Entry i
    // is smoothstep(t) at t = sqrt(i / 4096), so it can be indexed by t². Example: i = 1024 gives
    // t = 0.5 and factor 1 - 0.5 · intensity.
    auto vignetteFactors = [&] {
        if (factors.empty()) {
            factors.resize(vignetteSteps + 1);
            for (int i = 0; i <= vignetteSteps; ++i) {
                const float t = std::sqrt(static_cast<float>(i) / vignetteSteps);
                factors[i] = 1.0f - p.vignetteIntensity * (t * t * (3.0f - 2.0f * t));
            }
        }
        return factors.data();
    };
    // Opaque rows (the camera's frames) take the register path on AVX2.
    const bool table = p.exposure || (!p.controls && (p.temperature || p.vignette));
    // With exposure, the per-byte table folds in decoding and gain, and with controls also
    // re-encoding. Without exposure or controls it only decodes bytes to linear light for the
    // temperature or vignette stage. Example: exposure plus vignette gives index 9.
    const int fastIndex = (table ? 8 : 0) | (p.controls ? 4 : 0) | (p.temperature ? 2 : 0) | (p.vignette ? 1 : 0);
    // With no stage enabled the register paths are skipped, and the general path only unpacks and
    // repacks the row.
    const bool fast = hasAVX2() && (p.controls || p.exposure || p.temperature || p.vignette);
    // Rounds up to whole blocks of eight: width 21 gives 24, so tail blocks read inside the
    // buffer.
    const int paddedWidth = (width + 7) / 8 * 8;
    std::vector<float> planarBuffer;
    float inputTable[256];
    // Zero-filled once; padding lanes feed only tail pixels that are never copied back.
    if (fast) planarBuffer.assign(static_cast<std::size_t>(paddedWidth) * 3, 0.0f);
    if (fast && table) {
        for (int i = 0; i < 256; ++i) {
            // Exposure gain is applied in linear light. With controls following, the value is
            // clamped to [0, 4] and re-encoded, because controls work on encoded values. Example:
            // byte 128 decodes to about 0.216; gain 2 gives 0.432, which encodes to about 0.69.
            const float l = tables.decodeByte[i] * (p.exposure ? p.gain : 1.0f);
            inputTable[i] = p.controls ? linearToSrgb(clampf(l, 0.0f, 4.0f)) : l;
        }
    }
    const bool wide = fast && widepass::supported && allows(InstructionLevel::avx512);
    std::uint16_t wideTable[256];
    // The 16-bit table is filled only when the widepass instantiation that reads it will be
    // chosen.
    if (wide && p.exposure && p.controls)
        for (int i = 0; i < 256; ++i)
            wideTable[i] = static_cast<std::uint16_t>(std::lround(clampf(inputTable[i], 0.0f, 2.0f) * widepass::tableScale));
    // Unlike fastIndex, the top bit is exposure itself: widepass decodes and applies the gain in
    // registers when there are no controls.
    const int wideIndex = (p.exposure ? 8 : 0) | (p.controls ? 4 : 0) | (p.temperature ? 2 : 0) | (p.vignette ? 1 : 0);
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* row = bits + stride * y;
        // Each row is tested, so a frame with some translucent rows mixes register-path and
        // general-path rows.
        if (wide && rowIsOpaque(row, width)) {
            // Squared vertical distance from the vignette centre at the row's pixel centre.
            const float dy = static_cast<float>(y) + 0.5f - p.centerY;
            widepass::rows[wideIndex](row, width, dy * dy, wideTable, p);
            continue;
        }
        if (fast && rowIsOpaque(row, width)) {
            const float dy = static_cast<float>(y) + 0.5f - p.centerY;
            fastpass::rows[fastIndex](row, width, dy * dy, inputTable, planarBuffer.data(), paddedWidth, p);
            continue;
        }
        // The general path runs exposure, controls, temperature and vignette in that order. linear
        // records whether the planes hold linear or encoded values, so each conversion happens
        // only when the next stage needs the other form.
        const bool opaque = unpack(row, width, r, g, b, a);
        bool linear = false;
        if (p.exposure) {
            // Opaque rows are re-read from bytes through decodeByte, overwriting unpack's result.
            // Other rows decode their straight colours through the float table, then apply the
            // gain.
            if (opaque) unpackLinear(row, width, r, g, b, tables.decodeByte, p.gain);
            else {
                toLinear(r, planar, tables.decode);
                scaleAll(r, planar, p.gain);
            }
            linear = true;
        }
        if (p.controls) {
            // Controls expect encoded values, so linear planes from exposure are encoded first.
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
            vignetteRow(r, g, b, width, dy * dy, p.centerX, p.vignetteScale * p.vignetteScale, vignetteFactors());
        }
        // Opaque linear rows go straight to bytes through encodeByte. Rows that are not opaque are
        // encoded as floats first, because pack expects encoded straight colour.
        if (opaque) {
            if (linear) packOpaqueLinear(row, width, r, g, b, tables.encodeByte);
            else packOpaque(row, width, r, g, b);
        } else {
            if (linear) toEncoded(r, planar, tables.encode);
            pack(row, width, r, g, b, a);
        }
    }
}

// Each of the four bytes, alpha included, becomes (f · w + b · (255 - w)) / 255 with w the mask
// byte. Example: f = 200, b = 100, w = 128 gives 38300 + 128 = 38428, plus 38428 >> 8 = 150,
// shifted right by 8: 150 (38300 / 255 ≈ 150.2).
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

// scratch holds the row extended by r repeated edge pixels on each side, 4 · (width + 2r) floats.
// Output pixel x sums taps[k] times scratch pixel x + k, which covers source pixels x - r…x + r.
// dst has width · 4 floats per row, row y at offset y · width · 4.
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

// Reads the float rows written by gaussianRowsH, clamping row indices at the image edges. Source
// rows y0 - r…y1 - 1 + r (clamped) must already be filtered. Each sum is rounded, clamped to 0…255
// and truncated to a byte.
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

// Filters in place. scratch needs 4 · (width + 2r + 1) entries. inv is floor(2^32 / window), so
// multiplying, adding 2^31 and shifting by 32 rounds the division. Example: r = 1 and three bytes
// of 255 give sum 765, which comes out as 255.
void boxRowsH(std::uint8_t* bits, std::ptrdiff_t stride, int width, int y0, int y1, int r, std::uint32_t* scratch) {
    const std::uint32_t window = static_cast<std::uint32_t>(2 * r + 1);
    const std::uint64_t inv = (std::uint64_t{1} << 32) / window;   // multiply instead of divide
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* row = bits + stride * y;
        // Prefix sums over the clamped row: sum(x) = P[x + 2r + 1] - P[x].
        std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        // Entry 0 is the empty prefix, so pixel x's window sum is a difference of two prefix
        // entries.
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
            // The window of 2r + 1 extended pixels starting at pixel x is source pixels x - r…x +
            // r; i and i + 4(2r + 1) step through the four channels together.
            const std::uint64_t sum = scratch[i + 4 * (2 * r + 1)] - scratch[i];
            row[i] = static_cast<std::uint8_t>((sum * inv + (std::uint64_t{1} << 31)) >> 32);
        }
    }
}

// A running sum slides down each column. It starts with rows -r…r, clamped so row 0 repeats; each
// output row then adds row y + r + 1 and drops row y - r. The sum is at most 255 · window and inv
// at most 2^24 / window, so the product stays below 2^32. Example: window 3 and sum 765 give 255.
// src and dst share the stride.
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
        // The difference may wrap in unsigned arithmetic, but the running total never goes
        // negative, so modular addition gives the right sum.
        for (int i = 0; i < n; ++i) acc[i] += static_cast<std::uint32_t>(add[i]) - sub[i];
    }
}

namespace {

// a + (b - a) · t with one fused multiply-add.
VESK_AVX2_INLINE __m256 lerp(__m256 a, __m256 b, __m256 t) { return _mm256_fmadd_ps(_mm256_sub_ps(b, a), t, a); }

// Trilinear cube lookup on AVX2: the cell offsets and weights of eight pixels at once,
// then two pixels' RGBA entries interpolated per register (one pixel per 128-bit half).
__attribute__((target("avx2,fma"))) void colorCubeRowAVX2(std::uint8_t* px, int width, const float* cube, int dim) {
    // The cube holds RGBA floats with red varying fastest, then green (stride dim · 4), then blue
    // (stride dim² · 4). A colour byte times (dim - 1) / alpha undoes premultiplication and gives
    // the cube coordinate. The cell index is capped at dim - 2 so the next entry exists, leaving a
    // weight of 1 at the top. Example: dim 33 and red 255 at alpha 255 give f = 32, cell 31,
    // weight 1.
    const float scale = static_cast<float>(dim - 1);
    const int sg = dim * 4, sb = dim * dim * 4;
    const __m256 vscale = _mm256_set1_ps(scale);
    const __m256i mask = _mm256_set1_epi32(0xff), top = _mm256_set1_epi32(dim - 2);
    alignas(32) std::int32_t offsets[8];
    for (int x0 = 0; x0 < width; x0 += 8) {
        const int n = mini(8, width - x0);
        alignas(32) std::uint8_t block[32] = {};
        // Copying up to eight pixels into a zeroed block lets a short final group load a full
        // register. Its unused lanes have alpha 0 and are never written.
        std::memcpy(block, px + 4 * x0, static_cast<std::size_t>(n) * 4);
        const __m256i in = _mm256_load_si256(reinterpret_cast<const __m256i*>(block));
        const __m256 alpha = _mm256_cvtepi32_ps(_mm256_srli_epi32(in, 24));
        // Transparent pixels give infinities here (clamped to the last cell); they are not written.
        const __m256 inv = _mm256_div_ps(vscale, alpha);
        auto coordinate = [&](int shift, __m256& weight) {
            const __m256 f = _mm256_min_ps(
                _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(in, shift), mask)), inv), vscale);
            const __m256i i = _mm256_min_epi32(_mm256_cvttps_epi32(f), top);
            weight = _mm256_sub_ps(f, _mm256_cvtepi32_ps(i));
            return i;
        };
        __m256 wr, wg, wb;
        const __m256i ir = coordinate(16, wr), ig = coordinate(8, wg), ib = coordinate(0, wb);
        // A float offset into the cube: blue and green cells times their strides, plus four floats
        // per red cell.
        const __m256i offset = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(ib, _mm256_set1_epi32(sb)), _mm256_mullo_epi32(ig, _mm256_set1_epi32(sg))),
            _mm256_slli_epi32(ir, 2));
        _mm256_store_si256(reinterpret_cast<__m256i*>(offsets), offset);
        // Two pixels per iteration, so the trilinear blend of four-float RGBA entries fills both
        // 128-bit halves.
        for (int i = 0; i < n; i += 2) {
            // Lanes 0-3 for pixel i, 4-7 for pixel i + 1.
            const __m256i pick = _mm256_setr_epi32(i, i, i, i, i + 1, i + 1, i + 1, i + 1);
            const __m256 tr = _mm256_permutevar8x32_ps(wr, pick), tg = _mm256_permutevar8x32_ps(wg, pick),
                         tb = _mm256_permutevar8x32_ps(wb, pick), a0 = _mm256_permutevar8x32_ps(alpha, pick);
            const float* c = cube + offsets[i];
            const float* d = cube + offsets[i + 1];
            auto edge = [&](int o) {
                // _mm256_loadu2_m128 puts its first pointer in the upper half, so pixel i + 1 is
                // high and pixel i low. Each edge blends an entry with its red neighbour four
                // floats on.
                return lerp(_mm256_loadu2_m128(d + o, c + o), _mm256_loadu2_m128(d + o + 4, c + o + 4), tr);
            };
            const __m256 c0 = lerp(edge(0), edge(sg), tg);
            const __m256 c1 = lerp(edge(sb), edge(sb + sg), tg);
            const __m256 out = lerp(c0, c1, tb);   // R G B A per half
            const __m256 clamped = _mm256_min_ps(_mm256_max_ps(out, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
            // The new alpha is the cube's alpha, lane 3 of each half, times the pixel's original
            // alpha on the 0…255 scale.
            const __m256 a = _mm256_mul_ps(_mm256_shuffle_ps(clamped, clamped, _MM_SHUFFLE(3, 3, 3, 3)), a0);
            // Colour times the new alpha, alpha itself in the last lane; rounded.
            const __m256 scaled = _mm256_add_ps(_mm256_blend_ps(_mm256_mul_ps(clamped, a), a, 0x88), _mm256_set1_ps(0.5f));
            // Shuffle (3, 0, 1, 2) turns R, G, B, A into B, G, R, A. The saturating packs then
            // narrow each 32-bit lane to a byte.
            const __m256i bgra = _mm256_shuffle_epi32(_mm256_cvttps_epi32(scaled), _MM_SHUFFLE(3, 0, 1, 2));
            const __m256i words = _mm256_packus_epi32(bgra, bgra);
            const __m256i bytes = _mm256_packus_epi16(words, words);
            const std::uint32_t first = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(bytes));
            const std::uint32_t second = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
            // Pixels with alpha 0 keep their bytes, as in the scalar path.
            if (block[4 * i + 3] != 0) std::memcpy(px + 4 * (x0 + i), &first, 4);
            if (i + 1 < n && block[4 * i + 7] != 0) std::memcpy(px + 4 * (x0 + i + 1), &second, 4);
        }
    }
}

} // namespace

// The scalar path does the same trilinear lookup with the same clamping and premultiplication, one
// pixel at a time.
VESK_CLONES void colorCubeRows(std::uint8_t* bits, std::ptrdiff_t stride, int width, int y0, int y1, const float* cube,
                               int dim) {
    if (hasAVX2()) {
        for (int y = y0; y < y1; ++y) colorCubeRowAVX2(bits + stride * y, width, cube, dim);
        return;
    }
    const float scale = static_cast<float>(dim - 1);
    const int sg = dim * 4, sb = dim * dim * 4;
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* px = bits + stride * y;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = px + 4 * x;
            const float alpha = p[3];
            // A pixel with alpha 0 is skipped and keeps its bytes.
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
            // The new alpha is the cube's alpha times the old one. The colours are premultiplied
            // by it before alpha itself is rounded and stored.
            const float a = clampf(out[3],  0.0f, 1.0f) * alpha;
            p[2] = static_cast<std::uint8_t>(clampf(out[0],  0.0f, 1.0f) * a + 0.5f);
            p[1] = static_cast<std::uint8_t>(clampf(out[1],  0.0f, 1.0f) * a + 0.5f);
            p[0] = static_cast<std::uint8_t>(clampf(out[2],  0.0f, 1.0f) * a + 0.5f);
            p[3] = static_cast<std::uint8_t>(a + 0.5f);
        }
    }
}

namespace {

// Halving (2 x 2 blocks) on AVX2: eight output pixels from sixteen source pixels of two
// rows; returns how many output pixels of the row it wrote (whole blocks inside the row).
__attribute__((target("avx2"))) int halveRowAVX2(const std::uint8_t* a, const std::uint8_t* b, int w,
                                                 std::uint8_t* out) {
    // Each output channel is (a0 + a1 + b0 + b1 + 2) >> 2, a rounded mean of the 2x2 block.
    // Returns the count of output pixels written, stopping before any block that would read past
    // column w - 1.
    const __m256i zero = _mm256_setzero_si256(), two = _mm256_set1_epi16(2);
    // Four output pixels (two per 128-bit lane) from eight source pixels of each row.
    auto four = [&](const std::uint8_t* pa, const std::uint8_t* pb) {
        const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pa));
        const __m256i rb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pb));
        const __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(ra, zero), _mm256_unpacklo_epi8(rb, zero));
        const __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(ra, zero), _mm256_unpackhi_epi8(rb, zero));
        // A byte shift of 8 within each 128-bit lane moves one 16-bit pixel onto its neighbour, so
        // lanes 0…3 and 8…11 hold the horizontal pair sums.
        const __m256i pairLo = _mm256_add_epi16(lo, _mm256_srli_si256(lo, 8));
        const __m256i pairHi = _mm256_add_epi16(hi, _mm256_srli_si256(hi, 8));
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_unpacklo_epi64(pairLo, pairHi), two), 2);
    };
    int x = 0;
    for (; 2 * (x + 8) <= w; x += 8) {
        const __m256i packed = _mm256_packus_epi16(four(a + 8 * x, b + 8 * x), four(a + 8 * x + 32, b + 8 * x + 32));
        // Immediate 0xd8 swaps the middle quadwords, undoing the per-lane interleave of
        // _mm256_packus_epi16 so pixels are stored in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_permute4x64_epi64(packed, 0xd8));
    }
    return x;
}

} // namespace

// Output width is ceil(w / k). Columns and rows past the edge clamp to the last one, so a partial
// block averages duplicated edge pixels: w = 5, k = 2 gives 3 outputs, the last averaging column 4
// with itself. The general path needs acc with w · 4 entries.
VESK_CLONES void boxShrinkRows(const std::uint8_t* src, std::ptrdiff_t stride, int w, int h, int k,
                               std::uint8_t* dst, std::ptrdiff_t dstStride, int y0, int y1, std::uint32_t* acc) {
    const int dw = (w + k - 1) / k;
    if (k == 2 && hasAVX2()) {
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* a = src + stride * (2 * y);
            // With odd h, the last output row pairs the last source row with itself.
            const std::uint8_t* b = src + stride * mini(2 * y + 1, h - 1);
            std::uint8_t* out = dst + dstStride * y;
            for (int x = halveRowAVX2(a, b, w, out); x < dw; ++x) {
                const int x0 = 2 * x, x1 = mini(2 * x + 1, w - 1);
                for (int c = 0; c < 4; ++c)
                    out[4 * x + c] = static_cast<std::uint8_t>((a[4 * x0 + c] + a[4 * x1 + c] + b[4 * x0 + c] + b[4 * x1 + c] + 2) / 4);
            }
        }
        return;
    }
    const std::uint32_t area = static_cast<std::uint32_t>(k * k);
    const int n = w * 4;
    for (int y = y0; y < y1; ++y) {
        // Sums the k source rows of this output row per channel, then sums k of those columns per
        // output pixel; the result is divided by k² with rounding.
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

namespace {

// Eight output pixels from the vertically blended row: two pixels per register, each
// as p0..p3 q0..q3 (16-bit) times (256 - f) x4, f x4; exact 32-bit sums.
__attribute__((target("avx2"))) int bilinearColumnsAVX2(const std::uint16_t* tmp, std::uint8_t* out, int dw,
                                                        const int* xi, const std::uint16_t* xw) {
    // tmp values are bytes scaled by 256 (up to 65280), and the weights are up to 256, so products
    // need 32 bits. mullo and mulhi give the two halves, and the unpacks join them into 32-bit
    // products. The p and q terms are summed, and adding 32768 and shifting by 16 divides by 256 ·
    // 256 with rounding.
    const __m256i round = _mm256_set1_epi32(32768);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    auto two = [&](int x) {
        // A 128-bit load at xi[x] holds pixel p and its right neighbour q, four 16-bit channels
        // each, matching the layout of xw.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tmp + 4 * xi[x]));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tmp + 4 * xi[x + 1]));
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xw + 8 * x));
        const __m256i lo = _mm256_mullo_epi16(v, w), hi = _mm256_mulhi_epu16(v, w);
        const __m256i sum = _mm256_add_epi32(_mm256_unpacklo_epi16(lo, hi), _mm256_unpackhi_epi16(lo, hi));
        return _mm256_srli_epi32(_mm256_add_epi32(sum, round), 16);
    };
    int x = 0;
    for (; x + 8 <= dw; x += 8) {
        const __m256i p01 = _mm256_packus_epi32(two(x), two(x + 2));       // pixels 0 2 | 1 3
        const __m256i p23 = _mm256_packus_epi32(two(x + 4), two(x + 6));   // pixels 4 6 | 5 7
        const __m256i bytes = _mm256_packus_epi16(p01, p23);                // 0 2 4 6 | 1 3 5 7
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_permutevar8x32_epi32(bytes, order));
    }
    return x;
}

} // namespace

// Output row y samples the source at fy = (y + 0.5) · sy - 0.5, clamped to [0, h - 1], with
// vertical weight wy in 1/256 steps. Example: sy = 2 and y = 3 give fy = 6.5, iy = 6 and wy = 128.
// tmp needs w · 4 + 4 entries; xi and xw give each output column's source pixel and its eight
// weights.
VESK_CLONES void bilinearRows(const std::uint8_t* src, std::ptrdiff_t stride, int w, int h, std::uint8_t* dst,
                              std::ptrdiff_t dstStride, int dw, double sy, int y0, int y1, const int* xi,
                              const std::uint16_t* xw, std::uint16_t* tmp) {
    const int n = w * 4;
    for (int y = y0; y < y1; ++y) {
        const double fyRaw = (y + 0.5) * sy - 0.5;
        const double fy = fyRaw < 0 ? 0.0 : (fyRaw > h - 1 ? static_cast<double>(h - 1) : fyRaw);
        const int iy = static_cast<int>(fy);
        const std::uint32_t wy = static_cast<std::uint32_t>((fy - iy) * 256 + 0.5);
        const std::uint8_t* a = src + stride * iy;
        const std::uint8_t* b = src + stride * mini(iy + 1, h - 1);
        // The vertical blend a · (256 - wy) + b · wy is at most 255 · 256 and fits in 16 bits.
        for (int i = 0; i < n; ++i) tmp[i] = static_cast<std::uint16_t>(a[i] * (256 - wy) + b[i] * wy);
        // The last pixel repeated, so that every column may read its right neighbour.
        for (int c = 0; c < 4; ++c) tmp[n + c] = tmp[n - 4 + c];
        std::uint8_t* out = dst + dstStride * y;
        const int done = hasAVX2() ? bilinearColumnsAVX2(tmp, out, dw, xi, xw) : 0;
        for (int x = done; x < dw; ++x) {
            const std::uint16_t* p = tmp + 4 * xi[x];
            const std::uint16_t* q = p + 4;
            // Weight of p and of q. The sum is divided by 65536, the product of the vertical and
            // horizontal weight scales.
            const std::uint32_t wp = xw[8 * x], wq = xw[8 * x + 4];
            for (int c = 0; c < 4; ++c)
                out[4 * x + c] = static_cast<std::uint8_t>((p[c] * wp + q[c] * wq + 32768u) >> 16);
        }
    }
}

// Swaps whole 32-bit pixels from both ends toward the middle. With odd width the centre pixel
// stays where it is.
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
