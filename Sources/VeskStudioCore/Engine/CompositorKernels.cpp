/*
 * Row loops over 32-bit premultiplied pixels that the compositor runs on row ranges [y0, y1):
 * plain fills, forcing alpha to 255, and source-over with a global opacity, optionally times an
 * 8-bit mask. Each loop is built as a default and an x86-64-v3 clone, and one is picked when the
 * program loads.
 */
#include "CompositorKernels.h"

#include <cstring>

namespace CompositorKernels {

__attribute__((target_clones("default", "arch=x86-64-v3")))
void fillRows(std::uint8_t* dst, std::ptrdiff_t stride, int width, int y0, int y1, std::uint32_t pixel) {
    for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(dst + y * stride);
        for (int x = 0; x < width; ++x) row[x] = pixel;
    }
}

__attribute__((target_clones("default", "arch=x86-64-v3")))
void makeOpaqueRows(std::uint8_t* dst, std::ptrdiff_t stride, int width, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(dst + y * stride);
        // Sets the top byte, alpha in the 0xAARRGGBB word, and leaves the colour bytes as they
        // are.
        for (int x = 0; x < width; ++x) row[x] |= 0xFF000000u;
    }
}

namespace {
// Each 8-bit channel of a premultiplied pixel times k / 255 (k 0...255), rounded, two
// channels per multiply.
inline std::uint32_t scalePixel(std::uint32_t p, std::uint32_t k) {
    // Red and blue, then alpha and green, sit in separate 16-bit lanes, so one multiply scales two
    // channels. Adding 0x80 and then x >> 8 before the final shift divides by 255 with rounding:
    // channel 255 at k 255 gives 65153, plus 254, shifted, which is 255.
    std::uint32_t rb = (p & 0x00FF00FFu) * k + 0x00800080u;
    std::uint32_t ag = ((p >> 8) & 0x00FF00FFu) * k + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    // The alpha-green lane already sits one byte up, so masking keeps the results in place without
    // shifting back.
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return rb | ag;
}
} // namespace

// Branch-free, so the compiler turns it into 8-pixel vector steps.
__attribute__((target_clones("default", "arch=x86-64-v3")))
void sourceOverRows(std::uint8_t* dst, std::ptrdiff_t dstStride, const std::uint8_t* src, std::ptrdiff_t srcStride,
                    int width, int y0, int y1, int opacity) {
    if (opacity <= 0) return;
    // Maps opacity 0...256 onto 0...255: 128 becomes (32640 + 128) >> 8 = 128.
    const std::uint32_t k = opacity >= 256 ? 255u : static_cast<std::uint32_t>((opacity * 255 + 128) >> 8);
    for (int y = y0; y < y1; ++y) {
        auto* __restrict d = reinterpret_cast<std::uint32_t*>(dst + y * dstStride);
        const auto* __restrict s = reinterpret_cast<const std::uint32_t*>(src + y * srcStride);
        if (k == 255) {
            // At full opacity, d = s + d × (255 - source alpha) / 255. With every channel no
            // greater than its alpha, no byte sum passes 255, so adding whole words carries
            // nothing between channels.
            for (int x = 0; x < width; ++x) d[x] = s[x] + scalePixel(d[x], 255u - (s[x] >> 24));
        } else {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = scalePixel(s[x], k);
                d[x] = p + scalePixel(d[x], 255u - (p >> 24));
            }
        }
    }
}

__attribute__((target_clones("default", "arch=x86-64-v3")))
void sourceOverMaskedRows(std::uint8_t* dst, std::ptrdiff_t dstStride, const std::uint8_t* src,
                          std::ptrdiff_t srcStride, const std::uint8_t* mask, std::ptrdiff_t maskStride, int width,
                          int y0, int y1, int opacity) {
    if (opacity <= 0) return;
    const std::uint32_t k = opacity >= 256 ? 255u : static_cast<std::uint32_t>((opacity * 255 + 128) >> 8);
    for (int y = y0; y < y1; ++y) {
        auto* __restrict d = reinterpret_cast<std::uint32_t*>(dst + y * dstStride);
        const auto* __restrict s = reinterpret_cast<const std::uint32_t*>(src + y * srcStride);
        const std::uint8_t* __restrict m = mask + y * maskStride;
        for (int x = 0; x < width; ++x) {
            // The mask byte and the global factor combine per pixel, with rounding: mask 128 at k
            // 255 gives (32640 + 127) / 255 = 128.
            const std::uint32_t p = scalePixel(s[x], (m[x] * k + 127) / 255);
            d[x] = p + scalePixel(d[x], 255u - (p >> 24));
        }
    }
}

} // namespace CompositorKernels
