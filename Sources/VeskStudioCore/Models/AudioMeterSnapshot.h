#pragma once

// One reading of the mixer's meters; linear levels, 0 silence and 1 full scale.
// Never written to a file.
class AudioMeterSnapshot {
public:
    AudioMeterSnapshot(double micLevel, double micPeak, bool isMicGateOpen, double systemLevel, double systemPeak,
                       double soundboardLevel, bool isAutoDuckingActive, double effectiveSystemMultiplier)
        : micLevel_(micLevel), micPeak_(micPeak), isMicGateOpen_(isMicGateOpen), systemLevel_(systemLevel),
          systemPeak_(systemPeak), soundboardLevel_(soundboardLevel), isAutoDuckingActive_(isAutoDuckingActive),
          effectiveSystemMultiplier_(effectiveSystemMultiplier) {}

    double micLevel() const { return micLevel_; }
    double micPeak() const { return micPeak_; }
    bool isMicGateOpen() const { return isMicGateOpen_; }
    double systemLevel() const { return systemLevel_; }
    double systemPeak() const { return systemPeak_; }
    double soundboardLevel() const { return soundboardLevel_; }
    bool isAutoDuckingActive() const { return isAutoDuckingActive_; }
    // Gain now applied to system audio: 0 when disabled or muted, else the volume
    // times the current ducking multiplier.
    double effectiveSystemMultiplier() const { return effectiveSystemMultiplier_; }

    friend bool operator==(const AudioMeterSnapshot&, const AudioMeterSnapshot&) = default;

private:
    double micLevel_;
    double micPeak_;
    bool isMicGateOpen_;
    double systemLevel_;
    double systemPeak_;
    double soundboardLevel_;
    bool isAutoDuckingActive_;
    double effectiveSystemMultiplier_;
};
