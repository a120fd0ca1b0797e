#include "StudioCanvasView.h"

#include "StudioCanvasPresenter.h"
#include "StudioFrameSurface.h"
#include "VeskImageBlit.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

StudioCanvasView::StudioCanvasView(std::shared_ptr<StudioFrameSurface> surface, QWidget* parent)
    : QWidget(parent), surface_(std::move(surface)) {
    // Every pixel is painted here: no background fill by Qt first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    if (surface_) surface_->attach(this);
}

void StudioCanvasView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!surface_) return;
    surface_->attach(this);
    surface_->noteViewGeometry(this);
}

void StudioCanvasView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (surface_) surface_->noteViewGeometry(this);
}

void StudioCanvasView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (surface_) surface_->noteViewGeometry(this);
}

void StudioCanvasView::paintEvent(QPaintEvent* event) {
    ++paints_;
    // A surface's repaint names only the parts that changed; the painter keeps to them.
    for (const QRect& r : event->region()) paintedArea_ += static_cast<std::uint64_t>(r.width()) * r.height();
    QPainter painter(this);
    const QColor empty = StudioCanvasPresenter::emptyColor();
    const QRectF all(rect());
    if (!surface_) {
        painter.fillRect(all, empty);
        return;
    }
    const StudioFrameSurface::Frame frame = surface_->latestFrame();
    const double ratio = devicePixelRatioF();
    const QSize pixels(static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio)));
    const QRect picture = StudioCanvasPresenter::pictureRect(frame.canvasSize, pixels);
    if (frame.image.isNull() || picture.isEmpty()) {
        painter.fillRect(all, empty);
        return;
    }
    const QRectF target(picture.x() / ratio, picture.y() / ratio, picture.width() / ratio, picture.height() / ratio);
    // The bars around the picture only; the picture covers the rest.
    if (target.top() > 0) painter.fillRect(QRectF(0, 0, all.width(), target.top()), empty);
    if (target.bottom() < all.height())
        painter.fillRect(QRectF(0, target.bottom(), all.width(), all.height() - target.bottom()), empty);
    if (target.left() > 0) painter.fillRect(QRectF(0, target.top(), target.left(), target.height()), empty);
    if (target.right() < all.width())
        painter.fillRect(QRectF(target.right(), target.top(), all.width() - target.right(), target.height()), empty);
    if (frame.shown.size() == picture.size()) {
        // Scaled already (by the surface, as opaque RGB32 so Qt copies it rather than
        // blending it): a plain copy, pixel for pixel, on this thread.
        VeskImageBlit::draw(painter, target, frame.shown, frame.shown.rect());
        return;
    }
    // Not scaled for this size yet (a resize, or a frame stored before the view showed).
    painter.drawImage(target, frame.image);
}
