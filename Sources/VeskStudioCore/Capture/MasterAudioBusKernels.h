#pragma once

#include <cstddef>
#include <cstdint>

// The hot inner loop of the master bus: sums one block and writes soft-limited
// 16-bit stereo. Inputs shorter than `frames` read as silence (system right falls
// back to system left when only the left sample exists).
void masterBusMixBlock(const float* system, std::size_t systemCount, float systemGain, const float* mic,
                       std::size_t micCount, const float* sfx, std::size_t sfxCount, std::size_t frames,
                       std::int16_t* out);

float masterBusSoftLimit(float x);
