#pragma once

#include "VeskProductPalette.h"

#include <QImage>
#include <QSize>
#include <QWidget>

// The full-window ground of a palette: the three ground stops as a diagonal gradient
// with a soft white glow from the top-left corner. Rendered images are cached per
// size, palette and pixel ratio, since a window repaints far more often than it resizes.
class VeskGroundBackground : public QWidget {
    Q_OBJECT
public:
    explicit VeskGroundBackground(VeskProductPalette palette = VeskProductPalette::deepViolet, QWidget* parent = nullptr);

    VeskProductPalette palette() const { return palette_; }
    void setPalette(VeskProductPalette palette);

    // The ground for a size in design points at a device pixel ratio (cached).
    static QImage render(QSize size, VeskProductPalette palette, double devicePixelRatio = 1.0);
    // Renders without the cache (what a cache miss costs).
    static QImage renderUncached(QSize size, VeskProductPalette palette, double devicePixelRatio = 1.0);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VeskProductPalette palette_;
};
