#pragma once

#include "ChromaKeyConfig.h"
#include "ChromaKeyKernels.h"

#include <QImage>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Removes a green or blue screen from the camera picture. A layer's ChromaKeyConfig
// becomes a 32 x 32 x 32 colour cube whose entries carry alpha: colours near the key
// turn transparent, a band beyond the tolerance turns partly transparent, and green
// or blue fringes are pulled toward the subject's other channels. The cube is built
// only when the configuration changes; each frame then goes through one trilinear
// cube lookup (ChromaKeyKernels, split into row bands over the shared pool).
//
// Thread safety: any thread. The cube cache has its own lock, held while a new cube
// is built, so a caller with another configuration waits for it and then builds its own.
class ChromaKeyFilterEngine {
public:
    struct HSV {
        double h = 0;
        double s = 0;
        double v = 0;
    };

    static constexpr int cubeDimension = 32;

    ChromaKeyFilterEngine() = default;
    ChromaKeyFilterEngine(const ChromaKeyFilterEngine&) = delete;
    ChromaKeyFilterEngine& operator=(const ChromaKeyFilterEngine&) = delete;

    // The keyed picture (ARGB32_Premultiplied, same size). With the key switched off,
    // or for a null or empty image, the input itself comes back (shared, not copied).
    QImage apply(const QImage& image, const ChromaKeyConfig& config);

    // The cube for `config`: d^3 entries of four floats (red, green, blue, alpha), the
    // colours already multiplied by alpha; entry (r, g, b) stands for the colour
    // (r, g, b) / (d - 1) and sits at r + d*g + d*d*b. d is `dimension` clamped to 8...64.
    static std::vector<float> buildColorCubeData(int dimension, const ChromaKeyConfig& config);

    // Hue, saturation and value, each 0...1.
    static HSV rgbToHSV(double r, double g, double b);

    // The configuration the cached cube was built for, if any.
    std::optional<ChromaKeyConfig> cachedConfig() const;

private:
    std::shared_ptr<const ChromaKeyKernels::KernelCube> resolveCubeData(const ChromaKeyConfig& config);   // lock held

    mutable std::mutex lock_;
    std::optional<ChromaKeyConfig> cachedConfig_;
    std::vector<float> cachedCubeData_;
    std::shared_ptr<const ChromaKeyKernels::KernelCube> cachedKernelTable_;   // the same cube, laid out for the kernel

    std::mutex outputLock_;
    QImage output_;   // reused while no caller still holds the previous frame
};
