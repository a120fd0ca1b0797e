/*
 * Builds a colour lookup cube that maps every RGB colour to a premultiplied keyed colour, and
 * applies it to images. buildColorCubeData() scores each cube point by its distance from the key
 * colour, softens the edge and reduces spill. resolveCubeData() caches the resulting kernel table
 * per config under lock_. apply() runs the kernels over the image rows, in parallel for tall
 * images, into an output buffer it reuses once the previous caller has let it go.
 */
#include "ChromaKeyFilterEngine.h"

#include "ChromaKeyKernels.h"
#include "VeskImageOps.h"
#include "VeskThreadPool.h"

#include <algorithm>
#include <cmath>

// Hue runs from 0 up to but excluding 1: red 0, green 1/3, blue 2/3. s is delta/max and v is max;
// near-grey colours get hue 0. Example: (0, 1, 0) gives max in g, h = (0 + 2) / 6 = 1/3, s = 1, v
// = 1.
ChromaKeyFilterEngine::HSV ChromaKeyFilterEngine::rgbToHSV(double r, double g, double b) {
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double delta = mx - mn;
    double h = 0;
    if (delta >= 0.0001) {
        if (mx == r)
            h = std::fmod(std::fmod((g - b) / delta, 6.0) + 6.0, 6.0) / 6.0;
        else if (mx == g)
            h = ((b - r) / delta + 2) / 6;
        else
            h = ((r - g) / delta + 4) / 6;
    }
    const double s = mx < 0.0001 ? 0 : delta / mx;
    return {h, s, mx};
}

std::vector<float> ChromaKeyFilterEngine::buildColorCubeData(int dimension, const ChromaKeyConfig& config) {
    // With d = 32 the cube holds 32³ × 4 = 131072 floats.
    const int d = std::clamp(dimension, 8, 64);
    const double step = 1.0 / (d - 1);
    std::vector<float> cube(static_cast<std::size_t>(d) * d * d * 4, 0.0f);

    // A key channel that is not a number would poison every entry; it counts as 0.
    auto finite = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
    const double keyR = finite(config.keyRed, 0), keyG = finite(config.keyGreen, 0), keyB = finite(config.keyBlue, 0);
    const double keyHue = rgbToHSV(keyR, keyG, keyB).h;
    const double tol = std::clamp(finite(config.tolerance, 0.04), 0.04, 0.75);
    const double soft = std::clamp(finite(config.smoothness, 0.01), 0.01, 0.35);
    const double spill = std::clamp(finite(config.spillSuppression, 0), 0.0, 1.0);
    // A tie between green and blue counts as a green key; a blue key needs blue strictly above
    // green.
    const bool greenKey = keyG >= keyR && keyG >= keyB;
    const bool blueKey = keyB > keyG && keyB >= keyR;

    std::size_t i = 0;
    // Red varies fastest, then green, then blue, with four floats per entry.
    for (int b = 0; b < d; ++b) {
        for (int g = 0; g < d; ++g) {
            for (int r = 0; r < d; ++r) {
                double R = r * step, G = g * step, B = b * step;
                const HSV hsv = rgbToHSV(R, G, B);
                const double colourDistance =
                    0.55 * std::sqrt((R - keyR) * (R - keyR) + (G - keyG) * (G - keyG) + (B - keyB) * (B - keyB));
                double hueDistance = std::abs(hsv.h - keyHue);
                hueDistance = std::min(hueDistance, 1 - hueDistance);
                // A point keys out only when both its scaled RGB distance and this score stay
                // small. Dark colours (v < 0.14) and grey ones (s < 0.22) are pushed away from the
                // key. Example, key (0, 1, 0), point (0.2, 0.8, 0.2): RGB distance 0.55 × 0.346 =
                // 0.19; hue distance 0, s = 0.75, v = 0.8, so the score is 0 and distance = 0.19.
                const double score = 1.7 * hueDistance + 2.2 * std::max(0.0, 0.14 - hsv.v) +
                                     2.2 * std::max(0.0, 0.22 - hsv.s);
                const double distance = std::max(colourDistance, score);
                double alpha;
                // The edge is a smoothstep. Example: tol 0.15, soft 0.1, distance 0.19 gives t =
                // 0.40 and alpha ≈ 0.36.
                if (distance <= tol)
                    alpha = 0;
                else if (distance >= tol + soft)
                    alpha = 1;
                else {
                    const double t = (distance - tol) / soft;
                    alpha = t * t * (3 - 2 * t);
                }
                // Inside tol + 2.4·soft, the dominant key channel is pulled toward the larger of
                // the other two. Strength falls from spill at distance tol to 0 at the outer
                // limit. For the example above it is spill × (1 − 0.04/0.24) ≈ 0.83·spill. A key
                // that is neither green nor blue gets no spill change.
                if (spill > 0.01 && alpha > 0.01 && distance < tol + 2.4 * soft) {
                    const double strength = spill * (1 - (distance - tol) / (2.4 * soft));
                    if (greenKey) {
                        const double m = std::max(R, B);
                        if (G > m) G -= (G - m) * strength;
                    } else if (blueKey) {
                        const double m = std::max(R, G);
                        if (B > m) B -= (B - m) * strength;
                    }
                }
                // Stored premultiplied by alpha.
                cube[i++] = static_cast<float>(R * alpha);
                cube[i++] = static_cast<float>(G * alpha);
                cube[i++] = static_cast<float>(B * alpha);
                cube[i++] = static_cast<float>(alpha);
            }
        }
    }
    return cube;
}

std::optional<ChromaKeyConfig> ChromaKeyFilterEngine::cachedConfig() const {
    std::lock_guard guard(lock_);
    return cachedConfig_;
}

std::shared_ptr<const ChromaKeyKernels::KernelCube> ChromaKeyFilterEngine::resolveCubeData(const ChromaKeyConfig& config) {
    // Called with lock_ held. The table is rebuilt only when the config differs or the cache is
    // empty.
    if (cachedConfig_ && *cachedConfig_ == config && !cachedCubeData_.empty() && cachedKernelTable_)
        return cachedKernelTable_;
    cachedCubeData_ = buildColorCubeData(cubeDimension, config);
    cachedKernelTable_ =
        std::make_shared<const ChromaKeyKernels::KernelCube>(ChromaKeyKernels::kernelCube(cachedCubeData_, cubeDimension));
    cachedConfig_ = config;
    return cachedKernelTable_;
}

QImage ChromaKeyFilterEngine::apply(const QImage& input, const ChromaKeyConfig& config) {
    if (!config.enabled || input.isNull() || input.width() <= 0 || input.height() <= 0) return input;
    const QImage image = VeskImageOps::toFrameFormat(input);

    std::shared_ptr<const ChromaKeyKernels::KernelCube> table;
    {
        std::lock_guard guard(lock_);
        table = resolveCubeData(config);   // shared, so a rebuild cannot pull it away mid-frame
    }

    // Reuse the previous output buffer when no caller holds it any more.
    QImage output;
    {
        std::lock_guard guard(outputLock_);
        // isDetached() is true only when no other image shares the pixels, i.e. the last caller
        // released them. Taking the buffer out and clearing output_ keeps concurrent apply() calls
        // from writing into the same buffer.
        if (!output_.isNull() && output_.isDetached() && output_.size() == image.size()) output = std::move(output_);
        output_ = QImage();
    }
    if (output.isNull()) {
        output = QImage(image.size(), QImage::Format_ARGB32_Premultiplied);
        // If allocation fails, the input is returned unkeyed.
        if (output.isNull()) return input;
    }

    const std::uint8_t* src = image.constBits();
    std::uint8_t* dst = output.bits();
    const std::ptrdiff_t srcStride = image.bytesPerLine(), dstStride = output.bytesPerLine();
    const int width = image.width(), height = image.height();
    auto rows = [&](int y0, int y1) {
        ChromaKeyKernels::keyRows(src, srcStride, dst, dstStride, width, y0, y1, *table);
    };
    constexpr int minChunk = 32;
    // Images under 64 rows, or calls inside a single-thread scope, run on this thread. Otherwise
    // the rows are split into chunks of at least 32.
    if (VeskImageSingleThreadScope::isActive() || height < 2 * minChunk) {
        rows(0, height);
    } else {
        VeskThreadPool::shared().parallelFor(
            static_cast<std::size_t>(height),
            [&](std::size_t b, std::size_t e) { rows(static_cast<int>(b), static_cast<int>(e)); }, minChunk);
    }

    {
        std::lock_guard guard(outputLock_);
        output_ = output;   // shared with the caller; reused once the caller lets go
    }
    return output;
}
