#include "StudioFrameSurface.h"

#include "StudioCanvasPresenter.h"
#include "StudioRowScaler.h"
#include "VeskImageOps.h"
#include "VeskMainThread.h"

#include <QRegion>

#include <cmath>

std::shared_ptr<StudioFrameSurface> StudioFrameSurface::make() {
    return std::shared_ptr<StudioFrameSurface>(new StudioFrameSurface());
}

void StudioFrameSurface::submit(const QImage& image, StudioSize canvasSize,
                                const std::shared_ptr<const StudioFrameHistory>& changes) {
    std::lock_guard serial(submitLock_);
    QSize view;
    QImage buffer;
    std::int64_t bufferFrom = 0;
    {
        std::lock_guard guard(lock_);
        ++submits_;
        const bool sameCanvas =
            canvasSize.width == latestCanvasSize_.width && canvasSize.height == latestCanvasSize_.height;
        // The picture already stored, made for this view size: nothing to scale or paint.
        if (!image.isNull() && image.cacheKey() == latestImage_.cacheKey() && sameCanvas &&
            shownForView_ == viewPixels_) {
            ++unchangedSubmits_;
            return;
        }
        view = viewPixels_;
        buffer = std::move(spareShown_);
        bufferFrom = spareFrom_;
        spareShown_ = QImage();
        spareFrom_ = 0;
    }

    // Scaled here, on the caller's thread, so the main thread only copies it.
    QImage shown;
    std::optional<StudioRowSpans> scaledParts;
    const QRect target = StudioCanvasPresenter::pictureRect(canvasSize, view);
    if (!image.isNull() && !target.isEmpty()) {
        if (image.size() == target.size()) {
            shown = image;
        } else {
            scaledParts = scaleInto(image, target.size(), buffer, bufferFrom, changes.get());
            if (scaledParts) shown = std::move(buffer);
        }
    }
    buffer = QImage();

    bool schedule = false;
    {
        std::lock_guard guard(lock_);
        // Our own scaled buffer is written again two frames on, once the paint let go.
        if (!latestShown_.isNull() && latestShown_.cacheKey() != latestImage_.cacheKey()) {
            spareShown_ = std::move(latestShown_);
            spareFrom_ = latestShownFrom_;
        }
        latestImage_ = image;
        latestCanvasSize_ = canvasSize;
        latestShown_ = std::move(shown);
        latestShownFrom_ = scaledParts ? image.cacheKey() : 0;
        shownForView_ = view;
        if (scaledParts) {
            ++scales_;
            scaledPixels_ += static_cast<std::uint64_t>(scaledParts->pixelCount(target.width()));
        }
        // The buffer's parts scaled again cover every change since the picture shown
        // before (the buffer showed an older one); the rest of the view stays as painted.
        if (scaledParts && !dirtyWhole_ && dirtyPicture_ == target) {
            dirtyParts_.add(*scaledParts);
        } else {
            dirtyWhole_ = true;
            dirtyParts_ = StudioRowSpans();
        }
        dirtyPicture_ = target;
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

std::optional<StudioRowSpans> StudioFrameSurface::scaleInto(const QImage& image, QSize size, QImage& buffer,
                                                       std::int64_t from, const StudioFrameHistory* changes) {
    if (size.isEmpty()) return std::nullopt;
    if (image.width() >= 3 * size.width() || image.height() >= 3 * size.height()) {
        // A strong shrink: box-filtered first (on the shared pool), the whole picture.
        if (buffer.size() != size) buffer = QImage(size, QImage::Format_ARGB32_Premultiplied);
        // The spare is ours alone here, so neither reinterpretation copies it.
        buffer.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        // The canvas is opaque: as RGB32 the paint copies it instead of blending it.
        if (!VeskImageOps::resizeInto(image, buffer) || !buffer.reinterpretAsFormat(QImage::Format_RGB32))
            return std::nullopt;
        StudioRowSpans all;
        all.add(0, size.height());
        return all;
    }
    const QImage source = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (buffer.size() != size) {
        buffer = QImage(size, QImage::Format_RGB32);
        from = 0;
    }
    if (buffer.isNull() || buffer.reinterpretAsFormat(QImage::Format_RGB32) == false) return std::nullopt;
    // One bilinear pass per changed band, here: the bands are short and the shared pool's
    // wake-ups would cost more than they save. RGB32 wants alpha full.
    return studioScaleChangedRows(source, image.cacheKey(), buffer, from, changes, true);
}

void StudioFrameSurface::runScheduledRepaint() {
    QWidget* view = nullptr;
    bool whole = true;
    StudioRowSpans parts;
    QRect picture;
    {
        std::lock_guard guard(lock_);
        hasPendingRepaint_ = false;
        view = attachedView_.data();
        whole = dirtyWhole_;
        parts = std::move(dirtyParts_);
        picture = dirtyPicture_;
        dirtyWhole_ = !view;   // without a view nothing is painted: the next one starts whole
        dirtyParts_ = StudioRowSpans();
    }
    if (!view) return;
    if (whole) return view->repaint();
    // The parts in the view's coordinates, rounded outwards.
    const double ratio = view->devicePixelRatioF();
    QRegion region;
    for (std::size_t i = 0; i < parts.spans().size(); ++i) {
        const auto [left, right] = parts.columnsIn(i, picture.width());
        const QRectF device(picture.x() + left, picture.y() + parts.spans()[i].first, right - left,
                            parts.spans()[i].second - parts.spans()[i].first);
        region += QRectF(device.x() / ratio, device.y() / ratio, device.width() / ratio, device.height() / ratio)
                      .toAlignedRect();
    }
    if (!region.isEmpty()) view->repaint(region);
}

StudioFrameSurface::Frame StudioFrameSurface::latestFrame() const {
    std::lock_guard guard(lock_);
    return {latestImage_, latestCanvasSize_, latestShown_};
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
        viewPixels_ = viewPixelSize(view);
    }
    if (view) view->update();
}

void StudioFrameSurface::noteViewGeometry(QWidget* view) {
    std::lock_guard guard(lock_);
    if (view && attachedView_.data() == view) viewPixels_ = viewPixelSize(view);
}

QSize StudioFrameSurface::viewPixelSize(const QWidget* view) {
    if (!view || !view->isVisible()) return {};
    const double ratio = view->devicePixelRatioF();
    return {static_cast<int>(std::lround(view->width() * ratio)), static_cast<int>(std::lround(view->height() * ratio))};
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

std::uint64_t StudioFrameSurface::scaleCount() const {
    std::lock_guard guard(lock_);
    return scales_;
}

std::uint64_t StudioFrameSurface::scaledPixelCount() const {
    std::lock_guard guard(lock_);
    return scaledPixels_;
}

std::uint64_t StudioFrameSurface::unchangedSubmitCount() const {
    std::lock_guard guard(lock_);
    return unchangedSubmits_;
}
