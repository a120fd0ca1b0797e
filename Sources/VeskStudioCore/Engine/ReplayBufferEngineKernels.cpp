/*
 * Rescales full-range JPEG luma and chroma samples in place to the video file's limited range, in
 * fixed point, with a clone built for newer x86-64 CPUs.
 */
#include "ReplayBufferEngineKernels.h"

namespace ReplayBufferEngineKernels {

// 16.16 fixed point of 219/255 and 224/255, rounded to nearest.
__attribute__((target_clones("default", "arch=x86-64-v3"))) void fullToLimitedLuma(std::uint8_t* samples,
                                                                                   std::size_t count) {
    // Adding 32768 rounds; for example 0 becomes 16 and 255 becomes 235.
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::uint8_t>((samples[i] * 56284 + (16 << 16) + 32768) >> 16);
}

__attribute__((target_clones("default", "arch=x86-64-v3"))) void fullToLimitedChroma(std::uint8_t* samples,
                                                                                     std::size_t count) {
    // The sum never goes negative, so the shift is well defined; 0 maps to 16, 128 stays 128, and
    // 255 maps to 240.
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::uint8_t>(((samples[i] - 128) * 57569 + (128 << 16) + 32768) >> 16);
}

} // namespace ReplayBufferEngineKernels
