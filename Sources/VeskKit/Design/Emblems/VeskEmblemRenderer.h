#pragma once

#include "VeskAppIdentity.h"
#include "VeskEmblemTone.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

class QPainter;

// Turns an identity into pictures. Emblems are drawn in a 100-unit box; bitmaps show
// the middle 68.2 units (60 units span 88% of the side). Bitmaps always use the
// white-glass tone.
namespace VeskEmblemRenderer {

// Draws the identity's emblem in box coordinates (the caller sets the transform);
// false when no drawing routine claims the identity.
bool drawFlatEmblem(VeskAppIdentity identity, QPainter& painter, const VeskEmblemTone& tone);

// A square image of pointSize points at `scale` pixels per point (clamped to 1...3;
// at least 10 points and 16 pixels; at most kMaxPixels). Its devicePixelRatio makes
// its logical size the point size. Cached (at most 256 entries) by identity, pixels,
// point size and template flag; a template image carries the text "template" = "1".
QImage image(VeskAppIdentity identity, double pointSize, double scale = 2, bool asTemplate = false);

// PNG bytes of a pixelSize square (no minimum; empty below 1 pixel or when
// encoding fails; capped at kMaxPixels).
QByteArray pngData(VeskAppIdentity identity, int pixelSize);

// The cache key `image` uses.
QString cacheKey(VeskAppIdentity identity, double pointSize, double scale, bool asTemplate);

constexpr int kMaxPixels = 4096;

} // namespace VeskEmblemRenderer

// The emblem view: the identity's image at scale 2, aspect-fit in a size×size square.
// A template emblem is tinted with the widget's text colour.
class VeskAppEmblem : public QWidget {
    Q_OBJECT
public:
    VeskAppEmblem(VeskAppIdentity app, double size, bool asTemplate = false, QWidget* parent = nullptr);
    VeskAppIdentity app() const { return app_; }
    double emblemSize() const { return size_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VeskAppIdentity app_;
    double size_;
    bool asTemplate_;
};
