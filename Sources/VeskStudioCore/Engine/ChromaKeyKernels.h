#pragma once

// The chroma key's per-pixel cube lookup (internal to ChromaKeyFilterEngine).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ChromaKeyKernels {

// The engine's cube (RGBA floats, colours premultiplied, red fastest) re-laid for
// the kernel: the same entries in memory byte order (blue, green, red, alpha) and
// scaled to 0...255, so a lookup writes its result without reordering.
std::vector<float> kernelTable(const std::vector<float>& cube, int dimension);

// Rows [y0, y1): dst = cube(src's straight colour) * src alpha, trilinear, on BGRA
// premultiplied 8-bit pixels. `table` comes from kernelTable; dimension >= 2.
void keyRows(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst, std::ptrdiff_t dstStride, int width,
             int y0, int y1, const float* table, int dimension);

} // namespace ChromaKeyKernels
