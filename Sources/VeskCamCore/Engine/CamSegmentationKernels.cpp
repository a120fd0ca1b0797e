/*
 * Float loops behind each step of the segmentation runner, plus the 8-bit conversions at either
 * end of a frame. Every tensor is NHWC with channels innermost. Convolutions take weights with
 * output channels innermost (depthwise: channels innermost) and a ConvGeometry giving sizes,
 * strides and leading padding. They clip each window to the input, so padded taps are skipped
 * rather than read as zeros. Most functions are built twice through target_clones and one variant
 * is chosen at run time; pointwiseConv makes that choice itself with a CPU check cached on its
 * first call.
 */
#include "CamSegmentationKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Every loop keeps channels (or pixels) innermost and contiguous so that GCC's -O3
// vectoriser turns them into SIMD; the x86-64-v3 clone adds AVX2 and FMA.
#define VESK_KERNEL __attribute__((target_clones("default", "arch=x86-64-v3")))

// ISO C++ mode turns off contraction; multiply-adds should become FMA where the CPU has it.
#pragma GCC optimize("fp-contract=fast")
// Vector helpers are always inlined into each clone, so no vector crosses a call.
#pragma GCC diagnostic ignored "-Wpsabi"
#define VESK_INLINE inline __attribute__((always_inline))

namespace CamSegmentationKernels {

namespace {

// Eight floats as one value: GCC lowers it to one AVX register in the x86-64-v3 clone
// and to two SSE registers in the default one.
using v8f = float __attribute__((vector_size(32)));

// memcpy loads eight floats from any alignment without breaking aliasing rules; the compiler turns
// it into one vector load.
VESK_INLINE v8f load8(const float* p) {
    v8f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

VESK_INLINE void store8(float* p, const v8f& v) { std::memcpy(p, &v, sizeof v); }

// Each output pixel's accumulators start from the bias, so later taps only add.
VESK_INLINE void copyBias(float* __restrict out, const float* __restrict bias, int count) {
    std::memcpy(out, bias, sizeof(float) * static_cast<std::size_t>(count));
}

// out[0..outC) += v * w[0..outC)
VESK_INLINE void axpy(float* __restrict out, float v, const float* __restrict w, int outC) {
    // Output channels are innermost and contiguous in both out and w, so this loop vectorises
    // across channels.
    for (int oc = 0; oc < outC; ++oc) out[oc] += v * w[oc];
}

} // namespace

VESK_KERNEL
void conv2D(const float* __restrict in, const float* __restrict weights, const float* __restrict bias,
            float* __restrict out, const ConvGeometry& g) {
    // The register path holds at most eight v8f accumulators (64 floats), so it needs outC to be a
    // multiple of 8 and no more than 64. For example, outC 16 uses two blocks, while outC 12 or 96
    // falls to the axpy path.
    const bool vectorised = g.outC % 8 == 0 && g.outC <= 64;
    for (int oy = 0; oy < g.outH; ++oy) {
        // iy0 is the input row under kernel row 0 and may be negative because of padding; kyBegin
        // and kyEnd keep only the rows inside the input. For example, with stride 2 and padTop 1,
        // oy 0 gives iy0 -1 and kyBegin 1. With inH 4 and kernelH 3, oy 2 gives iy0 3 and kyEnd 1,
        // so only kernel row 0 runs.
        const int iy0 = oy * g.strideH - g.padTop;
        const int kyBegin = std::max(0, -iy0), kyEnd = std::min(g.kernelH, g.inH - iy0);
        for (int ox = 0; ox < g.outW; ++ox) {
            const int ix0 = ox * g.strideW - g.padLeft;
            const int kxBegin = std::max(0, -ix0), kxEnd = std::min(g.kernelW, g.inW - ix0);
            // o is this output pixel's run of outC channels.
            float* o = out + (static_cast<std::size_t>(oy) * g.outW + ox) * g.outC;
            if (vectorised) {
                // Up to 64 output channels live in registers across the whole window.
                v8f acc[8];
                const int blocks = g.outC / 8;
                for (int b = 0; b < blocks; ++b) acc[b] = load8(bias + 8 * b);
                for (int ky = kyBegin; ky < kyEnd; ++ky) {
                    for (int kx = kxBegin; kx < kxEnd; ++kx) {
                        const float* x = in + (static_cast<std::size_t>(iy0 + ky) * g.inW + ix0 + kx) * g.inC;
                        // Each tap (ky, kx) owns a block of inC * outC weights, one row of outC
                        // per input channel.
                        const float* w = weights + static_cast<std::size_t>(ky * g.kernelW + kx) * g.inC * g.outC;
                        // w advances by outC per input channel, so load8(w + 8 * b) takes channels
                        // 8b to 8b+7 of that row.
                        for (int ic = 0; ic < g.inC; ++ic, w += g.outC)
                            for (int b = 0; b < blocks; ++b) acc[b] += x[ic] * load8(w + 8 * b);
                    }
                }
                for (int b = 0; b < blocks; ++b) store8(o + 8 * b, acc[b]);
                // This pixel is done; the scalar path below runs only when the register path
                // cannot be used.
                continue;
            }
            copyBias(o, bias, g.outC);
            for (int ky = kyBegin; ky < kyEnd; ++ky) {
                for (int kx = kxBegin; kx < kxEnd; ++kx) {
                    const float* x = in + (static_cast<std::size_t>(iy0 + ky) * g.inW + ix0 + kx) * g.inC;
                    const float* w = weights + static_cast<std::size_t>(ky * g.kernelW + kx) * g.inC * g.outC;
                    for (int ic = 0; ic < g.inC; ++ic) axpy(o, x[ic], w + static_cast<std::size_t>(ic) * g.outC, g.outC);
                }
            }
        }
    }
}

namespace {

using v4f = float __attribute__((vector_size(16)));

template <typename V>
VESK_INLINE V loadV(const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
VESK_INLINE void storeV(float* p, const V& v) { std::memcpy(p, &v, sizeof v); }

// Four pixels by `blocks` vectors of output channels, accumulated in registers over
// all input channels; each weight load serves four pixels.
template <typename V, int blocks>
VESK_INLINE void pointwiseTile(const float* __restrict x0, int inC, const float* __restrict weights,
                               const float* __restrict bias, int outC, int ob, float* __restrict out, int pixelsInTile) {
    // lanes is 8 for v8f and 4 for v4f. Every pixel of the tile starts from the same slice of bias
    // at channel ob.
    constexpr int lanes = sizeof(V) / sizeof(float);
    V acc[4][blocks];
    for (int b = 0; b < blocks; ++b) {
        const V bv = loadV<V>(bias + ob + lanes * b);
        for (int p = 0; p < 4; ++p) acc[p][b] = bv;
    }
    const float* w = weights + ob;
    // A full tile reads four consecutive pixels through four pointers. The last one to three
    // pixels of the image take the general loop, which reads and writes only pixelsInTile pixels.
    if (pixelsInTile == 4) {
        const float* x1 = x0 + inC;
        const float* x2 = x1 + inC;
        const float* x3 = x2 + inC;
        for (int ic = 0; ic < inC; ++ic, w += outC) {
            for (int b = 0; b < blocks; ++b) {
                const V wv = loadV<V>(w + lanes * b);
                acc[0][b] += x0[ic] * wv;
                acc[1][b] += x1[ic] * wv;
                acc[2][b] += x2[ic] * wv;
                acc[3][b] += x3[ic] * wv;
            }
        }
    } else {
        for (int ic = 0; ic < inC; ++ic, w += outC)
            for (int p = 0; p < pixelsInTile; ++p)
                for (int b = 0; b < blocks; ++b) acc[p][b] += x0[p * inC + ic] * loadV<V>(w + lanes * b);
    }
    // Only the pixels of this tile are stored, so a short final tile writes nothing past the end
    // of out.
    for (int p = 0; p < pixelsInTile; ++p)
        for (int b = 0; b < blocks; ++b) storeV<V>(out + static_cast<std::size_t>(p) * outC + ob + lanes * b, acc[p][b]);
}

template <typename V>
VESK_INLINE void pointwiseBody(const float* __restrict in, std::size_t pixels, int inC, const float* __restrict weights,
                               const float* __restrict bias, int outC, float* __restrict out) {
    constexpr int lanes = sizeof(V) / sizeof(float);
    // Tiling needs outC to be a multiple of the vector width. For example, outC 24 with v8f runs a
    // two-block tile for channels 0 to 15 and a one-block tile for 16 to 23. outC 6 with v4f takes
    // the per-pixel axpy loop below.
    if (outC % lanes == 0) {
        for (std::size_t p = 0; p < pixels; p += 4) {
            // n is the number of pixels left, capped at four; pixels 10 gives tiles at 0, 4 and 8
            // with n 4, 4 and 2.
            const int n = static_cast<int>(std::min<std::size_t>(4, pixels - p));
            const float* x = in + p * inC;
            float* o = out + p * outC;
            int ob = 0;
            // Two-vector tiles go first because each weight load then serves eight accumulators; a
            // leftover single block is done with one-vector tiles.
            for (; ob + 2 * lanes <= outC; ob += 2 * lanes) pointwiseTile<V, 2>(x, inC, weights, bias, outC, ob, o, n);
            for (; ob < outC; ob += lanes) pointwiseTile<V, 1>(x, inC, weights, bias, outC, ob, o, n);
        }
        return;
    }
    // When outC is not a multiple of the vector width, each pixel starts from the bias and adds
    // one weight row per input channel.
    for (std::size_t p = 0; p < pixels; ++p) {
        const float* x = in + p * inC;
        float* o = out + p * outC;
        copyBias(o, bias, outC);
        for (int ic = 0; ic < inC; ++ic) axpy(o, x[ic], weights + static_cast<std::size_t>(ic) * outC, outC);
    }
}

// The tile must fit the register file: eight-float vectors where AVX2 gives sixteen
// 256-bit registers, four-float ones on plain x86-64 (sixteen 128-bit registers).
__attribute__((target("arch=x86-64-v3"))) void pointwiseWide(const float* in, std::size_t pixels, int inC,
                                                           const float* weights, const float* bias, int outC,
                                                           float* out) {
    pointwiseBody<v8f>(in, pixels, inC, weights, bias, outC, out);
}

void pointwiseNarrow(const float* in, std::size_t pixels, int inC, const float* weights, const float* bias, int outC,
                     float* out) {
    pointwiseBody<v4f>(in, pixels, inC, weights, bias, outC, out);
}

} // namespace

void pointwiseConv(const float* in, std::size_t pixels, int inC, const float* weights, const float* bias, int outC,
                   float* out) {
    // The check runs once, on the first call. It needs both AVX2 and FMA because pointwiseWide is
    // compiled for x86-64-v3.
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (wide) pointwiseWide(in, pixels, inC, weights, bias, outC, out);
    else pointwiseNarrow(in, pixels, inC, weights, bias, outC, out);
}

VESK_KERNEL
void depthwiseConv(const float* __restrict in, const float* __restrict weights, const float* __restrict bias,
                   float* __restrict out, const ConvGeometry& g) {
    // Depthwise with multiplier 1 has as many output as input channels, so c is the stride of
    // input, output and weights alike.
    const int c = g.outC;
    for (int oy = 0; oy < g.outH; ++oy) {
        const int iy0 = oy * g.strideH - g.padTop;
        const int kyBegin = std::max(0, -iy0), kyEnd = std::min(g.kernelH, g.inH - iy0);
        for (int ox = 0; ox < g.outW; ++ox) {
            const int ix0 = ox * g.strideW - g.padLeft;
            const int kxBegin = std::max(0, -ix0), kxEnd = std::min(g.kernelW, g.inW - ix0);
            float* __restrict o = out + (static_cast<std::size_t>(oy) * g.outW + ox) * c;
            int ch = 0;
            // Eight channels at a time, every tap of the window accumulated in a register.
            for (; ch + 8 <= c; ch += 8) {
                v8f acc = load8(bias + ch);
                for (int ky = kyBegin; ky < kyEnd; ++ky) {
                    // x and w point at kernel column 0 of this row at channel ch; only kx in the
                    // clipped range [kxBegin, kxEnd) is read through them.
                    const float* x = in + (static_cast<std::size_t>(iy0 + ky) * g.inW + ix0) * c + ch;
                    const float* w = weights + static_cast<std::size_t>(ky * g.kernelW) * c + ch;
                    for (int kx = kxBegin; kx < kxEnd; ++kx)
                        acc += load8(x + static_cast<std::size_t>(kx) * c) * load8(w + static_cast<std::size_t>(kx) * c);
                }
                store8(o + ch, acc);
            }
            // Channels left over when c is not a multiple of 8. For example, c 20 does 0 to 15 in
            // two vector blocks and 16 to 19 here.
            for (; ch < c; ++ch) {
                float acc = bias[ch];
                for (int ky = kyBegin; ky < kyEnd; ++ky)
                    for (int kx = kxBegin; kx < kxEnd; ++kx)
                        acc += in[(static_cast<std::size_t>(iy0 + ky) * g.inW + ix0 + kx) * c + ch] *
                               weights[static_cast<std::size_t>(ky * g.kernelW + kx) * c + ch];
                o[ch] = acc;
            }
        }
    }
}

VESK_KERNEL
void transposeConv(const float* __restrict in, const float* __restrict weights, const float* __restrict bias,
                   float* __restrict out, const ConvGeometry& g) {
    // Every output pixel starts as the bias because the taps below only add, so the bias counts
    // exactly once however many input pixels reach a pixel.
    const std::size_t outPixels = static_cast<std::size_t>(g.outH) * g.outW;
    for (std::size_t p = 0; p < outPixels; ++p) copyBias(out + p * g.outC, bias, g.outC);
    for (int y = 0; y < g.inH; ++y) {
        for (int x = 0; x < g.inW; ++x) {
            const float* v = in + (static_cast<std::size_t>(y) * g.inW + x) * g.inC;
            for (int ky = 0; ky < g.kernelH; ++ky) {
                // Each input pixel scatters to output row y * strideH + ky - padTop, and rows
                // outside the output are skipped. For example, with stride 2, kernel 2 and no
                // padding, input row 3 feeds output rows 6 and 7.
                const int oy = y * g.strideH + ky - g.padTop;
                if (oy < 0 || oy >= g.outH) continue;
                for (int kx = 0; kx < g.kernelW; ++kx) {
                    const int ox = x * g.strideW + kx - g.padLeft;
                    if (ox < 0 || ox >= g.outW) continue;
                    float* o = out + (static_cast<std::size_t>(oy) * g.outW + ox) * g.outC;
                    const float* w = weights + static_cast<std::size_t>(ky * g.kernelW + kx) * g.inC * g.outC;
                    // With one output channel, axpy would be a one-element loop per input channel,
                    // so the taps are summed as a dot product instead.
                    if (g.outC == 1) {
                        // A dot product over the input channels, in eight lanes.
                        float lanes[8] = {};
                        int ic = 0;
                        for (; ic + 8 <= g.inC; ic += 8)
                            for (int k = 0; k < 8; ++k) lanes[k] += v[ic + k] * w[ic + k];
                        // The eight partial sums are added pairwise, then the input channels
                        // beyond the last full group of eight are added one by one.
                        float sum = ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) +
                                    ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
                        for (; ic < g.inC; ++ic) sum += v[ic] * w[ic];
                        o[0] += sum;
                    } else {
                        for (int ic = 0; ic < g.inC; ++ic) axpy(o, v[ic], w + static_cast<std::size_t>(ic) * g.outC, g.outC);
                    }
                }
            }
        }
    }
}

VESK_KERNEL
void add(const float* __restrict a, const float* __restrict b, float* __restrict out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = a[i] + b[i];
}

VESK_KERNEL
void multiply(const float* __restrict a, const float* __restrict b, float* __restrict out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = a[i] * b[i];
}

VESK_KERNEL
void multiplyPerChannel(const float* __restrict a, const float* __restrict perChannel, float* __restrict out,
                        std::size_t pixels, int channels) {
    for (std::size_t p = 0; p < pixels; ++p) {
        const float* x = a + p * channels;
        float* o = out + p * channels;
        for (int c = 0; c < channels; ++c) o[c] = x[c] * perChannel[c];
    }
}

VESK_KERNEL
void relu(const float* __restrict in, float* __restrict out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = in[i] > 0.0f ? in[i] : 0.0f;
}

VESK_KERNEL
void hardSwish(const float* __restrict in, float* __restrict out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float x = in[i];
        const float r6 = std::min(std::max(x + 3.0f, 0.0f), 6.0f);
        out[i] = x * r6 * (1.0f / 6.0f);
    }
}

VESK_KERNEL
void logistic(const float* __restrict in, float* __restrict out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = 1.0f / (1.0f + std::exp(-in[i]));
}

VESK_KERNEL
void meanOverPixels(const float* __restrict in, std::size_t pixels, int channels, float* __restrict out) {
    // Sums are kept in double so that many pixels do not lose precision before the division.
    std::vector<double> sum(static_cast<std::size_t>(channels), 0.0);
    for (std::size_t p = 0; p < pixels; ++p) {
        const float* x = in + p * channels;
        for (int c = 0; c < channels; ++c) sum[c] += x[c];
    }
    // Zero pixels give a mean of 0 instead of a division by zero.
    const double scale = pixels ? 1.0 / static_cast<double>(pixels) : 0.0;
    for (int c = 0; c < channels; ++c) out[c] = static_cast<float>(sum[c] * scale);
}

namespace {

// One output coordinate's two neighbouring input samples and the weight of the higher one.
struct Tap {
    int low = 0;
    int high = 0;
    float frac = 0;   // weight of `high`
};

// Works out once per axis where each output index samples the input. For example, inSize 4,
// outSize 8 with half-pixel centres has scale 0.5. o 1 gives pos 0.25, so low 0, high 1, frac
// 0.25. o 0 gives pos -0.25, which clamps both taps to 0.
std::vector<Tap> bilinearTaps(int inSize, int outSize, bool halfPixelCenters) {
    std::vector<Tap> taps(static_cast<std::size_t>(outSize));
    const float scale = static_cast<float>(inSize) / static_cast<float>(outSize);
    for (int o = 0; o < outSize; ++o) {
        const float pos = halfPixelCenters ? (static_cast<float>(o) + 0.5f) * scale - 0.5f : static_cast<float>(o) * scale;
        const float lowF = std::floor(pos);
        Tap& t = taps[static_cast<std::size_t>(o)];
        t.low = std::max(static_cast<int>(lowF), 0);
        t.high = std::min(static_cast<int>(std::ceil(pos)), inSize - 1);
        // Positions before the first sample land on it; the weights still sum to one.
        t.frac = pos - static_cast<float>(t.low);
        // When both taps are the same sample, frac is set to 0 so that sample gets full weight.
        // For example, pos 3.5 with inSize 4 gives low 3 and high clamped to 3.
        if (t.low == t.high) t.frac = 0;
    }
    return taps;
}

} // namespace

VESK_KERNEL
void resizeBilinear(const float* __restrict in, int inH, int inW, int channels, float* __restrict out, int outH,
                    int outW, bool halfPixelCenters) {
    // Taps are computed once per axis and shared by every row and column, rather than recomputed
    // per pixel.
    const std::vector<Tap> ys = bilinearTaps(inH, outH, halfPixelCenters);
    const std::vector<Tap> xs = bilinearTaps(inW, outW, halfPixelCenters);
    for (int oy = 0; oy < outH; ++oy) {
        const Tap ty = ys[static_cast<std::size_t>(oy)];
        const float* rowLow = in + static_cast<std::size_t>(ty.low) * inW * channels;
        const float* rowHigh = in + static_cast<std::size_t>(ty.high) * inW * channels;
        for (int ox = 0; ox < outW; ++ox) {
            const Tap tx = xs[static_cast<std::size_t>(ox)];
            const float* a = rowLow + static_cast<std::size_t>(tx.low) * channels;
            const float* b = rowLow + static_cast<std::size_t>(tx.high) * channels;
            const float* c = rowHigh + static_cast<std::size_t>(tx.low) * channels;
            const float* d = rowHigh + static_cast<std::size_t>(tx.high) * channels;
            // The four corner weights are products of the row and column weights, so they add up
            // to one.
            const float wa = (1 - ty.frac) * (1 - tx.frac), wb = (1 - ty.frac) * tx.frac;
            const float wc = ty.frac * (1 - tx.frac), wd = ty.frac * tx.frac;
            float* o = out + (static_cast<std::size_t>(oy) * outW + ox) * channels;
            for (int ch = 0; ch < channels; ++ch) o[ch] = a[ch] * wa + b[ch] * wb + c[ch] * wc + d[ch] * wd;
        }
    }
}

VESK_KERNEL
void bgraToRGBFloat(const std::uint8_t* __restrict bgra, std::size_t strideBytes, int width, int height,
                    float* __restrict rgb) {
    constexpr float k = 1.0f / 255.0f;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = bgra + static_cast<std::size_t>(y) * strideBytes;
        // The float tensor is packed, width * 3 floats per row with no padding, unlike the strided
        // source.
        float* d = rgb + static_cast<std::size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            // In memory each pixel is B, G, R, A; bytes 2, 1 and 0 give R, G and B, and alpha is
            // dropped.
            d[3 * x + 0] = s[4 * x + 2] * k;
            d[3 * x + 1] = s[4 * x + 1] * k;
            d[3 * x + 2] = s[4 * x + 0] * k;
        }
    }
}

VESK_KERNEL
void probabilitiesToBytes(const float* __restrict in, std::uint8_t* __restrict out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // Adding 0.5 before truncation rounds to the nearest byte; 0.5 becomes 128.0 and so 128.
        float v = in[i] * 255.0f + 0.5f;
        v = std::min(std::max(v, 0.0f), 255.0f);   // also maps NaN to 0
        // v is already in [0, 255] here, so the conversion is defined.
        out[i] = static_cast<std::uint8_t>(v);
    }
}

} // namespace CamSegmentationKernels
