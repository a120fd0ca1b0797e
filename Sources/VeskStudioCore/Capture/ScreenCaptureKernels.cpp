/*
 * Pixel kernels that work in place on 32-bit pixels, reached row by row through a byte stride.
 * screenBlendCursor composites a premultiplied cursor image over the frame, clipped to it.
 * screenForceOpaque sets the top (alpha) byte of every pixel.
 */
#include "ScreenCaptureKernels.h"

#include <algorithm>
#include <cstring>

void screenBlendCursor(std::uint8_t* frame, int stride, int width, int height, const ScreenCursorImage& cursor) {
    if (!cursor.pixels) return;
    // The cursor rectangle is clipped to the frame, and a cursor hanging off the left or top
    // starts reading its image partway in. For example, x = -3 and width 10 give frame columns 0
    // to 6 and image columns 3 to 9.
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
            // Fully transparent cursor pixels leave the frame pixel untouched, alpha byte
            // included.
            if (a == 0) continue;
            const std::uint32_t d = row[x];
            const std::uint32_t inv = 255 - a;
            auto channel = [&](int shift) {
                const std::uint32_t sc = (s >> shift) & 0xFF;
                const std::uint32_t dc = (d >> shift) & 0xFF;
                // Premultiplied source-over, computed per channel as s + d·(255−a)/255, rounded
                // and capped at 255. For example, s=100, a=128, d=200 gives (25400+127)/255 = 100,
                // so the result is 200.
                return std::min<std::uint32_t>(255, sc + (dc * inv + 127) / 255) << shift;
            };
            row[x] = 0xFF000000u | channel(16) | channel(8) | channel(0);
        }
    }
}

// One baseline copy and one x86-64-v3 copy are built, and the CPU picks between them at load time.
__attribute__((target_clones("default", "arch=x86-64-v3")))
void screenForceOpaque(std::uint8_t* frame, int stride, int width, int height) {
    constexpr int run = 16;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(frame + static_cast<std::ptrdiff_t>(y) * stride);
        int x = 0;
        for (; x + run <= width; x += run) {
            std::uint32_t all = 0xFFFFFFFFu;
            // The AND keeps alpha at 0xFF only if all 16 pixels already have it, so opaque runs
            // are only read.
            for (int i = 0; i < run; ++i) all &= row[x + i];
            if ((all >> 24) == 0xFF) continue;
            for (int i = 0; i < run; ++i) row[x + i] |= 0xFF000000u;
        }
        // Pixels past the last full run of 16 are set one by one.
        for (; x < width; ++x) row[x] |= 0xFF000000u;
    }
}
