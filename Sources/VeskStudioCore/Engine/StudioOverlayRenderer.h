#pragma once

#include "BroadcastAlertEvent.h"
#include "CameraMaskShape.h"
#include "StudioBackdropTheme.h"
#include "StudioCanvasAnnotation.h"
#include "StudioGeometry.h"
#include "StudioHealthMetrics.h"
#include "StudioOverlayImage.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Draws everything of the composed picture that is not a captured image: gradient
// backdrops, placeholder cards, the camera placeholder, shape masks and borders, the
// text cards and HUDs, the alert banner and the live drawings. Each overlay is drawn
// once with QPainter into an ARGB32_Premultiplied bitmap and kept in a bounded cache
// under a key that holds everything its pixels depend on, so an unchanged overlay
// costs one map look-up per frame.
//
// Geometry: see StudioOverlayImage.h. `destRect` arguments are canvas pixels with the
// origin at the top left (NormalizedLayerRect::toTopLeftRect); placed results carry
// their extent in the same coordinates. Operations documented "at the origin"
// return a bare QImage whose extent is (0, 0, width, height).
//
// Pixel sizes: a requested width w becomes max(2, round(w)) pixels (halves away from
// zero); the same whole numbers go into the key. A size that is not finite counts as
// 2, and sizes are capped at 16384.
//
// Colours are 0xRRGGBB in the low 24 bits; a channel is its byte / 255.
//
// Thread safety: every operation may be called from any thread; the cache lock is
// never held while drawing. Two callers that miss the same key both draw it and the
// later store wins.
class StudioOverlayRenderer {
public:
    using Clock = std::chrono::steady_clock;

    // The banner image and the opacity the caller applies to it.
    struct AlertBanner {
        StudioOverlayImage image;
        double alpha = 1;
    };

    static constexpr int maxCacheEntries = 96;

    StudioOverlayRenderer();
    StudioOverlayRenderer(const StudioOverlayRenderer&) = delete;
    StudioOverlayRenderer& operator=(const StudioOverlayRenderer&) = delete;

    // hits / (hits + misses) since construction; 1.0 before the first look-up.
    double hitRate() const;
    // Empties the cache; the hit and miss counts keep their values.
    void clearCache();

    // The cache keys in the order they were first stored (oldest first).
    std::vector<std::string> cacheKeys() const;

    // --- backdrops, cards, masks and borders ---------------------------------------

    // Linear gradient of the theme from the top-left corner (start colour) to the
    // bottom-right one (end colour). Always present.
    StudioOverlayImage gradientBackdrop(StudioBackdropTheme theme, StudioRect destRect);

    // A dark card (a circle when isCircle) with an accent outline, a title and a subtitle.
    std::optional<StudioOverlayImage> placeholderCard(const std::string& title, const std::string& subtitle,
                                                      std::uint32_t accentHex, StudioRect destRect, bool isCircle);

    // 640 x 640, at the origin: the camera placeholder with a glow in the accent colour.
    // A larger `height` draws the same square centred in a taller picture, its glow
    // whole, for a layer taller than wide (filled, the square would lose its sides).
    std::optional<QImage> cameraPlaceholderBackdrop(std::uint32_t accentHex, int height = 640);

    // At the origin: opaque white inside the shape, transparent outside.
    std::optional<QImage> shapeMask(StudioSize size, CameraMaskShape shape, double radius);

    // At the origin: the shape's outline in colorHex at 0.96, inset so the stroke stays inside.
    std::optional<QImage> borderOverlay(StudioSize size, CameraMaskShape shape, double radius, double borderWidth,
                                        std::uint32_t colorHex);

    // --- text cards and HUDs -----------------------------------------------------

    std::optional<StudioOverlayImage> lowerThird(const std::string& name, const std::string& subtitle,
                                                 std::uint32_t accentHex, StudioRect destRect);
    std::optional<StudioOverlayImage> textBanner(const std::string& headline, const std::string& subtitle,
                                                 std::uint32_t accentHex, StudioRect destRect);
    // Shows max(0, remainingSeconds) as "MM:SS" (minutes grow past 99) under the
    // upper-cased label.
    std::optional<StudioOverlayImage> timerCard(const std::string& label, std::int64_t remainingSeconds,
                                                std::uint32_t accentHex, StudioRect destRect);
    std::optional<StudioOverlayImage> telemetryHUD(const StudioHealthMetrics& metrics, std::uint32_t accentHex,
                                                   StudioRect destRect);
    // The last four chords (oldest first) joined with three spaces.
    std::optional<StudioOverlayImage> keystrokeHUD(const std::vector<std::string>& keys, std::uint32_t accentHex,
                                                   StudioRect destRect);

    // --- canvas-wide overlays ----------------------------------------------------

    // The banner of `alert` at `now`, centred horizontally with its top 4.5 % of the
    // canvas height below the top; nothing when it is not visible (alpha <= 0.02).
    std::optional<AlertBanner> alertBanner(const BroadcastAlertEvent& alert, StudioSize canvasSize, Clock::time_point now);

    // Canvas-sized, at the origin: the drawing strokes (in order) and the cursor
    // spotlight (canvas fractions, origin at the top left). Cached unless a fading
    // laser or a spotlight makes the picture depend on time.
    std::optional<QImage> annotationsOverlay(const std::vector<StudioCanvasAnnotation>& annotations,
                                             std::optional<StudioPoint> spotlightPoint, StudioSize canvasSize,
                                             Clock::time_point now);

    // Draws the strokes and the spotlight into a fresh width x height bitmap; no cache.
    static std::optional<QImage> drawAnnotationsBitmap(const std::vector<StudioCanvasAnnotation>& annotations,
                                                       std::optional<StudioPoint> spotlightPoint, int width, int height,
                                                       Clock::time_point now);

    // --- small pure rules, public for the compositor and for tests -----------------

    // max(2, round(v)) with halves away from zero; 2 for a value that is not finite.
    static int pixelDimension(double v);
    // "MM:SS" of max(0, seconds).
    static std::string timerText(std::int64_t remainingSeconds);
    // The two lines of the telemetry HUD.
    static std::pair<std::string, std::string> telemetryLines(const StudioHealthMetrics& metrics);
    // The last four chords joined with "   ".
    static std::string keystrokeText(const std::vector<std::string>& keys);
    // min(fade-in over 0.22 s, fade-out over the last 0.35 s); 0 before the trigger.
    static double alertAlpha(double ageSeconds, double durationSeconds);
    // Banner pixel size for a canvas.
    static StudioSize alertBannerSize(StudioSize canvasSize);

private:
    // The cached image for `key`, or a newly built one (stored when present). The
    // build runs without the lock. A template, so a hit costs no callable wrapper.
    template <typename Build>
    std::optional<QImage> cachedOptionalImage(const std::string& key, Build&& build) {
        if (auto hit = lookUp(key)) return hit;
        std::optional<QImage> image = build();
        if (!image || image->isNull()) return std::nullopt;
        std::lock_guard guard(lock_);
        storeInCache(*image, key);
        return image;
    }
    // Counts a hit or a miss.
    std::optional<QImage> lookUp(const std::string& key);
    void storeInCache(const QImage& image, const std::string& key);   // lock held

    template <typename Draw>
    std::optional<StudioOverlayImage> textCard(const std::string& key, StudioRect destRect, Draw&& draw);

    mutable std::mutex lock_;
    std::unordered_map<std::string, QImage> cache_;
    std::vector<std::string> accessOrder_;
    std::int64_t cacheHits_ = 0;
    std::int64_t cacheMisses_ = 0;
};
