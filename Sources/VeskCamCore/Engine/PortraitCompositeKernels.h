#pragma once

#include <cstddef>
#include <cstdint>

// Inner loops of the portrait compositing: the room is blurred on a k-times reduced
// copy of the frame and scaled back up inside the one pass that also scales up and
// feathers the person mask and blends. Pictures are BGRA bytes (premultiplied, as
// QImage ARGB32_Premultiplied lies in memory). Built with -O3, once for the baseline
// and once for x86-64-v3, chosen at run time.
namespace PortraitCompositeKernels {

// Rows [y0, y1) of the k-times reduced picture with a ring of one block around it:
// row y, column x (both from 0) is the mean of the k x k source block at block
// (x - 1, y - 1), source pixels outside the w x h source repeating the nearest edge
// pixel. So the ring holds the edge rows and columns repeated outward, as a blur that
// repeats the edges sees them. k is 1 to 8. `dst` holds rows of ceil(w / k) + 2 BGRA
// floats; `acc` is scratch of 4 * ceil(w / k) * k values.
void boxReduceRows(const std::uint8_t* src, std::ptrdiff_t stride, int w, int h, int k, float* dst, int y0, int y1,
                   std::uint16_t* acc);

// Gaussian along x on float BGRA rows [y0, y1) of `width` pixels, edges repeated:
// 2 * radius + 1 taps summing to 1. `scratch` holds 4 * (width + 2 * radius) floats.
void blurRowsH(const float* src, float* dst, int width, int y0, int y1, const float* taps, int radius,
               float* scratch);

// Gaussian along y (edges repeated) from float BGRA rows to 8-bit rows [y0, y1),
// rounded and clamped. `rows` is scratch for 2 * radius + 1 row pointers.
void blurRowsV(const float* src, int width, int height, std::uint8_t* dst, std::ptrdiff_t dstStride, int y0, int y1,
               const float* taps, int radius, const float** rows);

// One 8-bit BGRA row scaled up along x, bilinear: output x mixes source pixels x0[x]
// and x0[x] + 1 (the caller keeps both inside the row) with
// pairWeights[8x .. 8x + 8) = {256 - f four times, f four times}, in 1/256ths, rounded.
void upsampleRowBGRA(const std::uint8_t* in, std::uint8_t* out, int width, const std::int32_t* x0,
                     const std::uint16_t* pairWeights);

// One 8-bit mask row resampled along x through sparse weights: output x reads `taps`
// input pixels from first[x], weights[x * taps + t] in 1/256ths summing to 256
// (so full coverage stays 255), rounded. Four and eight taps take a vector path.
void resampleMaskRow(const std::uint8_t* in, std::uint8_t* out, int width, const std::int32_t* first,
                     const std::uint16_t* weights, int taps);

// One output row of the composite.
// - mask m = (sum_t rowWeights[t] * maskRows[t][x] + 128) >> 8, rows from
//   resampleMaskRow and weights in 1/256ths summing to 256;
// - background b = (bgTop * (256 - fy) + bgBottom * fy + 128) >> 8 per byte;
// - out = (fg * m + b * (255 - m)) / 255, rounded: m = 255 gives the foreground
//   byte for byte, m = 0 the background.
void compositeRow(const std::uint8_t* fg, const std::uint8_t* const* maskRows, const std::uint16_t* rowWeights,
                  int rowTaps, const std::uint8_t* bgTop, const std::uint8_t* bgBottom, unsigned fy, std::uint8_t* out,
                  int width);

// Whether the kernels may take their x86-64-v3 (AVX2, FMA) build where the processor
// has it (the default); tests turn it off to check the baseline build as well.
void setVectorPathAllowed(bool allowed);
// Whether calls take the x86-64-v3 build now.
bool vectorPathInUse();

} // namespace PortraitCompositeKernels
