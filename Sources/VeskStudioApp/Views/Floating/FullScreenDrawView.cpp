#include "FullScreenDrawView.h"

#include "VeskFonts.h"
#include "VeskGlassTokens.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace FullScreenDrawGeometry;

FullScreenDrawView::FullScreenDrawView(std::function<Clock::time_point()> now, QWidget* parent)
    : QWidget(parent), now_(std::move(now)), stampFont_(VeskFonts::interface(16, QFont::ExtraBold)) {
    if (!now_) now_ = [] { return Clock::now(); };
    setMouseTracking(false);
    setFocusPolicy(Qt::NoFocus);
    // Every pixel is painted here (cleared, or the still): Qt need not paint below.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(QStringLiteral("Full-Screen Draw"));
}

FullScreenDrawView::~FullScreenDrawView() = default;

void FullScreenDrawView::setBackdrop(QImage still) {
    backdrop_ = std::move(still);
    invalidateAll();
}

// ---- fade loop ---------------------------------------------------------------

void FullScreenDrawView::startFadeLoop() {
    if (!fadeTimer_) {
        fadeTimer_ = new QTimer(this);
        fadeTimer_->setTimerType(Qt::PreciseTimer);
        connect(fadeTimer_, &QTimer::timeout, this, [this] { pruneLasers(); });
    }
    fadeTimer_->start(static_cast<int>(std::lround(fadeTickSeconds * 1000)));
}

void FullScreenDrawView::stopFadeLoop() {
    if (fadeTimer_) fadeTimer_->stop();
}

bool FullScreenDrawView::isFadeLoopRunning() const { return fadeTimer_ && fadeTimer_->isActive(); }

void FullScreenDrawView::pruneLasers() {
    bool any = false;
    for (const Stroke& s : strokes_)
        if (s.mode == PresentationOverlayMode::fadingLaser) {
            any = true;
            break;
        }
    if (!any) return;
    const Clock::time_point now = now_();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < strokes_.size(); ++i) {
        if (strokes_[i].mode == PresentationOverlayMode::fadingLaser) invalidate(entries_[i].bounds);
        if (isExpired(strokes_[i], now)) {
            if (activeSerial_ == entries_[i].serial) activeSerial_.reset();
            continue;
        }
        if (kept != i) {
            strokes_[kept] = std::move(strokes_[i]);
            entries_[kept] = entries_[i];
        }
        ++kept;
    }
    strokes_.resize(kept);
    entries_.resize(kept);
}

void FullScreenDrawView::undoLast() {
    if (strokes_.empty()) return;
    if (strokes_.back().mode == PresentationOverlayMode::numberedStamp && nextStamp_ > 1) --nextStamp_;
    invalidate(entries_.back().bounds);
    if (activeSerial_ == entries_.back().serial) activeSerial_.reset();
    strokes_.pop_back();
    entries_.pop_back();
}

void FullScreenDrawView::clearAll() {
    strokes_.clear();
    entries_.clear();
    activeSerial_.reset();
    spotlight_.reset();
    nextStamp_ = 1;
    invalidateAll();
}

// ---- input -------------------------------------------------------------------

void FullScreenDrawView::press(QPointF p) {
    activeSerial_.reset();
    if (mode_ == PresentationOverlayMode::cursorSpotlight) {
        spotlight_ = p;
        invalidateAll();   // the dim covers everything
        return;
    }
    Stroke stroke;
    stroke.mode = mode_;
    stroke.points = {p};
    stroke.colorHex = colorHex_;
    stroke.createdAt = now_();
    if (mode_ == PresentationOverlayMode::numberedStamp) stroke.stampNumber = nextStamp_++;
    const std::uint64_t serial = nextSerial_++;
    entries_.push_back({serial, boundsOf(stroke)});
    strokes_.push_back(std::move(stroke));
    if (mode_ != PresentationOverlayMode::numberedStamp) activeSerial_ = serial;
    invalidate(entries_.back().bounds);
}

void FullScreenDrawView::drag(QPointF p) {
    if (spotlight_) {
        // The dim outside both circles stays as it is.
        invalidate(spotlightBounds(*spotlight_));
        spotlight_ = p;
        invalidate(spotlightBounds(p));
        return;
    }
    if (!activeSerial_) return;
    // Only the stroke this press began, if the fade has not removed it.
    std::size_t i = entries_.size();
    while (i > 0 && entries_[i - 1].serial != *activeSerial_) --i;
    if (i == 0) {
        activeSerial_.reset();
        return;
    }
    Stroke& s = strokes_[i - 1];
    Entry& e = entries_[i - 1];
    switch (s.mode) {
    case PresentationOverlayMode::fadingLaser:
    case PresentationOverlayMode::freehandPen:
        invalidate(segmentBounds(s.points.back(), p, s.mode));
        s.points.push_back(p);
        e.bounds = e.bounds.united(segmentBounds(s.points[s.points.size() - 2], p, s.mode));
        break;
    case PresentationOverlayMode::arrowTool:
    case PresentationOverlayMode::highlightBox:
        // Start and current end: the old shape goes, the new one comes.
        invalidate(e.bounds);
        if (s.points.size() == 1) s.points.push_back(p);
        else s.points[1] = p;
        e.bounds = boundsOf(s);
        invalidate(e.bounds);
        break;
    default: break;
    }
}

void FullScreenDrawView::release() {
    if (spotlight_) {
        spotlight_.reset();
        invalidateAll();
    }
    activeSerial_.reset();
}

void FullScreenDrawView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    press(event->position());
}

void FullScreenDrawView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) drag(event->position());
}

void FullScreenDrawView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) release();
}

// ---- painting ----------------------------------------------------------------

void FullScreenDrawView::invalidate(const QRectF& area) {
    if (area.isEmpty()) return;
    const QRect r = area.toAlignedRect() & rect();
    if (r.isEmpty()) return;
    pending_ += r;
    update(r);
}

void FullScreenDrawView::invalidateAll() {
    pending_ = QRegion(rect());
    update();
}

QRectF FullScreenDrawView::boundsOf(const Stroke& stroke) const {
    double labelWidth = 0;
    if (stroke.mode == PresentationOverlayMode::numberedStamp)
        labelWidth = QFontMetricsF(stampFont_).horizontalAdvance(QString::number(stroke.stampNumber.value_or(1)));
    return strokeBounds(stroke, labelWidth);
}

void FullScreenDrawView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // A see-through window has no still; an opaque one always paints one (or its ground).
    paintRegion(painter, event->region(), backdrop_.isNull() && window()->testAttribute(Qt::WA_TranslucentBackground));
    pending_ -= event->region();
}

void FullScreenDrawView::paintRegion(QPainter& p, const QRegion& region, bool seeThrough) {
    p.save();
    p.setClipRegion(region);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : region) {
        if (!backdrop_.isNull()) {
            const double dpr = backdrop_.devicePixelRatio();
            p.drawImage(QRectF(r), backdrop_, QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr));
        } else {
            p.fillRect(r, seeThrough ? QColor(Qt::transparent) : ground_);
        }
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);

    if (spotlight_) {
        const QRectF circle = spotlightCircle(*spotlight_);
        QPainterPath dim;
        dim.setFillRule(Qt::OddEvenFill);
        dim.addRect(QRectF(region.boundingRect()));
        dim.addEllipse(circle);
        p.fillPath(dim, QColor(0, 0, 0, qRound(spotlightDimAlpha * 255)));
        p.setPen(QPen(veskColor(colorHex_, 0.92), spotlightRingWidth));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
    }

    const Clock::time_point now = now_();
    for (std::size_t i = 0; i < strokes_.size(); ++i) {
        if (!region.intersects(entries_[i].bounds.toAlignedRect())) continue;
        drawStroke(p, strokes_[i], now);
    }
    p.restore();
}

void FullScreenDrawView::drawStroke(QPainter& p, const Stroke& s, Clock::time_point now) const {
    if (s.points.empty()) return;
    const double alpha = strokeAlpha(s.mode, std::chrono::duration<double>(now - s.createdAt).count());
    if (s.mode == PresentationOverlayMode::fadingLaser && alpha <= laserHiddenAlpha) return;
    const QColor color = veskColor(s.colorHex, alpha);
    const QPen pen(color, lineWidth(s.mode), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPointF a = s.points.front(), b = s.points.back();
    switch (s.mode) {
    case PresentationOverlayMode::fadingLaser:
    case PresentationOverlayMode::freehandPen:
        if (s.points.size() == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(a, dotDiameter / 2, dotDiameter / 2);
        } else {
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(s.points.data(), static_cast<int>(s.points.size()));
        }
        break;
    case PresentationOverlayMode::arrowTool: {
        p.setPen(pen);
        p.drawLine(a, b);
        const auto head = arrowHead(a, b);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(head.data(), 3, Qt::WindingFill);
        break;
    }
    case PresentationOverlayMode::highlightBox: {
        QPainterPath box;
        box.addRoundedRect(boxRect(a, b), boxCornerRadius, boxCornerRadius);
        p.fillPath(box, veskColor(s.colorHex, alpha * boxFillAlpha));
        p.strokePath(box, pen);
        break;
    }
    case PresentationOverlayMode::numberedStamp: {
        const QRectF disc = stampRect(a);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(disc);
        p.setPen(QPen(QColor(255, 255, 255, qRound(0.92 * 255)), stampRingWidth));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(disc);
        const QString label = QString::number(s.stampNumber.value_or(1));
        p.setFont(stampFont_);
        p.setPen(Qt::white);
        const QFontMetricsF fm(stampFont_);
        const QRectF box(a.x() - fm.horizontalAdvance(label) / 2, a.y() - fm.height() / 2, fm.horizontalAdvance(label),
                         fm.height());
        p.drawText(box, Qt::AlignCenter, label);
        break;
    }
    case PresentationOverlayMode::cursorSpotlight: break;
    }
}
