#pragma once

// Row kernels of the scene compositor (internal). Pixels are BGRA premultiplied
// 8-bit; each kernel works on rows [y0, y1) so callers can split frames into bands.

#include <cstddef>
#include <cstdint>

namespace CompositorKernels {

// Every pixel of the rows set to `pixel` (0xAARRGGBB, premultiplied).
void fillRows(std::uint8_t* dst, std::ptrdiff_t stride, int width, int y0, int y1, std::uint32_t pixel);

// Every pixel of the rows given full alpha (libyuv's bilinear scaling of an opaque
// picture leaves alpha at 253 here and there).
void makeOpaqueRows(std::uint8_t* dst, std::ptrdiff_t stride, int width, int y0, int y1);

// dst = src·o + dst·(1 − αsrc·o), with o = opacity / 256 (0...256), rounded.
void sourceOverRows(std::uint8_t* dst, std::ptrdiff_t dstStride, const std::uint8_t* src, std::ptrdiff_t srcStride,
                    int width, int y0, int y1, int opacity);

// The same with the source first multiplied by a coverage mask (one byte per pixel).
void sourceOverMaskedRows(std::uint8_t* dst, std::ptrdiff_t dstStride, const std::uint8_t* src,
                          std::ptrdiff_t srcStride, const std::uint8_t* mask, std::ptrdiff_t maskStride, int width,
                          int y0, int y1, int opacity);

} // namespace CompositorKernels
