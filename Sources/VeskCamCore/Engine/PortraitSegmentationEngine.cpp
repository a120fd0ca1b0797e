#include "PortraitSegmentationEngine.h"

#include "CamSegmentationKernels.h"
#include "VeskAppLogger.h"
#include "VeskImageOps.h"
#include "VeskThreadPool.h"

#include <libyuv/scale.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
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
    if (VeskImageSingleThreadScope::isActive()) {
        body(0, count);
        return;
    }
    VeskThreadPool::shared().parallelFor(
        static_cast<std::size_t>(count),
        [&](std::size_t b, std::size_t e) { body(static_cast<int>(b), static_cast<int>(e)); }, 32);
}

// Gaussian taps of standard deviation sigma over ceil(3 sigma) each side, in
// 1/256ths that sum to exactly 256.
std::vector<std::uint16_t> featherTaps(double sigma, int& radius) {
    radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> g(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0;
    for (int k = -radius; k <= radius; ++k) sum += g[k + radius] = std::exp(-0.5 * k * k / (sigma * sigma));
    std::vector<std::uint16_t> taps(g.size());
    int total = 0;
    for (std::size_t i = 0; i < g.size(); ++i) total += taps[i] = static_cast<std::uint16_t>(std::lround(256 * g[i] / sum));
    taps[static_cast<std::size_t>(radius)] = static_cast<std::uint16_t>(taps[static_cast<std::size_t>(radius)] + 256 - total);
    return taps;
}

// Separable Gaussian on an 8-bit mask, edges repeated outward.
QImage feathered(const QImage& mask, double sigma) {
    int r = 0;
    const std::vector<std::uint16_t> taps = featherTaps(sigma, r);
    const int w = mask.width(), h = mask.height();
    QImage across(w, h, QImage::Format_Grayscale8);
    QImage out(w, h, QImage::Format_Grayscale8);
    if (across.isNull() || out.isNull()) return mask;
    forBands(h, [&](int y0, int y1) {
        std::vector<std::uint8_t> padded(static_cast<std::size_t>(w + 2 * r));
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* src = mask.constScanLine(y);
            std::fill(padded.begin(), padded.begin() + r, src[0]);
            std::copy(src, src + w, padded.begin() + r);
            std::fill(padded.begin() + r + w, padded.end(), src[w - 1]);
            CamSegmentationKernels::blurMaskRow(padded.data() + r, across.scanLine(y), w, taps.data(), r);
        }
    });
    forBands(h, [&](int y0, int y1) {
        std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(2 * r + 1));
        for (int y = y0; y < y1; ++y) {
            for (int k = -r; k <= r; ++k) rows[k + r] = across.constScanLine(std::clamp(y + k, 0, h - 1));
            CamSegmentationKernels::blurMaskColumn(rows.data(), out.scanLine(y), w, taps.data(), r);
        }
    });
    return out;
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

QImage PortraitSegmentationEngine::composite(const QImage& foreground, const QImage& mask,
                                             PortraitBackgroundMode mode) {
    if (mode == PortraitBackgroundMode::off) return foreground;
    if (isEmpty(foreground) || isEmpty(mask)) return foreground;
    const QImage aligned = alignAndFeatherMask(mask, foreground.width(), foreground.height());
    if (isEmpty(aligned)) return foreground;
    const QImage background = styleBackground(foreground, mode);
    const QImage blended = VeskImageOps::blendedWithMask(foreground, background, aligned);
    return isEmpty(blended) ? foreground : blended;
}

QImage PortraitSegmentationEngine::alignAndFeatherMask(const QImage& maskIn, int width, int height) {
    const QImage mask = maskIn.format() == QImage::Format_Grayscale8 ? maskIn
                                                                      : maskIn.convertToFormat(QImage::Format_Grayscale8);
    if (isEmpty(mask)) return {};
    QImage aligned(width, height, QImage::Format_Grayscale8);
    if (aligned.isNull()) return {};
    if (mask.width() == width && mask.height() == height) {
        aligned = mask;
    } else {
        libyuv::ScalePlane(mask.constBits(), static_cast<int>(mask.bytesPerLine()), mask.width(), mask.height(),
                           aligned.bits(), static_cast<int>(aligned.bytesPerLine()), width, height,
                           libyuv::kFilterBilinear);
    }
    return feathered(aligned, featherRadius);
}

QImage PortraitSegmentationEngine::blurred(const QImage& image, double radius) {
    QImage out = VeskImageOps::gaussianBlurred(image, radius);
    return isEmpty(out) ? image : out;
}

QImage PortraitSegmentationEngine::styleBackground(const QImage& image, PortraitBackgroundMode mode) {
    switch (mode) {
    case PortraitBackgroundMode::off: return image;
    case PortraitBackgroundMode::softBlur: return blurred(image, softBlurRadius);
    case PortraitBackgroundMode::strongBlur: return blurred(image, strongBlurRadius);
    case PortraitBackgroundMode::studioDim: {
        QImage out = blurred(image, studioBlurRadius);
        out.detach();
        VeskImageOps::ColorPass pass;
        pass.exposureEV = studioExposureEV;
        pass.colorControls = true;
        pass.saturation = studioSaturation;
        pass.contrast = studioContrast;
        VeskImageOps::applyColorPass(out, pass);
        return out;
    }
    }
    return image;
}
