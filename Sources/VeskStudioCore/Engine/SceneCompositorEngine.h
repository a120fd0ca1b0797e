#pragma once

#include "CameraMaskShape.h"
#include "CompositorDrawList.h"
#include "CompositorFrameInputs.h"
#include "CompositorPlacedImage.h"
#include "SceneTransitionStyle.h"
#include "StudioGeometry.h"
#include "StudioScene.h"
#include "VeskFramePool.h"
#include "VeskImageFile.h"

#include <QImage>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class SceneCompositorOverlayBridge;

// Turns one scene and one tick's inputs into one opaque canvas image: a dark
// backdrop, the visible layers bottom to top (each placed, shaped, bordered,
// shadowed and faded), the drawings and spotlight, then the newest running alert.
// Also blends two composed scenes for a transition.
//
// Rendering is eager, on the processor, and pays only for what changed. A frame is a
// list of drawing steps (the backdrop fill, then each picture with its position,
// opacity and mask); each compose writes into a canvas buffer reused from a pool (a
// buffer still held by a consumer, such as the JPEG encoder, is never written; another
// is taken), and the compositor remembers which list each pooled canvas shows. A
// reused canvas is drawn again only where its list and the new one differ (their
// longest common subsequence of steps is left alone), and each part drawn starts from
// the topmost step that alone decides it: an opaque screen picture is copied, and the
// backdrop, cards and shadows under it are skipped. Borders are drawn as strips along
// their edges, faded layers are flattened once while their parts stay the same, and a
// display shown alone over the whole canvas is handed on as the frame itself. The
// pixels are exactly those of drawing every step bottom to top
// (setDrawsOnlyChanges(false)). The first compose at a canvas size makes several pool
// buffers at once, their pages already present, and each media layer scales its new
// frame into its previous frame's buffer once that is free, so steady ticks allocate
// no frame-sized memory. Large fills, blends and scales are shared out in small row
// chunks between the caller and a few workers of the shared pool (VeskThreadPool).
//
// Coordinates: everything here is in top-left canvas pixels, y downward (QImage's
// own). The layer rectangle is converted once, by NormalizedLayerRect::toTopLeftRect;
// offsets that were bottom-left maths (the shadow's 9-pixel drop) are written in
// top-left form where they are used, and the overlay renderer places its bitmaps in
// the same pixels. No other conversion exists.
//
// compose and transition run on the render queue, one at a time; overlayCacheHitRate
// and clearCaches may be called from any thread.
class SceneCompositorEngine {
public:
    using Clock = std::chrono::steady_clock;

    // How long an image file that failed to load is left alone before it is tried again.
    static constexpr double failedImageRetrySeconds = 2.0;
    static constexpr std::size_t maxCachedMediaImages = 25;
    // Larger image files (and anything but a regular file) count as undecodable.
    static constexpr std::uint64_t maxImageFileBytes = VeskImageFile::maxFileBytes;
    // A fading-laser stroke is handed on while younger than this.
    static constexpr double laserLifetimeSeconds = 1.65;

    SceneCompositorEngine();
    ~SceneCompositorEngine();
    SceneCompositorEngine(const SceneCompositorEngine&) = delete;
    SceneCompositorEngine& operator=(const SceneCompositorEngine&) = delete;

    QImage compose(const StudioScene& scene, const CompositorFrameInputs& inputs);
    // `from` is the outgoing scene, `to` the incoming one; progress is clamped to 0...1.
    QImage transition(const QImage& from, const QImage& to, SceneTransitionStyle style, double progress,
                      StudioSize canvasSize);

    double overlayCacheHitRate() const;
    void clearCaches();

    // On by default: a reused canvas is drawn again only where its earlier frame and
    // the new one differ, starting each part from the topmost picture that covers it
    // whole. Off: every frame is drawn whole, bottom to top (the pixels are the same).
    void setDrawsOnlyChanges(bool enabled);
    // Canvas pixels drawn by the last compose and by all so far, and canvas buffers
    // made so far.
    long long lastDrawnPixels() const { return lastDrawnPixels_; }
    long long drawnPixelsSoFar() const { return drawnPixelsSoFar_; }
    std::size_t canvasAllocations() const { return canvasPool_.allocations(); }
    // The frames compose handed out recently (by cache key), each with the rows where
    // it may differ from the one handed out before it, so a consumer that keeps its own
    // copy of an earlier frame (the encoders' colour conversion) redoes only those.
    std::shared_ptr<const StudioFrameHistory> outputHistory() const { return outputHistory_; }

    // Rules of placement, public for their tables.
    // smoothstep of the progress clamped to 0...1.
    static double easedProgress(double progress);
    // The target rectangle: `rect`, or for circle and hexagon the centred square on
    // its shorter side.
    static StudioRect placementTarget(StudioRect rect, CameraMaskShape shape);
    // The corner radius of a shape on a target whose shorter side is m, capped at m/2.
    static double placementRadius(CameraMaskShape shape, double layerCornerRadius, double m);

    // The image file at `path` (decoded once and cached; a failure is remembered for
    // failedImageRetrySeconds from `now`). None when it cannot be decoded.
    std::optional<QImage> loadCachedImage(const std::string& path, Clock::time_point now);

private:
    std::vector<CompositorPlacedImage> renderLayer(const StudioSourceLayer& layer, const CompositorFrameInputs& inputs,
                                                   StudioSize canvas);
    // `scaledBuffer`: in, a buffer the scaled picture may be written into; out, the
    // buffer that holds it (none when the picture needed no scaling).
    // A media layer's scaled picture carried from one frame to the next: the buffer,
    // the source picture it was made from, and its versions with the rows each changed.
    struct MediaReuse {
        QImage scaled;
        std::int64_t scaledFrom = 0;
        StudioFrameHistory versions;
    };
    // `reuse`: in, what the previous frame left; out, what this one leaves. `history`:
    // the source's recent pictures and changed rows, when known.
    std::vector<CompositorPlacedImage> placeMedia(const QImage& image, StudioRect rect, const StudioSourceLayer& layer,
                                                  CameraMaskShape maskShape, MediaReuse& reuse, bool opaque,
                                                  const StudioFrameHistory* history);
    std::vector<CompositorPlacedImage> placeCard(std::optional<CompositorPlacedImage> card);
    QImage& acquireCanvas(int width, int height);
    void addStep(std::vector<CompositorDrawStep>& steps, CompositorPlacedImage placed, int opacity, int width,
                 int height);
    // Records `frame` as the next handed out, made of `steps` (none: changed whole).
    void noteOutput(const QImage& frame, const std::vector<CompositorDrawStep>& steps, int width, int height);
    CompositorPlacedImage flattened(const std::string& layerID, const std::vector<CompositorPlacedImage>& draws);
    const QImage& cachedShapeImage(const std::string& key, const std::function<QImage()>& build);
    std::vector<CompositorPlacedImage> edgeStrips(const std::string& key, const QImage& image, int x, int y);

    std::unique_ptr<SceneCompositorOverlayBridge> overlays_;

    struct MediaEntry {
        std::optional<QImage> image;       // none: failed
        Clock::time_point failedAt{};
    };
    mutable std::mutex lock_;              // guards mediaImageCache_ only
    std::map<std::string, MediaEntry> mediaImageCache_;

    // Render-queue state: pooled canvases, shape bitmaps (masks, borders, shadows)
    // by geometry, and each layer's last placement by what it depends on.
    VeskFramePool canvasPool_;
    int canvasWidth_ = 0, canvasHeight_ = 0;
    // What each pooled canvas shows, by the canvas's cache key (which any other write
    // to it changes, so a canvas written elsewhere is simply drawn whole again).
    struct CanvasRecord {
        qint64 canvasKey = 0;
        std::vector<CompositorDrawStep::Key> steps;
    };
    std::vector<CanvasRecord> canvasRecords_;
    bool drawsOnlyChanges_ = true;
    std::vector<CompositorDrawStep::Key> outputSteps_;   // what the last frame handed out shows
    int outputWidth_ = 0, outputHeight_ = 0;
    std::shared_ptr<const StudioFrameHistory> outputHistory_;
    long long lastDrawnPixels_ = 0;
    long long drawnPixelsSoFar_ = 0;
    std::map<std::string, std::pair<std::string, QImage>> flattenedLayers_;
    std::map<std::string, QImage> shapeCache_;
    std::map<std::string, int> stripMargins_;   // by border key: how deep its visible pixels reach
    struct Placement {
        std::string key;
        std::string geometry;   // the key without the picture: what the scaled buffer's layout depends on
        std::vector<CompositorPlacedImage> draws;
        QImage scaled;   // the buffer the media picture was scaled into, reused by the next frame
        std::int64_t scaledFrom = 0;
        StudioFrameHistory versions;
    };
    std::map<std::string, Placement> placementCache_;
};
