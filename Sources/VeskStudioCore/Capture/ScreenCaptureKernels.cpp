#include "ScreenCaptureKernels.h"

#include <algorithm>
#include <cstring>

void screenBlendCursor(std::uint8_t* frame, int stride, int width, int height, const ScreenCursorImage& cursor) {
    if (!cursor.pixels) return;
    const int x0 = std::max(cursor.x, 0);
    const int y0 = std::max(cursor.y, 0);
    const int x1 = std::min(cursor.x + cursor.width, width);
    const int y1 = std::min(cursor.y + cursor.height, height);
    for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(frame + static_cast<std::ptrdiff_t>(y) * stride);
        const std::uint32_t* src = cursor.pixels + static_cast<std::ptrdiff_t>(y - cursor.y) * cursor.width;
        for (int x = x0; x < x1; ++x) {
            const std::uint32_t s = src[x - cursor.x];
            const std::uint32_t a = s >> 24;
            if (a == 0) continue;
            const std::uint32_t d = row[x];
            const std::uint32_t inv = 255 - a;
            auto channel = [&](int shift) {
                const std::uint32_t sc = (s >> shift) & 0xFF;
                const std::uint32_t dc = (d >> shift) & 0xFF;
                return std::min<std::uint32_t>(255, sc + (dc * inv + 127) / 255) << shift;
            };
            row[x] = 0xFF000000u | channel(16) | channel(8) | channel(0);
        }
    }
}

__attribute__((target_clones("default", "arch=x86-64-v3")))
void screenCopyOpaque(const std::uint8_t* src, int srcStride, std::uint8_t* dst, int dstStride, int width,
                      int height) {
    for (int y = 0; y < height; ++y) {
        const auto* s = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::ptrdiff_t>(y) * srcStride);
        auto* d = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * dstStride);
        for (int x = 0; x < width; ++x) d[x] = s[x] | 0xFF000000u;
    }
}
