/*
 * Produces overlay bitmaps (gradient backdrops, placeholder cards, the camera placeholder, shape
 * masks and borders) and caches each under a string key. The key encodes every input that changes
 * the pixels, including the sizes rounded by pixelDimension. Each builder computes its pixel size,
 * builds its key, and passes cachedOptionalImage a lambda that paints through makeOverlayBitmap.
 * The cache is a map of bitmaps plus accessOrder_, a list of keys in first-insertion order. lookUp
 * counts hits and misses under lock_, and storeInCache evicts from the front of that list and
 * takes no lock of its own.
 */
#include "StudioOverlayRenderer.h"

#include "StudioOverlayKeys.h"
#include "StudioOverlayPainting.h"
#include "VeskJSON.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

using namespace StudioOverlayPainting;
using StudioOverlayKeys::escaped;

namespace {
// Caps each bitmap side at 16384 pixels.
constexpr int maxPixelDimension = 16384;

// Writes the colour as its decimal value.
std::string hexKey(std::uint32_t hex) { return std::to_string(hex); }
} // namespace

StudioOverlayRenderer::StudioOverlayRenderer() = default;

// --- cache -------------------------------------------------------------------

double StudioOverlayRenderer::hitRate() const {
    std::lock_guard guard(lock_);
    const std::int64_t total = cacheHits_ + cacheMisses_;
    // Before any lookup the rate reads as 1.0 rather than dividing by zero.
    if (total < 1) return 1.0;
    return static_cast<double>(cacheHits_) / static_cast<double>(total);
}

void StudioOverlayRenderer::clearCache() {
    std::lock_guard guard(lock_);
    cache_.clear();
    accessOrder_.clear();
}

std::vector<std::string> StudioOverlayRenderer::cacheKeys() const {
    std::lock_guard guard(lock_);
    // Returns a copy of the keys, oldest first.
    return accessOrder_;
}

std::optional<QImage> StudioOverlayRenderer::lookUp(const std::string& key) {
    std::lock_guard guard(lock_);
    if (auto it = cache_.find(key); it != cache_.end()) {
        ++cacheHits_;
        // Returns a QImage copy, which Qt shares implicitly, so the cached pixels are not
        // duplicated.
        return it->second;
    }
    ++cacheMisses_;
    return std::nullopt;
}

void StudioOverlayRenderer::storeInCache(const QImage& image, const std::string& key) {
    // Replacing an existing key keeps its original place in accessOrder_. lookUp never reorders
    // the list either, so eviction follows first insertion, not recent use.
    auto [it, inserted] = cache_.insert_or_assign(key, image);
    (void)it;
    if (inserted) accessOrder_.push_back(key);
    if (accessOrder_.size() > static_cast<std::size_t>(maxCacheEntries)) {
        const std::size_t excess = accessOrder_.size() - maxCacheEntries;
        // Erases the oldest `excess` keys from both the map and the order list, so the two stay in
        // step.
        for (std::size_t i = 0; i < excess; ++i) cache_.erase(accessOrder_[i]);
        accessOrder_.erase(accessOrder_.begin(), accessOrder_.begin() + static_cast<std::ptrdiff_t>(excess));
    }
}

// --- small rules -------------------------------------------------------------

int StudioOverlayRenderer::pixelDimension(double v) {
    // NaN or infinity gives the 2-pixel minimum.
    if (!std::isfinite(v)) return 2;
    const double r = std::round(v);   // halves away from zero
    // Rounds half away from zero, then clamps to 2..16384. For example, 2.5 becomes 3, 0.4 becomes
    // 2 and 20000 becomes 16384.
    return static_cast<int>(std::clamp(r, 2.0, static_cast<double>(maxPixelDimension)));
}

namespace {
StudioOverlayImage placed(QImage image, StudioRect destRect) {
    const double w = image.width(), h = image.height();
    // Position comes from destRect, size from the bitmap, so the extent matches the rounded pixel
    // size (a 99.6-wide destRect yields 100).
    return StudioOverlayImage{std::move(image), {destRect.x, destRect.y, w, h}};
}
} // namespace

// --- backdrop ----------------------------------------------------------------

StudioOverlayImage StudioOverlayRenderer::gradientBackdrop(StudioBackdropTheme theme, StudioRect destRect) {
    const int W = pixelDimension(destRect.width), H = pixelDimension(destRect.height);
    const std::string key = std::string("bg|") + VeskJSON::rawValue(theme) + "|" + StudioOverlayKeys::size(W, H);
    auto image = cachedOptionalImage(key, [&]() -> std::optional<QImage> {
        const StudioGradientRGB g = gradientRGB(theme);
        const QColor start = rgba(g.top.red, g.top.green, g.top.blue, 1);
        const QColor end = rgba(g.bottom.red, g.bottom.green, g.bottom.blue, 1);
        auto bitmap = makeOverlayBitmap(W, H, [&](QPainter& p, int w, int h) {
            // Start colour at the top-left corner, end colour at the bottom-right one.
            QLinearGradient gradient(0, 0, w, h);
            gradient.setColorAt(0, start);
            gradient.setColorAt(1, end);
            // One full-bitmap rectangle has no edges to smooth, so antialiasing is turned off for
            // it.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.fillRect(QRectF(0, 0, w, h), gradient);
        });
        if (bitmap) return bitmap;
        return std::nullopt;
    });
    if (!image) {
        // Out of memory for the bitmap: the caller still gets a (null) image to skip.
        return StudioOverlayImage{QImage(), {destRect.x, destRect.y, static_cast<double>(W), static_cast<double>(H)}};
    }
    return placed(std::move(*image), destRect);
}

// --- placeholder card ----------------------------------------------------------

std::optional<StudioOverlayImage> StudioOverlayRenderer::placeholderCard(const std::string& title,
                                                                         const std::string& subtitle,
                                                                         std::uint32_t accentHex, StudioRect destRect,
                                                                         bool isCircle) {
    const int W = pixelDimension(destRect.width), H = pixelDimension(destRect.height);
    // Title and subtitle are escaped so separators inside them cannot collide. The circle flag is
    // spelled out in the key.
    const std::string key = "ph|" + escaped(title) + "|" + escaped(subtitle) + "|" + hexKey(accentHex) + "|" +
                            (isCircle ? "true" : "false") + "|" + StudioOverlayKeys::size(W, H);
    auto image = cachedOptionalImage(key, [&]() {
        return makeOverlayBitmap(W, H, [&](QPainter& p, int w, int h) {
            const double m = std::min(w, h);
            // The circle card is the largest centred square. The rectangle card is inset 2 px,
            // which holds the 3 px border (1.5 px each side of the edge) inside the bitmap.
            const StudioRect card = isCircle ? area((w - m) / 2, (h - m) / 2, m, m) : area(2, 2, w - 4, h - 4);
            // A radius of m/2 on a square turns the rounded rectangle into a circle.
            const double radius = isCircle ? m / 2 : std::min(0.12 * m, 22.0);
            drawRoundedRect(p, card, radius, rgba(0.08, 0.07, 0.14, 0.88), hexColor(accentHex, 0.72), 3);
            // The title size is 14 % of the height, held to 14..34 (h = 200 gives 28). The title
            // box spans middle − 0.9·A for 1.4·A, and the subtitle starts 0.35·A below the middle.
            const double A = std::clamp(0.14 * h, 14.0, 34.0);
            const double middle = card.y + card.height / 2;
            drawText(p, title, area(card.x + 16, middle - 0.9 * A, card.width - 32, 1.4 * A),
                     Face::system, Weight::bold, A, Qt::white, Align::center);
            const double s = std::clamp(0.08 * h, 11.0, 20.0);
            drawText(p, subtitle, area(card.x + 16, middle + 0.35 * A, card.width - 32, 1.5 * s),
                     Face::system, Weight::medium, s, rgba(1, 1, 1, 0.7), Align::center);
        });
    });
    if (!image) return std::nullopt;
    return placed(std::move(*image), destRect);
}

// --- camera placeholder --------------------------------------------------------

std::optional<QImage> StudioOverlayRenderer::cameraPlaceholderBackdrop(std::uint32_t accentHex, int height) {
    constexpr int side = 640;
    // The picture is 640 wide and 640..5120 tall. Taller requests still draw the same square
    // content, centred.
    height = std::clamp(height, side, 8 * side);
    std::string key = "cam-ph-v2|" + hexKey(accentHex);
    // The square version keeps the shorter key, and only taller ones add their size.
    if (height != side) key += "|" + StudioOverlayKeys::size(side, height);
    return cachedOptionalImage(key, [&]() {
        return makeOverlayBitmap(side, height, [&](QPainter& p, int w, int h) {
            // The square's drawing, `top` down from the picture's top.
            const double top = (h - w) / 2.0;
            const QColor base = rgba(0.08, 0.06, 0.15, 1);
            p.fillRect(QRectF(0, 0, w, h), base);
            // The glow between the two concentric circles only (not extended).
            const QPointF centre(0.5 * w, top + 0.44 * w);
            const double inner = 10, outer = 0.56 * w;
            // Colour position 0 is the 10-pixel focal circle and 1 the outer circle. The accent
            // therefore fades to transparent base colour between them.
            QRadialGradient glow(centre, outer, centre, inner);
            glow.setColorAt(0, hexColor(accentHex, 0.34));
            glow.setColorAt(1, rgba(0.08, 0.06, 0.15, 0));
            QPainterPath ring;
            ring.setFillRule(Qt::OddEvenFill);
            ring.addEllipse(centre, outer, outer);
            ring.addEllipse(centre, inner, inner);
            p.fillPath(ring, glow);

            const QRectF head(0.38 * w, top + 0.24 * w, 0.24 * w, 0.24 * w);
            QPainterPath ellipse;
            ellipse.addEllipse(head);
            p.strokePath(ellipse, QPen(hexColor(accentHex, 0.85), 6));
            QPainterPath innerDisc;
            // The inner disc is the head circle shrunk by 22 px on every side.
            innerDisc.addEllipse(head.adjusted(22, 22, -22, -22));
            p.fillPath(innerDisc, hexColor(accentHex, 0.25));

            drawText(p, "VeskCam AI", area(32, top + 0.56 * w, w - 64, 54), Face::system, Weight::bold, 40, Qt::white,
                     Align::center);
            drawText(p, "Face Tracking \u00B7 Portrait Blur \u00B7 LUT", area(32, top + 0.66 * w, w - 64, 34),
                     Face::system, Weight::medium, 21, rgba(1, 1, 1, 0.72), Align::center);
        });
    });
}

// --- masks and borders -----------------------------------------------------------

std::optional<QImage> StudioOverlayRenderer::shapeMask(StudioSize size, CameraMaskShape shape, double radius) {
    const int W = pixelDimension(size.width), H = pixelDimension(size.height);
    // A non-finite radius is treated as 0.
    const double r = std::isfinite(radius) ? radius : 0;
    const std::string key = std::string("mask|") + VeskJSON::rawValue(shape) + "|" + StudioOverlayKeys::size(W, H) +
                            "|" + std::to_string(static_cast<long long>(std::round(std::clamp(r, -1e9, 1e9))));
    return cachedOptionalImage(key, [&]() {
        return makeOverlayBitmap(W, H, [&](QPainter& p, int w, int h) {
            // Only shape coverage matters: white fill, with alpha as the mask.
            drawShape(p, shape, area(0, 0, w, h), r, Qt::white);
        });
    });
}

std::optional<QImage> StudioOverlayRenderer::borderOverlay(StudioSize size, CameraMaskShape shape, double radius,
                                                           double borderWidth, std::uint32_t colorHex) {
    const int W = pixelDimension(size.width), H = pixelDimension(size.height);
    const double r = std::isfinite(radius) ? std::clamp(radius, -1e9, 1e9) : 0;
    const double bw = std::isfinite(borderWidth) ? std::clamp(borderWidth, 0.0, 1e6) : 0;
    // Radius and border width enter the key truncated. For example, widths 2 and 2.9 give the same
    // key.
    const std::string key = std::string("border|") + VeskJSON::rawValue(shape) + "|" + StudioOverlayKeys::size(W, H) +
                            "|" + std::to_string(static_cast<long long>(std::trunc(r))) + "|" +
                            std::to_string(static_cast<long long>(std::trunc(bw))) + "|" + hexKey(colorHex);
    return cachedOptionalImage(key, [&]() {
        return makeOverlayBitmap(W, H, [&](QPainter& p, int w, int h) {
            // The stroke is centred on the inset outline, so its outer edge sits 1 px inside the
            // bitmap. For example, bw = 4 gives d = 3 and a stroke 1..5 px from the edge, and the
            // radius shrinks by d to match.
            const double d = bw / 2 + 1;
            const StudioRect inset = area(d, d, w - 2 * d, h - 2 * d);
            // An empty inset or a zero width leaves the bitmap transparent, and that empty bitmap
            // is still returned.
            if (!(inset.width > 0) || !(inset.height > 0) || !(bw > 0)) return;
            drawShape(p, shape, inset, std::max(0.0, r - d), Qt::transparent, hexColor(colorHex, 0.96), bw);
        });
    });
}
