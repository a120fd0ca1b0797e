#pragma once

#include <cstddef>
#include <cstdint>

namespace ReplayBufferEngineKernels {

// JPEG's YCbCr is full range (0...255); the video file's is limited (Y 16...235,
// Cb/Cr 16...240). Converts `count` samples in place.
void fullToLimitedLuma(std::uint8_t* samples, std::size_t count);
void fullToLimitedChroma(std::uint8_t* samples, std::size_t count);

} // namespace ReplayBufferEngineKernels
