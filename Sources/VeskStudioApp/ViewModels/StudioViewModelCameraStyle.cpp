// The camera layer's shape, frame and style, and the camera look shared with the
// companion camera application.
#include "StudioViewModel.h"

#include "VeskCamSourceService.h"

#include <algorithm>
#include <array>

namespace {

// Shapes, frames and styles the camera layer and keeps the shared camera look in step with the
// camera source and the companion application. Some helpers are pure and compute values without
// touching state: canvasAspectRatio, cameraPresetRect, cornerRadiusForShape and
// defaultImageAdjustments. Every layer edit here funnels through editCameraLayer, which asks
// editLayer for an undo checkpoint first and can pass an undo coalesce tag. Look edits change
// veskCamAdjustments and then run runVeskCamAdjustmentsChain. That chain updates the camera
// source, resyncs rendering, pushes to the companion when auto-sync is on, and persists the
// project. allShapes and allPortraitModes fix the order that the cycle commands step through.
constexpr std::array allShapes{CameraMaskShape::fullFrame, CameraMaskShape::roundedRect, CameraMaskShape::circle,
                               CameraMaskShape::squircle,  CameraMaskShape::hexagon,     CameraMaskShape::portraitPill};
constexpr std::array allPortraitModes{PortraitBackgroundMode::off, PortraitBackgroundMode::softBlur,
                                      PortraitBackgroundMode::strongBlur, PortraitBackgroundMode::studioDim};

template <typename T, std::size_t N>
T nextCase(const std::array<T, N>& cases, T current) {
    const auto it = std::find(cases.begin(), cases.end(), current);
    // Wraps to the first case after the last one, and also when current is not in the array. For
    // example, strongBlur gives studioDim, and studioDim gives off.
    return it == cases.end() || it + 1 == cases.end() ? cases.front() : *(it + 1);
}

// The frame shape a mask wants: a pixel aspect ratio, or none to leave the frame alone.
std::optional<double> frameAspectFor(CameraMaskShape shape) {
    if (prefersSquareFrame(shape)) return 1.0;
    // 0.5625 is 9/16, a tall pixel frame. This check is reached only when prefersSquareFrame has
    // not already claimed the shape.
    if (shape == CameraMaskShape::portraitPill) return 0.5625;
    return std::nullopt;
}

} // namespace

// ---- pure parts ------------------------------------------------------------

double StudioViewModel::canvasAspectRatio(CanvasResolutionPreset resolution) {
    // Only the vertical 1080 preset is portrait, at 0.5625. Every other preset is treated as 16:9,
    // about 1.778.
    return resolution == CanvasResolutionPreset::verticalShorts1080 ? 0.5625 : 16.0 / 9.0;
}

NormalizedLayerRect StudioViewModel::cameraPresetRect(const NormalizedLayerRect& current, double canvasAspect,
                                                      std::optional<double> widthFraction,
                                                      std::optional<double> aspectRatio,
                                                      const std::optional<std::string>& anchor) {
    // Rect values are fractions of the canvas, so a pixel aspect a needs a normalized height of H
    // = A·W/a. For example, A = 16/9, W = 0.3 and a = 1 give H ≈ 0.533.
    const double A = canvasAspect;
    double W = widthFraction.value_or(current.width);
    double H = current.height;
    if (aspectRatio) {
        const double a = *aspectRatio;
        // The aspect is floored at 0.3 so H stays bounded. If H goes past 0.9, the height is
        // capped at 0.9 and the width is refit. For example, a = 0.5625 on A = 16/9 with W = 0.6
        // gives H ≈ 1.896, so H becomes 0.9 and W becomes 0.5625·0.9/1.778 ≈ 0.285.
        H = A * W / std::max(a, 0.3);
        if (H > 0.9) {
            H = 0.9;
            W = a * 0.9 / A;
        }
    } else if (widthFraction) {
        // With only a width given, the current pixel aspect is kept: r = A·w/h, with h floored at
        // 0.05 and r floored at 0.3. For example, A = 16/9 and a current 0.4×0.4 rect give r ≈
        // 1.778, so a new W of 0.2 gives H = 0.2.
        const double r = std::max(A * current.width / std::max(current.height, 0.05), 0.3);
        H = A * W / r;
    }
    double x = current.x, y = current.y;
    // Anchors leave a 3% canvas margin. An anchor name that is not listed leaves x and y where
    // they were.
    constexpr double margin = 0.03;
    if (anchor) {
        const std::string& a = *anchor;
        if (a == "topLeft") {
            x = margin;
            y = margin;
        } else if (a == "topRight") {
            x = 1 - margin - W;
            y = margin;
        } else if (a == "bottomLeft") {
            x = margin;
            y = 1 - margin - H;
        } else if (a == "bottomRight") {
            x = 1 - margin - W;
            y = 1 - margin - H;
        } else if (a == "center") {
            x = (1 - W) / 2;
            y = (1 - H) / 2;
        } else if (a == "full") {
            // "full" discards the computed size and covers the whole canvas.
            x = y = 0;
            W = H = 1;
        }
    }
    // Sides below 0.05 are raised to 0.05 before the rect is clamped to the canvas.
    return NormalizedLayerRect(x, y, std::max(W, 0.05), std::max(H, 0.05)).clampedToCanvas();
}

double StudioViewModel::cornerRadiusForShape(CameraMaskShape shape, double current) {
    switch (shape) {
    // A rounded rect keeps its radius only within 8 to 80 and otherwise resets to 24. For example,
    // 100 becomes 24 and 30 stays 30.
    case CameraMaskShape::roundedRect: return current > 80 || current < 8 ? 24 : current;
    case CameraMaskShape::circle: return 999;
    case CameraMaskShape::squircle: return 42;
    case CameraMaskShape::fullFrame:
    case CameraMaskShape::hexagon:
    case CameraMaskShape::portraitPill: return current;
    }
    // Reached only if shape holds a value outside the listed cases.
    return current;
}

CameraAdjustments StudioViewModel::defaultImageAdjustments(const CameraAdjustments& current) {
    // Starts from a default-constructed look, so only the lower-third name and title survive a
    // reset. Every other field, portrait mode included, returns to the CameraAdjustments default
    // or to the value set below.
    CameraAdjustments look;   // the camera's defaults
    look.lowerThirdName = current.lowerThirdName;
    look.lowerThirdTitle = current.lowerThirdTitle;
    look.isMirrored = true;
    look.autoFaceFraming = true;
    look.saturation = 1.05;
    look.contrast = 1.02;
    look.vignetteIntensity = 0.15;
    look.digitalZoom = 1.0;
    look.revealRecordingInFinder = false;
    return look;
}

// ---- layer edits -----------------------------------------------------------

bool StudioViewModel::editCameraLayer(const std::string& id, const std::optional<std::string>& undoTag,
                                      const std::function<void(StudioSourceLayer&)>& mutation) {
    // Returns false when there is no editable scene or no layer with this id. undoTag lets
    // repeated edits that share a tag merge into one step.
    return editLayer(id, [&](auto& layers, std::size_t i) { mutation(layers[i]); }, true, undoTag);
}

void StudioViewModel::applyCameraShape(CameraMaskShape shape, std::string layerID) {
    // The shape edit and the frame reshape are two separate editCameraLayer calls, and each one
    // asks for its own checkpoint.
    editCameraLayer(layerID, std::nullopt, [shape](StudioSourceLayer& layer) {
        // The radius is derived from the layer's old radius before the shape is replaced.
        layer.cornerRadius = cornerRadiusForShape(shape, layer.cornerRadius);
        layer.cameraMaskShape = shape;
    });
    // The frame of the layer that got the shape: with two camera layers the other
    // one (say, the selected one) keeps its frame.
    if (const auto aspect = frameAspectFor(shape)) reshapeCameraFrame(layerID, std::nullopt, aspect, std::nullopt);
}

void StudioViewModel::applyCameraPresetGeometry(std::optional<double> widthFraction, std::optional<double> aspectRatio,
                                                const std::optional<std::string>& anchor) {
    const auto camera = primaryVeskCamLayer();
    if (!camera) return;
    reshapeCameraFrame(camera->id(), widthFraction, aspectRatio, anchor);
}

void StudioViewModel::reshapeCameraFrame(const std::string& layerID, std::optional<double> widthFraction,
                                         std::optional<double> aspectRatio, const std::optional<std::string>& anchor) {
    // The canvas aspect is read once from the output resolution, before the edit runs.
    const double A = canvasAspectRatio(output->resolution);
    editCameraLayer(layerID, std::nullopt, [&](StudioSourceLayer& layer) {
        layer.rect = cameraPresetRect(layer.rect, A, widthFraction, aspectRatio, anchor);
    });
}

void StudioViewModel::updatePrimaryVeskCamLayer(const std::optional<std::string>& undoTag,
                                                const std::function<void(StudioSourceLayer&)>& mutation) {
    const auto camera = primaryVeskCamLayer();
    // With no primary camera layer, nothing is edited and no checkpoint is made.
    if (!camera) return;
    editCameraLayer(camera->id(), undoTag, mutation);
}

void StudioViewModel::cycleActiveVeskCamShape() {
    const auto camera = primaryVeskCamLayer();
    if (!camera) return;
    const CameraMaskShape next = nextCase(allShapes, camera->cameraMaskShape);
    applyCameraShape(next, camera->id());
    showToast(text(std::string("Camera Shape: ") + labelEN(next), std::string("Kamera Şekli: ") + labelTR(next)),
              false);
}

void StudioViewModel::toggleActiveSceneChromaKey() {
    const auto scene = editableScene();
    // Both the editable index and the scene must exist. Only the first veskCam layer in order is
    // toggled.
    if (!editableSceneIndex() || !scene) return;
    const auto it = std::find_if(scene->layers.begin(), scene->layers.end(),
                                 [](const StudioSourceLayer& l) { return l.kind == StudioSourceKind::veskCam; });
    if (it == scene->layers.end()) return;
    bool nowOn = false;
    editCameraLayer(it->id(), std::nullopt, [&nowOn](StudioSourceLayer& layer) {
        layer.chromaKey.enabled = !layer.chromaKey.enabled;
        nowOn = layer.chromaKey.enabled;
    });
    // The key runs in the CPU compositor: the toast names no GPU.
    showToast(nowOn ? text("Green Screen Chroma Key ON.", "Yeşil Perde (Chroma Key) AÇIK.")
                    : text("Green Screen Chroma Key OFF.", "Yeşil Perde KAPALI."),
              false);
}

// ---- the camera look -------------------------------------------------------

void StudioViewModel::runVeskCamAdjustmentsChain() {
    veskCamSource_->updateAdjustments(veskCamAdjustments());
    syncRenderPipelineState();
    // Only the look is pushed to the companion; the other three push fields are left empty.
    if (autoSyncVeskCam()) autoSyncPush(CompanionPush{veskCamAdjustments(), std::nullopt, std::nullopt, std::nullopt});
    persistProject();
}

void StudioViewModel::updateVeskCamAdjustments(const std::function<void(CameraAdjustments&)>& mutation) {
    veskCamAdjustments.modify(mutation);
    runVeskCamAdjustmentsChain();
}

void StudioViewModel::resetVeskCamImageAdjustments() {
    veskCamAdjustments.set(defaultImageAdjustments(veskCamAdjustments()));
    runVeskCamAdjustmentsChain();
    showToast(text("Camera image settings reset to defaults.", "Kamera görüntü ayarları sıfırlandı."), false);
}

void StudioViewModel::cycleVeskCamPortraitBlur() {
    // The next mode is computed before modify and captured by value, so the toast names exactly
    // the mode that was stored.
    const PortraitBackgroundMode next = nextCase(allPortraitModes, veskCamAdjustments->portraitBackgroundMode);
    veskCamAdjustments.modify([next](CameraAdjustments& look) { look.portraitBackgroundMode = next; });
    runVeskCamAdjustmentsChain();
    showToast(text(std::string("AI Portrait: ") + labelEN(next), std::string("AI Portre: ") + labelTR(next)), false);
}
