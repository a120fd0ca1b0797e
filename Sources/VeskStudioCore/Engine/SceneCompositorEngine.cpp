#include "SceneCompositorEngine.h"

#include "CompositorDrawList.h"
#include "CompositorKernels.h"
#include "StudioFrameChanges.h"
#include "SceneCompositorOverlayBridge.h"
#include "VeskImageOps.h"
#include "VeskFramePool.h"
#include "VeskImageFile.h"

#include <libyuv/scale_argb.h>

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

constexpr std::uint32_t backdropPixel = 0xFF0A0A12;   // (0.04, 0.04, 0.07) in 8 bits
// The consumers (recorder queue, publisher, JPEG encoder, surfaces) may hold up to
// about twenty frames at once when an encoder falls behind.
constexpr std::size_t maxPooledCanvases = 20;
constexpr std::size_t maxCanvasRecords = 24;
// Frames handed out that a consumer's copy may still be linked to: a full encoder
// queue and a second compose per tick (studio mode, transitions) stay well inside.
constexpr std::size_t maxOutputHistory = 32;
constexpr std::size_t maxFlattenedLayers = 16;
constexpr std::size_t reservedCanvases = 4;
constexpr std::size_t maxShapeImages = 64;
constexpr std::size_t maxPlacements = 64;
constexpr int shadowMargin = 34;
constexpr int shadowDrop = 9;          // pixels down the screen
constexpr double shadowSigma = 13;
constexpr double shadowAlpha = 0.44;

bool isFinite(StudioRect r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

int opacityWeight(double opacity) {
    if (std::isnan(opacity)) return 256;
    opacity = std::clamp(opacity, 0.0, 1.0);
    return opacity >= 0.995 ? 256 : static_cast<int>(std::lround(opacity * 256));
}

void blendInto(QImage& canvas, const CompositorPlacedImage& placed, int opacity) {
    CompositorDrawList::blend(canvas, placed, opacity);
}

void fillCanvas(QImage& canvas, std::uint32_t pixel) {
    CompositorDrawStep fill;
    fill.fill = pixel;
    fill.bounds = {0, 0, canvas.width(), canvas.height()};
    CompositorRegion all;
    all.add(fill.bounds);
    CompositorDrawList::render(canvas, {fill}, all, false);
}

// Whether every pixel of `image` is opaque, remembered by the image's cache key (the
// overlay cards come back as the same image frame after frame).
bool knownOpaque(const QImage& image) {
    static std::mutex lock;
    static std::map<qint64, bool> known;
    const qint64 key = image.cacheKey();
    {
        std::lock_guard guard(lock);
        if (auto it = known.find(key); it != known.end()) return it->second;
    }
    bool opaque = image.format() == QImage::Format_ARGB32_Premultiplied;
    for (int y = 0; y < image.height() && opaque; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        opaque = std::all_of(row, row + image.width(), [](std::uint32_t p) { return (p >> 24) == 0xFF; });
    }
    std::lock_guard guard(lock);
    if (known.size() > 256) known.clear();
    known[key] = opaque;
    return opaque;
}

// The part `rect` of the image scaled (bilinear, libyuv) to width × height, in row
// bands over the pool for large results. The result is written into `reuse` when it
// has that size and nobody else holds it; `reuse` is left alone when no scaling is needed.
// An opaque picture is kept opaque (the filter leaves alpha at 253 in places), so the
// compositor may copy it instead of blending it.
QImage scaledRegion(const QImage& image, VeskImageOps::PixelRect rect, int width, int height, QImage* reuse = nullptr,
                    bool opaque = false, const StudioRowSpans* changedSourceRows = nullptr,
                    StudioRowSpans* changedRows = nullptr) {
    StudioRowSpans all;
    all.add(0, height);
    if (rect.x == 0 && rect.y == 0 && rect.width == image.width() && rect.height == image.height() &&
        width == image.width() && height == image.height()) {
        if (changedRows) *changedRows = changedSourceRows ? *changedSourceRows : all;
        return image;
    }
    QImage out;
    StudioRowSpans rows = all;
    if (reuse && reuse->width() == width && reuse->height() == height && reuse->isDetached() &&
        reuse->format() == QImage::Format_ARGB32_Premultiplied) {
        out = std::move(*reuse);   // moved, so this is the only holder and bits() writes in place
        // It shows the previous frame scaled: only the pixels that read changed source
        // pixels are scaled again (a margin for the filter).
        if (changedSourceRows)
            rows = studioScaledParts(*changedSourceRows, rect.x, rect.y, rect.width, rect.height, width, height);
    } else {
        out = VeskFramePool::presentBuffer(width, height);
    }
    if (out.isNull()) return out;
    if (changedRows) *changedRows = rows;
    const std::uint8_t* src = image.constBits() + static_cast<std::ptrdiff_t>(rect.y) * image.bytesPerLine() + 4 * rect.x;
    const int srcStride = static_cast<int>(image.bytesPerLine());
    std::uint8_t* dst = out.bits();
    const int dstStride = static_cast<int>(out.bytesPerLine());
    std::vector<CompositorDrawList::Band> bands;
    for (std::size_t i = 0; i < rows.spans().size(); ++i) {
        const auto [left, right] = rows.columnsIn(i, width);
        bands.push_back({right - left, rows.spans()[i].second - rows.spans()[i].first});
    }
    CompositorDrawList::shareBands(bands, [&](std::size_t span, int b, int e) {
        const int y0 = rows.spans()[span].first + b, y1 = rows.spans()[span].first + e;
        const auto [left, right] = rows.columnsIn(span, width);
        if (right <= left) return;
        libyuv::ARGBScaleClip(src, srcStride, rect.width, rect.height, dst, dstStride, width, height, left, y0,
                              right - left, y1 - y0, libyuv::kFilterBilinear);
        if (opaque) CompositorKernels::makeOpaqueRows(dst + 4 * static_cast<std::ptrdiff_t>(left), dstStride,
                                                      right - left, y0, y1);
    });
    return out;
}

QImage transparentImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QColor colorFromHex(std::uint32_t hex, double alpha) {
    return QColor::fromRgbF(((hex >> 16) & 0xFF) / 255.0f, ((hex >> 8) & 0xFF) / 255.0f, (hex & 0xFF) / 255.0f,
                            static_cast<float>(alpha));
}

// Coverage of a rounded rectangle filling width × height, one byte per pixel.
QImage roundedRectMask(int width, int height, double radius) {
    QImage image = transparentImage(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(0, 0, width, height), radius, radius);
    painter.end();
    return image.convertToFormat(QImage::Format_Alpha8);
}

// A stroke of `lineWidth` running along the inside of the rectangle's edge; none when
// the inner path would be narrower or lower than 2 pixels.
std::optional<QImage> roundedRectBorder(int width, int height, double radius, double lineWidth, std::uint32_t hex) {
    const QRectF inner = QRectF(0, 0, width, height).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    if (inner.width() < 2 || inner.height() < 2) return std::nullopt;
    QImage image = transparentImage(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colorFromHex(hex, 0.96), lineWidth);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double r = std::max(radius - lineWidth / 2, 0.0);
    painter.drawRoundedRect(inner, r, r);
    painter.end();
    return image;
}

// Black at 44 % of the mask's coverage (the whole target without a mask), dropped
// 9 pixels and blurred; the image covers the target grown by 34 pixels per side.
QImage dropShadow(const QImage* mask, int width, int height) {
    QImage image = transparentImage(width + 2 * shadowMargin, height + 2 * shadowMargin);
    for (int y = 0; y < height; ++y) {
        const int ty = y + shadowMargin + shadowDrop;
        if (ty >= image.height()) break;
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(ty)) + shadowMargin;
        const std::uint8_t* m = mask ? mask->constScanLine(y) : nullptr;
        for (int x = 0; x < width; ++x) {
            const auto a = static_cast<std::uint32_t>(std::lround(shadowAlpha * (m ? m[x] : 255)));
            row[x] = a << 24;
        }
    }
    return VeskImageOps::gaussianBlurred(image, shadowSigma);
}

std::string geometryKey(const char* kind, int w, int h, double a = 0, double b = 0, std::uint32_t c = 0) {
    return std::string(kind) + "|" + std::to_string(w) + "x" + std::to_string(h) + "|" + std::to_string(a) + "|" +
           std::to_string(b) + "|" + std::to_string(c);
}

} // namespace

SceneCompositorEngine::SceneCompositorEngine()
    : overlays_(std::make_unique<SceneCompositorOverlayBridge>()), canvasPool_(maxPooledCanvases) {}

SceneCompositorEngine::~SceneCompositorEngine() = default;

double SceneCompositorEngine::easedProgress(double progress) {
    const double p = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
    return p * p * (3 - 2 * p);
}

StudioRect SceneCompositorEngine::placementTarget(StudioRect rect, CameraMaskShape shape) {
    if (!prefersSquareFrame(shape)) return rect;
    const double side = std::min(rect.width, rect.height);
    return {rect.x + (rect.width - side) / 2, rect.y + (rect.height - side) / 2, side, side};
}

double SceneCompositorEngine::placementRadius(CameraMaskShape shape, double layerCornerRadius, double m) {
    double r = 0;
    switch (shape) {
    case CameraMaskShape::fullFrame: r = 0; break;
    case CameraMaskShape::roundedRect: r = std::max(layerCornerRadius, 16.0); break;
    case CameraMaskShape::circle: r = 0.5 * m; break;
    case CameraMaskShape::squircle: r = 0.24 * m; break;
    case CameraMaskShape::hexagon: r = 0; break;
    case CameraMaskShape::portraitPill: r = 0.48 * m; break;
    }
    return std::min(r, 0.5 * m);
}

double SceneCompositorEngine::overlayCacheHitRate() const { return overlays_->hitRate(); }

void SceneCompositorEngine::clearCaches() {
    overlays_->clearCache();
    std::lock_guard lock(lock_);
    mediaImageCache_.clear();
}

QImage& SceneCompositorEngine::acquireCanvas(int width, int height) {
    // A new size: the consumers will soon hold a few frames at once, so their buffers
    // are made now, in the first compose, not one by one in later ticks.
    if (canvasPool_.pooled() == 0 || canvasWidth_ != width || canvasHeight_ != height) {
        canvasWidth_ = width, canvasHeight_ = height;
        canvasPool_.reserve(width, height, reservedCanvases);
        canvasRecords_.clear();
    }
    // Of the free canvases, the one showing the newest frame: it is drawn again only
    // where that frame and this one differ, the least of any.
    return canvasPool_.acquire(width, height, [this](const QImage& canvas) {
        const qint64 key = canvas.cacheKey();
        for (std::size_t i = canvasRecords_.size(); i-- > 0;)
            if (canvasRecords_[i].canvasKey == key) return static_cast<long long>(i);
        return -1LL;
    });
}

std::vector<CompositorPlacedImage> SceneCompositorEngine::edgeStrips(const std::string& key, const QImage& image,
                                                                     int x, int y) {
    // A border is transparent inside: drawn as four strips along its edges, the picture
    // under it is not blended over for nothing every frame. The strips hold every
    // pixel that is not fully transparent, so the result is the same.
    const int w = image.width(), h = image.height();
    auto found = stripMargins_.find(key);
    if (found == stripMargins_.end()) {
        // The deepest visible pixel's distance from the nearest edge.
        int margin = 0;
        for (int row = 0; row < h; ++row) {
            const auto* p = reinterpret_cast<const std::uint32_t*>(image.constScanLine(row));
            for (int col = 0; col < w; ++col)
                if (p[col] >> 24) margin = std::max(margin, std::min({col, w - 1 - col, row, h - 1 - row}) + 1);
        }
        if (stripMargins_.size() >= maxShapeImages) stripMargins_.clear();
        found = stripMargins_.emplace(key, margin).first;
    }
    const int m = found->second;
    if (2 * m >= std::min(w, h) || image.format() != QImage::Format_ARGB32_Premultiplied) return {{image, x, y}};
    const QRect parts[] = {{0, 0, w, m}, {0, h - m, w, m}, {0, m, m, h - 2 * m}, {w - m, m, m, h - 2 * m}};
    std::vector<CompositorPlacedImage> strips;
    for (int i = 0; i < 4; ++i) {
        const QRect r = parts[i];
        if (r.isEmpty()) continue;
        const QImage strip = cachedShapeImage(key + "|strip" + std::to_string(i), [&] { return image.copy(r); });
        strips.push_back({strip, x + r.x(), y + r.y()});
    }
    return strips;
}

const QImage& SceneCompositorEngine::cachedShapeImage(const std::string& key, const std::function<QImage()>& build) {
    if (auto it = shapeCache_.find(key); it != shapeCache_.end()) return it->second;
    // Built before the cache is emptied: a builder may read another cached shape (the
    // shadow reads the mask).
    QImage built = build();
    if (shapeCache_.size() >= maxShapeImages) shapeCache_.clear();
    return shapeCache_.emplace(key, std::move(built)).first->second;
}

void SceneCompositorEngine::addStep(std::vector<CompositorDrawStep>& steps, CompositorPlacedImage placed, int opacity,
                                    int width, int height) {
    if (placed.image.isNull() || opacity <= 0) return;
    if (placed.image.format() != QImage::Format_ARGB32_Premultiplied) {
        placed.image = placed.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        placed.opaque = false;
    }
    CompositorDrawStep step;
    step.opacity = opacity;
    step.bounds = CompositorRect{placed.x, placed.y, placed.image.width(), placed.image.height()}.intersected(
        {0, 0, width, height});
    if (step.bounds.isEmpty()) return;
    // Where the step alone decides the pixels: an opaque source at full opacity, and
    // with a mask only on the rows the mask covers fully.
    if (opacity >= 256 && (placed.opaque || knownOpaque(placed.image))) {
        if (placed.mask.isNull()) {
            step.opaque = step.bounds;
        } else {
            const auto [first, last] = CompositorDrawList::fullMaskRows(placed.mask);
            const int top = placed.y - placed.maskY;
            if (last > first) step.opaque = step.bounds.intersected({step.bounds.x, top + first, step.bounds.width, last - first});
        }
    }
    step.placed = std::move(placed);
    steps.push_back(std::move(step));
}

QImage SceneCompositorEngine::compose(const StudioScene& scene, const CompositorFrameInputs& inputs) {
    const StudioSize canvasSize = inputs.canvasSize;
    if (!std::isfinite(canvasSize.width) || !std::isfinite(canvasSize.height)) return QImage();
    const int w = static_cast<int>(std::lround(std::clamp(canvasSize.width, 1.0, 16384.0)));
    const int h = static_cast<int>(std::lround(std::clamp(canvasSize.height, 1.0, 16384.0)));

    // The frame as drawing steps: the backdrop fill, each layer's pictures, the
    // drawings, the newest alert.
    std::vector<CompositorDrawStep> steps;
    {
        CompositorDrawStep fill;
        fill.fill = backdropPixel;
        fill.bounds = fill.opaque = {0, 0, w, h};
        steps.push_back(fill);
    }
    for (const auto& layer : scene.layers) {
        if (!layer.isVisible) continue;
        auto draws = renderLayer(layer, inputs, canvasSize);
        if (draws.empty()) continue;
        const int opacity = opacityWeight(layer.opacity);
        if (opacity < 256 && draws.size() > 1) draws = {flattened(layer.id(), draws)};
        for (auto& d : draws) addStep(steps, std::move(d), opacity, w, h);
    }

    std::vector<StudioCanvasAnnotation> strokes;
    for (const auto& stroke : inputs.annotations) {
        if (stroke.mode() == PresentationOverlayMode::fadingLaser &&
            !(std::chrono::duration<double>(inputs.now - stroke.touchedAt()).count() < laserLifetimeSeconds))
            continue;
        strokes.push_back(stroke);
    }
    if (!strokes.empty() || inputs.spotlightNormalizedPoint) {
        if (auto overlay = overlays_->annotationsOverlay(strokes, inputs.spotlightNormalizedPoint, canvasSize, inputs.now))
            addStep(steps, std::move(*overlay), 256, w, h);
    }

    const BroadcastAlertEvent* newest = nullptr;
    for (const auto& alert : inputs.activeAlerts) {
        const double age = std::chrono::duration<double>(inputs.now - alert.triggeredAt()).count();
        if (age <= alert.durationSeconds()) newest = &alert;
    }
    if (newest) {
        if (auto banner = overlays_->alertBanner(*newest, canvasSize, inputs.now))
            addStep(steps, std::move(banner->first), opacityWeight(banner->second), w, h);
    }

    // One opaque picture over the whole canvas and nothing above it (a display shown
    // full screen): that picture is the frame, nothing is drawn.
    if (drawsOnlyChanges_ && steps.size() == 2) {
        const CompositorDrawStep& only = steps[1];
        if (only.opaque == CompositorRect{0, 0, w, h} && only.placed.x == 0 && only.placed.y == 0 &&
            only.placed.image.width() == w && only.placed.image.height() == h && only.placed.mask.isNull()) {
            lastDrawnPixels_ = 0;
            // The encoders convert such a picture whole: a grab may read rows afresh
            // before the screen has reported them changed, so the capture's history can
            // miss rows in which this picture differs from the one before.
            noteOutput(only.placed.image, {}, w, h);
            return only.placed.image;
        }
    }

    // The same drawing as the frame handed out last, whose buffer still shows it: that
    // frame again, nothing drawn (an unchanged screen costs a comparison).
    if (drawsOnlyChanges_ && outputHistory_ && !outputHistory_->empty() && w == outputWidth_ && h == outputHeight_ &&
        steps.size() == outputSteps_.size() &&
        std::equal(steps.begin(), steps.end(), outputSteps_.begin(),
                   [](const CompositorDrawStep& step, const CompositorDrawStep::Key& key) { return step.key() == key; })) {
        QImage again = canvasPool_.find(outputHistory_->back().key);
        if (!again.isNull()) {
            lastDrawnPixels_ = 0;
            return again;
        }
    }

    // The pooled buffer is written while only the pool holds it; the copy returned at
    // the end shares it, so it is not reused until every consumer has let it go. A
    // buffer that still shows an earlier frame is drawn again only where that frame
    // and this one differ.
    QImage& canvas = acquireCanvas(w, h);
    if (canvas.isNull()) return QImage();
    const std::vector<CompositorDrawStep::Key>* shown = nullptr;
    if (drawsOnlyChanges_) {
        const qint64 key = canvas.cacheKey();
        for (const auto& record : canvasRecords_)
            if (record.canvasKey == key) shown = &record.steps;
    }
    const CompositorRegion region =
        CompositorDrawList::changedRegion(shown ? *shown : std::vector<CompositorDrawStep::Key>{}, steps, w, h);
    CompositorDrawList::render(canvas, steps, region, drawsOnlyChanges_);
    lastDrawnPixels_ = region.area();
    drawnPixelsSoFar_ += lastDrawnPixels_;

    CanvasRecord record{canvas.cacheKey(), {}};
    record.steps.reserve(steps.size());
    for (const auto& step : steps) record.steps.push_back(step.key());
    std::erase_if(canvasRecords_, [&](const CanvasRecord& r) { return shown && &r.steps == shown; });
    if (canvasRecords_.size() >= maxCanvasRecords) canvasRecords_.erase(canvasRecords_.begin());
    canvasRecords_.push_back(std::move(record));
    noteOutput(canvas, steps, w, h);
    return canvas;
}

void SceneCompositorEngine::noteOutput(const QImage& frame, const std::vector<CompositorDrawStep>& steps, int width,
                                       int height) {
    // No steps: the whole frame counts as changed.
    const bool sameSize = width == outputWidth_ && height == outputHeight_;
    const CompositorRegion changed = CompositorDrawList::changedRegion(
        sameSize && !steps.empty() ? outputSteps_ : std::vector<CompositorDrawStep::Key>{}, steps, width, height);
    StudioRowSpans rows;
    for (const auto& r : changed.rects()) rows.add(r.y, r.bottom(), r.x, r.right());
    auto history = std::make_shared<StudioFrameHistory>();
    if (sameSize && outputHistory_) *history = *outputHistory_;
    history->push_back({frame.cacheKey(), std::move(rows)});
    if (history->size() > maxOutputHistory) history->erase(history->begin());
    outputHistory_ = std::move(history);
    outputWidth_ = width, outputHeight_ = height;
    outputSteps_.clear();
    for (const auto& step : steps) outputSteps_.push_back(step.key());
}

CompositorPlacedImage SceneCompositorEngine::flattened(const std::string& layerID,
                                                       const std::vector<CompositorPlacedImage>& draws) {
    // Fade the layer as one picture, so its shadow does not show through it; the
    // picture is kept while its parts stay the same.
    int x0 = draws[0].x, y0 = draws[0].y, x1 = x0, y1 = y0;
    std::string key;
    for (const auto& d : draws) {
        x0 = std::min(x0, d.x), y0 = std::min(y0, d.y);
        x1 = std::max(x1, d.x + d.image.width()), y1 = std::max(y1, d.y + d.image.height());
        key += std::to_string(d.image.cacheKey()) + "@" + std::to_string(d.x) + "," + std::to_string(d.y) + "|" +
               std::to_string(d.mask.cacheKey()) + "@" + std::to_string(d.maskX) + "," + std::to_string(d.maskY) + ";";
    }
    if (auto it = flattenedLayers_.find(layerID); it != flattenedLayers_.end() && it->second.first == key)
        return {it->second.second, x0, y0};
    CompositorPlacedImage flat{transparentImage(x1 - x0, y1 - y0), x0, y0};
    for (auto d : draws) {
        d.x -= x0, d.y -= y0;
        blendInto(flat.image, d, 256);
    }
    if (flattenedLayers_.size() >= maxFlattenedLayers) flattenedLayers_.clear();
    flattenedLayers_[layerID] = {key, flat.image};
    return flat;
}

void SceneCompositorEngine::setDrawsOnlyChanges(bool enabled) {
    drawsOnlyChanges_ = enabled;
    canvasRecords_.clear();
}

std::vector<CompositorPlacedImage> SceneCompositorEngine::placeCard(std::optional<CompositorPlacedImage> card) {
    if (!card || card->image.isNull()) return {};
    return {std::move(*card)};
}

std::vector<CompositorPlacedImage> SceneCompositorEngine::renderLayer(const StudioSourceLayer& layer,
                                                                      const CompositorFrameInputs& inputs,
                                                                      StudioSize canvas) {
    const StudioRect rect = layer.rect.toTopLeftRect(canvas);
    if (!isFinite(rect) || rect.width < 4 || rect.height < 4) return {};
    const CameraMaskShape cornerMask = layer.cornerRadius > 0 ? CameraMaskShape::roundedRect : CameraMaskShape::fullFrame;

    // Media layers remember their last placement: an unchanged frame (same image
    // buffer) in an unchanged layer costs nothing to place again.
    auto placed = [&](const QImage& image, CameraMaskShape shape, const char* tag, bool opaque = false,
                      const StudioFrameHistory* history = nullptr) {
        std::string geometry = std::string(tag) + "|" + std::to_string(rect.x) + "," + std::to_string(rect.y) + "," +
                               std::to_string(rect.width) + "," + std::to_string(rect.height) + "|" +
                               std::to_string(static_cast<int>(shape)) + "|" + std::to_string(layer.cornerRadius) + "|" +
                               std::to_string(layer.borderWidth) + "|" + std::to_string(layer.borderColorHex) + "|" +
                               (layer.shadowEnabled ? "s" : "-") + (layer.chromaKey.enabled ? "k" : "-") +
                               std::to_string(static_cast<int>(layer.fitMode));
        std::string key = std::to_string(image.cacheKey()) + "|" + geometry;
        auto it = placementCache_.find(layer.id());
        if (it != placementCache_.end() && it->second.key == key) return it->second.draws;
        // The layer's previous scaled picture is written over when nothing else holds it,
        // where the source changed since it was made.
        MediaReuse reuse;
        if (it != placementCache_.end()) {
            it->second.draws.clear();
            reuse.scaled = std::move(it->second.scaled);
            it->second.scaled = QImage();
            if (it->second.geometry == geometry) {
                reuse.scaledFrom = it->second.scaledFrom;
                reuse.versions = std::move(it->second.versions);
            }
        }
        auto draws = placeMedia(image, rect, layer, shape, reuse, opaque, drawsOnlyChanges_ ? history : nullptr);
        if (placementCache_.size() >= maxPlacements) placementCache_.clear();
        placementCache_[layer.id()] = Placement{std::move(key), std::move(geometry), draws, std::move(reuse.scaled),
                                                image.cacheKey(), std::move(reuse.versions)};
        return draws;
    };

    switch (layer.kind) {
    case StudioSourceKind::gradientBackdrop:
        return placeCard(overlays_->gradientBackdrop(layer.backdropTheme, rect));
    case StudioSourceKind::displayCapture:
        if (inputs.displayFrame && !inputs.displayFrame->isNull()) return placed(*inputs.displayFrame, cornerMask, "d", inputs.screenFramesOpaque, &inputs.displayHistory);
        return placeCard(overlays_->placeholderCard(layer.name, "X11 Screen Capture · Display", layer.borderColorHex,
                                                    rect, false));
    case StudioSourceKind::windowCapture: {
        // Only the chosen window's own picture: a window that is gone (or none chosen)
        // shows the card, never the whole desktop.
        if (layer.windowID) {
            auto it = inputs.windowFrames.find(*layer.windowID);
            if (it != inputs.windowFrames.end() && !it->second.isNull()) return placed(it->second, cornerMask, "w", inputs.screenFramesOpaque);
        }
        const std::string& title = layer.windowTitleHint ? *layer.windowTitleHint : layer.name;
        return placeCard(overlays_->placeholderCard(title, "Window / Game Capture", layer.borderColorHex, rect, false));
    }
    case StudioSourceKind::veskCam: {
        if (inputs.veskCamFrame && !inputs.veskCamFrame->isNull()) {
            const QImage frame = layer.chromaKey.enabled ? overlays_->chromaKey(*inputs.veskCamFrame, layer.chromaKey)
                                                         : *inputs.veskCamFrame;
            return placed(frame, layer.cameraMaskShape, "c");
        }
        // A layer taller than wide (a facecam on a 9:16 canvas) gets the placeholder at
        // its own shape: filled, the square would lose both ends of its texts.
        const double aspect = rect.width / rect.height;
        const int height = aspect < 1 ? static_cast<int>(std::lround(640 / aspect)) : 640;
        if (auto backdrop = overlays_->cameraPlaceholderBackdrop(layer.borderColorHex, height); backdrop && !backdrop->isNull())
            return placed(*backdrop, layer.cameraMaskShape, "cp");
        return placeCard(overlays_->placeholderCard("VeskCam AI", "Face Tracking · Portrait Blur · LUT",
                                                    layer.borderColorHex, rect,
                                                    layer.cameraMaskShape == CameraMaskShape::circle));
    }
    case StudioSourceKind::imageOverlay:
        if (layer.mediaFilePath) {
            if (auto image = loadCachedImage(*layer.mediaFilePath, inputs.now)) return placed(*image, cornerMask, "i");
        }
        return placeCard(overlays_->placeholderCard(layer.name, "PNG / JPG Logo Overlay", layer.accentHex, rect, false));
    case StudioSourceKind::lowerThird: {
        const std::string& name = layer.primaryText.empty() ? inputs.veskCamAdjustments.lowerThirdName : layer.primaryText;
        const std::string& subtitle =
            layer.secondaryText.empty() ? inputs.veskCamAdjustments.lowerThirdTitle : layer.secondaryText;
        return placeCard(overlays_->lowerThird(name, subtitle, layer.accentHex, rect));
    }
    case StudioSourceKind::textBanner:
        return placeCard(overlays_->textBanner(layer.primaryText, layer.secondaryText, layer.accentHex, rect));
    case StudioSourceKind::timerWidget: {
        const std::string label = layer.primaryText.empty() ? std::string("COUNTDOWN") : layer.primaryText;
        const std::int64_t remaining =
            inputs.countdownRemainingSeconds > 0 ? inputs.countdownRemainingSeconds : layer.timerDurationSeconds;
        return placeCard(overlays_->timerCard(label, remaining, layer.accentHex, rect));
    }
    case StudioSourceKind::telemetryHUD:
        return placeCard(overlays_->telemetryHUD(inputs.healthMetrics, layer.accentHex, rect));
    case StudioSourceKind::keystrokeHUD:
        if (inputs.activeKeystrokes.empty()) return {};
        return placeCard(overlays_->keystrokeHUD(inputs.activeKeystrokes, layer.accentHex, rect));
    }
    return {};
}

std::vector<CompositorPlacedImage> SceneCompositorEngine::placeMedia(const QImage& source, StudioRect rect,
                                                                     const StudioSourceLayer& layer,
                                                                     CameraMaskShape shape, MediaReuse& reuse,
                                                                     bool opaque, const StudioFrameHistory* history) {
    QImage scaledBefore = std::move(reuse.scaled);
    reuse.scaled = QImage();
    const QImage image = VeskImageOps::toFrameFormat(source);
    if (image.width() <= 1 || image.height() <= 1)
        return {{image, static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y))}};

    const StudioRect target = placementTarget(rect, shape);
    const int tx = static_cast<int>(std::lround(target.x)), ty = static_cast<int>(std::lround(target.y));
    const int tw = static_cast<int>(std::lround(target.x + target.width)) - tx;
    const int th = static_cast<int>(std::lround(target.y + target.height)) - ty;
    if (tw < 1 || th < 1) return {};

    const double ew = image.width(), eh = image.height();
    const bool fills = shape == CameraMaskShape::circle || shape == CameraMaskShape::squircle ||
                       shape == CameraMaskShape::hexagon || shape == CameraMaskShape::portraitPill ||
                       layer.fitMode == LayerFitMode::aspectFill;
    const double sx = tw / ew, sy = th / eh;
    const double s = fills ? std::max(sx, sy) : std::min(sx, sy);
    // The scaled picture's offset inside the target; the visible part is cut from the
    // source and scaled in one step.
    const double ox = (tw - ew * s) / 2, oy = (th - eh * s) / 2;
    const int dx0 = static_cast<int>(std::lround(std::max(0.0, ox)));
    const int dy0 = static_cast<int>(std::lround(std::max(0.0, oy)));
    const int dx1 = static_cast<int>(std::lround(std::min<double>(tw, ox + ew * s)));
    const int dy1 = static_cast<int>(std::lround(std::min<double>(th, oy + eh * s)));
    if (dx1 <= dx0 || dy1 <= dy0) return {};
    const double srcX = (dx0 - ox) / s, srcY = (dy0 - oy) / s;
    const double srcW = (dx1 - dx0) / s, srcH = (dy1 - dy0) / s;
    VeskImageOps::PixelRect srcRect{static_cast<int>(std::lround(srcX)), static_cast<int>(std::lround(srcY)),
                                    static_cast<int>(std::lround(srcW)), static_cast<int>(std::lround(srcH))};
    srcRect.x = std::clamp(srcRect.x, 0, image.width() - 1);
    srcRect.y = std::clamp(srcRect.y, 0, image.height() - 1);
    srcRect.width = std::clamp(srcRect.width, 1, image.width() - srcRect.x);
    srcRect.height = std::clamp(srcRect.height, 1, image.height() - srcRect.y);
    // The rows of the source that changed since the picture the previous scaled buffer
    // shows, when the source's history links the two.
    std::optional<StudioRowSpans> changedSource;
    if (history && reuse.scaledFrom) changedSource = studioChangesBetween(*history, reuse.scaledFrom, image.cacheKey());
    StudioRowSpans changedPart;
    QImage part = scaledRegion(image, srcRect, dx1 - dx0, dy1 - dy0, &scaledBefore, opaque,
                               changedSource ? &*changedSource : nullptr, &changedPart);
    if (part.isNull()) return {};
    if (part.constBits() != image.constBits()) reuse.scaled = part;
    // The placed picture's versions and the rows each changed, so a canvas showing an
    // earlier version is drawn again only there.
    reuse.versions.push_back({part.cacheKey(), changedPart});
    if (reuse.versions.size() > 16) reuse.versions.erase(reuse.versions.begin());

    const double radius = placementRadius(shape, layer.cornerRadius, std::min(tw, th));
    const QImage* mask = nullptr;
    std::string maskKey;
    if (shape == CameraMaskShape::hexagon) {
        maskKey = geometryKey("hex-mask", tw, th);
        mask = &cachedShapeImage(maskKey, [&] {
            auto bitmap = overlays_->shapeMask(tw, th, CameraMaskShape::hexagon, 0);
            return bitmap ? bitmap->convertToFormat(QImage::Format_Alpha8) : QImage();
        });
    } else if (shape != CameraMaskShape::fullFrame && radius > 0.5) {
        maskKey = geometryKey("mask", tw, th, radius);
        mask = &cachedShapeImage(maskKey, [&] { return roundedRectMask(tw, th, radius); });
    }
    if (mask && mask->isNull()) mask = nullptr;

    // With a mask, the picture is drawn through it (the mask spans the target; the
    // picture starts dx0, dy0 inside it).
    CompositorPlacedImage media{part, tx + dx0, ty + dy0};
    media.opaque = opaque;   // scaling keeps an opaque picture opaque
    if (history) media.versions = std::make_shared<const StudioFrameHistory>(reuse.versions);
    if (mask) media.mask = *mask, media.maskX = dx0, media.maskY = dy0;

    std::vector<CompositorPlacedImage> draws;
    const bool keyed = layer.chromaKey.enabled;
    if (layer.shadowEnabled && !keyed) {
        const std::string key = "shadow|" + (mask ? maskKey : geometryKey("full", tw, th));
        const QImage& shadow = cachedShapeImage(key, [&] { return dropShadow(mask, tw, th); });
        if (!shadow.isNull()) draws.push_back({shadow, tx - shadowMargin, ty - shadowMargin});
    }
    draws.push_back(std::move(media));
    if (layer.borderWidth > 0.5 && !keyed) {
        const double bw = layer.borderWidth;
        const std::uint32_t color = layer.borderColorHex;
        const QImage border = cachedShapeImage(geometryKey("border", tw, th, radius, bw, color) +
                                                   (shape == CameraMaskShape::hexagon ? "|hex" : ""),
                                               [&] {
            if (shape != CameraMaskShape::hexagon)
                if (auto own = roundedRectBorder(tw, th, radius, bw, color)) return *own;
            auto bitmap = overlays_->borderOverlay(tw, th, shape, shape == CameraMaskShape::hexagon ? 0 : radius, bw,
                                                   color);
            return bitmap ? VeskImageOps::toFrameFormat(*bitmap) : QImage();
        });
        if (!border.isNull()) {
            const std::string key = geometryKey("border", tw, th, radius, bw, color) +
                                    (shape == CameraMaskShape::hexagon ? "|hex" : "");
            for (auto& strip : edgeStrips(key, border, tx, ty)) draws.push_back(std::move(strip));
        }
    }
    return draws;
}

QImage SceneCompositorEngine::transition(const QImage& from, const QImage& to, SceneTransitionStyle style,
                                         double progress, StudioSize canvasSize) {
    if (!std::isfinite(canvasSize.width) || !std::isfinite(canvasSize.height)) return to;
    const int w = static_cast<int>(std::lround(std::clamp(canvasSize.width, 1.0, 16384.0)));
    const int h = static_cast<int>(std::lround(std::clamp(canvasSize.height, 1.0, 16384.0)));
    const double e = easedProgress(progress);
    const int incoming = e >= 0.995 ? 256 : static_cast<int>(std::lround(e * 256));

    // From the canvas pool too (written through the pool's own reference, so in place):
    // a transition runs on every tick while it lasts.
    QImage& out = acquireCanvas(w, h);
    fillCanvas(out, 0);
    switch (style) {
    case SceneTransitionStyle::cut:
        blendInto(out, {to, 0, 0}, 256);
        break;
    case SceneTransitionStyle::fade:
        blendInto(out, {from, 0, 0}, 256);
        blendInto(out, {to, 0, 0}, incoming);
        break;
    case SceneTransitionStyle::slideLeft:
        blendInto(out, {from, static_cast<int>(std::lround(-0.35 * w * e)), 0}, 256);
        blendInto(out, {to, static_cast<int>(std::lround(w * (1 - e))), 0}, 256);
        break;
    case SceneTransitionStyle::zoom: {
        blendInto(out, {from, 0, 0}, 256);
        const double s = 1 + 0.14 * (1 - e);
        // Scaling the whole picture by s about the centre shows its middle 1/s part.
        const int cw = std::max(1, static_cast<int>(std::lround(to.width() / s)));
        const int ch = std::max(1, static_cast<int>(std::lround(to.height() / s)));
        const VeskImageOps::PixelRect middle{(to.width() - cw) / 2, (to.height() - ch) / 2, cw, ch};
        const QImage source = VeskImageOps::toFrameFormat(to);
        const QImage zoomed = s > 1.0005 ? scaledRegion(source, middle, to.width(), to.height()) : source;
        blendInto(out, {zoomed, 0, 0}, incoming);
        break;
    }
    }
    return out;
}

std::optional<QImage> SceneCompositorEngine::loadCachedImage(const std::string& path, Clock::time_point now) {
    {
        std::lock_guard lock(lock_);
        if (auto it = mediaImageCache_.find(path); it != mediaImageCache_.end()) {
            if (it->second.image) return it->second.image;
            if (std::chrono::duration<double>(now - it->second.failedAt).count() < failedImageRetrySeconds)
                return std::nullopt;
        }
    }
    // A regular file only, within the decode limits; HEIC through libheif.
    const std::optional<QImage> image = VeskImageFile::read(path);
    MediaEntry entry;
    if (!image) entry.failedAt = now;
    else entry.image = *image;
    std::lock_guard lock(lock_);
    if (!mediaImageCache_.contains(path) && mediaImageCache_.size() >= maxCachedMediaImages) mediaImageCache_.clear();
    mediaImageCache_[path] = entry;
    return entry.image;
}
