/*
 * Moves a smoothed centre and zoom toward the latest face each frame, and turns a centre and zoom
 * into a crop that stays inside the frame.
 */
#include "FaceFramingSmoother.h"

#include <algorithm>
#include <cmath>

FaceFramingSmoother::Step FaceFramingSmoother::update(const std::optional<CamRect>& face, double smoothing) {
    double s = std::isnan(smoothing) ? 0.02 : std::clamp(smoothing, 0.02, 0.5);
    double tx = 0.5, ty = 0.5, tz = 1.0;
    if (face && face->isFinite()) {
        tx = std::clamp(face->midX(), 0.22, 0.78);
        ty = std::clamp(face->midY(), 0.25, 0.75);
        // A face of height 0.25 targets 0.32 / 0.25 = 1.28; heights of 0.14 or less, zero
        // included, take the 1.48 maximum directly.
        tz = face->height <= 0.14 ? 1.48 : std::clamp(0.32 / face->height, 1.08, 1.48);
    } else {
        s *= 0.5;
    }
    centerX += s * (tx - centerX);
    centerY += s * (ty - centerY);
    zoom += s * (tz - zoom);
    return {centerX, centerY, zoom};
}

CamRect FaceFramingSmoother::cropRect(const CamRect& e, double cx, double cy, double zoom) {
    const double z = std::isnan(zoom) ? 1.0 : std::clamp(zoom, 1.0, 2.2);
    if (!std::isfinite(cx)) cx = 0.5;
    if (!std::isfinite(cy)) cy = 0.5;
    const double w = e.width / z, h = e.height / z;
    double x = e.minX() + cx * e.width - w / 2;
    // The crop is shifted back inside the extent, never shrunk.
    if (x <= e.minX()) x = e.minX();
    if (e.maxX() - w < x) x = e.maxX() - w;
    double y = e.minY() + cy * e.height - h / 2;
    if (y <= e.minY()) y = e.minY();
    if (e.maxY() - h < y) y = e.maxY() - h;
    return {x, y, w, h};
}
