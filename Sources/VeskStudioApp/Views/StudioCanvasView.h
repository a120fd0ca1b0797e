#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>

class StudioFrameSurface;

// Shows the newest frame of a frame surface: the whole canvas, scaled to fit and
// centred (never stretched), on the pane's dark colour. Paints only when the surface
// asks (one repaint per turn of the main loop at most) or Qt needs it; the surface
// scales each picture to this view's size before, so a paint copies it 1:1.
class StudioCanvasView : public QWidget {
    Q_OBJECT
public:
    explicit StudioCanvasView(std::shared_ptr<StudioFrameSurface> surface, QWidget* parent = nullptr);

    const std::shared_ptr<StudioFrameSurface>& surface() const { return surface_; }
    std::uint64_t paintCount() const { return paints_; }
    std::uint64_t paintedArea() const { return paintedArea_; }   // logical pixels painted so far

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<StudioFrameSurface> surface_;
    std::uint64_t paints_ = 0;
    std::uint64_t paintedArea_ = 0;
};
