/*
 * Rescales a source image into a target that persists between frames, using libyuv's clipped
 * bilinear scale. It starts from the whole target height and narrows to the parts that
 * studioScaledParts derives when the history links targetFrom to sourceKey. Each part is then
 * scaled on its own, and its alpha is optionally forced to full.
 */
#include "StudioRowScaler.h"

#include "CompositorKernels.h"

#include <libyuv/scale_argb.h>

std::optional<StudioRowSpans> studioScaleChangedRows(const QImage& source, std::int64_t sourceKey, QImage& target,
                                                     std::int64_t targetFrom, const StudioFrameHistory* changes,
                                                     bool opaque) {
    if (source.isNull() || target.isNull()) return std::nullopt;
    StudioRowSpans rows;
    // Every row is the fallback when targetFrom is 0, no history is given, or studioChangesBetween
    // finds no link.
    rows.add(0, target.height());
    if (targetFrom != 0 && changes) {
        if (const auto changed = studioChangesBetween(*changes, targetFrom, sourceKey))
            rows = studioScaledParts(*changed, 0, 0, source.width(), source.height(), target.width(), target.height());
    }
    // A target still shared (a paint holding it) is copied by bits() first, same pixels.
    std::uint8_t* dst = target.bits();
    const int dstStride = static_cast<int>(target.bytesPerLine());
    for (std::size_t i = 0; i < rows.spans().size(); ++i) {
        const auto [first, last] = rows.spans()[i];
        const auto [left, right] = rows.columnsIn(i, target.width());
        if (right <= left) continue;
        // The clip still scales against the full source and target sizes, so it only chooses which
        // target pixels are written. A failure returns nullopt even when earlier parts were
        // already written.
        if (libyuv::ARGBScaleClip(source.constBits(), static_cast<int>(source.bytesPerLine()), source.width(),
                                  source.height(), dst, dstStride, target.width(), target.height(), left, first,
                                  right - left, last - first, libyuv::kFilterBilinear) != 0)
            return std::nullopt;
        // The column offset is 4 bytes per pixel, because the target holds 32-bit pixels.
        if (opaque)
            CompositorKernels::makeOpaqueRows(dst + 4 * static_cast<std::ptrdiff_t>(left), dstStride, right - left,
                                              first, last);
    }
    return rows;
}
