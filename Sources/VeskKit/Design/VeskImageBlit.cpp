/*
 * Copies a region of an image onto a painter. A one-to-one copy taller than one band is split into
 * horizontal strips of at most bandRows source rows, and any other draw goes through a single
 * drawImage call.
 */
#include "VeskImageBlit.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace VeskImageBlit {

void draw(QPainter& painter, const QRectF& target, const QImage& image, const QRect& source) {
    if (image.isNull() || source.isEmpty() || target.isEmpty()) return;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The draw counts as unscaled when the target, converted to device pixels, is within half a
    // pixel of the source size in both directions. A 200×150 logical target at ratio 2 over a
    // 400×300 source qualifies.
    const bool unscaled = std::abs(target.width() * ratio - source.width()) < 0.5 &&
                          std::abs(target.height() * ratio - source.height()) < 0.5;
    // A scaled draw goes through in one piece, and so does a source of 48 rows or fewer, because
    // it already fits in one band.
    if (!unscaled || source.height() <= bandRows) {
        painter.drawImage(target, image, QRectF(source));
        return;
    }
    // The logical height of one source row on the target; for the 300-row source above it is 0.5,
    // so a full band is 24 logical points tall.
    const double rowsToTarget = target.height() / source.height();
    for (int y = source.top(); y <= source.bottom(); y += bandRows) {
        // The final band takes whatever rows remain. With 300 rows the bands start at 0, 48 … 288,
        // and the last holds 12.
        const int rows = std::min(bandRows, source.bottom() + 1 - y);
        const QRectF band(target.x(), target.y() + (y - source.top()) * rowsToTarget, target.width(),
                          rows * rowsToTarget);
        painter.drawImage(band, image, QRectF(source.x(), y, source.width(), rows));
    }
}

} // namespace VeskImageBlit
