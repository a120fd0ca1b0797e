/*
 * Implements the auxiliary JPEG encoder. Its sizing helpers turn a canvas into the reported even
 * dimensions. encode() puts the picture in a 32-bit BGRA layout and, when the size differs,
 * rescales it into a scratch image that is kept between calls, redoing only the changed rows. It
 * then compresses the result with TurboJPEG into a reused output buffer. scratch_, scratchFrom_
 * and output_ carry over from one call to the next, which is why one instance serves one thread.
 */
#include "StudioAuxiliaryJPEGEncoder.h"

#include "StudioRowScaler.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

double StudioAuxiliaryJPEGEncoder::scaleFor(StudioSize canvas) {
    // For example, a 1920-wide canvas gives 1280 / 1920 ≈ 0.667, and a 1000-wide canvas gives 1.
    return canvas.width > maximumWidth ? maximumWidth / canvas.width : 1.0;
}

std::optional<StudioAuxiliaryJPEGEncoder::Dimensions> StudioAuxiliaryJPEGEncoder::reportedDimensions(StudioSize canvas) {
    if (!std::isfinite(canvas.width) || !std::isfinite(canvas.height) || canvas.width <= 0 || canvas.height <= 0)
        return std::nullopt;
    const double scale = scaleFor(canvas);
    auto even = [](double v) {
        // Bounded first: a huge canvas must not overflow the integer conversion.
        const auto whole = static_cast<long long>(std::min(v, 1.0e6));
        // Trace for 1920×1081: 1280 × 720.67 truncates to 1280 × 720, both already even. A width
        // that works out to 3 gives 2, and 1 or 0 also gives 2.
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
    // Returns an empty vector, the failure signal, for a missing codec handle, a null image or a
    // non-positive size.
    if (!handle_ || input.isNull() || size.width < 1 || size.height < 1) return {};
    // Pictures already in a 32-bit layout are used as they are, and any other format is converted
    // to premultiplied ARGB32 first.
    const QImage image = input.format() == QImage::Format_ARGB32_Premultiplied || input.format() == QImage::Format_RGB32
                             ? input
                             : input.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage* source = &image;
    if (image.width() != size.width || image.height() != size.height) {
        // A new scratch size means the scratch holds no scaled picture, so the key goes to 0 and
        // the next scale covers everything.
        if (scratch_.width() != size.width || scratch_.height() != size.height) {
            scratch_ = QImage(size.width, size.height, QImage::Format_ARGB32_Premultiplied);
            scratchFrom_ = 0;
        }
        const std::int64_t from = scratchFrom_;
        // The key is cleared before scaling, so a failed scale, which returns at the next check,
        // cannot leave a key claiming the scratch holds a finished picture.
        scratchFrom_ = 0;
        const auto rows = studioScaleChangedRows(image, input.cacheKey(), scratch_, from, changes);
        if (!rows) return {};
        scaledPixels_ += static_cast<std::uint64_t>(rows->pixelCount(size.width));
        // The key recorded is the input's, not the converted copy's, because the change history
        // lists the keys of the pictures handed on.
        scratchFrom_ = input.cacheKey();
        source = &scratch_;
    }
    // For example, q = 0.72 gives 72. Values outside the range clamp to between 1 and 100.
    const int quality = std::clamp(static_cast<int>(std::lround(q * 100)), 1, 100);
    // TurboJPEG writes into a buffer kept from one frame to the next (its worst case
    // for the size), not one it allocates each time: fresh pages cost a fault apiece.
    const unsigned long worstCase = tjBufSize(source->width(), source->height(), TJSAMP_420);
    // tjBufSize returns (unsigned long)-1 when the dimensions are out of range.
    if (worstCase == static_cast<unsigned long>(-1)) return {};
    // The buffer only grows, so after the largest frame it is never reallocated.
    if (output_.size() < worstCase) output_.assign(worstCase, 0);
    unsigned char* out = output_.data();
    unsigned long outSize = output_.size();
    // The canvas is opaque, so premultiplied BGRA reads as plain BGRA.
    const int rc = tjCompress2(static_cast<tjhandle>(handle_), source->constBits(), source->width(),
                               static_cast<int>(source->bytesPerLine()), source->height(), TJPF_BGRA, &out, &outSize,
                               TJSAMP_420, quality, TJFLAG_FASTDCT | TJFLAG_NOREALLOC);
    std::vector<std::uint8_t> data;
    // TJFLAG_NOREALLOC keeps `out` pointing into output_, and outSize is the encoded length. Only
    // that many bytes are copied out, so the reused buffer is never returned.
    if (rc == 0 && outSize > 0) data.assign(out, out + outSize);
    return data;
}
