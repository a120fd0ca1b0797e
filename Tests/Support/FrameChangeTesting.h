#pragma once
// Pictures with known changed rows and the frame histories that name them, for the
// consumers that redo only what changed (surfaces, the replay JPEG).
#include "StudioFrameChanges.h"

#include <QImage>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>

namespace FrameChangeTesting {

// A picture every pixel of which differs from its neighbours, `shift` moving its pattern.
inline QImage pattern(int w, int h, int shift) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb((x * 7 + y * 3 + shift) & 0xFF, (x * 3 + y * 11 + 2 * shift) & 0xFF, ((x ^ y) + shift) & 0xFF);
    }
    return image;
}

// `image` with rows [first, last) drawn anew (a new cache key, as the compositor's writes give).
inline QImage withRowsChanged(const QImage& image, int first, int last, int shift) {
    QImage changed = image.copy();
    const QImage fresh = pattern(image.width(), image.height(), shift);
    for (int y = first; y < last; ++y) std::memcpy(changed.scanLine(y), fresh.constScanLine(y), fresh.bytesPerLine());
    return changed;
}

// `image` with columns [left, right) of rows [first, last) drawn anew.
inline QImage withPartChanged(const QImage& image, int first, int last, int left, int right, int shift) {
    QImage changed = image.copy();
    const QImage fresh = pattern(image.width(), image.height(), shift);
    for (int y = first; y < last; ++y)
        std::memcpy(changed.scanLine(y) + 4 * left, fresh.constScanLine(y) + 4 * left, 4 * static_cast<std::size_t>(right - left));
    return changed;
}

inline std::shared_ptr<const StudioFrameHistory>
historyOf(std::initializer_list<std::pair<const QImage*, StudioRowSpans>> frames) {
    auto history = std::make_shared<StudioFrameHistory>();
    for (const auto& [image, rows] : frames) history->push_back({image->cacheKey(), rows});
    return history;
}

inline StudioRowSpans rowsOf(int first, int last) {
    StudioRowSpans rows;
    rows.add(first, last);
    return rows;
}

inline StudioRowSpans partOf(int first, int last, int left, int right) {
    StudioRowSpans rows;
    rows.add(first, last, left, right);
    return rows;
}

} // namespace FrameChangeTesting
