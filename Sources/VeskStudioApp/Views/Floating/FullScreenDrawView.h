#pragma once

#include "FullScreenDrawGeometry.h"
#include "PresentationOverlayMode.h"

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QTimer;

// The full-screen drawing canvas: presses and drags become strokes of the six tools,
// kept here (never in the controller's stage annotations) until undone or cleared;
// they survive closing and reopening. Coordinates are the view's own pixels.
//
// Only what changed is repainted: the new segment of a stroke, the stroke a press
// began, the spotlight's old and new circles, and, while laser strokes exist, their
// areas on each fade tick (60 Hz). Without laser strokes a tick is one scan of the
// list. Over a see-through window the area is cleared and drawn again; over a still of
// the screen (no compositing manager) the still is copied back first.
class FullScreenDrawView : public QWidget {
    Q_OBJECT
public:
    using Clock = FullScreenDrawGeometry::Clock;
    using Stroke = FullScreenDrawGeometry::Stroke;

    static constexpr std::uint32_t defaultColorHex = 0xFF5D9E;
    static constexpr double fadeTickSeconds = 1.0 / 60.0;

    explicit FullScreenDrawView(std::function<Clock::time_point()> now, QWidget* parent = nullptr);
    ~FullScreenDrawView() override;

    PresentationOverlayMode mode() const { return mode_; }
    void setMode(PresentationOverlayMode mode) { mode_ = mode; }
    std::uint32_t colorHex() const { return colorHex_; }
    void setColorHex(std::uint32_t hex) { colorHex_ = hex & 0xFFFFFF; }

    // The still drawn under the strokes when the window cannot be see-through; a null
    // image for a see-through window.
    void setBackdrop(QImage still);
    const QImage& backdrop() const { return backdrop_; }
    // The ground painted when there is neither a still nor see-through.
    void setOpaqueGround(QColor ground) { ground_ = ground; }

    void startFadeLoop();
    void stopFadeLoop();
    bool isFadeLoopRunning() const;
    // Removes laser strokes that reached their lifetime; repaints the laser areas.
    void pruneLasers();
    // Removes the newest stroke (a stamp gives its number back).
    void undoLast();
    // Removes every stroke and the spotlight; stamps start again at 1.
    void clearAll();

    // The gesture, in view coordinates (the mouse events call these).
    void press(QPointF p);
    void drag(QPointF p);
    void release();

    const std::vector<Stroke>& strokes() const { return strokes_; }
    std::int64_t nextStamp() const { return nextStamp_; }
    const std::optional<QPointF>& spotlight() const { return spotlight_; }
    // The area the next paint will cover (tests, benchmarks).
    QRegion pendingRepaint() const { return pending_; }

    // Paints `region` of the canvas with `painter` as paintEvent does (benchmarks
    // measure it without a window system in between).
    void paintRegion(QPainter& painter, const QRegion& region, bool seeThrough);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // What the view keeps beside each stroke: the area it covers, in pieces of a few
    // points for pen and laser lines (a line's box is mostly empty), and for a laser
    // its line drawn once at full strength, so a fade tick only blends that picture.
    struct Entry {
        std::uint64_t serial = 0;
        QRectF bounds;
        std::vector<QRect> pieces;
        QImage layer;
        QPoint layerOrigin;
    };
    static constexpr std::size_t pointsPerPiece = 16;

    void invalidate(const QRectF& area);
    void invalidateAll();
    void invalidateStroke(const Entry& entry);
    QRectF boundsOf(const Stroke& stroke) const;
    void updatePieces(const Stroke& stroke, Entry& entry) const;
    // Draws the last segment of a laser line into its layer (all of it when the line
    // just became one), growing the layer when the line leaves it.
    void extendLayer(const Stroke& stroke, Entry& entry) const;
    void drawStroke(QPainter& painter, const Stroke& stroke, const Entry& entry, const QRegion& region,
                    Clock::time_point now) const;

    std::function<Clock::time_point()> now_;
    PresentationOverlayMode mode_ = PresentationOverlayMode::fadingLaser;
    std::uint32_t colorHex_ = defaultColorHex;
    std::vector<Stroke> strokes_;
    std::vector<Entry> entries_;   // parallel to strokes_
    std::uint64_t nextSerial_ = 1;
    std::optional<std::uint64_t> activeSerial_;   // the stroke the held press began
    std::int64_t nextStamp_ = 1;
    std::optional<QPointF> spotlight_;
    QTimer* fadeTimer_ = nullptr;
    QImage backdrop_;
    QColor ground_{22, 13, 43};
    QFont stampFont_;
    QRegion pending_;
};
