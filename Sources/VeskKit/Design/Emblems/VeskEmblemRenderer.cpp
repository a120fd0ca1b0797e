/*
 * Draws application emblems either into a caller's painter or into cached bitmaps and PNG bytes.
 * drawFlatEmblem asks the artwork groups in a fixed order and stops at the first that claims the
 * identity. image normalises the requested size through sizesFor, looks the result up in a
 * process-wide LRU cache keyed by the same normalised values, and on a miss renders through
 * makeBitmap, which maps the middle of the emblem box onto the bitmap. The VeskAppEmblem widget
 * paints that cached image and tints a template copy with its text colour.
 */
#include "VeskEmblemRenderer.h"

#include "VeskEmblemArtwork.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <list>
#include <mutex>
#include <unordered_map>

namespace {

// The studio's own emblem: a screen on a stand with a play triangle and a record dot.
void drawVeskStudio(QPainter& painter, const VeskEmblemTone& tone) {
    VeskFlatDraw::displayFrame(painter, tone);
    QPainterPath play;
    play.moveTo(44, 36.5);
    play.lineTo(60, 44.5);
    play.lineTo(44, 52.5);
    play.closeSubpath();
    tone.primary().fill(painter, play);
    QPainterPath dot;
    dot.addEllipse(QRectF(27.8, 30.3, 6.4, 6.4));
    tone.accent().fill(painter, dot);
}

QImage makeBitmap(VeskAppIdentity identity, int px) {
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    // A null image (the allocation failed) is returned unpainted.
    if (img.isNull()) return img;
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // 60 box units span 88% of the side. For px = 100, s ≈ 1.467, so the bitmap shows about 68.2
    // units, box x ≈ 15.9 to 84.1. The transforms run in reverse order on a point, so box (50,50)
    // lands on the bitmap's centre.
    const double s = px * 0.88 / 60.0;
    p.translate(px / 2.0, px / 2.0);
    p.scale(s, s);
    p.translate(-50, -50);
    VeskEmblemRenderer::drawFlatEmblem(identity, p, VeskEmblemTone::whiteGlass());
    return img;
}

struct Sizes {
    double points;
    int pixels;
};

// Example: 32 pt at scale 2 gives 64 px. 5 pt at scale 0.5 becomes 10 pt at scale 1, so raw is 10
// and the pixel count is lifted to 16.
Sizes sizesFor(double pointSize, double scale) {
    // Non-finite sizes fall back to the smallest size rather than overflowing.
    double pt = std::isfinite(pointSize) ? std::max(pointSize, 10.0) : 10.0;
    double sc = std::isfinite(scale) ? std::clamp(scale, 1.0, 3.0) : 1.0;
    double raw = std::round(pt * sc);   // halves away from zero
    int px = static_cast<int>(std::clamp(raw, 16.0, static_cast<double>(VeskEmblemRenderer::kMaxPixels)));
    // Keeps pixels / points equal to the scale when the pixel cap bites. For 3000 pt at scale 2,
    // raw is 6000, px is 4096 and pt becomes 2048.
    if (raw > VeskEmblemRenderer::kMaxPixels) pt = VeskEmblemRenderer::kMaxPixels / sc;
    return {pt, px};
}

// LRU cache: the front of order_ is the most recently used entry, and index_ maps each key to its
// list node. splice and push_front leave the other list iterators valid, so index_ never needs
// rebuilding.
class EmblemCache {
public:
    std::optional<QImage> find(const QString& key) {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }
    QImage insert(const QString& key, QImage image) {
        std::lock_guard lock(mutex_);
        if (auto it = index_.find(key); it != index_.end()) return it->second->second;   // lost a race: keep the first
        order_.emplace_front(key, std::move(image));
        index_[key] = order_.begin();
        // Past 256 entries, the least recently used entry at the back is dropped from both
        // containers.
        if (order_.size() > kLimit) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        return order_.front().second;
    }

private:
    static constexpr std::size_t kLimit = 256;
    std::mutex mutex_;
    std::list<std::pair<QString, QImage>> order_;
    std::unordered_map<QString, std::list<std::pair<QString, QImage>>::iterator> index_;
};

// The function-local static is built once, on first use.
EmblemCache& cache() {
    static EmblemCache c;
    return c;
}

} // namespace

namespace VeskEmblemRenderer {

// The productivity group is asked first, then the media group. Every media-group identity answers
// true, and only the studio and camera rows have drawing code here.
bool drawFlatEmblem(VeskAppIdentity identity, QPainter& painter, const VeskEmblemTone& tone) {
    if (VeskEmblemArtworkProductivity::draw(identity, painter, tone)) return true;
    if (VeskEmblemArtworkMedia::contains(identity)) {
        if (identity == VeskAppIdentity::veskStudio) drawVeskStudio(painter, tone);
        else if (identity == VeskAppIdentity::veskCam) VeskEmblemArtworkMedia::drawVeskCam(painter, tone);
        return true;
    }
    return VeskEmblemArtworkSystemNet::draw(identity, painter, tone);
}

// The key is built from the normalised sizes, so requests that clamp alike share one entry. Scale
// 5 and scale 3 both become 3.
QString cacheKey(VeskAppIdentity identity, double pointSize, double scale, bool asTemplate) {
    const Sizes s = sizesFor(pointSize, scale);
    // The point size is part of the key: images of equal pixels but different point
    // sizes must not hand each other the wrong logical size.
    return QStringLiteral("%1_%2_%3_%4")
        .arg(QString::fromStdString(VeskAppIdentities::rawValue(identity)))
        .arg(s.pixels)
        .arg(s.points, 0, 'g', 10)
        .arg(asTemplate ? QStringLiteral("tpl") : QStringLiteral("glass"));
}

// Rendering happens outside the cache lock, so two threads may render the same key. insert then
// hands both of them the first image stored.
QImage image(VeskAppIdentity identity, double pointSize, double scale, bool asTemplate) {
    const QString key = cacheKey(identity, pointSize, scale, asTemplate);
    if (auto hit = cache().find(key)) return *hit;
    const Sizes s = sizesFor(pointSize, scale);
    QImage img = makeBitmap(identity, s.pixels);
    // Example: 64 px over 32 pt gives ratio 2. The 16 px minimum over 10 pt gives 1.6.
    img.setDevicePixelRatio(s.pixels / s.points);
    if (asTemplate) img.setText(QStringLiteral("template"), QStringLiteral("1"));
    return cache().insert(key, std::move(img));
}

// Not cached and not raised to 16 pixels, unlike image.
QByteArray pngData(VeskAppIdentity identity, int pixelSize) {
    if (pixelSize < 1) return {};
    QImage img = makeBitmap(identity, std::min(pixelSize, kMaxPixels));
    if (img.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!img.save(&buffer, "PNG")) return {};
    return bytes;
}

} // namespace VeskEmblemRenderer

VeskAppEmblem::VeskAppEmblem(VeskAppIdentity app, double size, bool asTemplate, QWidget* parent)
    : QWidget(parent), app_(app), size_(std::isfinite(size) ? std::max(0.0, size) : 0.0), asTemplate_(asTemplate) {
    setAttribute(Qt::WA_TranslucentBackground, true);
    setFixedSize(sizeHint());
}

QSize VeskAppEmblem::sizeHint() const {
    const int s = static_cast<int>(std::lround(size_));
    return {s, s};
}

void VeskAppEmblem::paintEvent(QPaintEvent*) {
    if (size_ <= 0) return;
    QImage img = VeskEmblemRenderer::image(app_, size_, 2, asTemplate_);
    if (asTemplate_) {
        // The image is shared with the cache, so it is tinted as a deep copy. SourceIn keeps the
        // emblem's alpha and replaces its colour.
        img = img.copy();
        QPainter tint(&img);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(img.rect(), palette().windowText().color());
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The image is drawn in the largest centred square, in case the widget ends up non-square.
    const double side = std::min<double>(width(), height());
    p.drawImage(QRectF((width() - side) / 2, (height() - side) / 2, side, side), img);
}
