#include "StudioCanvasView.h"

#include "StudioCanvasPresenter.h"
#include "StudioFrameSurface.h"

#include <QPainter>

StudioCanvasView::StudioCanvasView(std::shared_ptr<StudioFrameSurface> surface, QWidget* parent)
    : QWidget(parent), surface_(std::move(surface)) {
    // Every pixel is painted here: no background fill by Qt first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    if (surface_) surface_->attach(this);
}

void StudioCanvasView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (surface_) surface_->attach(this);
}

void StudioCanvasView::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter painter(this);
    const QColor empty = StudioCanvasPresenter::emptyColor();
    const QRectF all(rect());
    if (!surface_) {
        painter.fillRect(all, empty);
        return;
    }
    const StudioFrameSurface::Frame frame = surface_->latestFrame();
    const QRectF target = StudioCanvasPresenter::letterboxRect(frame.canvasSize, all.size());
    if (frame.image.isNull() || target.isEmpty()) {
        painter.fillRect(all, empty);
        return;
    }
    // The bars around the picture only; the picture covers the rest.
    if (target.top() > 0) painter.fillRect(QRectF(0, 0, all.width(), target.top()), empty);
    if (target.bottom() < all.height())
        painter.fillRect(QRectF(0, target.bottom(), all.width(), all.height() - target.bottom()), empty);
    if (target.left() > 0) painter.fillRect(QRectF(0, target.top(), target.left(), target.height()), empty);
    if (target.right() < all.width())
        painter.fillRect(QRectF(target.right(), target.top(), all.width() - target.right(), target.height()), empty);
    painter.drawImage(target, frame.image);
}
