#include "CompositorKernels.h"

#include <cstring>

namespace CompositorKernels {

namespace {
// x / 255 rounded, exact for x in 0...65025.
inline std::uint32_t div255(std::uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}
} // namespace

__attribute__((target_clones("default", "arch=x86-64-v3")))
void fillRows(std::uint8_t* dst, std::ptrdiff_t stride, int width, int y0, int y1, std::uint32_t pixel) {
    for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(dst + y * stride);
        for (int x = 0; x < width; ++x) row[x] = pixel;
    }
}

__attribute__((target_clones("default", "arch=x86-64-v3")))
void sourceOverRows(std::uint8_t* dst, std::ptrdiff_t dstStride, const std::uint8_t* src, std::ptrdiff_t srcStride,
                    int width, int y0, int y1, int opacity) {
    if (opacity <= 0) return;
    const bool full = opacity >= 256;
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* d = dst + y * dstStride;
        const std::uint8_t* s = src + y * srcStride;
        if (full) {
            for (int x = 0; x < width * 4; x += 4) {
                const std::uint32_t inv = 255u - s[x + 3];
                d[x + 0] = static_cast<std::uint8_t>(s[x + 0] + div255(d[x + 0] * inv));
                d[x + 1] = static_cast<std::uint8_t>(s[x + 1] + div255(d[x + 1] * inv));
                d[x + 2] = static_cast<std::uint8_t>(s[x + 2] + div255(d[x + 2] * inv));
                d[x + 3] = static_cast<std::uint8_t>(s[x + 3] + div255(d[x + 3] * inv));
            }
        } else {
            const std::uint32_t o = static_cast<std::uint32_t>(opacity);
            for (int x = 0; x < width * 4; x += 4) {
                const std::uint32_t sb = (s[x + 0] * o + 128) >> 8;
                const std::uint32_t sg = (s[x + 1] * o + 128) >> 8;
                const std::uint32_t sr = (s[x + 2] * o + 128) >> 8;
                const std::uint32_t sa = (s[x + 3] * o + 128) >> 8;
                const std::uint32_t inv = 255u - sa;
                d[x + 0] = static_cast<std::uint8_t>(sb + div255(d[x + 0] * inv));
                d[x + 1] = static_cast<std::uint8_t>(sg + div255(d[x + 1] * inv));
                d[x + 2] = static_cast<std::uint8_t>(sr + div255(d[x + 2] * inv));
                d[x + 3] = static_cast<std::uint8_t>(sa + div255(d[x + 3] * inv));
            }
        }
    }
}

__attribute__((target_clones("default", "arch=x86-64-v3")))
void multiplyByMaskRows(std::uint8_t* bits, std::ptrdiff_t stride, const std::uint8_t* mask,
                        std::ptrdiff_t maskStride, int width, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* p = bits + y * stride;
        const std::uint8_t* m = mask + y * maskStride;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t k = m[x];
            p[4 * x + 0] = static_cast<std::uint8_t>(div255(p[4 * x + 0] * k));
            p[4 * x + 1] = static_cast<std::uint8_t>(div255(p[4 * x + 1] * k));
            p[4 * x + 2] = static_cast<std::uint8_t>(div255(p[4 * x + 2] * k));
            p[4 * x + 3] = static_cast<std::uint8_t>(div255(p[4 * x + 3] * k));
        }
    }
}

} // namespace CompositorKernels
