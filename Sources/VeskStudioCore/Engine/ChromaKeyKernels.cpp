/*
 * Re-lays the engine's colour cube into a table and per-cell flags that the per-pixel loop can
 * use, then keys rows of BGRA premultiplied pixels through it. kernelCube must run first, because
 * keyRows reads only its output. keyRows takes each pixel's straight colour to a cube cell, then
 * clears the pixel, copies it, or blends the cell's eight corners and multiplies by the pixel's
 * own alpha. keyRows only reads the KernelCube, so several row bands can share one.
 */
#include "ChromaKeyKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Built with -O3; the x86-64-v3 clone does the 8-wide float work in one AVX register.
#define CHROMA_CLONES __attribute__((target_clones("default", "arch=x86-64-v3")))

namespace ChromaKeyKernels {

namespace {
// GCC vector types: arithmetic and comparisons on them act lane by lane, and a v8f holds two cube
// entries of four floats each.
typedef float v8f __attribute__((vector_size(32)));
typedef float v4f __attribute__((vector_size(16)));
typedef int v4i __attribute__((vector_size(16)));

// Filled through a reference: returning a 32-byte vector draws GCC's ABI note in the non-AVX clone.
__attribute__((always_inline)) inline void load8(v8f& v, const float* p) { std::memcpy(&v, p, sizeof v); }
} // namespace

KernelCube kernelCube(const std::vector<float>& cube, int dimension) {
    KernelCube out;
    const int d = dimension;
    const std::size_t n = static_cast<std::size_t>(d) * d * d;
    out.dimension = d;
    // A dimension below 2 or a cube that is too short leaves the table empty, and keyRows then
    // writes nothing.
    if (d < 2 || cube.size() < n * 4) return out;
    out.table.assign(n * 4 + 8, 0.0f);   // padding: a pair load may read one entry past
    for (std::size_t i = 0; i < n; ++i) {
        // Red and blue swap places so that each entry's lanes line up with the pixel's byte order
        // in memory, and the 255 scale puts results straight into byte range.
        out.table[4 * i + 0] = cube[4 * i + 2] * 255.0f;
        out.table[4 * i + 1] = cube[4 * i + 1] * 255.0f;
        out.table[4 * i + 2] = cube[4 * i + 0] * 255.0f;
        out.table[4 * i + 3] = cube[4 * i + 3] * 255.0f;
    }
    // Entry classes: fully transparent, or opaque and the colour it stands for.
    const float step = 1.0f / static_cast<float>(d - 1);
    std::vector<std::uint8_t> cls(n);
    for (int b = 0; b < d; ++b)
        for (int g = 0; g < d; ++g)
            for (int r = 0; r < d; ++r) {
                const std::size_t i = static_cast<std::size_t>(r) + static_cast<std::size_t>(d) * g +
                                      static_cast<std::size_t>(d) * d * b;
                const float* e = &cube[4 * i];
                constexpr float eps = 1e-6f;
                // An entry counts as unchanged only when it is opaque and equal, within eps, to
                // its own grid colour, so that the cube maps that corner to itself.
                if (e[0] == 0 && e[1] == 0 && e[2] == 0 && e[3] == 0)
                    cls[i] = KernelCube::transparent;
                else if (std::abs(e[3] - 1) < eps && std::abs(e[0] - r * step) < eps && std::abs(e[1] - g * step) < eps &&
                         std::abs(e[2] - b * step) < eps)
                    cls[i] = KernelCube::unchanged;
                else
                    cls[i] = KernelCube::interpolate;
            }
    const int c = d - 1;
    out.cells.assign(static_cast<std::size_t>(c) * c * c, KernelCube::interpolate);
    for (int b = 0; b < c; ++b)
        for (int g = 0; g < c; ++g)
            for (int r = 0; r < c; ++r) {
                // 0xFF means no corner has been seen yet. The first corner sets the class, and any
                // corner that differs drops the cell to interpolate; for example, seven
                // transparent corners and one unchanged corner give interpolate.
                std::uint8_t all = 0xFF;
                for (int k = 0; k < 8; ++k) {
                    const std::size_t i = static_cast<std::size_t>(r + (k & 1)) +
                                          static_cast<std::size_t>(d) * (g + ((k >> 1) & 1)) +
                                          static_cast<std::size_t>(d) * d * (b + ((k >> 2) & 1));
                    if (all == 0xFF) all = cls[i];
                    else if (all != cls[i]) all = KernelCube::interpolate;
                }
                out.cells[static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * g +
                          static_cast<std::size_t>(c) * c * b] = all;
            }
    return out;
}

CHROMA_CLONES void keyRows(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
                           std::ptrdiff_t dstStride, int width, int y0, int y1, const KernelCube& cube) {
    const int dim = cube.dimension;
    if (dim < 2 || cube.table.empty()) return;
    const float* table = cube.table.data();
    const std::uint8_t* cells = cube.cells.data();
    const std::ptrdiff_t cg = dim - 1, cb = static_cast<std::ptrdiff_t>(dim - 1) * (dim - 1);
    const float scale = static_cast<float>(dim - 1);
    const std::ptrdiff_t sg = static_cast<std::ptrdiff_t>(dim) * 4, sb = static_cast<std::ptrdiff_t>(dim) * dim * 4;
    // Opaque pixels (the camera's case) index straight from their bytes.
    int index[256];
    float frac[256];
    // For dim 32, byte 128 gives f = 128 * 31 / 255 ≈ 15.56, so index 15 and weight 0.56. Byte 255
    // gives f = 31, which is clamped to index 30 with weight 1, so index + 1 never leaves the
    // cube.
    for (int v = 0; v < 256; ++v) {
        const float f = static_cast<float>(v) * scale / 255.0f;
        index[v] = std::min(static_cast<int>(f), dim - 2);
        frac[v] = f - static_cast<float>(index[v]);
    }
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* in = src + srcStride * y;
        std::uint8_t* out = dst + dstStride * y;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = in + 4 * x;
            const int alpha = p[3];
            // A fully transparent pixel has no straight colour to look up, so it stays zero.
            if (alpha == 0) {
                std::memset(out + 4 * x, 0, 4);
                continue;
            }
            int ib, ig, ir;
            float tb, tg, tr;
            if (alpha == 255) {
                ib = index[p[0]], ig = index[p[1]], ir = index[p[2]];
                tb = frac[p[0]], tg = frac[p[1]], tr = frac[p[2]];
            } else {
                // A partly transparent pixel is un-premultiplied first: each channel is divided by
                // alpha, scaled to the grid, and capped at the grid's top so that a channel above
                // alpha cannot index past it.
                const float inv = scale / static_cast<float>(alpha);
                const float fb = std::min(p[0] * inv, scale), fg = std::min(p[1] * inv, scale),
                            fr = std::min(p[2] * inv, scale);
                ib = std::min(static_cast<int>(fb), dim - 2), ig = std::min(static_cast<int>(fg), dim - 2),
                ir = std::min(static_cast<int>(fr), dim - 2);
                tb = fb - ib, tg = fg - ig, tr = fr - ir;
            }
            // Cells run red fastest with d - 1 per side, so cb and cg are cell strides, while sb
            // and sg step the table by whole entries.
            const std::uint8_t cell = cells[ib * cb + ig * cg + ir];
            if (cell == KernelCube::transparent) {
                std::memset(out + 4 * x, 0, 4);
                continue;
            }
            // Every corner maps to itself, so the interpolated result would be the pixel's own
            // colour times its alpha, which is the source bytes unchanged.
            if (cell == KernelCube::unchanged) {
                std::memcpy(out + 4 * x, p, 4);
                continue;
            }
            const float* c = table + ib * sb + ig * sg + ir * 4;
            // Each load holds two neighbours along red: entry (r) in lanes 0-3, (r+1) in 4-7.
            v8f l00, l10, l01, l11;
            load8(l00, c);
            load8(l10, c + sg);
            load8(l01, c + sb);
            load8(l11, c + sb + sg);
            // Each of the four loads covers one (g, b) corner pair and is weighted by its green
            // and blue factors, while wr weights the two red neighbours inside it; adding the two
            // halves gives the trilinear BGRA.
            const float ur = 1 - tr, ug = 1 - tg, ub = 1 - tb;
            const v8f wr = {ur, ur, ur, ur, tr, tr, tr, tr};
            const v8f acc = l00 * (wr * (ug * ub)) + l10 * (wr * (tg * ub)) + l01 * (wr * (ug * tb)) +
                            l11 * (wr * (tg * tb));
            const v4f lo = __builtin_shufflevector(acc, acc, 0, 1, 2, 3);
            const v4f hi = __builtin_shufflevector(acc, acc, 4, 5, 6, 7);
            // Multiplying by the pixel's alpha premultiplies again, so the output alpha is cube
            // alpha times source alpha. The 0.5 rounds, because the conversion below truncates
            // after the clamp to 0...255.
            v4f v = (lo + hi) * (static_cast<float>(alpha) * (1.0f / 255.0f)) + 0.5f;
            const v4f lim = {255.0f, 255.0f, 255.0f, 255.0f};
            const v4f zero = {0, 0, 0, 0};
            v = v > lim ? lim : v;
            v = v < zero ? zero : v;
            const v4i q = __builtin_convertvector(v, v4i);
            std::uint8_t* o = out + 4 * x;
            o[0] = static_cast<std::uint8_t>(q[0]);
            o[1] = static_cast<std::uint8_t>(q[1]);
            o[2] = static_cast<std::uint8_t>(q[2]);
            o[3] = static_cast<std::uint8_t>(q[3]);
        }
    }
}

} // namespace ChromaKeyKernels
