#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Listens to a microphone (a PulseAudio source) and reports a speech level 0...1 for
// every captured buffer of about 1024 frames: 2.5 x the RMS of the first channel,
// clamped. Comparing it with a threshold is the caller's business. Logs nothing.
class VoiceActivityMonitorService {
public:
    using LevelHandler = std::function<void(double level)>;

    // `sourceName`: a PulseAudio source name; none means the default source.
    explicit VoiceActivityMonitorService(std::optional<std::string> sourceName = std::nullopt);
    ~VoiceActivityMonitorService();   // stops

    VoiceActivityMonitorService(const VoiceActivityMonitorService&) = delete;
    VoiceActivityMonitorService& operator=(const VoiceActivityMonitorService&) = delete;

    // Connects to the sound server and starts a record stream; does nothing when
    // already monitoring. On failure (no server, no usable source) it stays not
    // monitoring: read isMonitoring() afterwards.
    void start();
    // Harmless when not monitoring.
    void stop();
    bool isMonitoring() const;

    // Called on the sound server's thread, never on the main thread.
    void setOnRMSLevel(LevelHandler handler);

    // The level of one buffer of interleaved float samples: none for zero frames or
    // channels; only the first channel counts.
    static std::optional<double> level(const float* interleaved, std::size_t frames, int channels);

private:
    struct Session;
    struct Shared;
    std::optional<std::string> sourceName_;
    std::shared_ptr<Shared> shared_;
};
