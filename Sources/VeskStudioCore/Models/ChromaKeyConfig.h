#pragma once

#include "VeskJSON.h"

// A layer's green-screen settings. The constructor stores its arguments unchanged;
// turning them into a key is the chroma-key filter's business.
struct ChromaKeyConfig {
    bool enabled = false;
    double keyRed = 0;
    double keyGreen = 0;
    double keyBlue = 0;
    double tolerance = 0;
    double smoothness = 0;
    double spillSuppression = 0;

    constexpr ChromaKeyConfig(bool enabled, double keyRed, double keyGreen, double keyBlue, double tolerance,
                    double smoothness, double spillSuppression)
        : enabled(enabled), keyRed(keyRed), keyGreen(keyGreen), keyBlue(keyBlue), tolerance(tolerance),
          smoothness(smoothness), spillSuppression(spillSuppression) {}

    static const ChromaKeyConfig greenScreen;
    static const ChromaKeyConfig blueScreen;

    // Strict: all seven keys are required.
    static ChromaKeyConfig fromJSON(const VeskJSONValue& json);
    VeskJSONValue toJSON() const;

    friend bool operator==(const ChromaKeyConfig&, const ChromaKeyConfig&) = default;
};

// Constant-initialized, so they are usable from any other static initializer.
inline constexpr ChromaKeyConfig ChromaKeyConfig::greenScreen{true, 0.08, 0.78, 0.22, 0.28, 0.09, 0.45};
inline constexpr ChromaKeyConfig ChromaKeyConfig::blueScreen{true, 0.10, 0.28, 0.85, 0.28, 0.09, 0.45};
