#pragma once

// Row-band kernels behind VeskImageOps (internal). Each works on rows [y0, y1) of
// BGRA premultiplied 8-bit pixels; the callers split frames into bands.

#include <cstddef>
#include <cstdint>

namespace VeskImageKernels {

// The widest instruction set the kernels use is picked at run time; a cap lets tests
// run the narrower paths too (process-wide, for tests only).
enum class InstructionLevel { portable, avx2, avx512 };
void setInstructionLevelCap(InstructionLevel level);
// The level the kernels use now (the processor's best under the cap).
InstructionLevel instructionLevel();

// Tables for the sRGB transfer used by the colour kernels (filled once). Lookups
// take the nearest entry, one gather per value. Encoding is indexed by the float's
// exponent and top 9 mantissa bits (0.2 % steps: far below one 8-bit level), which
// needs neither a division nor a square root.
struct TransferTables {
    static constexpr int steps = 4096;               // decode entries per unit
    static constexpr int size = 2 * steps + 1;
    static constexpr int encodeShift = 14;
    static constexpr std::uint32_t encodeLow = 0x37800000u;    // 2^-16: darker encodes to 0
    static constexpr std::uint32_t encodeHigh = 0x40800000u;   // 4.0
    static constexpr int encodeSize = static_cast<int>((encodeHigh - encodeLow) >> encodeShift);
    float decode[size];                   // encoded e in [0, 2] at e * steps -> linear
    float encode[encodeSize];             // linear in [2^-16, 4) -> encoded
    std::int32_t encodeByte[encodeSize];  // the same, rounded to 8 bits (0...255)
    float decodeByte[256];                // 8-bit encoded -> linear
};
// Exact sRGB transfer (reference; slow).
float srgbToLinear(float encoded);
float linearToSrgb(float linear);

struct ColorPassParams {
    bool exposure = false;
    float gain = 1;
    bool controls = false;
    float saturation = 1, brightness = 0, contrast = 1;
    bool temperature = false;
    float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool vignette = false;
    float vignetteIntensity = 0, vignetteScale = 0;   // scale = radius / 2 / halfDiagonal
    float centerX = 0, centerY = 0;
};

void colorPassRows(std::uint8_t* bits, std::ptrdiff_t stride, int width, int y0, int y1,
                   const ColorPassParams& params);

// out = fg*m + bg*(255-m) (rounded /255), mask one byte per pixel.
void blendMaskRows(const std::uint8_t* fg, std::ptrdiff_t fgStride, const std::uint8_t* bg,
                   std::ptrdiff_t bgStride, const std::uint8_t* mask, std::ptrdiff_t maskStride,
                   std::uint8_t* out, std::ptrdiff_t outStride, int width, int y0, int y1);

// Separable Gaussian on float rows. `taps` has 2*r+1 weights summing to 1; edges clamp.
// Horizontal: src 8-bit rows -> dst float rows (4 floats per pixel).
void gaussianRowsH(const std::uint8_t* src, std::ptrdiff_t srcStride, float* dst, int width, int y0, int y1,
                   const float* taps, int r, float* scratch /* (width + 2r) * 4 floats */);
// Vertical: src float image (height rows of width*4) -> dst 8-bit rows.
void gaussianRowsV(const float* src, int width, int height, std::uint8_t* dst, std::ptrdiff_t dstStride, int y0,
                   int y1, const float* taps, int r);

// One horizontal box pass (window 2r+1, clamped edges) over rows [y0, y1), in place.
void boxRowsH(std::uint8_t* bits, std::ptrdiff_t stride, int width, int y0, int y1, int r,
              std::uint32_t* scratch /* (width + 2r + 1) * 4 */);
// One vertical box pass (window 2r+1) over columns [x0, x1) (pixels), src -> dst.
void boxColumnsV(const std::uint8_t* src, std::uint8_t* dst, std::ptrdiff_t stride, int height, int x0, int x1,
                 int r, std::uint32_t* scratch /* (x1 - x0) * 4 */);

// Trilinear colour cube lookup; `cube` holds dim^3 RGBA floats, red fastest.
void colorCubeRows(std::uint8_t* bits, std::ptrdiff_t stride, int width, int y0, int y1, const float* cube,
                   int dimension);

// Averages k x k blocks (blocks past the edge repeat the last row/column) into
// output rows [y0, y1) of a ceil(w/k) x ceil(h/k) image; rounded, so flat colour stays exact.
void boxShrinkRows(const std::uint8_t* src, std::ptrdiff_t stride, int w, int h, int k, std::uint8_t* dst,
                   std::ptrdiff_t dstStride, int y0, int y1, std::uint32_t* acc /* w * 4 */);

// Bilinear resampling (pixel centres aligned, edges clamped) of a w x h source into
// output rows [y0, y1) of a dw-wide image; `sy` is source rows per output row. Output
// column x blends source columns xi[x] and xi[x] + 1 (clamped) with the 16-bit weights
// xw[8x] (repeated 4 times) and xw[8x + 4] (repeated 4 times), which sum to 256.
// Reversed column tables give a mirrored picture.
void bilinearRows(const std::uint8_t* src, std::ptrdiff_t stride, int w, int h, std::uint8_t* dst,
                  std::ptrdiff_t dstStride, int dw, double sy, int y0, int y1, const int* xi, const std::uint16_t* xw,
                  std::uint16_t* tmp /* (w + 1) * 4 */);

// Reverses each row [y0, y1) in place (left-right mirror).
void mirrorRows(std::uint8_t* bits, std::ptrdiff_t stride, int width, int y0, int y1);

} // namespace VeskImageKernels
