#include "StudioFrameSurface.h"

#include "VeskMainThread.h"

std::shared_ptr<StudioFrameSurface> StudioFrameSurface::make() {
    return std::shared_ptr<StudioFrameSurface>(new StudioFrameSurface());
}

void StudioFrameSurface::submit(const QImage& image, StudioSize canvasSize) {
    bool schedule = false;
    {
        std::lock_guard guard(lock_);
        latestImage_ = image;
        latestCanvasSize_ = canvasSize;
        ++submits_;
        // QPointer is only read here; it is written on the main thread under the lock.
        if (!hasPendingRepaint_ && !attachedView_.isNull()) {
            hasPendingRepaint_ = true;
            ++scheduledRepaints_;
            schedule = true;
        }
    }
    if (!schedule) return;
    VeskMainThread::post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->runScheduledRepaint();
    });
}

void StudioFrameSurface::runScheduledRepaint() {
    QWidget* view = nullptr;
    {
        std::lock_guard guard(lock_);
        hasPendingRepaint_ = false;
        view = attachedView_.data();
    }
    if (view) view->repaint();
}

StudioFrameSurface::Frame StudioFrameSurface::latestFrame() const {
    std::lock_guard guard(lock_);
    return {latestImage_, latestCanvasSize_};
}

bool StudioFrameSurface::hasPendingRepaint() const {
    std::lock_guard guard(lock_);
    return hasPendingRepaint_;
}

void StudioFrameSurface::attach(QWidget* view) {
    {
        std::lock_guard guard(lock_);
        if (attachedView_.data() == view) return;
        attachedView_ = view;
    }
    if (view) view->update();
}

QWidget* StudioFrameSurface::attachedView() const {
    std::lock_guard guard(lock_);
    return attachedView_.data();
}

std::uint64_t StudioFrameSurface::submitCount() const {
    std::lock_guard guard(lock_);
    return submits_;
}

std::uint64_t StudioFrameSurface::scheduledRepaintCount() const {
    std::lock_guard guard(lock_);
    return scheduledRepaints_;
}
