#include "StudioRowScaler.h"

#include <libyuv/scale_argb.h>

std::optional<StudioRowSpans> studioScaleChangedRows(const QImage& source, std::int64_t sourceKey, QImage& target,
                                                     std::int64_t targetFrom, const StudioFrameHistory* changes) {
    if (source.isNull() || target.isNull()) return std::nullopt;
    StudioRowSpans rows;
    rows.add(0, target.height());
    if (targetFrom != 0 && changes) {
        if (const auto changed = studioChangesBetween(*changes, targetFrom, sourceKey))
            rows = studioScaledRows(*changed, 0, source.height(), target.height());
    }
    // A target still shared (a paint holding it) is copied by bits() first, same pixels.
    std::uint8_t* dst = target.bits();
    const int dstStride = static_cast<int>(target.bytesPerLine());
    for (const auto& [first, last] : rows.spans()) {
        if (libyuv::ARGBScaleClip(source.constBits(), static_cast<int>(source.bytesPerLine()), source.width(),
                                  source.height(), dst, dstStride, target.width(), target.height(), 0, first,
                                  target.width(), last - first, libyuv::kFilterBilinear) != 0)
            return std::nullopt;
    }
    return rows;
}
