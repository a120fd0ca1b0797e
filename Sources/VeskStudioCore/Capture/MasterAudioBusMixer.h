#pragma once

#include "StudioPCMBuffer.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Mixes system audio, the microphone and soundboard pads into the one master PCM
// stream: interleaved stereo, signed 16-bit little-endian, 48 kHz. System audio is
// the clock: each system buffer emits one block of its length carrying the queued
// microphone and pad samples. When no system audio has arrived for 0.25 s the
// microphone clocks the stream and its buffers are emitted on their own.
//
// Threads: system audio arrives on the screen capture's queue, the microphone on the
// sound server's thread, pads on the main thread. One lock guards the queues, the
// arrival times and the sample count; mixing and the output callback run outside it.
class MasterAudioBusMixer {
public:
    static constexpr double sampleRate = 48000;
    static constexpr int channelCount = 2;
    static constexpr std::size_t maxQueuedMonoSamples = 16384;
    static constexpr std::size_t maxQueuedEffectSamples = 192000;
    // A clock that pauses longer than this makes pads waiting for it stale.
    static constexpr double maxEffectWaitSeconds = 0.5;
    static constexpr double systemClockTimeoutSeconds = 0.25;

    // bytes (4 × frameCount), frameCount, and when the block's first frame was
    // captured (studioAudioNow() seconds): the clocking buffer's own capture time, or,
    // for a buffer that carries none, its arrival time less its length.
    using MixedPCMHandler =
        std::function<void(const std::vector<std::uint8_t>& pcm, std::int64_t frameCount, double captureSeconds)>;

    MasterAudioBusMixer() = default;
    MasterAudioBusMixer(const MasterAudioBusMixer&) = delete;
    MasterAudioBusMixer& operator=(const MasterAudioBusMixer&) = delete;

    // System audio at 48 kHz (taken as such): emits one block of its length. The gain
    // is clamped to 0...1.5. `now` is studioAudioNow() seconds.
    void ingestSystemAudioSample(const StudioPCMBuffer& buffer, double effectiveSystemGain, double now);
    // Microphone (any rate, channel 0): queued while system audio clocks the stream,
    // otherwise emitted alone.
    void ingestMicrophoneBuffer(const StudioPCMBuffer& buffer, double now);
    // A pad's samples (any rate, channel 0) summed onto the effect queue at the bus's
    // current position.
    void enqueueSoundboardBuffer(const StudioPCMBuffer& buffer, float volume, double now);
    void reset();

    void setOnMasterMixedPCM(MixedPCMHandler handler);

    // One block: frames = max(mic, sfx, system/2); soft-limited; 16-bit stereo bytes.
    static std::vector<std::uint8_t> mixToStereoInt16PCM(const std::vector<float>& systemInterleaved, float systemGain,
                                                         const std::vector<float>& micMono,
                                                         const std::vector<float>& sfxMono);
    // Linear up to 0.85, then a smooth knee toward 1.0: continuous and increasing.
    static float softLimit(float x);
    // Linear-interpolation resampling of mono samples to 48 kHz with a gain.
    static std::vector<float> resampleTo48kMono(const float* samples, std::size_t count, double sourceSampleRate,
                                                float gain);
    // The first two channels, interleaved; mono goes to both sides. Empty when unusable.
    static std::vector<float> extractStereoInterleavedFloat(const StudioPCMBuffer& buffer);

    // For diagnostics and tests.
    std::size_t queuedMicrophoneSamples();
    std::size_t queuedEffectSamples();
    std::int64_t masterSampleCount();

private:
    void emitMixedBlock(const std::vector<float>& systemInterleaved, std::size_t frames, float systemGain,
                        const std::vector<float>* directMicMono, double now, double captureSeconds);
    // A buffer's capture time, else its arrival time less its length.
    static double captureTimeOf(const StudioPCMBuffer& buffer, double now);

    std::mutex lock_;
    std::deque<float> micQueue_;
    std::deque<float> sfxQueue_;
    double lastSystemAudioArrival_ = 0;
    bool hasSystemAudioArrived_ = false;
    double lastEmitTime_ = 0;
    bool hasEmitted_ = false;
    double sfxQueueStartedAt_ = 0;
    std::int64_t masterSampleCount_ = 0;
    std::shared_ptr<const MixedPCMHandler> onMasterMixedPCM_;
};
