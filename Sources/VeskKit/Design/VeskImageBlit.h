#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>

class QPainter;

// Pictures copied onto a widget pixel for pixel, without Qt's paint thread pool.
//
// Under a clip that is not one rectangle (a rounded window or a masked parent), Qt's
// raster engine splits any blend of 96 rows or more over its thread pool and waits
// for it. For a copy that is a few hundred microseconds of work, waking those threads
// costs more than the copy; a picture repainted at the frame rate paid it every frame.
// Drawn in bands of fewer rows, the same pixels come out on the painting thread.
namespace VeskImageBlit {

// The rows of one band.
inline constexpr int bandRows = 48;

// Draws `source` (pixels of `image`) into `target` (the painter's logical
// coordinates) in bands of at most `bandRows` source rows. Meant for a target that
// covers exactly the source's pixels on the device (no scaling); a scaled draw would
// show seams between bands, so it is drawn in one piece.
void draw(QPainter& painter, const QRectF& target, const QImage& image, const QRect& source);

} // namespace VeskImageBlit
