#include "MasterAudioBusKernels.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kneeStart = 0.85f;
constexpr float kneeWidth = 0.15f;

inline float limitOne(float x) {
    const float a = std::fabs(x);
    if (a <= kneeStart) return x;
    if (!(a == a)) return 0.0f;   // NaN carries no sound
    // The straight part and the knee share value and slope at 0.85; the knee rises
    // toward 1.0 and never past it.
    const float shaped = kneeStart + kneeWidth * std::tanh((a - kneeStart) / kneeWidth);
    return x < 0 ? -shaped : shaped;
}

inline std::int16_t toInt16(float v) {
    float s = limitOne(v) * 32767.0f;
    s = std::clamp(s, -32767.0f, 32767.0f);
    return static_cast<std::int16_t>(s);   // truncation toward zero
}
} // namespace

float masterBusSoftLimit(float x) { return limitOne(x); }

__attribute__((target_clones("default", "arch=x86-64-v3")))
void masterBusMixBlock(const float* system, std::size_t systemCount, float systemGain, const float* mic,
                       std::size_t micCount, const float* sfx, std::size_t sfxCount, std::size_t frames,
                       std::int16_t* out) {
    // System sound alone (no microphone, no pad) that stays below the knee: a plain
    // scaled conversion, in a loop the compiler vectorizes.
    if (micCount == 0 && sfxCount == 0 && systemCount >= 2 * frames) {
        bool belowKnee = true;   // false for NaN too: that takes the careful path
        for (std::size_t i = 0; i < 2 * frames; ++i) belowKnee &= std::fabs(systemGain * system[i]) <= kneeStart;
        if (belowKnee) {
            for (std::size_t i = 0; i < 2 * frames; ++i)
                out[i] = static_cast<std::int16_t>(systemGain * system[i] * 32767.0f);
            return;
        }
    }
    // Fast path over the frames every source covers, then the ragged tail.
    const std::size_t full = std::min({frames, systemCount / 2, micCount, sfxCount});
    for (std::size_t i = 0; i < full; ++i) {
        const float m = mic[i];
        const float fx = sfx[i];
        const float left = fx + (systemGain * system[2 * i] + m);
        const float right = fx + (systemGain * system[2 * i + 1] + m);
        out[2 * i] = toInt16(left);
        out[2 * i + 1] = toInt16(right);
    }
    for (std::size_t i = full; i < frames; ++i) {
        const float sysL = 2 * i < systemCount ? systemGain * system[2 * i] : 0.0f;
        const float sysR = 2 * i + 1 < systemCount ? systemGain * system[2 * i + 1] : sysL;
        const float m = i < micCount ? mic[i] : 0.0f;
        const float fx = i < sfxCount ? sfx[i] : 0.0f;
        out[2 * i] = toInt16(fx + (sysL + m));
        out[2 * i + 1] = toInt16(fx + (sysR + m));
    }
}
