/*
 * Declares the facade through which the scene compositor gets drawn overlay pictures and
 * chroma-keyed images. Every drawing call returns an optional, so a caller must handle the case
 * where nothing was produced, while chromaKey always hands back an image. All state sits behind
 * the Parts pointer, which is only declared in this header, so no renderer or engine types show
 * here. The object cannot be copied.
 */
#pragma once

#include "BroadcastAlertEvent.h"
#include "CameraMaskShape.h"
#include "ChromaKeyConfig.h"
#include "CompositorPlacedImage.h"
#include "StudioBackdropTheme.h"
#include "StudioCanvasAnnotation.h"
#include "StudioGeometry.h"
#include "StudioHealthMetrics.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The scene compositor's one door to the overlay renderer and the chroma key engine
// (internal). Rectangles given here and placements returned are top-left canvas
// pixels, the renderer's own coordinates too.
class SceneCompositorOverlayBridge {
public:
    using Clock = std::chrono::steady_clock;

    SceneCompositorOverlayBridge();
    // Declared here but defined out of line because std::unique_ptr<Parts> needs Parts complete
    // wherever the destructor is defined.
    ~SceneCompositorOverlayBridge();
    SceneCompositorOverlayBridge(const SceneCompositorOverlayBridge&) = delete;
    SceneCompositorOverlayBridge& operator=(const SceneCompositorOverlayBridge&) = delete;

    // Placed results come back at the destination's top-left, with the size actually drawn.
    std::optional<CompositorPlacedImage> gradientBackdrop(StudioBackdropTheme theme, StudioRect dest);
    std::optional<CompositorPlacedImage> placeholderCard(const std::string& title, const std::string& subtitle,
                                                         std::uint32_t accentHex, StudioRect dest, bool isCircle);
    // Gives a bare image with no placement, unlike the card calls, so the caller positions it.
    // Only the height is given, defaulting to 640.
    std::optional<QImage> cameraPlaceholderBackdrop(std::uint32_t accentHex, int height = 640);
    std::optional<CompositorPlacedImage> lowerThird(const std::string& name, const std::string& subtitle,
                                                    std::uint32_t accentHex, StudioRect dest);
    std::optional<CompositorPlacedImage> textBanner(const std::string& headline, const std::string& subtitle,
                                                    std::uint32_t accentHex, StudioRect dest);
    std::optional<CompositorPlacedImage> timerCard(const std::string& label, std::int64_t remainingSeconds,
                                                   std::uint32_t accentHex, StudioRect dest);
    std::optional<CompositorPlacedImage> telemetryHUD(const StudioHealthMetrics& metrics, std::uint32_t accentHex,
                                                      StudioRect dest);
    std::optional<CompositorPlacedImage> keystrokeHUD(const std::vector<std::string>& keys, std::uint32_t accentHex,
                                                      StudioRect dest);
    // Depends on `now` from the steady clock as well as the annotations, so the same inputs at
    // another time may give a different picture.
    std::optional<CompositorPlacedImage> annotationsOverlay(const std::vector<StudioCanvasAnnotation>& annotations,
                                                            std::optional<StudioPoint> spotlight, StudioSize canvas,
                                                            Clock::time_point now);
    // The banner and the opacity it is to be drawn with.
    std::optional<std::pair<CompositorPlacedImage, double>> alertBanner(const BroadcastAlertEvent& alert,
                                                                        StudioSize canvas, Clock::time_point now);
    // Shape bitmaps at the origin, for shapes the compositor does not draw itself.
    std::optional<QImage> shapeMask(int width, int height, CameraMaskShape shape, double radius);
    std::optional<QImage> borderOverlay(int width, int height, CameraMaskShape shape, double radius,
                                        double borderWidth, std::uint32_t colorHex);

    // Returns a plain QImage rather than an optional, so a caller cannot tell "no result" apart by
    // type.
    QImage chromaKey(const QImage& image, const ChromaKeyConfig& config);

    // Reports a ratio as a double. clearCache() takes no arguments and returns nothing.
    double hitRate() const;
    void clearCache();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};
