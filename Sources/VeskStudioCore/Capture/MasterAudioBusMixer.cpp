#include "MasterAudioBusMixer.h"

#include "MasterAudioBusKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
void takeFront(std::deque<float>& queue, std::size_t count, std::vector<float>& out) {
    out.clear();
    if (queue.empty()) return;   // the usual case: no microphone, no pad
    count = std::min(count, queue.size());
    out.assign(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
}

// Mixed straight into the block's bytes: x86-64 is little-endian, so memory order is
// the wire order (and the heap's alignment suits 16-bit samples).
void mixInto(const std::vector<float>& systemInterleaved, float systemGain, const std::vector<float>& micMono,
             const std::vector<float>& sfxMono, std::vector<std::uint8_t>& bytes) {
    const std::size_t frames = std::max({micMono.size(), sfxMono.size(), systemInterleaved.size() / 2});
    bytes.resize(frames * 4);
    if (frames == 0) return;
    masterBusMixBlock(systemInterleaved.data(), systemInterleaved.size(), systemGain, micMono.data(), micMono.size(),
                      sfxMono.data(), sfxMono.size(), frames, reinterpret_cast<std::int16_t*>(bytes.data()));
}

std::vector<float> channelZero(const StudioPCMBuffer& buffer) {
    const std::size_t frames = buffer.frameCount();
    std::vector<float> out(frames);
    const auto stride = static_cast<std::size_t>(buffer.channelCount);
    for (std::size_t i = 0; i < frames; ++i) out[i] = buffer.samples[i * stride];
    return out;
}
} // namespace

float MasterAudioBusMixer::softLimit(float x) { return masterBusSoftLimit(x); }

std::vector<std::uint8_t> MasterAudioBusMixer::mixToStereoInt16PCM(const std::vector<float>& systemInterleaved,
                                                                    float systemGain,
                                                                    const std::vector<float>& micMono,
                                                                    const std::vector<float>& sfxMono) {
    std::vector<std::uint8_t> bytes;
    mixInto(systemInterleaved, systemGain, micMono, sfxMono, bytes);
    return bytes;
}

std::vector<float> MasterAudioBusMixer::resampleTo48kMono(const float* samples, std::size_t count,
                                                          double sourceSampleRate, float gain) {
    if (count == 0 || !(sourceSampleRate > 1000)) return {};
    if (std::fabs(sourceSampleRate - sampleRate) < 1) {
        std::vector<float> out(count);
        for (std::size_t i = 0; i < count; ++i) out[i] = gain * samples[i];
        return out;
    }
    const double k = sampleRate / sourceSampleRate;
    const auto n = std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(k * static_cast<double>(count))));
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double p = static_cast<double>(i) / k;
        const std::size_t j = std::min(count - 1, static_cast<std::size_t>(p));
        const double f = p - static_cast<double>(j);
        const std::size_t j1 = std::min(j + 1, count - 1);
        out[i] = static_cast<float>(gain * ((1 - f) * samples[j] + f * samples[j1]));
    }
    return out;
}

std::vector<float> MasterAudioBusMixer::extractStereoInterleavedFloat(const StudioPCMBuffer& buffer) {
    const std::size_t frames = buffer.frameCount();
    if (frames == 0) return {};
    std::vector<float> out(frames * 2);
    const auto c = static_cast<std::size_t>(buffer.channelCount);
    for (std::size_t i = 0; i < frames; ++i) {
        out[2 * i] = buffer.samples[c * i];
        out[2 * i + 1] = c > 1 ? buffer.samples[c * i + 1] : buffer.samples[c * i];
    }
    return out;
}

void MasterAudioBusMixer::ingestSystemAudioSample(const StudioPCMBuffer& buffer, double effectiveSystemGain,
                                                  double now) {
    // Stereo comes as the mix wants it; anything else is brought to stereo first.
    std::vector<float> converted;
    if (buffer.channelCount != 2) converted = extractStereoInterleavedFloat(buffer);
    const std::vector<float>& s = buffer.channelCount == 2 ? buffer.samples : converted;
    if (s.size() < 2) return;
    {
        std::lock_guard guard(lock_);
        lastSystemAudioArrival_ = now;
        hasSystemAudioArrived_ = true;
    }
    const double g = std::isfinite(effectiveSystemGain) ? std::clamp(effectiveSystemGain, 0.0, 1.5) : 0.0;
    emitMixedBlock(s, s.size() / 2, static_cast<float>(g), nullptr, now, captureTimeOf(buffer, now));
}

void MasterAudioBusMixer::ingestMicrophoneBuffer(const StudioPCMBuffer& buffer, double now) {
    if (buffer.channelCount < 1 || buffer.frameCount() == 0) return;
    const std::vector<float> mono = channelZero(buffer);
    std::vector<float> m = resampleTo48kMono(mono.data(), mono.size(), buffer.sampleRate, 1.0f);
    {
        std::lock_guard guard(lock_);
        if (hasSystemAudioArrived_ && now - lastSystemAudioArrival_ < systemClockTimeoutSeconds) {
            micQueue_.insert(micQueue_.end(), m.begin(), m.end());
            while (micQueue_.size() > maxQueuedMonoSamples) micQueue_.pop_front();
            return;
        }
        // The microphone takes the clock: samples still queued for system audio would
        // come out late and out of order, so they go.
        micQueue_.clear();
    }
    if (m.empty()) return;
    const std::vector<float> silence(m.size() * 2, 0.0f);
    emitMixedBlock(silence, m.size(), 0.0f, &m, now, captureTimeOf(buffer, now));
}

void MasterAudioBusMixer::enqueueSoundboardBuffer(const StudioPCMBuffer& buffer, float volume, double now) {
    if (!(volume > 0.005f) || buffer.channelCount < 1 || buffer.frameCount() == 0) return;
    const std::vector<float> mono = channelZero(buffer);
    const std::vector<float> p = resampleTo48kMono(mono.data(), mono.size(), buffer.sampleRate, volume);
    std::lock_guard guard(lock_);
    if (sfxQueue_.empty()) {
        sfxQueue_.assign(p.begin(), p.end());
        sfxQueueStartedAt_ = now;
    } else {
        const std::size_t overlap = std::min(p.size(), sfxQueue_.size());
        for (std::size_t i = 0; i < overlap; ++i) sfxQueue_[i] += p[i];
        sfxQueue_.insert(sfxQueue_.end(), p.begin() + static_cast<std::ptrdiff_t>(overlap), p.end());
    }
    while (sfxQueue_.size() > maxQueuedEffectSamples) sfxQueue_.pop_front();
}

double MasterAudioBusMixer::captureTimeOf(const StudioPCMBuffer& buffer, double now) {
    if (buffer.captureTime && std::isfinite(*buffer.captureTime)) return *buffer.captureTime;
    const double rate = buffer.sampleRate > 0 ? buffer.sampleRate : sampleRate;
    return now - static_cast<double>(buffer.frameCount()) / rate;
}

void MasterAudioBusMixer::emitMixedBlock(const std::vector<float>& systemInterleaved, std::size_t frames,
                                         float systemGain, const std::vector<float>* directMicMono, double now,
                                         double captureSeconds) {
    // Blocks come every few milliseconds on a thread that must not wait: its working
    // buffers stay allocated from one block to the next. Per thread, because the
    // microphone may clock a block while the last system block is still mixing.
    thread_local std::vector<float> mic;
    thread_local std::vector<float> sfx;
    thread_local std::vector<std::uint8_t> data;
    std::shared_ptr<const MixedPCMHandler> handler;
    {
        std::lock_guard guard(lock_);
        if (directMicMono) mic.assign(directMicMono->begin(), directMicMono->end());
        else takeFront(micQueue_, frames, mic);
        if (!sfxQueue_.empty()) {
            // Pads play at the clock's position: when no clock ran for a while since the
            // pad (or the last block), the pad is stale and is dropped, not played late.
            const double waitingSince = hasEmitted_ ? std::max(lastEmitTime_, sfxQueueStartedAt_) : sfxQueueStartedAt_;
            if (now - waitingSince > maxEffectWaitSeconds) sfxQueue_.clear();
        }
        takeFront(sfxQueue_, frames, sfx);
        masterSampleCount_ += static_cast<std::int64_t>(frames);
        lastEmitTime_ = now;
        hasEmitted_ = true;
        handler = onMasterMixedPCM_;
    }
    if (!handler || !*handler) return;
    mixInto(systemInterleaved, systemGain, mic, sfx, data);
    if (data.empty()) return;
    (*handler)(data, static_cast<std::int64_t>(frames), captureSeconds);
}

void MasterAudioBusMixer::reset() {
    std::lock_guard guard(lock_);
    micQueue_.clear();
    sfxQueue_.clear();
    lastSystemAudioArrival_ = 0;
    hasSystemAudioArrived_ = false;
    lastEmitTime_ = 0;
    hasEmitted_ = false;
    masterSampleCount_ = 0;
}

void MasterAudioBusMixer::setOnMasterMixedPCM(MixedPCMHandler handler) {
    auto shared = handler ? std::make_shared<const MixedPCMHandler>(std::move(handler)) : nullptr;
    std::lock_guard guard(lock_);
    onMasterMixedPCM_ = std::move(shared);
}

std::size_t MasterAudioBusMixer::queuedMicrophoneSamples() {
    std::lock_guard guard(lock_);
    return micQueue_.size();
}

std::size_t MasterAudioBusMixer::queuedEffectSamples() {
    std::lock_guard guard(lock_);
    return sfxQueue_.size();
}

std::int64_t MasterAudioBusMixer::masterSampleCount() {
    std::lock_guard guard(lock_);
    return masterSampleCount_;
}
