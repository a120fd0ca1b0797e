/*
 * Builders and pixel probes shared by the compositor and pipeline tests. layer() and scene() make
 * a scene with fixed defaults, which an optional edit callback then changes. inputs() fills frame
 * inputs with fixed health figures and a fixed clock, so results repeat between runs. solid() and
 * at() make and read premultiplied ARGB32 pictures, and near() and describe() compare and print
 * pixels in assertions.
 */
#pragma once

#include "CompositorFrameInputs.h"
#include "StudioScene.h"
#include "StudioSourceLayer.h"
#include "VeskUUID.h"

#include <QColor>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

// Scenes, layers and frames for the compositor and pipeline tests.
namespace CompositorTest {

using Clock = std::chrono::steady_clock;

// Fixed figures, so HUD drawing is the same in every run.
inline StudioHealthMetrics metrics() { return StudioHealthMetrics(59.5, 4.2, 0.9, 3, 21, 48, std::nullopt, 6000, 12, 40, false, false); }

inline StudioSourceLayer layer(StudioSourceKind kind, NormalizedLayerRect rect,
                               const std::function<void(StudioSourceLayer&)>& edit = {}) {
    // Every layer starts from the same defaults with a fresh UUID, and the chroma key is off.
    StudioSourceLayer l(VeskUUID::make(), "Layer", kind, rect, true, false, 1.0, 0, 0, 0xFFFFFF, false,
                        LayerFitMode::aspectFill, std::nullopt, std::nullopt, std::nullopt, CameraMaskShape::fullFrame,
                        false, ChromaKeyConfig(false, 0, 1, 0, 0.3, 0.1, 0.4), "", "", 0x5CC4FF,
                        StudioBackdropTheme::deepViolet, std::nullopt, 300);
    // The edit runs after construction, so a test changes only the fields it cares about.
    if (edit) edit(l);
    return l;
}

inline StudioScene scene(std::vector<StudioSourceLayer> layers) {
    return StudioScene(VeskUUID::make(), "Scene", "sparkles", StudioPersonaMode::hybrid, std::move(layers));
}

// The default now is one hour past the clock's epoch, a fixed point that tests can offset from.
inline CompositorFrameInputs inputs(double w = 320, double h = 180, Clock::time_point now = Clock::time_point{} + std::chrono::hours(1)) {
    return CompositorFrameInputs{StudioSize{w, h}, std::nullopt, {}, std::nullopt, CameraAdjustments{}, 0, metrics(),
                                 {}, {}, {}, std::nullopt, now};
}

inline QImage solid(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Colour of one pixel as (r, g, b, a), premultiplied bytes.
struct RGBA {
    int r, g, b, a;
};
inline RGBA at(const QImage& image, int x, int y) {
    // Reads the 32-bit word straight from the scan line, so the image must be a 32-bit format; x
    // and y are not checked.
    const QRgb p = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
    return {qRed(p), qGreen(p), qBlue(p), qAlpha(p)};
}
// Alpha is not compared, only the colour channels, each within the tolerance.
inline bool near(RGBA p, int r, int g, int b, int tolerance = 2) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}
inline std::string describe(RGBA p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ", " +
           std::to_string(p.a) + ")";
}

// The empty canvas colour (0.04, 0.04, 0.07).
constexpr int backdropR = 10, backdropG = 10, backdropB = 18;

} // namespace CompositorTest
