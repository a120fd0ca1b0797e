/*
 * Paints a full-window gradient ground with a corner glow. The image is kept in a small
 * process-wide cache behind a mutex, so paintEvent normally only copies a finished image. render()
 * looks up size, palette and pixel ratio, and on a miss it calls renderUncached() outside the lock
 * and then stores the result at the front.
 */
#include "VeskGroundBackground.h"

#include "VeskGlassTokens.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <list>
#include <mutex>
#include <tuple>

namespace {

// One cached ground. An entry matches only when size, palette and ratio are all equal; ratio is
// compared exactly.
struct CacheEntry {
    QSize size;
    VeskProductPalette palette;
    double ratio;
    QImage image;
};

// A few recent grounds: one window rarely shows more than two sizes at once.
std::mutex cacheMutex;
// Ordered by use: a hit is moved to the front, so the back entry is always the one least recently
// used.
std::list<CacheEntry> cache;
// Past six entries the back one is dropped after each insert.
constexpr std::size_t kCacheLimit = 6;

} // namespace

VeskGroundBackground::VeskGroundBackground(VeskProductPalette palette, QWidget* parent)
    : QWidget(parent), palette_(palette) {
    // The ground covers every pixel, so Qt can skip clearing the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void VeskGroundBackground::setPalette(VeskProductPalette palette) {
    // Setting the palette already shown schedules no repaint.
    if (palette == palette_) return;
    palette_ = palette;
    update();
}

QImage VeskGroundBackground::renderUncached(QSize size, VeskProductPalette palette, double ratio) {
    // An empty size yields a null image, which paintEvent draws as nothing.
    if (size.isEmpty()) return {};
    // The pixel buffer is the logical size times the ratio; 300×200 at 1.5 gives 450×300 pixels.
    // Setting the device pixel ratio lets the painter below work in logical points.
    QImage img(size * ratio, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    QPainter p(&img);
    const QRectF r(0, 0, size.width(), size.height());
    const auto stops = VeskPalette::groundStops(palette);
    QLinearGradient ground(r.topLeft(), r.bottomRight());
    ground.setColorAt(0.0, stops.topLeft);
    ground.setColorAt(0.5, stops.middle);
    ground.setColorAt(1.0, stops.bottomRight);
    p.fillRect(r, ground);
    // Glow: white 0.09 -> clear between radius 20 and 520 around the top-left corner.
    QRadialGradient glow(QPointF(0, 0), 520, QPointF(0, 0), 20);
    glow.setColorAt(0.0, veskColor(0xFFFFFF, 0.09));
    glow.setColorAt(1.0, veskColor(0xFFFFFF, 0.0));
    // The glow is only filled over the top-left 520-point square, beyond which the gradient is
    // clear; a smaller window clips that square to its own bounds.
    p.fillRect(QRectF(0, 0, std::min(r.width(), 520.0), std::min(r.height(), 520.0)), glow);
    return img;
}

QImage VeskGroundBackground::render(QSize size, VeskProductPalette palette, double ratio) {
    {
        std::lock_guard lock(cacheMutex);
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->size == size && it->palette == palette && it->ratio == ratio) {
                // splice relinks the found node to the front without copying its image.
                cache.splice(cache.begin(), cache, it);
                return cache.front().image;
            }
        }
    }
    // Rendering happens with the lock released, so other threads can read the cache while a miss
    // is drawn.
    QImage img = renderUncached(size, palette, ratio);
    std::lock_guard lock(cacheMutex);
    cache.push_front({size, palette, ratio, img});
    // The new entry goes to the front, and the oldest entry falls off when the list grows past the
    // limit.
    if (cache.size() > kCacheLimit) cache.pop_back();
    return img;
}

void VeskGroundBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // devicePixelRatioF() picks the entry for the screen the widget is on, so moving to a screen
    // with another ratio renders and caches a second image.
    p.drawImage(QPointF(0, 0), render(size(), palette_, devicePixelRatioF()));
}
