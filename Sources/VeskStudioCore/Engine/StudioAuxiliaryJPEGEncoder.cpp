#include "StudioAuxiliaryJPEGEncoder.h"

#include <libyuv/scale_argb.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

double StudioAuxiliaryJPEGEncoder::scaleFor(StudioSize canvas) {
    return canvas.width > maximumWidth ? maximumWidth / canvas.width : 1.0;
}

std::optional<StudioAuxiliaryJPEGEncoder::Dimensions> StudioAuxiliaryJPEGEncoder::reportedDimensions(StudioSize canvas) {
    if (!std::isfinite(canvas.width) || !std::isfinite(canvas.height) || canvas.width <= 0 || canvas.height <= 0)
        return std::nullopt;
    const double scale = scaleFor(canvas);
    auto even = [](double v) {
        // Bounded first: a huge canvas must not overflow the integer conversion.
        const auto whole = static_cast<long long>(std::min(v, 1.0e6));
        return whole > 1 ? static_cast<int>(whole - whole % 2) : 2;
    };
    return Dimensions{even(canvas.width * scale), even(canvas.height * scale)};
}

StudioAuxiliaryJPEGEncoder::StudioAuxiliaryJPEGEncoder() : handle_(tjInitCompress()) {}

StudioAuxiliaryJPEGEncoder::~StudioAuxiliaryJPEGEncoder() {
    if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
}

std::vector<std::uint8_t> StudioAuxiliaryJPEGEncoder::encode(const QImage& input, Dimensions size, double q,
                                                             const StudioFrameHistory* changes) {
    if (!handle_ || input.isNull() || size.width < 1 || size.height < 1) return {};
    const bool converted =
        input.format() != QImage::Format_ARGB32_Premultiplied && input.format() != QImage::Format_RGB32;
    QImage image = converted ? input.convertToFormat(QImage::Format_ARGB32_Premultiplied) : input;
    const QImage* source = &image;
    if (image.width() != size.width || image.height() != size.height) {
        StudioRowSpans rows;
        rows.add(0, size.height);
        if (scratch_.width() != size.width || scratch_.height() != size.height) {
            scratch_ = QImage(size.width, size.height, QImage::Format_ARGB32_Premultiplied);
        } else if (scratchFrom_ != 0 && changes && !converted) {
            // The scratch still holds an earlier picture scaled: the rows that read
            // nothing changed since then are already right.
            if (const auto changed = studioChangesBetween(*changes, scratchFrom_, input.cacheKey()))
                rows = studioScaledRows(*changed, 0, image.height(), size.height);
        }
        scratchFrom_ = 0;
        if (scratch_.isNull()) return {};
        std::uint8_t* dst = scratch_.bits();
        const int dstStride = static_cast<int>(scratch_.bytesPerLine());
        for (const auto& [first, last] : rows.spans()) {
            if (libyuv::ARGBScaleClip(image.constBits(), static_cast<int>(image.bytesPerLine()), image.width(),
                                      image.height(), dst, dstStride, size.width, size.height, 0, first, size.width,
                                      last - first, libyuv::kFilterBilinear) != 0)
                return {};
        }
        scaledRows_ += static_cast<std::uint64_t>(rows.rowCount());
        scratchFrom_ = converted ? 0 : input.cacheKey();
        source = &scratch_;
    }
    const int quality = std::clamp(static_cast<int>(std::lround(q * 100)), 1, 100);
    // TurboJPEG writes into a buffer kept from one frame to the next (its worst case
    // for the size), not one it allocates each time: fresh pages cost a fault apiece.
    const unsigned long worstCase = tjBufSize(source->width(), source->height(), TJSAMP_420);
    if (worstCase == static_cast<unsigned long>(-1)) return {};
    if (output_.size() < worstCase) output_.assign(worstCase, 0);
    unsigned char* out = output_.data();
    unsigned long outSize = output_.size();
    // The canvas is opaque, so premultiplied BGRA reads as plain BGRA.
    const int rc = tjCompress2(static_cast<tjhandle>(handle_), source->constBits(), source->width(),
                               static_cast<int>(source->bytesPerLine()), source->height(), TJPF_BGRA, &out, &outSize,
                               TJSAMP_420, quality, TJFLAG_FASTDCT | TJFLAG_NOREALLOC);
    std::vector<std::uint8_t> data;
    if (rc == 0 && outSize > 0) data.assign(out, out + outSize);
    return data;
}
