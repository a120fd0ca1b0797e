/*
 * Implements the audio engine behind AudioMixerEngine. A microphone record stream's read callback
 * cuts the incoming floats into 1024-frame blocks and stamps each with a capture time. It then
 * hands each block to processIncomingMicBuffer, which meters it, applies the gate and ducking, and
 * passes a scaled copy to the master bus and the optional handler. The soundboard keeps its own
 * playback stream, fed from a queue of pre-scaled samples. lock_ guards settings, meters and
 * ducking; connectionLock_ guards the server objects and is taken before the context's own Lock
 * around every stream call.
 */
#include "AudioMixerEngine.h"

#include "StudioPulseContext.h"
#include "VeskAppLogger.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <deque>

namespace {
const std::string audioCategory = "audio";

// Lists sources with one short-lived connection (the picker calls this rarely).
struct SourceListing {
    // Only named sources that are not monitors of an output, described by their description or
    // else their name.
    std::vector<AudioInputDeviceDescriptor> microphones;
    // Every source the server lists, monitors included, keyed by name (empty when nameless), so
    // sourceIndex can match any of them.
    std::vector<std::pair<std::string, std::uint32_t>> indices;
    bool done = false;
};

// Opens a fresh connection per call instead of reusing pulse_. It yields nothing when connect
// reports a failure or when the listing does not finish within 3 seconds.
std::optional<SourceListing> listSources() {
    StudioPulseContext pulse("VeskStudio device discovery");
    if (pulse.connect()) return std::nullopt;
    SourceListing listing;
    StudioPulseContext::Lock lock(pulse);
    // The callback runs once per source, then once more with eol set; that end call adds nothing.
    pa_operation* op = pa_context_get_source_info_list(
        pulse.context(),
        [](pa_context*, const pa_source_info* info, int eol, void* user) {
            auto* l = static_cast<SourceListing*>(user);
            if (eol != 0 || !info) {
                l->done = true;
                return;
            }
            l->indices.emplace_back(info->name ? info->name : "", info->index);
            // Monitors echo an output; they are not microphones.
            if (info->monitor_of_sink != PA_INVALID_INDEX || !info->name) return;
            l->microphones.push_back({info->name, info->description ? info->description : info->name});
        },
        &listing);
    // On a timeout the partial listing is discarded rather than returned.
    if (!pulse.waitForOperationLocked(op, std::chrono::milliseconds(3000))) return std::nullopt;
    return listing;
}
} // namespace

// The microphone's record stream; its callbacks run on the sound server's thread.
struct AudioMixerEngine::Microphone {
    // Back-pointer used by onRead to reach processIncomingMicBuffer.
    AudioMixerEngine* engine = nullptr;
    pa_stream* stream = nullptr;
    // Samples read from the stream that do not yet fill a whole block; they carry over to the next
    // read.
    std::vector<float> pending;
    std::optional<double> pendingCaptureTime;   // of pending[0]
    // The device name the server reports after connecting, so it names the real default source
    // when none was bound.
    std::string sourceName;

    // When the oldest sample still to be read from the stream was captured: the
    // stream's record latency is the time from that sample to the source's newest.
    static std::optional<double> unreadCaptureTime(pa_stream* s, double now) {
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(s, &latency, &negative) != 0) return std::nullopt;
        const double seconds = static_cast<double>(latency) / 1e6;
        return negative ? now + seconds : now - seconds;
    }

    // The timing is taken before the stream is drained, because the latency describes the
    // still-unread samples. Samples already pending are older still by their own duration.
    static void onRead(pa_stream* s, size_t, void* user) {
        auto* mic = static_cast<Microphone*>(user);
        const double now = studioAudioNow();
        const std::optional<double> readStart = unreadCaptureTime(s, now);
        const double pendingSeconds = static_cast<double>(mic->pending.size()) / micSampleRate;
        if (readStart) {
            // Each report of the server's clock is a little off: follow their average,
            // a small step per read, so blocks stay back to back (the recorder takes a
            // few milliseconds of wander as it comes); a large jump (an overrun dropped
            // samples) is taken at once.
            const double measured = *readStart - pendingSeconds;
            // The threshold is 50 ms. Below it the stored time moves 5% of the error per read,
            // e.g. stored 9.990, measured 9.991 → 9.99005.
            if (!mic->pendingCaptureTime || std::fabs(*mic->pendingCaptureTime - measured) > 0.05)
                mic->pendingCaptureTime = measured;
            else
                *mic->pendingCaptureTime += 0.05 * (measured - *mic->pendingCaptureTime);
        }
        const void* data = nullptr;
        size_t bytes = 0;
        // Drains everything readable. A null data pointer with a nonzero size marks a hole, which
        // is dropped without adding samples.
        while (pa_stream_readable_size(s) > 0) {
            // A peek failure leaves this call without emitting blocks; pending keeps its samples
            // for the next read.
            if (pa_stream_peek(s, &data, &bytes) < 0) return;
            if (bytes == 0) break;
            if (data) {
                const auto* f = static_cast<const float*>(data);
                mic->pending.insert(mic->pending.end(), f, f + bytes / sizeof(float));
            }
            pa_stream_drop(s);
        }
        // Each block is 1024 frames, about 21.3 ms at 48 kHz. Whatever is left over stays in
        // pending.
        while (mic->pending.size() >= micBlockFrames) {
            StudioPCMBuffer block;
            block.sampleRate = micSampleRate;
            block.channelCount = 1;
            block.samples.assign(mic->pending.begin(), mic->pending.begin() + micBlockFrames);
            mic->pending.erase(mic->pending.begin(), mic->pending.begin() + micBlockFrames);
            // Example: 200 samples still pending after this 1024-frame block gives now −
            // 1224/48000 ≈ now − 25.5 ms.
            if (!mic->pendingCaptureTime)   // no timing from the server: arrival less the queue
                mic->pendingCaptureTime =
                    now - static_cast<double>(mic->pending.size() + micBlockFrames) / micSampleRate;
            block.captureTime = mic->pendingCaptureTime;
            *mic->pendingCaptureTime += static_cast<double>(micBlockFrames) / micSampleRate;
            // Runs on the sound server's thread; processIncomingMicBuffer takes lock_ itself.
            mic->engine->processIncomingMicBuffer(block, now);
        }
    }

    // Callbacks are cleared before disconnecting so no read arrives for a Microphone about to be
    // freed. Callers hold the context Lock.
    void close() {
        if (!stream) return;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
};

// The soundboard's playback stream and the samples it has not taken yet.
struct AudioMixerEngine::Speaker {
    pa_stream* stream = nullptr;
    // Consumed from the front by feed; playSoundPad appends, so a new pad queues behind one still
    // playing.
    std::deque<float> pending;   // already scaled by the pad's volume

    static void onWrite(pa_stream* s, size_t nbytes, void* user) {
        auto* speaker = static_cast<Speaker*>(user);
        speaker->feed(s, nbytes);
    }

    void feed(pa_stream* s, size_t nbytes) {
        // Writes the smaller of what the server asks for and what is queued. E.g. a 4096-byte
        // request with 300 floats queued writes 300.
        const size_t count = std::min(nbytes / sizeof(float), pending.size());
        if (count == 0) return;
        // Copied into a contiguous vector because a deque's storage is not one block.
        std::vector<float> chunk(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
        pa_stream_write(s, chunk.data(), count * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
        // Short tails shorter than the prebuffer still start playing.
        if (pa_operation* op = pa_stream_trigger(s, nullptr, nullptr)) pa_operation_unref(op);
    }

    void close() {
        if (!stream) return;
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
};

AudioMixerEngine::AudioMixerEngine(VeskAppLogger& logger) : logger_(logger) {}

// Streams are closed under connectionLock_ and the context Lock while pulse_ still exists. They
// are reset before pulse_ so no stream outlives its context.
AudioMixerEngine::~AudioMixerEngine() {
    std::lock_guard connection(connectionLock_);
    if (pulse_) {
        StudioPulseContext::Lock lock(*pulse_);
        if (microphone_) microphone_->close();
        if (speaker_) speaker_->close();
    }
    microphone_.reset();
    speaker_.reset();
    pulse_.reset();
}

// Uses listSources' own connection, so it works whether or not the engine is connected.
std::vector<AudioInputDeviceDescriptor> AudioMixerEngine::availableMicrophones() {
    auto listing = listSources();
    return listing ? listing->microphones : std::vector<AudioInputDeviceDescriptor>{};
}

// Exact name match with the first hit winning; monitors can match too.
std::optional<std::uint32_t> AudioMixerEngine::sourceIndex(const std::string& sourceName) {
    auto listing = listSources();
    if (!listing) return std::nullopt;
    for (const auto& [name, index] : listing->indices)
        if (name == sourceName) return index;
    return std::nullopt;
}

// Caller holds connectionLock_. A ready context is reused. Otherwise the old streams, which belong
// to the old context, are closed and dropped before a new context is made. On failure pulse_ is
// left null and the reason goes to `error` when given.
StudioPulseContext* AudioMixerEngine::ensureConnectionLocked(std::string* error) {
    if (pulse_ && pulse_->isReady()) return pulse_.get();
    if (pulse_) {
        StudioPulseContext::Lock lock(*pulse_);
        if (microphone_) microphone_->close();
        if (speaker_) speaker_->close();
    }
    microphone_.reset();
    speaker_.reset();
    pulse_ = std::make_unique<StudioPulseContext>("VeskStudio");
    if (auto failure = pulse_->connect()) {
        if (error) *error = *failure;
        pulse_.reset();
        return nullptr;
    }
    return pulse_.get();
}

bool AudioMixerEngine::startMicrophone(const std::optional<std::string>& deviceUID) {
    std::optional<std::string> device = deviceUID;
    bool running = false;
    {
        std::lock_guard guard(lock_);
        if (!device) device = settings_.selectedMicDeviceID;
        running = isMicRunningState_;
    }
    // Already running with no explicit device: nothing changes. An explicit device always
    // restarts, even if it is the same one.
    if (running && !deviceUID) return true;
    if (running) stopMicrophone();

    std::optional<std::string> bind;
    // A name is bound only when the server currently lists it; otherwise `bind` stays empty and
    // the default source is used. The lookup runs before connectionLock_ is taken.
    if (device && !device->empty()) {
        if (auto index = sourceIndex(*device)) {
            bind = device;
            logger_.info("Bound microphone source '" + *device + "' (PulseAudio index " + std::to_string(*index) + ").",
                         audioCategory);
        }
    }

    // Held for the rest of the start, including the wait for the stream to become ready.
    std::lock_guard connection(connectionLock_);
    std::string error;
    StudioPulseContext* pulse = ensureConnectionLocked(&error);
    if (!pulse) {
        logger_.warn("Microphone unavailable: the sound server is not reachable (" + error + ").", audioCategory);
        return false;
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(micSampleRate), 1};
    if (!pa_sample_spec_valid(&spec)) {
        logger_.warn("Audio input format unavailable.", audioCategory);
        return false;
    }
    // Called at most twice: with the bound source, then with the default. The Microphone is
    // registered as callback data before connecting and stays owned by the unique_ptr; any failure
    // closes its stream.
    auto tryConnect = [&](const std::optional<std::string>& source, std::string* why) -> std::unique_ptr<Microphone> {
        StudioPulseContext::Lock lock(*pulse);
        auto mic = std::make_unique<Microphone>();
        mic->engine = this;
        mic->stream = pa_stream_new(pulse->context(), "VeskStudio microphone", &spec, nullptr);
        if (!mic->stream) {
            *why = pulse->lastErrorText();
            return nullptr;
        }
        pa_stream_set_read_callback(mic->stream, &Microphone::onRead, mic.get());
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        // 1024 floats = 4096 bytes per fragment, so reads tend to arrive about one block at a
        // time.
        attr.fragsize = static_cast<uint32_t>(micBlockFrames * sizeof(float));
        // Timing updates let each block carry when it was captured.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE);
        // A null source name lets the server choose its default source.
        if (pa_stream_connect_record(mic->stream, source ? source->c_str() : nullptr, &attr, flags) < 0) {
            *why = pulse->lastErrorText();
            mic->close();
            return nullptr;
        }
        pa_stream* stream = mic->stream;
        if (!pulse->waitForStreamReadyLocked(stream)) {
            *why = pulse->lastErrorText();
            mic->close();
            return nullptr;
        }
        const char* name = pa_stream_get_device_name(stream);
        mic->sourceName = name ? name : "";
        return mic;
    };
    std::string why;
    auto mic = tryConnect(bind, &why);
    // Retried once on the default source, only when a specific source was bound and failed.
    if (!mic && bind) {
        logger_.warn("Could not bind microphone source " + *bind + " (" + why + "); using system default.",
                     audioCategory);
        mic = tryConnect(std::nullopt, &why);
    }
    if (!mic) {
        logger_.error("Failed to start microphone engine: " + why, audioCategory);
        return false;
    }
    // isMicRunningState_ is set only after the stream is installed.
    microphone_ = std::move(mic);
    {
        std::lock_guard guard(lock_);
        isMicRunningState_ = true;
    }
    logger_.info("Microphone mixer tap started (" + std::to_string(static_cast<int>(micSampleRate)) + " Hz, 1 ch)",
                 audioCategory);
    return true;
}

// Meters, gate and ducking are reset under lock_ first, so ducking is released right away. The
// stream is closed afterwards under connectionLock_. Calling it when stopped only resets that
// state.
void AudioMixerEngine::stopMicrophone() {
    {
        std::lock_guard guard(lock_);
        isMicRunningState_ = false;
        micLevel_ = 0;
        micPeak_ = 0;
        isMicGateOpen_ = false;
        currentDuckMultiplier_ = 1.0;
    }
    std::lock_guard connection(connectionLock_);
    if (microphone_ && pulse_) {
        StudioPulseContext::Lock lock(*pulse_);
        microphone_->close();
    }
    microphone_.reset();
}

bool AudioMixerEngine::isMicRunning() {
    std::lock_guard guard(lock_);
    return isMicRunningState_;
}

std::optional<std::string> AudioMixerEngine::boundMicrophoneSource() {
    std::lock_guard connection(connectionLock_);
    if (!microphone_) return std::nullopt;
    return microphone_->sourceName;
}

void AudioMixerEngine::updateSettings(const AudioMixerSettings& settings) {
    std::lock_guard guard(lock_);
    settings_ = settings;
}

AudioMixerSettings AudioMixerEngine::settings() {
    std::lock_guard guard(lock_);
    return settings_;
}

// Disabled or muted gives 0; otherwise volume times the duck multiplier, e.g. 0.8 × 0.6 = 0.48.
double AudioMixerEngine::effectiveSystemGainLocked() const {
    if (!settings_.systemAudioEnabled || settings_.systemAudioMuted) return 0;
    return settings_.systemAudioVolume * currentDuckMultiplier_;
}

void AudioMixerEngine::ingestSystemAudioSample(const StudioPCMBuffer& buffer) {
    double gain = 0;
    {
        std::lock_guard guard(lock_);
        gain = effectiveSystemGainLocked();
    }
    // The bus is called after lock_ is released, and it receives the buffer even at gain 0.
    masterBus_.ingestSystemAudioSample(buffer, gain, studioAudioNow());
}

double AudioMixerEngine::currentSystemGainMultiplier() {
    std::lock_guard guard(lock_);
    return effectiveSystemGainLocked();
}

void AudioMixerEngine::updateSystemAudioLevels(double rms, double peak) {
    std::lock_guard guard(lock_);
    const double g = effectiveSystemGainLocked();
    // The same effective gain scales the meters, each capped at 1.
    systemLevel_ = std::min(rms * g, 1.0);
    systemPeak_ = std::min(peak * g, 1.0);
}

AudioMeterSnapshot AudioMixerEngine::meterSnapshot() {
    std::lock_guard guard(lock_);
    const bool ducking =
        settings_.autoDuckingEnabled && isMicGateOpen_ && settings_.micEnabled && !settings_.micMuted;
    AudioMeterSnapshot snapshot(micLevel_, micPeak_, isMicGateOpen_, systemLevel_, systemPeak_, soundboardLevel_,
                                ducking, effectiveSystemGainLocked());
    // Each snapshot decays the soundboard meter by 16%, so 1.0 reads 0.84, then about 0.71.
    soundboardLevel_ = std::max(soundboardLevel_ * 0.84, 0.0);
    return snapshot;
}

void AudioMixerEngine::processIncomingMicBuffer(const StudioPCMBuffer& buffer, double when) {
    const std::size_t n = buffer.frameCount();
    if (n == 0) return;
    // Only channel 0 is metered; the stride skips the other channels.
    const auto stride = static_cast<std::size_t>(buffer.channelCount);
    double peak = 0;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = buffer.samples[i * stride];
        peak = std::max(peak, std::fabs(v));
        sum += v * v;
    }
    const double rms = std::sqrt(sum / static_cast<double>(n));
    // Block duration drives the gate hold, e.g. 1024/48000 ≈ 21.3 ms.
    const double dt = static_cast<double>(n) / std::max(buffer.sampleRate, 1.0);

    bool pass = false;
    double gain = 0;
    std::shared_ptr<const std::function<void(const StudioPCMBuffer&, double)>> handler;
    {
        std::lock_guard guard(lock_);
        const AudioMixerSettings& s = settings_;
        // Disabled or muted: meters go to zero and ducking recovers 18% toward 1 per buffer. pass
        // stays false, so neither the bus nor the handler receives anything.
        if (!s.micEnabled || s.micMuted) {
            micLevel_ = 0;
            micPeak_ = 0;
            isMicGateOpen_ = false;
            currentDuckMultiplier_ += (1 - currentDuckMultiplier_) * 0.18;
        } else {
            const double g = s.micGain;
            const double level = rms * g;
            const double duckTarget = s.autoDuckingEnabled ? 1 - s.autoDuckingReduction : 1.0;
            double target = 1.0;
            bool holding = false;
            // Every block at or above the threshold re-arms a 0.42 s hold. At 21.3 ms per block,
            // 19 quiet blocks still pass and the 20th closes the gate.
            if (s.micNoiseGateThreshold <= level) {
                isMicGateOpen_ = true;
                gateHoldRemaining_ = 0.42;
                holding = true;
            } else if (isMicGateOpen_) {
                gateHoldRemaining_ -= dt;
                if (gateHoldRemaining_ > 0) holding = true;
                else isMicGateOpen_ = false;
            }
            if (holding) {
                // The open gate's meters follow the signal at full scale.
                micLevel_ = std::min(level * 3, 1.0);
                micPeak_ = std::min(g * peak, 1.0);
                target = duckTarget;
                gain = g;
            } else {
                // A closed gate still shows a small reading (at most 0.08) but sends the block at
                // gain 0, i.e. silence.
                micLevel_ = std::min(level * 1.2, 0.08);
                micPeak_ = 0;
                gain = 0;
            }
            pass = true;
            double& m = currentDuckMultiplier_;
            // Ducking attacks fast and releases slowly. E.g. with reduction 0.4 the target is 0.6,
            // and from 1.0 one loud block gives 1 − 0.4 × 0.35 = 0.86.
            m += (target - m) * (target < m ? 0.35 : 0.08);
        }
        // The shared_ptr copy keeps the handler alive while it is called outside the lock, even if
        // it is replaced meanwhile.
        handler = onProcessedMicPCMBuffer_;
    }
    if (!pass) return;
    // Gain 0 still produces a silent copy, so the bus keeps receiving microphone blocks.
    StudioPCMBuffer copy = copyAndScaleBuffer(buffer, static_cast<float>(gain));
    if (copy.samples.empty()) return;
    masterBus_.ingestMicrophoneBuffer(copy, when);
    if (handler && *handler) (*handler)(copy, when);
}

StudioPCMBuffer AudioMixerEngine::copyAndScaleBuffer(const StudioPCMBuffer& buffer, float gain) {
    StudioPCMBuffer out;
    out.sampleRate = buffer.sampleRate;
    out.channelCount = buffer.channelCount;
    out.captureTime = buffer.captureTime;
    out.samples.resize(buffer.samples.size());
    for (std::size_t i = 0; i < buffer.samples.size(); ++i)
        out.samples[i] = std::clamp(buffer.samples[i] * gain, -0.98f, 0.98f);
    return out;
}

void AudioMixerEngine::setOnProcessedMicPCMBuffer(std::function<void(const StudioPCMBuffer&, double)> handler) {
    // An empty function is stored as null, so processIncomingMicBuffer skips it.
    auto shared = handler ? std::make_shared<const std::function<void(const StudioPCMBuffer&, double)>>(
                                std::move(handler))
                          : nullptr;
    std::lock_guard guard(lock_);
    onProcessedMicPCMBuffer_ = std::move(shared);
}

// ---- Soundboard ----------------------------------------------------------------

bool AudioMixerEngine::ensureSoundboardEngine() {
    // connectionLock_ held by the caller.
    StudioPulseContext* pulse = ensureConnectionLocked(nullptr);
    if (!pulse) return false;
    StudioPulseContext::Lock lock(*pulse);
    // An existing ready stream is reused; any other state builds a new one.
    if (speaker_ && speaker_->stream && pa_stream_get_state(speaker_->stream) == PA_STREAM_READY) return true;
    auto speaker = std::make_unique<Speaker>();
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
    speaker->stream = pa_stream_new(pulse->context(), "VeskStudio soundboard", &spec, nullptr);
    if (!speaker->stream) return false;
    pa_stream_set_write_callback(speaker->stream, &Speaker::onWrite, speaker.get());
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // 4800 floats is 100 ms at 48 kHz; the other -1 fields leave their values to the server.
    attr.tlength = 4800 * sizeof(float);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    if (pa_stream_connect_playback(speaker->stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
        speaker->close();
        return false;
    }
    if (!pulse->waitForStreamReadyLocked(speaker->stream)) {
        speaker->close();
        return false;
    }
    // The old speaker is replaced only once the new stream is ready, and its queued samples go
    // with it.
    if (speaker_) speaker_->close();
    speaker_ = std::move(speaker);
    return true;
}

void AudioMixerEngine::playSoundPad(const SoundPadItem& pad) {
    float v = 0;
    {
        std::lock_guard guard(lock_);
        // Volume is clamped to 0–1.5; at 0.01 or below nothing plays.
        v = static_cast<float>(std::clamp(settings_.soundboardVolume, 0.0, 1.5));
    }
    if (!(v > 0.01f)) return;

    std::optional<StudioPCMBuffer> speakerSamples;
    std::optional<StudioPCMBuffer> masterSamples;
    double factor = 0.9;
    if (pad.effect == BuiltInSoundEffect::customFile && pad.customAudioPath) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(*pad.customAudioPath, ec)) {
            if (auto decoded = decodeAudioFile(*pad.customAudioPath)) {
                // The master stream carries at most the first 4 seconds.
                StudioPCMBuffer head = *decoded;
                // A 4-second cap in samples; for mono 48 kHz that is 192000.
                const auto limit = static_cast<std::size_t>(head.sampleRate * 4);
                if (head.samples.size() > limit) head.samples.resize(limit);
                speakerSamples = std::move(decoded);
                masterSamples = std::move(head);
                factor = 0.85;
            }
        }
    }
    // When no custom file was decoded, the pad's built-in effect is synthesized; if that fails
    // too, nothing plays.
    if (!speakerSamples) {
        auto synthesized = synthesizeEffectBuffer(pad.effect, 48000);
        if (!synthesized) return;
        speakerSamples = synthesized;
        masterSamples = std::move(synthesized);
        factor = 0.9;
    }

    {
        std::lock_guard connection(connectionLock_);
        // If the speaker cannot be set up, the pad reaches neither the master bus nor the meter.
        if (!ensureSoundboardEngine()) return;
        StudioPulseContext::Lock lock(*pulse_);
        Speaker& speaker = *speaker_;
        // Speaker samples are pre-scaled here. The master bus instead gets the raw samples with v
        // passed separately.
        for (float s : speakerSamples->samples) speaker.pending.push_back(s * v);
        const size_t writable = pa_stream_writable_size(speaker.stream);
        // Pushes what the server can take now instead of waiting for the next write request;
        // (size_t)-1 is the library's error value.
        if (writable != static_cast<size_t>(-1)) speaker.feed(speaker.stream, writable);
    }
    if (masterSamples && !masterSamples->samples.empty())
        masterBus_.enqueueSoundboardBuffer(*masterSamples, v, studioAudioNow());
    std::lock_guard guard(lock_);
    // Example: factor 0.9 with volume 1.2 gives 1.08, capped at 1.
    soundboardLevel_ = std::min(factor * v, 1.0);
}

std::size_t AudioMixerEngine::pendingSpeakerSamples() {
    std::lock_guard connection(connectionLock_);
    if (!speaker_ || !pulse_) return 0;
    // The context Lock is needed because the write callback drains the same queue on the server's
    // thread.
    StudioPulseContext::Lock lock(*pulse_);
    return speaker_->pending.size();
}
