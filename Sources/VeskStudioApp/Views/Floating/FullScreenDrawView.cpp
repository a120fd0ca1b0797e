/*
 * Implements the drawing surface: left-button presses, drags and releases become strokes in the
 * current tool and colour. strokes_ holds them, and a parallel entries_ holds each stroke's
 * serial, bounds, repaint pieces and, for lasers, a cached image layer. The two vectors must stay
 * the same length and order, so every add and removal touches both. Repainting is incremental:
 * each change marks only the rectangles it touches, and paintRegion redraws backdrop, spotlight
 * dim and strokes within the asked region. A timer started by startFadeLoop calls pruneLasers,
 * which repaints lasers as they fade and removes expired strokes.
 */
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
    // An empty clock function falls back to Clock::now.
    if (!now_) now_ = [] { return Clock::now(); };
    // Move events then arrive only while a button is held, which is when drag is wanted.
    setMouseTracking(false);
    // The view never takes keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    // Every pixel is painted here (cleared, or the still): Qt need not paint below.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(QStringLiteral("Full-Screen Draw"));
}

FullScreenDrawView::~FullScreenDrawView() = default;

void FullScreenDrawView::setBackdrop(QImage still) {
    // The whole background changes, so everything is repainted.
    backdrop_ = std::move(still);
    invalidateAll();
}

// ---- fade loop ---------------------------------------------------------------

void FullScreenDrawView::startFadeLoop() {
    // The timer is created once. Each call restarts it with the tick rounded to whole
    // milliseconds.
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

// Returns early when there is no laser, so a canvas with none costs nothing per tick. Otherwise
// each laser is repainted every tick, since its alpha changes with time. Any stroke that isExpired
// reports is dropped by compacting both vectors in order: [pen, expired laser, arrow] becomes
// [pen, arrow] with kept = 2.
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
        if (strokes_[i].mode == PresentationOverlayMode::fadingLaser) invalidateStroke(entries_[i]);
        if (isExpired(strokes_[i], now)) {
            // Clearing the active serial stops a drag from adding to a removed stroke.
            if (activeSerial_ == entries_[i].serial) activeSerial_.reset();
            continue;
        }
        if (kept != i) {
            strokes_[kept] = std::move(strokes_[i]);
            entries_[kept] = std::move(entries_[i]);
        }
        ++kept;
    }
    strokes_.resize(kept);
    entries_.resize(kept);
}

// Removes the newest stroke and repaints where it was. Undoing a stamp gives its number back, so
// the next stamp reuses it, and nextStamp_ never goes below 1.
void FullScreenDrawView::undoLast() {
    if (strokes_.empty()) return;
    if (strokes_.back().mode == PresentationOverlayMode::numberedStamp && nextStamp_ > 1) --nextStamp_;
    invalidateStroke(entries_.back());
    if (activeSerial_ == entries_.back().serial) activeSerial_.reset();
    strokes_.pop_back();
    entries_.pop_back();
}

void FullScreenDrawView::clearAll() {
    // Numbering restarts at 1 and any spotlight disappears along with the strokes.
    strokes_.clear();
    entries_.clear();
    activeSerial_.reset();
    spotlight_.reset();
    nextStamp_ = 1;
    invalidateAll();
}

// ---- input -------------------------------------------------------------------

void FullScreenDrawView::press(QPointF p) {
    // Every press ends any earlier active stroke. Spotlight mode makes no stroke; it only places
    // the circle.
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
    stroke.touchedAt = stroke.createdAt;
    // Each stamp takes the next number; post-increment gives 1, 2, 3.
    if (mode_ == PresentationOverlayMode::numberedStamp) stroke.stampNumber = nextStamp_++;
    // Serials only grow and are never reused, so drag can find its stroke even after pruning
    // shifts indexes.
    const std::uint64_t serial = nextSerial_++;
    Entry entry;
    entry.serial = serial;
    entry.bounds = boundsOf(stroke);
    updatePieces(stroke, entry);
    // The laser layer is painted from the first point, so a single press already shows a dot.
    if (stroke.mode == PresentationOverlayMode::fadingLaser) extendLayer(stroke, entry);
    entries_.push_back(std::move(entry));
    strokes_.push_back(std::move(stroke));
    // Stamps never become active, so dragging after a stamp does not move it.
    if (mode_ != PresentationOverlayMode::numberedStamp) activeSerial_ = serial;
    invalidate(entries_.back().bounds);
}

void FullScreenDrawView::drag(QPointF p) {
    // Only the old and new circle areas are repainted.
    if (spotlight_) {
        // The dim outside both circles stays as it is.
        invalidate(spotlightBounds(*spotlight_));
        spotlight_ = p;
        invalidate(spotlightBounds(p));
        return;
    }
    // Searches from the newest stroke, where the active one usually is.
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
    // A stroke's alpha is measured from touchedAt, so refreshing it here keeps a laser at full
    // strength while it is drawn.
    s.touchedAt = now_();
    switch (s.mode) {
    case PresentationOverlayMode::fadingLaser:
    case PresentationOverlayMode::freehandPen:
        // A line that was a dot loses the dot: repaint where it was.
        if (s.points.size() == 1) invalidate(e.bounds);
        invalidate(segmentBounds(s.points.back(), p, s.mode));
        s.points.push_back(p);
        // Bounds grow by the newest segment only.
        e.bounds = e.bounds.united(segmentBounds(s.points[s.points.size() - 2], p, s.mode));
        updatePieces(s, e);
        if (s.mode == PresentationOverlayMode::fadingLaser) extendLayer(s, e);
        break;
    case PresentationOverlayMode::arrowTool:
    case PresentationOverlayMode::highlightBox:
        // Start and current end: the old shape goes, the new one comes.
        invalidate(e.bounds);
        // Arrows and boxes keep exactly two points: the press point and the latest end.
        if (s.points.size() == 1) s.points.push_back(p);
        else s.points[1] = p;
        e.bounds = boundsOf(s);
        invalidate(e.bounds);
        break;
    default: break;
    }
}

void FullScreenDrawView::release() {
    // The spotlight shows only while the button is down.
    if (spotlight_) {
        spotlight_.reset();
        invalidateAll();
    }
    // A laser fades from its release.
    if (activeSerial_)
        for (std::size_t i = entries_.size(); i > 0; --i)
            if (entries_[i - 1].serial == *activeSerial_) {
                strokes_[i - 1].touchedAt = now_();
                break;
            }
    activeSerial_.reset();
}

// Only the left button draws; the other buttons are ignored.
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
    // The area is rounded outward to whole pixels and clipped to the widget. pending_ collects it
    // until paintEvent subtracts what was painted.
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

void FullScreenDrawView::invalidateStroke(const Entry& entry) {
    // Strokes without pieces (arrows, boxes, stamps) repaint their whole bounds.
    if (entry.pieces.empty()) {
        invalidate(entry.bounds);
        return;
    }
    for (const QRect& piece : entry.pieces) invalidate(piece);
}

QRectF FullScreenDrawView::boundsOf(const Stroke& stroke) const {
    // A stamp's bounds include its number measured in the stamp font; an unset number is measured
    // as 1.
    double labelWidth = 0;
    if (stroke.mode == PresentationOverlayMode::numberedStamp)
        labelWidth = QFontMetricsF(stampFont_).horizontalAdvance(QString::number(stroke.stampNumber.value_or(1)));
    return strokeBounds(stroke, labelWidth);
}

// Only lasers and pens are split into pieces. Piece k covers segments from k·P to min(n−1, k·P+P),
// where P is pointsPerPiece. If P were 4, ten points give (10−2)/4+1 = 3 pieces spanning points
// 0–4, 4–8 and 8–9. An eleventh point keeps count at 3, so only piece 2 is recomputed.
void FullScreenDrawView::updatePieces(const Stroke& stroke, Entry& entry) const {
    if (stroke.mode != PresentationOverlayMode::fadingLaser && stroke.mode != PresentationOverlayMode::freehandPen)
        return;
    const std::size_t n = stroke.points.size();
    if (n < 2) {
        entry.pieces = {entry.bounds.toAlignedRect()};
        return;
    }
    // Pieces share their end points; only the last one (or a new one) changes as the
    // line grows.
    const std::size_t count = (n - 2) / pointsPerPiece + 1;
    const std::size_t before = entry.pieces.size();
    entry.pieces.resize(count);
    const std::size_t from = before == 0 ? 0 : std::min(before - 1, count - 1);
    for (std::size_t k = from; k < count; ++k) {
        const std::size_t first = k * pointsPerPiece, last = std::min(n - 1, first + pointsPerPiece);
        QRectF r;
        for (std::size_t i = first; i < last; ++i)
            r = r.united(segmentBounds(stroke.points[i], stroke.points[i + 1], stroke.mode));
        entry.pieces[k] = r.toAlignedRect();
    }
}

// Keeps an image of the whole laser line. It grows when the bounds outgrow it, getting 192 px of
// slack clipped to the canvas plus 16 px, and the old content is copied across. The image is
// redrawn whole only for the first two points or a new layer; otherwise only the newest two
// segments are added.
void FullScreenDrawView::extendLayer(const Stroke& stroke, Entry& entry) const {
    const QRect needed = entry.bounds.toAlignedRect();
    const QRect current(entry.layerOrigin, entry.layer.size());
    const bool redrawAll = stroke.points.size() <= 2 || entry.layer.isNull();
    if (entry.layer.isNull() || !current.contains(needed)) {
        // Room for the line to grow, within the canvas, so growing is rare.
        constexpr int slack = 192;
        QRect room = needed.adjusted(-slack, -slack, slack, slack) & rect().adjusted(-16, -16, 16, 16);
        if (!entry.layer.isNull()) room = room.united(current);
        room = room.united(needed);
        QImage grown(room.size(), QImage::Format_ARGB32_Premultiplied);
        grown.fill(Qt::transparent);
        if (!entry.layer.isNull() && !redrawAll) {
            QPainter copy(&grown);
            copy.setCompositionMode(QPainter::CompositionMode_Source);
            copy.drawImage(current.topLeft() - room.topLeft(), entry.layer);
        }
        entry.layer = std::move(grown);
        entry.layerOrigin = room.topLeft();
    } else if (redrawAll) {
        // The layer is big enough but must be redrawn, so it starts empty.
        entry.layer.fill(Qt::transparent);
    }
    QPainter p(&entry.layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-entry.layerOrigin);
    const QColor color = veskColor(stroke.colorHex, 1);
    const auto& pts = stroke.points;
    // A single point is drawn as a filled dot of dotDiameter.
    if (pts.size() == 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(pts.front(), dotDiameter / 2, dotDiameter / 2);
        return;
    }
    p.setPen(QPen(color, lineWidth(stroke.mode), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The newest join is drawn in one go with both its segments, so no pixel that the
    // whole line covers is left partly covered (drawn a segment at a time, joins would
    // show faint seams); drawing over the layer only ever adds coverage.
    if (redrawAll) p.drawPolyline(pts.data(), static_cast<int>(pts.size()));
    else p.drawPolyline(pts.data() + pts.size() - 3, 3);
}

void FullScreenDrawView::paintEvent(QPaintEvent* event) {
    // The frame counts as see-through only when there is no still and the window really is
    // translucent; otherwise the ground colour is painted.
    QPainter painter(this);
    // A see-through window has no still; an opaque one always paints one (or its ground).
    paintRegion(painter, event->region(), backdrop_.isNull() && window()->testAttribute(Qt::WA_TranslucentBackground));
    pending_ -= event->region();
}

// Source composition replaces pixels, so transparent fills clear the old drawing. The still is
// sampled in device pixels: with a ratio of 2, rectangle (10, 10, 100, 50) reads (20, 20, 200,
// 100).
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

    // With the odd-even fill, the rectangle minus the ellipse is dimmed, so the circle stays
    // clear.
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
    // Strokes are drawn in stored order, so later ones lie on top, and any whose bounds miss the
    // region are skipped.
    for (std::size_t i = 0; i < strokes_.size(); ++i) {
        if (!region.intersects(entries_[i].bounds.toAlignedRect())) continue;
        drawStroke(p, strokes_[i], entries_[i], region, now);
    }
    p.restore();
}

void FullScreenDrawView::drawStroke(QPainter& p, const Stroke& s, const Entry& e, const QRegion& region,
                                    Clock::time_point now) const {
    // Alpha depends on the time since touchedAt, and a laser at or below laserHiddenAlpha is not
    // drawn at all.
    if (s.points.empty()) return;
    const double alpha = strokeAlpha(s.mode, std::chrono::duration<double>(now - s.touchedAt).count());
    if (s.mode == PresentationOverlayMode::fadingLaser && alpha <= laserHiddenAlpha) return;
    const QColor color = veskColor(s.colorHex, alpha);
    const QPen pen(color, lineWidth(s.mode), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPointF a = s.points.front(), b = s.points.back();
    switch (s.mode) {
    case PresentationOverlayMode::fadingLaser: {
        // The line as drawn once, blended at this tick's strength where it is asked for.
        const QRect layer(e.layerOrigin, e.layer.size());
        p.save();
        p.setOpacity(alpha);
        // Blits the cached laser image only where the region meets it, at this tick's opacity.
        for (const QRect& r : region) {
            const QRect part = r & layer;
            if (!part.isEmpty()) p.drawImage(part.topLeft(), e.layer, part.translated(-e.layerOrigin));
        }
        p.restore();
        break;
    }
    case PresentationOverlayMode::freehandPen:
        if (s.points.size() == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(a, dotDiameter / 2, dotDiameter / 2);
            break;
        }
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Only the runs of segments that meet the repainted area: a long line costs
        // little when a short piece of the screen is repainted.
        {
            const QRectF area(region.boundingRect());
            const auto& pts = s.points;
            std::size_t start = pts.size();
            // Draws runs of consecutive segments whose bounds meet the repainted area. With six
            // points whose five segments meet as no, yes, yes, no, yes, it draws points 1–3, then
            // points 4–5.
            for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
                const bool meets = segmentBounds(pts[i], pts[i + 1], s.mode).intersects(area);
                if (meets && start == pts.size()) start = i;
                if (!meets && start != pts.size()) {
                    p.drawPolyline(pts.data() + start, static_cast<int>(i - start + 1));
                    start = pts.size();
                }
            }
            if (start != pts.size()) p.drawPolyline(pts.data() + start, static_cast<int>(pts.size() - start));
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
        // The box is filled at alpha × boxFillAlpha, then outlined at full stroke alpha.
        box.addRoundedRect(boxRect(a, b), boxCornerRadius, boxCornerRadius);
        p.fillPath(box, veskColor(s.colorHex, alpha * boxFillAlpha));
        p.strokePath(box, pen);
        break;
    }
    case PresentationOverlayMode::numberedStamp: {
        // A filled disc, then a white ring at 92%, then the number centred on the press point.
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
