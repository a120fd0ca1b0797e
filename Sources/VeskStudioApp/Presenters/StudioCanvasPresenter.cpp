/*
 * Places a canvas frame inside a pane. letterboxRect gives the exact fractional fit, pictureRect
 * snaps that fit to whole device pixels, and emptyColor fills the rest of the pane.
 */
#include "StudioCanvasPresenter.h"

#include <cmath>

namespace StudioCanvasPresenter {

QRectF letterboxRect(StudioSize canvas, QSizeF view) {
    const auto usable = [](double v) { return std::isfinite(v) && v > 0; };
    if (!usable(canvas.width) || !usable(canvas.height) || !usable(view.width()) || !usable(view.height()))
        return {};
    // The smaller ratio keeps the whole canvas inside the view. For example, 1920×1080 in 1000×800
    // scales by 0.5208 to 1000×562.5, which leaves 118.75 above and below.
    const double scale = std::min(view.width() / canvas.width, view.height() / canvas.height);
    const double w = canvas.width * scale;
    const double h = canvas.height * scale;
    return {(view.width() - w) / 2, (view.height() - h) / 2, w, h};
}

QRect pictureRect(StudioSize canvas, QSize viewPixels) {
    const QRectF exact = letterboxRect(canvas, QSizeF(viewPixels));
    if (exact.isEmpty()) return {};
    const auto edge = [](double v) { return static_cast<int>(std::lround(v)); };
    // QRect's right and bottom are inclusive, hence the −1 after rounding each edge. If rounding
    // collapses the width or height to nothing, the result is invalid and an empty QRect comes
    // back.
    const QRect rect(QPoint(edge(exact.left()), edge(exact.top())), QPoint(edge(exact.right()) - 1, edge(exact.bottom()) - 1));
    return rect.isValid() ? rect : QRect();
}

QColor emptyColor() { return QColor::fromRgbF(0.06f, 0.04f, 0.12f); }

} // namespace StudioCanvasPresenter
