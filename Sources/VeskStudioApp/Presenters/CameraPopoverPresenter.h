#pragma once

#include "CameraAdjustments.h"
#include "CameraDeviceDescriptor.h"
#include "CameraMaskShape.h"
#include "ChromaKeyConfig.h"
#include "LayerFitMode.h"
#include "StudioSourceLayer.h"
#include "VeskJSON.h"
#include "VeskLanguage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The camera appearance popover's tabs.
enum class CameraPopoverTab { shape, image, chroma };

template <>
struct VeskEnumNames<CameraPopoverTab> {
    static constexpr std::array values{std::pair{CameraPopoverTab::shape, "shape"},
                                       std::pair{CameraPopoverTab::image, "image"},
                                       std::pair{CameraPopoverTab::chroma, "chroma"}};
};

// What the camera appearance popover shows, from the controller's camera layer and
// camera look: texts, which option is active, slider positions and read-outs.
namespace CameraPopoverPresenter {

// The glow colours offered for the frame, in order.
const std::vector<std::uint32_t>& swatches();

std::string title(VeskLanguage language);
// "+ Add VeskCam" while the edited scene has no camera layer; none once it has one.
std::optional<std::string> addButtonTitle(bool hasCameraLayer, VeskLanguage language);

struct TabChip {
    CameraPopoverTab tab;
    std::string symbol;
    std::string title;
    bool selected = false;
    friend bool operator==(const TabChip&, const TabChip&) = default;
};
std::vector<TabChip> tabChips(CameraPopoverTab current, VeskLanguage language);

// ---- Shape & Style ----
std::string noLayerHint(VeskLanguage language);

struct ShapeTile {
    CameraMaskShape shape;
    std::string symbol;
    std::string title;
    bool active = false;
    friend bool operator==(const ShapeTile&, const ShapeTile&) = default;
};
std::vector<ShapeTile> shapeTiles(CameraMaskShape current, VeskLanguage language);

// One of the frame preset buttons: an aspect ratio, a width, an anchor, or "Full"
// (mask to full frame, then the whole canvas).
struct FramePreset {
    std::string title;
    std::optional<double> widthFraction;
    std::optional<double> aspectRatio;
    std::optional<std::string> anchor;
    bool full = false;
    std::string spokenName;   // what a screen reader says when the title is a symbol (empty: the title)
    friend bool operator==(const FramePreset&, const FramePreset&) = default;
};
std::vector<FramePreset> aspectPresets();
std::vector<FramePreset> sizePresets(VeskLanguage language);
std::vector<FramePreset> positionPresets(VeskLanguage language);
// Whether the camera frame `rect` is what the aspect or size preset makes (within
// rounding), so its button shows as chosen; positions are actions, never chosen.
bool isCurrent(const FramePreset& preset, const NormalizedLayerRect& rect, double canvasAspect);

struct Swatch {
    std::uint32_t hex = 0;
    double ringWidth = 0.6;   // 2.5 on the layer's colour
    friend bool operator==(const Swatch&, const Swatch&) = default;
};

struct ShapeStyle {
    bool showsCornerRadius = false;   // rounded card only
    double cornerRadius = 0;          // slider position: the radius, at most 80
    std::string cornerRadiusText;
    double borderWidth = 0;
    std::string borderText;
    std::vector<Swatch> swatches;
    double opacity = 1;
    std::string opacityText;
    bool shadowEnabled = false;
    LayerFitMode fitMode = LayerFitMode::aspectFill;
    friend bool operator==(const ShapeStyle&, const ShapeStyle&) = default;
};
ShapeStyle shapeStyle(const StudioSourceLayer& layer);

struct SliderRange {
    double minimum;
    double maximum;
};
constexpr SliderRange cornerRadiusRange{0, 80};
constexpr SliderRange borderRange{0, 14};
constexpr SliderRange opacityRange{0.2, 1.0};

// ---- Image & AI ----
struct CameraPicker {
    std::vector<CameraDeviceDescriptor> entries;
    int selectedIndex = -1;   // the selected camera, else the first
    friend bool operator==(const CameraPicker&, const CameraPicker&) = default;
};
// None without cameras (the picker is not shown).
std::optional<CameraPicker> cameraPicker(const std::vector<CameraDeviceDescriptor>& cameras,
                                         const std::optional<std::string>& selectedID);

struct PortraitButton {
    PortraitBackgroundMode mode;
    std::string title;
    std::string symbol;
    bool active = false;
    friend bool operator==(const PortraitButton&, const PortraitButton&) = default;
};
std::vector<PortraitButton> portraitButtons(PortraitBackgroundMode current, VeskLanguage language);

struct LookEntry {
    CameraLookPreset preset;
    std::string title;
    friend bool operator==(const LookEntry&, const LookEntry&) = default;
};
std::vector<LookEntry> lookEntries(VeskLanguage language);

enum class ImageField { exposure, warmth, contrast, saturation, digitalZoom, vignette };
struct ImageSlider {
    ImageField field;
    std::string title;
    SliderRange range;
    double value = 0;       // as stored (may lie outside the range)
    std::string valueText;
    double shownScale = 1;  // one unit of the value in valueText's units (100: a percentage)
    friend bool operator==(const ImageSlider& a, const ImageSlider& b) {
        return a.field == b.field && a.title == b.title && a.value == b.value && a.valueText == b.valueText;
    }
};
std::vector<ImageSlider> imageSliders(const CameraAdjustments& look, VeskLanguage language);
// Writes one slider's field.
void setImageField(CameraAdjustments& look, ImageField field, double value);

// ---- Chroma Key ----
std::string chromaHint(VeskLanguage language);

enum class ChromaField { tolerance, smoothness, spillSuppression };
struct ChromaSlider {
    ChromaField field;
    std::string title;
    SliderRange range;
    double value = 0;
    std::string valueText;
    double shownScale = 1;  // one unit of the value in valueText's units (100: a percentage)
    friend bool operator==(const ChromaSlider& a, const ChromaSlider& b) {
        return a.field == b.field && a.title == b.title && a.value == b.value && a.valueText == b.valueText;
    }
};
std::vector<ChromaSlider> chromaSliders(const ChromaKeyConfig& key, VeskLanguage language);
void setChromaField(ChromaKeyConfig& key, ChromaField field, double value);
// The control name in the undo tag of one chroma slider ("cam-chroma-tolerance").
std::string chromaUndoControl(ChromaField field);

} // namespace CameraPopoverPresenter
