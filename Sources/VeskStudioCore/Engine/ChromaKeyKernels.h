#pragma once

// The chroma key's per-pixel cube lookup (internal to ChromaKeyFilterEngine).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ChromaKeyKernels {

// The engine's cube re-laid for the kernel.
struct KernelCube {
    int dimension = 0;
    // The entries in memory byte order (blue, green, red, alpha), scaled to 0...255.
    std::vector<float> table;
    // Per cell (the 8 entries around a colour), red fastest, (d-1)^3 of them:
    // what every colour inside the cell becomes, when that needs no interpolation.
    enum Cell : std::uint8_t { interpolate = 0, transparent = 1, unchanged = 2 };
    std::vector<std::uint8_t> cells;
};

// From the engine's cube (RGBA floats, colours premultiplied, red fastest).
KernelCube kernelCube(const std::vector<float>& cube, int dimension);

// Rows [y0, y1): dst = cube(src's straight colour) * src alpha, trilinear, on BGRA
// premultiplied 8-bit pixels. Cells that are wholly transparent or that map every
// colour to itself skip the interpolation (its result would be the same).
void keyRows(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst, std::ptrdiff_t dstStride, int width,
             int y0, int y1, const KernelCube& cube);

} // namespace ChromaKeyKernels
