#include "PortraitSegmentationEngine.h"

#include "PortraitCompositeKernels.h"
#include "VeskAppLogger.h"
#include "VeskImageOps.h"
#include "VeskThreadPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double featherRadius = 2;
constexpr double softBlurRadius = 10;
constexpr double strongBlurRadius = 24;
constexpr double studioBlurRadius = 7.5;
constexpr double studioExposureEV = -1.75;
constexpr double studioSaturation = 0.74;
constexpr double studioContrast = 1.04;

bool isEmpty(const QImage& image) { return image.isNull() || image.width() <= 0 || image.height() <= 0; }

// Row bands on the shared pool, or inline when the caller asked for one thread.
void forBands(int count, const std::function<void(int, int)>& body) {
    if (count <= 0) return;
    if (VeskImageSingleThreadScope::isActive()) {
        body(0, count);
        return;
    }
    VeskThreadPool::shared().parallelFor(
        static_cast<std::size_t>(count),
        [&](std::size_t b, std::size_t e) { body(static_cast<int>(b), static_cast<int>(e)); }, 32);
}

// Normalised Gaussian taps of standard deviation sigma over ceil(3 sigma) each side.
std::vector<double> gaussianTaps(double sigma, int& radius) {
    radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> g(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int k = -radius; k <= radius; ++k) sum += g[k + radius] = std::exp(-0.5 * k * k / (sigma * sigma));
    for (double& v : g) v /= sum;
    return g;
}

// Source position of output pixel `i` when `inSize` pixels are stretched over
// `outSize` (pixel centres aligned), clamped to the source.
double sourcePosition(int i, int inSize, int outSize) {
    return std::clamp((i + 0.5) * inSize / outSize - 0.5, 0.0, static_cast<double>(inSize - 1));
}

// One axis of the mask's way to the frame: bilinear stretching from `inSize` to
// `outSize` followed by the feathering Gaussian (edges repeated), folded into a few
// weights per output pixel. Both steps are linear along the axis, so doing them as one
// costs a handful of taps instead of a full-size blur.
struct AxisWeights {
    int taps = 0;
    std::vector<std::int32_t> first;     // first source pixel of each output pixel
    std::vector<std::uint16_t> weights;  // taps per output pixel, in 1/256ths summing to 256
};

// `vectorTaps` rounds the taps per output pixel up to 4 or 8 (zero weights) where the
// source is wide enough, for the vector paths of the row resampling.
AxisWeights featherWeights(int inSize, int outSize, double sigma, bool vectorTaps) {
    int r = 0;
    const std::vector<double> g = gaussianTaps(sigma, r);
    auto lowIndex = [&](int i) {
        return static_cast<int>(sourcePosition(std::clamp(i, 0, outSize - 1), inSize, outSize));
    };
    AxisWeights out;
    for (int i = 0; i < outSize; ++i)
        out.taps = std::max(out.taps, std::min(inSize - 1, lowIndex(i + r) + 1) - lowIndex(i - r) + 1);
    if (vectorTaps) {
        if (out.taps <= 4 && inSize >= 4) out.taps = 4;
        else if (out.taps <= 8 && inSize >= 8) out.taps = 8;
    }
    out.taps = std::min(out.taps, inSize);
    out.first.resize(static_cast<std::size_t>(outSize));
    out.weights.assign(static_cast<std::size_t>(outSize) * out.taps, 0);
    std::vector<double> dense(static_cast<std::size_t>(out.taps));
    for (int i = 0; i < outSize; ++i) {
        const int first = std::clamp(lowIndex(i - r), 0, inSize - out.taps);
        std::fill(dense.begin(), dense.end(), 0.0);
        for (int k = -r; k <= r; ++k) {
            const double s = sourcePosition(std::clamp(i + k, 0, outSize - 1), inSize, outSize);
            const int i0 = static_cast<int>(s);
            const int i1 = std::min(i0 + 1, inSize - 1);
            const double f = s - i0;
            dense[static_cast<std::size_t>(i0 - first)] += g[k + r] * (1 - f);
            dense[static_cast<std::size_t>(i1 - first)] += g[k + r] * f;
        }
        std::uint16_t* w = out.weights.data() + static_cast<std::size_t>(i) * out.taps;
        int total = 0;
        std::size_t largest = 0;
        for (std::size_t t = 0; t < dense.size(); ++t) {
            total += w[t] = static_cast<std::uint16_t>(std::lround(256 * dense[t]));
            if (dense[t] > dense[largest]) largest = t;
        }
        // Exactly 256 in total, so a fully covered pixel stays fully covered.
        w[largest] = static_cast<std::uint16_t>(w[largest] + 256 - total);
        out.first[static_cast<std::size_t>(i)] = first;
    }
    return out;
}

// The weights depend only on the sizes, which stay put while a camera runs: each
// thread keeps the last few.
std::shared_ptr<const AxisWeights> cachedFeatherWeights(int inSize, int outSize, bool vectorTaps) {
    struct Entry {
        int inSize, outSize;
        bool vectorTaps;
        std::shared_ptr<const AxisWeights> weights;
    };
    thread_local std::vector<Entry> recent;
    for (const Entry& e : recent)
        if (e.inSize == inSize && e.outSize == outSize && e.vectorTaps == vectorTaps) return e.weights;
    auto weights = std::make_shared<const AxisWeights>(featherWeights(inSize, outSize, featherRadius, vectorTaps));
    if (recent.size() >= 4) recent.erase(recent.begin());
    recent.push_back({inSize, outSize, vectorTaps, weights});
    return weights;
}

// Scratch that is written in full before it is read: no zeroing.
template <typename T>
std::unique_ptr<T[]> scratchBuffer(std::size_t count) {
    return std::make_unique_for_overwrite<T[]>(count);
}

// The mask stretched over the frame and feathered, kept half done: the rows of the
// mask already resampled along x, and the weights that resample and
// feather along y. The composite pass finishes it row by row.
struct FeatheredMask {
    int width = 0, height = 0;
    std::shared_ptr<const AxisWeights> down;
    std::unique_ptr<std::uint8_t[]> across;   // mask height x width
};

std::optional<FeatheredMask> alignAndFeatherMask(const QImage& maskIn, int width, int height) {
    const QImage mask =
        maskIn.format() == QImage::Format_Grayscale8 ? maskIn : maskIn.convertToFormat(QImage::Format_Grayscale8);
    if (isEmpty(mask)) return std::nullopt;
    const int mw = mask.width(), mh = mask.height();
    FeatheredMask out;
    out.width = width;
    out.height = height;
    const std::shared_ptr<const AxisWeights> along = cachedFeatherWeights(mw, width, true);
    // Down the frame every tap is a row read per output pixel: no padding there.
    out.down = cachedFeatherWeights(mh, height, false);
    out.across = scratchBuffer<std::uint8_t>(static_cast<std::size_t>(mh) * width);
    forBands(mh, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            PortraitCompositeKernels::resampleMaskRow(mask.constScanLine(y),
                                                      out.across.get() + static_cast<std::size_t>(y) * width, width,
                                                      along->first.data(), along->weights.data(), along->taps);
    });
    return out;
}

// The styled room on a copy reduced `factor` times in each direction, with a ring of
// one block of the frame's edges repeated outward around it; the composite pass scales
// it back up (bilinear) while blending.
struct ReducedBackground {
    QImage small;   // ARGB32_Premultiplied, ceil(w / factor) + 2 x ceil(h / factor) + 2
    int factor = 1;
};

// How much to reduce for a blur of standard deviation `sigma`: the reduced blur keeps
// a deviation of at least 2.5 reduced pixels, where the bilinear scaling back up
// cannot be told from a Gaussian.
int reductionFactor(double sigma) { return std::clamp(static_cast<int>(sigma / 2.5), 1, 8); }

// A Gaussian blur of standard deviation `radius` with the edges repeated outward, at
// reduced size. The box reduction and the bilinear scaling up blur a little by
// themselves (variances (k^2 - 1) / 12 and, on average, k^2 / 6); the reduced
// Gaussian supplies the rest.
ReducedBackground blurred(const QImage& image, double radius) {
    const int w = image.width(), h = image.height();
    const double sigma = std::min(radius, static_cast<double>(std::max(w, h)));
    const int k = reductionFactor(sigma);
    // With the ring, the reduced blur's own edge repetition repeats the frame's edges.
    const int sw = (w + k - 1) / k + 2, sh = (h + k - 1) / k + 2;
    ReducedBackground out;
    out.factor = k;
    out.small = QImage(sw, sh, QImage::Format_ARGB32_Premultiplied);
    if (out.small.isNull()) return {};
    const double own = (k * k - 1) / 12.0 + (k > 1 ? k * k / 6.0 : 0.0);
    const double smallSigma = std::sqrt(std::max(0.0625, sigma * sigma - own)) / k;
    int r = 0;
    const std::vector<double> g = gaussianTaps(smallSigma, r);
    const std::vector<float> taps(g.begin(), g.end());

    const std::size_t n = static_cast<std::size_t>(sw) * 4;
    const auto reduced = scratchBuffer<float>(n * sh), across = scratchBuffer<float>(n * sh);
    forBands(sh, [&](int y0, int y1) {
        std::vector<std::uint16_t> acc(static_cast<std::size_t>(sw - 2) * k * 4);
        PortraitCompositeKernels::boxReduceRows(image.constBits(), image.bytesPerLine(), w, h, k, reduced.get(), y0, y1,
                                                acc.data());
        std::vector<float> scratch(static_cast<std::size_t>(sw + 2 * r) * 4);
        PortraitCompositeKernels::blurRowsH(reduced.get(), across.get(), sw, y0, y1, taps.data(), r, scratch.data());
    });
    forBands(sh, [&](int y0, int y1) {
        std::vector<const float*> rows(taps.size());
        PortraitCompositeKernels::blurRowsV(across.get(), sw, sh, out.small.bits(), out.small.bytesPerLine(), y0, y1,
                                            taps.data(), r, rows.data());
    });
    return out;
}

ReducedBackground styleBackground(const QImage& image, PortraitBackgroundMode mode) {
    switch (mode) {
    case PortraitBackgroundMode::off: return {};
    case PortraitBackgroundMode::softBlur: return blurred(image, softBlurRadius);
    case PortraitBackgroundMode::strongBlur: return blurred(image, strongBlurRadius);
    case PortraitBackgroundMode::studioDim: {
        // The colour steps work per pixel, so on the blurred room they may run before
        // the scaling up, on a sixteenth of the pixels.
        ReducedBackground out = blurred(image, studioBlurRadius);
        if (isEmpty(out.small)) return out;
        VeskImageOps::ColorPass pass;
        pass.exposureEV = studioExposureEV;
        pass.colorControls = true;
        pass.saturation = studioSaturation;
        pass.contrast = studioContrast;
        VeskImageOps::applyColorPass(out.small, pass);
        return out;
    }
    }
    return {};
}

} // namespace

PortraitSegmentationEngine::PortraitSegmentationEngine(VeskAppLogger& logger)
    : PortraitSegmentationEngine(logger, std::make_unique<CamModelPersonSegmenter>()) {}

PortraitSegmentationEngine::PortraitSegmentationEngine(VeskAppLogger& logger,
                                                       std::unique_ptr<CamPersonSegmenter> segmenter, Clock clock)
    : segmenter_(std::move(segmenter)), logger_(logger),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

PortraitSegmentationEngine::~PortraitSegmentationEngine() = default;

QImage PortraitSegmentationEngine::apply(const QImage& frame, PortraitBackgroundMode mode) {
    if (mode == PortraitBackgroundMode::off) {
        std::lock_guard guard(lock_);
        lastMaskImage_ = QImage();
        return frame;
    }

    QImage mask;
    std::optional<std::string> warning;
    {
        std::lock_guard guard(lock_);
        std::optional<std::string> failure;
        try {
            QImage fresh = segmenter_ ? segmenter_->personMask(frame) : QImage();
            if (!isEmpty(fresh)) lastMaskImage_ = fresh;
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown error";
        }
        if (failure) {
            const auto now = clock_();
            if (!lastErrorLoggedAt_ || now - *lastErrorLoggedAt_ >= warningInterval) {
                lastErrorLoggedAt_ = now;
                warning = "Portrait segmentation failed: " + *failure;
            }
        }
        mask = lastMaskImage_;
    }
    if (warning) logger_.warn(*warning, "portrait");

    if (isEmpty(mask)) return frame;
    return composite(frame, mask, mode);
}

void PortraitSegmentationEngine::reset() {
    std::lock_guard guard(lock_);
    lastMaskImage_ = QImage();
    if (segmenter_) segmenter_->reset();
}

QImage PortraitSegmentationEngine::composite(const QImage& foregroundIn, const QImage& mask,
                                             PortraitBackgroundMode mode) {
    if (mode == PortraitBackgroundMode::off) return foregroundIn;
    if (isEmpty(foregroundIn) || isEmpty(mask)) return foregroundIn;
    const QImage foreground = VeskImageOps::toFrameFormat(foregroundIn);
    if (isEmpty(foreground)) return foregroundIn;
    const int w = foreground.width(), h = foreground.height();
    const std::optional<FeatheredMask> feathered = alignAndFeatherMask(mask, w, h);
    if (!feathered) return foregroundIn;
    const ReducedBackground background = styleBackground(foreground, mode);
    if (isEmpty(background.small)) return foregroundIn;
    const int k = background.factor;
    const int sh = background.small.height();

    // Output pixel x sits at reduced position (x + 0.5) / k - 0.5, plus one for the ring;
    // so both neighbours always lie inside the ringed copy.
    auto reducedPosition = [k](int i) { return (i + 0.5) / k + 0.5; };
    std::vector<std::int32_t> x0(static_cast<std::size_t>(w));
    std::vector<std::uint16_t> pairWeights(static_cast<std::size_t>(w) * 8);
    for (int x = 0; x < w; ++x) {
        const double s = reducedPosition(x);
        x0[x] = static_cast<std::int32_t>(s);
        const auto f = static_cast<std::uint16_t>(std::lround((s - x0[x]) * 256));
        std::fill_n(pairWeights.begin() + 8 * x, 4, static_cast<std::uint16_t>(256 - f));
        std::fill_n(pairWeights.begin() + 8 * x + 4, 4, f);
    }
    // The reduced room scaled up along x once per reduced row; each output row then
    // mixes two of these rows.
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    const auto up = scratchBuffer<std::uint8_t>(rowBytes * sh);
    forBands(sh, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            PortraitCompositeKernels::upsampleRowBGRA(background.small.constScanLine(y), up.get() + rowBytes * y, w,
                                                      x0.data(), pairWeights.data());
    });

    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return foregroundIn;
    const AxisWeights& down = *feathered->down;
    const int taps = down.taps;
    forBands(h, [&](int y0, int y1) {
        std::vector<const std::uint8_t*> maskRows(static_cast<std::size_t>(taps));
        for (int y = y0; y < y1; ++y) {
            const int first = down.first[static_cast<std::size_t>(y)];
            for (int t = 0; t < taps; ++t)
                maskRows[t] = feathered->across.get() + static_cast<std::size_t>(first + t) * w;
            const double s = reducedPosition(y);
            const int j0 = static_cast<int>(s);
            const int j1 = j0 + 1;
            const auto fy = static_cast<unsigned>(std::lround((s - j0) * 256));
            PortraitCompositeKernels::compositeRow(foreground.constScanLine(y), maskRows.data(),
                                                   down.weights.data() + static_cast<std::size_t>(y) * taps,
                                                   taps, up.get() + rowBytes * j0, up.get() + rowBytes * j1, fy,
                                                   out.scanLine(y), w);
        }
    });
    return out;
}
