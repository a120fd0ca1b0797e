// The canvas-wide overlays of StudioOverlayRenderer: the alert banner and the live
// drawings (pen, laser, arrow, highlight box, numbered stamp, cursor spotlight).
#include "StudioOverlayRenderer.h"

#include "StudioOverlayKeys.h"
#include "StudioOverlayPainting.h"

#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace StudioOverlayPainting;

namespace {
// A fading-laser stroke's opacity falls linearly from 1 at its last touch to 0 after this many
// seconds. For example, 0.825 s later it draws at half opacity. Once the opacity is at or below
// 0.02 (about 1.62 s) the stroke is skipped.
constexpr double laserLifetimeSeconds = 1.65;

// Returns signed seconds from `from` to `to`. The result is negative when `to` is earlier, and
// alertAlpha treats that as an alert that is not yet visible.
double secondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

template <typename T>
void appendBytes(std::string& key, const T& value) {
    // Copies the raw object bytes of `value` into the key (sizeof(T) of them, e.g. 8 for a 64-bit
    // double). Going through memcpy lets any trivially copyable type be appended without
    // reinterpreting pointers.
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    key.append(bytes, sizeof(T));
}
} // namespace

// --- alert banner --------------------------------------------------------------

double StudioOverlayRenderer::alertAlpha(double age, double duration) {
    // Returns 0 for a NaN or infinite age or duration, and for a negative age (an alert stamped
    // later than `now`).
    if (!std::isfinite(age) || !std::isfinite(duration) || age < 0) return 0;
    // Fades in over the first 0.22 s and out over the last 0.35 s, and the smaller of the two
    // wins. With duration 5: age 0.11 gives 0.5, age 4.825 gives 0.5, and any age past 5 clamps to
    // 0. A duration under 0.57 s never reaches full opacity.
    const double fadeIn = std::min(age / 0.22, 1.0);
    const double fadeOut = std::clamp((duration - age) / 0.35, 0.0, 1.0);
    return std::min(fadeIn, fadeOut);
}

StudioSize StudioOverlayRenderer::alertBannerSize(StudioSize canvas) {
    // The banner is 46 % of the canvas width capped at 720, and 11 % of its height capped at 112.
    // For 1920x1080 that gives 720x112 (883.2 and 118.8 hit the caps). For 1280x720 it gives
    // 589x79.
    const double w = std::round(std::min(0.46 * canvas.width, 720.0));
    const double h = std::round(std::min(0.11 * canvas.height, 112.0));
    return {static_cast<double>(pixelDimension(w)), static_cast<double>(pixelDimension(h))};
}

std::optional<StudioOverlayRenderer::AlertBanner> StudioOverlayRenderer::alertBanner(const BroadcastAlertEvent& alert,
                                                                                     StudioSize canvasSize,
                                                                                     Clock::time_point now) {
    const StudioSize size = alertBannerSize(canvasSize);
    const int W = static_cast<int>(size.width), H = static_cast<int>(size.height);
    const double alpha = alertAlpha(secondsBetween(alert.triggeredAt(), now), alert.durationSeconds());
    // At or below 2 % opacity no banner is returned, so nothing is painted or cached for the
    // invisible ends of the fade.
    if (alpha <= 0.02) return std::nullopt;

    // The bitmap is keyed by alert id and pixel size only. The fade alpha is returned beside the
    // image rather than painted into it, so one cached bitmap serves every frame of the fade.
    const std::string key = "alert|" + StudioOverlayKeys::escaped(alert.id()) + "|" + StudioOverlayKeys::size(W, H);
    const std::uint32_t accent = accentHex(alert.kind());
    auto image = cachedOptionalImage(key, [&]() {
        return makeOverlayBitmap(W, H, [&](QPainter& p, int w, int h) {
            // The 3-pixel inset keeps the 3-pixel border inside the bitmap. The corner radius is
            // 34 % of the height, at most 22.
            drawRoundedRect(p, area(3, 3, w - 6, h - 6), std::min(0.34 * h, 22.0),
                          rgba(0.07, 0.05, 0.15, 0.92), hexColor(accent, 0.95), 3);
            // The headline size is 30 % of the banner height, held to 16..30 (h = 112 gives 30; h
            // = 79 gives 23.7). The headline starts 17 % down and the subtitle 56 % down.
            const double s1 = std::clamp(0.3 * h, 16.0, 30.0);
            drawText(p, alert.headline(), area(20, 0.17 * h, w - 40, 1.3 * s1), Face::system, Weight::heavy, s1,
                     hexColor(accent, 1), Align::center);
            const double s2 = std::clamp(0.2 * h, 12.0, 20.0);
            drawText(p, alert.subtitle(), area(20, 0.56 * h, w - 40, 1.3 * s2), Face::system, Weight::semibold, s2,
                     Qt::white, Align::center);
        });
    });
    // Empty when the bitmap could not be allocated.
    if (!image) return std::nullopt;
    // Centred horizontally; its top edge 4.5 % of the canvas height below the top.
    const StudioRect extent{(canvasSize.width - W) / 2, 0.045 * canvasSize.height, static_cast<double>(W),
                            static_cast<double>(H)};
    return AlertBanner{StudioOverlayImage{std::move(*image), extent}, alpha};
}

// --- live drawings -------------------------------------------------------------

std::optional<QImage> StudioOverlayRenderer::annotationsOverlay(const std::vector<StudioCanvasAnnotation>& annotations,
                                                                std::optional<StudioPoint> spotlightPoint,
                                                                StudioSize canvasSize, Clock::time_point now) {
    const int W = pixelDimension(canvasSize.width), H = pixelDimension(canvasSize.height);
    // The spotlight and fading lasers change every frame, so a single laser in the list sends the
    // whole overlay down the uncached path.
    const bool timeDependent =
        spotlightPoint.has_value() || std::any_of(annotations.begin(), annotations.end(), [](const auto& a) {
            return a.mode() == PresentationOverlayMode::fadingLaser;
        });
    if (timeDependent) return drawAnnotationsBitmap(annotations, spotlightPoint, W, H, now);

    // The key holds every stroke's full content (tool, points, colour, width, step
    // number), because the controller moves the end point of an arrow or a box in
    // place and may recolour a stroke: a key of ids and point counts alone would keep
    // showing the old picture. Numbers go in as raw bytes after their counts, so the
    // key stays unambiguous and cheap to build.
    std::string key = "anno|" + StudioOverlayKeys::size(W, H) + "|";
    std::size_t points = 0;
    for (const auto& a : annotations) points += a.points.size();
    // Reserves 64 bytes per stroke header and 16 per point, which covers two 8-byte coordinates.
    key.reserve(key.size() + annotations.size() * 64 + points * 16);
    for (std::size_t i = 0; i < annotations.size(); ++i) {
        const auto& a = annotations[i];
        if (i > 0) key.push_back(',');
        StudioOverlayKeys::appendEscaped(key, a.id());
        // The point count comes before the raw coordinate bytes, so the length of each stroke's
        // binary run is fixed by the key itself.
        key += ":" + std::to_string(a.points.size()) + ":";
        appendBytes(key, static_cast<int>(a.mode()));
        appendBytes(key, a.colorHex);
        appendBytes(key, a.lineWidth);
        // Both the flag and the value go in, so "no step number" and "step 0" give different keys.
        appendBytes(key, a.stepNumber.has_value());
        appendBytes(key, a.stepNumber.value_or(0));
        for (const StudioPoint& p : a.points) {
            appendBytes(key, p.x);
            appendBytes(key, p.y);
        }
    }
    // No fading laser reaches this path, so `now` does not affect the cached picture.
    return cachedOptionalImage(key, [&]() { return drawAnnotationsBitmap(annotations, std::nullopt, W, H, now); });
}

// Draws the spotlight dimming first and the strokes on top of it. Point coordinates are fractions
// of the bitmap width and height.
std::optional<QImage> StudioOverlayRenderer::drawAnnotationsBitmap(const std::vector<StudioCanvasAnnotation>& annotations,
                                                                   std::optional<StudioPoint> spotlightPoint, int width,
                                                                   int height, Clock::time_point now) {
    return makeOverlayBitmap(width, height, [&](QPainter& p, int W, int H) {
        if (spotlightPoint) {
            // The spotlight radius is 15 % of the shorter side: 162 px on a 1920x1080 canvas.
            const double r = 0.15 * std::min(W, H);
            const QRectF circle(spotlightPoint->x * W - r, spotlightPoint->y * H - r, 2 * r, 2 * r);
            p.save();
            QPainterPath dim;
            // With odd-even filling, the full rectangle plus the circle leaves the circle's inside
            // unfilled, so everything except the spotlight is darkened.
            dim.setFillRule(Qt::OddEvenFill);
            dim.addRect(QRectF(0, 0, W, H));
            dim.addEllipse(circle);
            p.fillPath(dim, rgba(0, 0, 0, 0.58));
            QPainterPath ring;
            ring.addEllipse(circle);
            p.strokePath(ring, QPen(rgba(0.96, 0.45, 0.82, 0.92), 3));
            p.restore();
        }

        // Scales strokes, arrow heads and stamps against a 1280-pixel-wide canvas, never below 1:
        // 1920 wide gives 1.5, and 640 gives 1.
        const double e = std::max(W / 1280.0, 1.0);
        for (const StudioCanvasAnnotation& a : annotations) {
            if (a.points.empty()) continue;
            double o = 1;
            if (a.mode() == PresentationOverlayMode::fadingLaser) {
                o = std::max(0.0, 1 - secondsBetween(a.touchedAt(), now) / laserLifetimeSeconds);
                if (o <= 0.02) continue;
            }
            const QColor colour = hexColor(a.colorHex, o);
            // A non-finite width becomes 0, which Qt draws as a one-pixel cosmetic line.
            const double lw = e * (std::isfinite(a.lineWidth) ? a.lineWidth : 0);
            QPen pen(colour, lw, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            auto pixel = [&](const StudioPoint& pt) { return QPointF(pt.x * W, pt.y * H); };
            const QPointF first = pixel(a.points.front()), last = pixel(a.points.back());

            switch (a.mode()) {
            case PresentationOverlayMode::fadingLaser:
            case PresentationOverlayMode::freehandPen:
                // A single-point pen or laser stroke becomes a filled dot of radius `lw`, since a
                // one-point path strokes to nothing.
                if (a.points.size() == 1) {
                    QPainterPath dot;
                    dot.addEllipse(first, lw, lw);
                    p.fillPath(dot, colour);
                } else {
                    QPainterPath line(first);
                    for (std::size_t i = 1; i < a.points.size(); ++i) line.lineTo(pixel(a.points[i]));
                    p.strokePath(line, pen);
                }
                break;
            case PresentationOverlayMode::arrowTool: {
                QPainterPath shaft(first);
                shaft.lineTo(last);
                p.strokePath(shaft, pen);
                // The head is a filled triangle whose two back corners lie 22·e pixels behind the
                // tip at ±30° from the shaft. When both ends coincide, atan2(0, 0) is 0 and the
                // head points right.
                const double angle = std::atan2(last.y() - first.y(), last.x() - first.x());
                const double L = 22 * e;
                QPainterPath head(last);
                head.lineTo(last - L * QPointF(std::cos(angle - M_PI / 6), std::sin(angle - M_PI / 6)));
                head.lineTo(last - L * QPointF(std::cos(angle + M_PI / 6), std::sin(angle + M_PI / 6)));
                head.closeSubpath();
                p.fillPath(head, colour);
                break;
            }
            case PresentationOverlayMode::highlightBox: {
                // The box is normalised from the two drag corners in any direction, with each side
                // at least 8 pixels.
                const StudioRect box = area(std::min(first.x(), last.x()), std::min(first.y(), last.y()),
                                            std::max(std::abs(last.x() - first.x()), 8.0),
                                            std::max(std::abs(last.y() - first.y()), 8.0));
                // The box interior is filled in the stroke colour at 16 % of the stroke's opacity.
                drawRoundedRect(p, box, 10 * e, hexColor(a.colorHex, 0.16 * o), colour, lw, Joins::round);
                break;
            }
            case PresentationOverlayMode::numberedStamp: {
                const double radius = 20 * e;
                QPainterPath disc;
                disc.addEllipse(first, radius, radius);
                p.fillPath(disc, colour);
                p.strokePath(disc, QPen(rgba(1, 1, 1, 0.92), 2.5 * e));
                const double size = 18 * e;
                // The number is centred in the disc, and a stamp without a step number shows 1.
                drawText(p, std::to_string(a.stepNumber.value_or(1)),
                         area(first.x() - radius, first.y() - 0.65 * size, 2 * radius, 1.3 * size), Face::system,
                         Weight::heavy, size, Qt::white, Align::center);
                break;
            }
            case PresentationOverlayMode::cursorSpotlight: break;   // comes from the spotlight point
            }
        }
    });
}
