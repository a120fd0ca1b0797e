#pragma once

#include "AudioInputDeviceDescriptor.h"
#include "AudioMeterSnapshot.h"
#include "AudioMixerSettings.h"
#include "BuiltInSoundEffect.h"
#include "MasterAudioBusMixer.h"
#include "SoundPadItem.h"
#include "StudioPCMBuffer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VeskAppLogger;
class StudioPulseContext;

// The studio's audio front end: the microphone (a sound-server record stream) with
// gain, noise gate and auto-ducking, system audio forwarded with the user's volume
// times the ducking factor, the meters, the soundboard (its own playback stream plus
// the master bus's effect queue) and the one master bus.
//
// Threads: public operations come from the main thread, except
// ingestSystemAudioSample (screen capture queue). Microphone buffers are processed on
// the sound server's thread. One lock guards settings, meters, gate and ducking; the
// bus and callbacks are called after it is released. Messages use category "audio".
class AudioMixerEngine {
public:
    // Microphone buffers are handed on in blocks of this many frames.
    static constexpr std::size_t micBlockFrames = 1024;
    static constexpr double micSampleRate = 48000;

    explicit AudioMixerEngine(VeskAppLogger& logger);
    ~AudioMixerEngine();
    AudioMixerEngine(const AudioMixerEngine&) = delete;
    AudioMixerEngine& operator=(const AudioMixerEngine&) = delete;

    // Capture sources of the sound server that are not monitors of an output.
    static std::vector<AudioInputDeviceDescriptor> availableMicrophones();
    // The server's index of the source with exactly that name.
    static std::optional<std::uint32_t> sourceIndex(const std::string& sourceName);

    // Starts (or, with a device, restarts) the microphone. With no argument the
    // selected device of the settings is used; unknown or empty names use the default.
    bool startMicrophone(const std::optional<std::string>& deviceUID = std::nullopt);
    void stopMicrophone();
    bool isMicRunning();
    // The source the running microphone records from (the default source's name when
    // none was bound), for diagnostics.
    std::optional<std::string> boundMicrophoneSource();

    void updateSettings(const AudioMixerSettings& settings);
    AudioMixerSettings settings();

    // System audio from screen capture: forwarded to the bus even at gain 0 (it is the
    // bus's clock).
    void ingestSystemAudioSample(const StudioPCMBuffer& buffer);
    double currentSystemGainMultiplier();
    void updateSystemAudioLevels(double rms, double peak);
    AudioMeterSnapshot meterSnapshot();

    // The path every microphone buffer takes (float, channel 0 metered): meters, gate,
    // ducking, then the scaled copy to the bus. `when` is studioAudioNow() seconds.
    void processIncomingMicBuffer(const StudioPCMBuffer& buffer, double when);
    static StudioPCMBuffer copyAndScaleBuffer(const StudioPCMBuffer& buffer, float gain);

    // Soundboard: plays the pad on the speakers and adds it to the master stream.
    void playSoundPad(const SoundPadItem& pad);
    // One channel at `sampleRate`; none when the rate is unusable.
    static std::optional<StudioPCMBuffer> synthesizeEffectBuffer(BuiltInSoundEffect effect, double sampleRate);
    static double effectDuration(BuiltInSoundEffect effect);
    // Larger sound files (and anything but a regular file) are not decoded.
    static constexpr std::uint64_t maxSoundFileBytes = 1024ull * 1024ull * 1024ull;
    // A whole audio file decoded to mono 48 kHz float; none when it cannot be read.
    // At most `maxSeconds` are decoded.
    static std::optional<StudioPCMBuffer> decodeAudioFile(const std::filesystem::path& path, double maxSeconds = 600);
    // Samples the speaker stream has not yet taken (tests wait on it).
    std::size_t pendingSpeakerSamples();

    MasterAudioBusMixer& masterBus() { return masterBus_; }

    // Every processed microphone buffer, from the sound server's thread.
    void setOnProcessedMicPCMBuffer(std::function<void(const StudioPCMBuffer&, double when)> handler);

private:
    struct Microphone;
    struct Speaker;
    StudioPulseContext* ensureConnectionLocked(std::string* error);
    bool ensureSoundboardEngine();
    double effectiveSystemGainLocked() const;

    VeskAppLogger& logger_;
    MasterAudioBusMixer masterBus_;

    std::mutex lock_;
    AudioMixerSettings settings_ = AudioMixerSettings::studioDefaults();
    double micLevel_ = 0;
    double micPeak_ = 0;
    bool isMicGateOpen_ = false;
    double gateHoldRemaining_ = 0;
    double systemLevel_ = 0;
    double systemPeak_ = 0;
    double soundboardLevel_ = 0;
    double currentDuckMultiplier_ = 1.0;
    bool isMicRunningState_ = false;
    std::shared_ptr<const std::function<void(const StudioPCMBuffer&, double)>> onProcessedMicPCMBuffer_;

    // Sound-server objects; guarded by connectionLock_ (never taken under lock_).
    std::mutex connectionLock_;
    std::unique_ptr<StudioPulseContext> pulse_;
    std::unique_ptr<Microphone> microphone_;
    std::unique_ptr<Speaker> speaker_;
};
