/*
 * Adapts an overlay renderer and a chroma key filter to the compositor's needs. Each call forwards
 * to one of the two engines, which are held privately in a Parts object made once in the
 * constructor and kept for the bridge's lifetime. Overlay results carry a real-valued extent; they
 * are turned into placed images at whole-pixel offsets, and an absent or null image comes back as
 * none, so callers have nothing to test beyond the optional. hitRate and clearCache pass straight
 * through to the renderer's cache.
 */
#include "SceneCompositorOverlayBridge.h"

#include "ChromaKeyFilterEngine.h"
#include "StudioOverlayRenderer.h"

#include <cmath>

namespace {

// The image is placed at its extent's origin rounded to the nearest pixel (std::lround rounds
// halves away from zero, so x = 12.5 becomes 13 and −0.5 becomes −1). The extent's width and
// height are not used, because the image carries its own size.
std::optional<CompositorPlacedImage> placed(const std::optional<StudioOverlayImage>& overlay) {
    if (!overlay || overlay->image.isNull()) return std::nullopt;
    const StudioRect& r = overlay->extent;
    return CompositorPlacedImage{overlay->image, static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y))};
}

} // namespace

// Both engines live behind a unique_ptr, so the header needs neither engine's declarations.
struct SceneCompositorOverlayBridge::Parts {
    StudioOverlayRenderer overlayRenderer;
    ChromaKeyFilterEngine chromaKeyEngine;
};

SceneCompositorOverlayBridge::SceneCompositorOverlayBridge() : parts_(std::make_unique<Parts>()) {}
// Defaulted here, where Parts is a complete type, because the unique_ptr's deleter must see the
// full definition to destroy it.
SceneCompositorOverlayBridge::~SceneCompositorOverlayBridge() = default;

std::optional<CompositorPlacedImage> SceneCompositorOverlayBridge::gradientBackdrop(StudioBackdropTheme theme,
                                                                                   StudioRect dest) {
    return placed(parts_->overlayRenderer.gradientBackdrop(theme, dest));
}

std::optional<CompositorPlacedImage> SceneCompositorOverlayBridge::placeholderCard(const std::string& title,
                                                                                  const std::string& subtitle,
                                                                                  std::uint32_t accentHex,
                                                                                  StudioRect dest, bool isCircle) {
    return placed(parts_->overlayRenderer.placeholderCard(title, subtitle, accentHex, dest, isCircle));
}

// Unlike the other overlays, this one is returned unplaced. The caller decides where the backdrop
// goes.
std::optional<QImage> SceneCompositorOverlayBridge::cameraPlaceholderBackdrop(std::uint32_t accentHex, int height) {
    return parts_->overlayRenderer.cameraPlaceholderBackdrop(accentHex, height);
}

std::optional<CompositorPlacedImage> SceneCompositorOverlayBridge::lowerThird(const std::string& name,
                                                                             const std::string& subtitle,
                                                                             std::uint32_t accentHex, StudioRect dest) {
    return placed(parts_->overlayRenderer.lowerThird(name, subtitle, accentHex, dest));
}

std::optional<CompositorPlacedImage> SceneCompositorOverlayBridge::textBanner(const std::string& headline,
                                                                             const std::string& subtitle,
                                                                             std::uint32_t accentHex, StudioRect dest) {
    return placed(parts_->overlayRenderer.textBanner(headline, subtitle, accentHex, dest));
}

std::optional<CompositorPlacedImage> SceneCompositorOverlayBridge::timerCard(const std::string& label,
                                                                            std::int64_t remainingSeconds,
                                                                            std::uint32_t accentHex, StudioRect dest) {
    return placed(parts_->overlayRenderer.timerCard(label, remainingSeconds, accentHex, dest));
}

std::optional<CompositorPlacedImage> SceneCompositorOverlayBridge::telemetryHUD(const StudioHealthMetrics& metrics,
                                                                               std::uint32_t accentHex,
                                                                               StudioRect dest) {
    return placed(parts_->overlayRenderer.telemetryHUD(metrics, accentHex, dest));
}

std::optional<CompositorPlacedImage> SceneCompositorOverlayBridge::keystrokeHUD(const std::vector<std::string>& keys,
                                                                               std::uint32_t accentHex,
                                                                               StudioRect dest) {
    return placed(parts_->overlayRenderer.keystrokeHUD(keys, accentHex, dest));
}

std::optional<CompositorPlacedImage> SceneCompositorOverlayBridge::annotationsOverlay(
    const std::vector<StudioCanvasAnnotation>& annotations, std::optional<StudioPoint> spotlight, StudioSize canvas,
    Clock::time_point now) {
    // A missing result and a null image are both treated as having nothing to draw.
    auto image = parts_->overlayRenderer.annotationsOverlay(annotations, spotlight, canvas, now);
    if (!image || image->isNull()) return std::nullopt;
    // Canvas-sized at the origin: its top row is the canvas's top row.
    return CompositorPlacedImage{*image, 0, 0};
}

// The alpha travels beside the image instead of being applied here, so the caller can fade the
// banner when drawing it.
std::optional<std::pair<CompositorPlacedImage, double>> SceneCompositorOverlayBridge::alertBanner(
    const BroadcastAlertEvent& alert, StudioSize canvas, Clock::time_point now) {
    auto banner = parts_->overlayRenderer.alertBanner(alert, canvas, now);
    if (!banner) return std::nullopt;
    // A banner whose image is absent or null yields none, even though the renderer returned a
    // banner.
    auto image = placed(banner->image);
    if (!image) return std::nullopt;
    return std::pair{std::move(*image), banner->alpha};
}

// The integer pixel size is widened to the renderer's real-valued size. The resulting mask
// therefore matches the whole-pixel target the caller asked for.
std::optional<QImage> SceneCompositorOverlayBridge::shapeMask(int width, int height, CameraMaskShape shape,
                                                             double radius) {
    return parts_->overlayRenderer.shapeMask(StudioSize{double(width), double(height)}, shape, radius);
}

// This takes the same geometry arguments as shapeMask, so a border built from the same width,
// height, shape and radius follows the mask's outline.
std::optional<QImage> SceneCompositorOverlayBridge::borderOverlay(int width, int height, CameraMaskShape shape,
                                                                 double radius, double borderWidth,
                                                                 std::uint32_t colorHex) {
    return parts_->overlayRenderer.borderOverlay(StudioSize{double(width), double(height)}, shape, radius, borderWidth,
                                                 colorHex);
}

// This returns whatever the filter engine's apply produces for the image and config, with no
// checks of its own.
QImage SceneCompositorOverlayBridge::chromaKey(const QImage& image, const ChromaKeyConfig& config) {
    return parts_->chromaKeyEngine.apply(image, config);
}

// This reports the overlay renderer's cache only; the chroma key engine is not counted.
double SceneCompositorOverlayBridge::hitRate() const { return parts_->overlayRenderer.hitRate(); }

// Only the overlay renderer's cache is cleared; the chroma key engine is left as it is.
void SceneCompositorOverlayBridge::clearCache() { parts_->overlayRenderer.clearCache(); }
