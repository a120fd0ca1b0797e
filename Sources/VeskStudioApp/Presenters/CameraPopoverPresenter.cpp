/*
 * Turns the camera layer, the camera look and the chroma-key settings into plain view data for the
 * camera popover. It produces localized titles, tiles and buttons with their active flag, sliders
 * with ranges and read-outs, and frame presets with a test of whether the layer currently matches
 * one. Each function builds a fresh value per call; the swatch list is the exception and is built
 * once. The two setters write one field back by enum value, so a view can map a slider to its
 * struct member without knowing the struct. The fixed arrays below set the order in which tiles
 * and buttons appear.
 */
#include "CameraPopoverPresenter.h"

#include "CameraLookPreset.h"
#include "PortraitBackgroundMode.h"
#include "StudioDisplayText.h"
#include "StudioSheetText.h"

#include <algorithm>
#include <cmath>

namespace CameraPopoverPresenter {
namespace {

using StudioDisplayText::text;

// This order is the tile order; a shape left out of this list gets no tile.
constexpr CameraMaskShape allShapes[] = {CameraMaskShape::fullFrame, CameraMaskShape::roundedRect,
                                         CameraMaskShape::circle,    CameraMaskShape::squircle,
                                         CameraMaskShape::hexagon,   CameraMaskShape::portraitPill};
constexpr PortraitBackgroundMode allPortraitModes[] = {PortraitBackgroundMode::off, PortraitBackgroundMode::softBlur,
                                                       PortraitBackgroundMode::strongBlur,
                                                       PortraitBackgroundMode::studioDim};
constexpr CameraLookPreset allLooks[] = {CameraLookPreset::natural, CameraLookPreset::deepSeaCinema,
                                         CameraLookPreset::warmStudio, CameraLookPreset::crispDaylight,
                                         CameraLookPreset::noirMono};

} // namespace

// Built on the first call and kept for the life of the process, so callers may hold the returned
// reference; the vector's order is the swatch row's order.
const std::vector<std::uint32_t>& swatches() {
    static const std::vector<std::uint32_t> colours{0xF472D0, 0x38E8FF, 0xA98BFF, 0x3EE6A8,
                                                    0xFFB84D, 0xFF647C, 0xFFFFFF};
    return colours;
}

std::string title(VeskLanguage l) { return text(l, "Camera Style & Image", "Kamera Tipi, Şekli & Görüntü"); }

// Returning no title, rather than an empty one, is how the caller knows to hide the button.
std::optional<std::string> addButtonTitle(bool hasCameraLayer, VeskLanguage l) {
    if (hasCameraLayer) return std::nullopt;
    return text(l, "+ Add VeskCam", "+ Kamera Ekle");
}

std::vector<TabChip> tabChips(CameraPopoverTab current, VeskLanguage l) {
    std::vector<TabChip> chips{
        {CameraPopoverTab::shape, "circle.square", text(l, "Shape & Style", "Şekil & Stil")},
        {CameraPopoverTab::image, "slider.horizontal.3", text(l, "Image & AI", "Görüntü & AI")},
        {CameraPopoverTab::chroma, "checkerboard.rectangle", text(l, "Chroma Key", "Yeşil Perde")},
    };
    // Exactly one chip is selected whenever current is one of the three tabs.
    for (auto& chip : chips) chip.selected = chip.tab == current;
    return chips;
}

// ---- Shape & Style ----------------------------------------------------------

std::string noLayerHint(VeskLanguage l) {
    return text(l, "Add an VeskCam layer to this scene to customize its shape and border.",
             "Şekil ve çerçeve ayarları için bu sahneye bir VeskCam katmanı ekleyin.");
}

std::vector<ShapeTile> shapeTiles(CameraMaskShape current, VeskLanguage l) {
    std::vector<ShapeTile> tiles;
    for (const CameraMaskShape shape : allShapes)
        tiles.push_back({shape, symbolName(shape), text(l, labelEN(shape), labelTR(shape)), shape == current});
    return tiles;
}

namespace {
// Each helper fills only one of the optional kinds and leaves full false, so isCurrent judges the
// preset by that kind alone.
FramePreset aspect(std::string title, double ratio) {
    return {std::move(title), std::nullopt, ratio, std::nullopt, false, {}};
}
FramePreset width(std::string title, double fraction) {
    return {std::move(title), fraction, std::nullopt, std::nullopt, false, {}};
}
FramePreset anchored(std::string title, std::string anchor, std::string spokenName = {}) {
    return {std::move(title), std::nullopt, std::nullopt, std::move(anchor), false, std::move(spokenName)};
}
} // namespace

std::vector<FramePreset> aspectPresets() {
    // Ratios are width over height; 9:16 is written as 0.5625, which is 9 ÷ 16.
    return {aspect("1:1", 1.0), aspect("4:3", 4.0 / 3.0), aspect("16:9", 16.0 / 9.0), aspect("9:16", 0.5625)};
}

std::vector<FramePreset> sizePresets(VeskLanguage l) {
    // Full carries no width or ratio, only the anchor name and full = true, so isCurrent checks it
    // only through the full branch.
    return {width(text(l, "Small", "Küçük"), 0.17), width(text(l, "Medium", "Orta"), 0.24),
            width(text(l, "Large", "Büyük"), 0.34), {text(l, "Full", "Tam"), std::nullopt, std::nullopt, "full", true, {}}};
}

bool isCurrent(const FramePreset& preset, const NormalizedLayerRect& rect, double canvasAspect) {
    // A non-finite size, a zero, negative or NaN height, or a canvas aspect that is not positive
    // never matches; this also keeps the division below from running on zero.
    if (!std::isfinite(rect.width) || !std::isfinite(rect.height) || !(rect.height > 0) || !(canvasAspect > 0)) return false;
    // Full matches only a rect at the origin that covers the whole canvas, with each value within
    // 0.001.
    if (preset.full)
        return std::abs(rect.x) < 1e-3 && std::abs(rect.y) < 1e-3 && std::abs(rect.width - 1) < 1e-3 &&
               std::abs(rect.height - 1) < 1e-3;
    // Width and height are fractions of the canvas, so width × canvasAspect / height is the
    // frame's real ratio. For example, 0.3 × 1.778 / 0.4 ≈ 1.333 on a 16:9 canvas, which is within
    // 1% of 4:3. A preset with a ratio is judged only by that ratio.
    if (preset.aspectRatio) return std::abs(rect.width * canvasAspect / rect.height / *preset.aspectRatio - 1) < 0.01;
    // Sizes compare the width alone, within an absolute 0.002: Medium (0.24) matches widths from
    // 0.238 to 0.242.
    if (preset.widthFraction) return std::abs(rect.width - *preset.widthFraction) < 0.002;
    return false;
}

std::vector<FramePreset> positionPresets(VeskLanguage l) {
    // The arrows are read by their corners' names, as the layer menu's corner items.
    return {anchored("↖", "topLeft", text(l, "Top-Left", "Sol Üst Köşe")),
            anchored("↗", "topRight", text(l, "Top-Right", "Sağ Üst Köşe")),
            anchored("↙", "bottomLeft", text(l, "Bottom-Left", "Sol Alt Köşe")),
            anchored("↘", "bottomRight", text(l, "Bottom-Right", "Sağ Alt Köşe")),
            anchored(text(l, "Center", "Merkez"), "center")};
}

ShapeStyle shapeStyle(const StudioSourceLayer& layer) {
    ShapeStyle s;
    s.showsCornerRadius = layer.cameraMaskShape == CameraMaskShape::roundedRect;
    // A circle leaves 999 behind; the rounded card's slider never shows more than 80.
    const double radius = std::isfinite(layer.cornerRadius) ? std::min(layer.cornerRadius, cornerRadiusRange.maximum)
                                                           : layer.cornerRadius;
    s.cornerRadius = radius;
    s.cornerRadiusText = StudioSheetText::truncatedWithUnit(radius, "px");
    s.borderWidth = layer.borderWidth;
    s.borderText = StudioSheetText::truncatedWithUnit(layer.borderWidth, "px");
    for (const std::uint32_t hex : swatches())
        s.swatches.push_back({hex, (hex & 0xFFFFFF) == (layer.borderColorHex & 0xFFFFFF) ? 2.5 : 0.6});
    s.opacity = layer.opacity;
    s.opacityText = StudioSheetText::percent(layer.opacity);
    s.shadowEnabled = layer.shadowEnabled;
    s.fitMode = layer.fitMode;
    return s;
}

// ---- Image & AI -------------------------------------------------------------

std::optional<CameraPicker> cameraPicker(const std::vector<CameraDeviceDescriptor>& cameras,
                                         const std::optional<std::string>& selectedID) {
    // An empty device list gives no picker at all, rather than a picker with nothing in it.
    if (cameras.empty()) return std::nullopt;
    CameraPicker picker;
    picker.entries = cameras;
    // With no selection the first camera's id is sought, which gives index 0; a selected id that
    // is not in the list leaves selectedIndex at -1.
    const std::string wanted = selectedID.value_or(cameras.front().id);
    for (std::size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i].id == wanted) {
            picker.selectedIndex = static_cast<int>(i);
            break;
        }
    return picker;
}

std::vector<PortraitButton> portraitButtons(PortraitBackgroundMode current, VeskLanguage l) {
    std::vector<PortraitButton> buttons;
    for (const auto mode : allPortraitModes)
        buttons.push_back({mode, text(l, shortLabelEN(mode), shortLabelTR(mode)), symbolName(mode), mode == current});
    return buttons;
}

std::vector<LookEntry> lookEntries(VeskLanguage l) {
    std::vector<LookEntry> entries;
    for (const auto look : allLooks) entries.push_back({look, text(l, labelEN(look), labelTR(look))});
    return entries;
}

std::vector<ImageSlider> imageSliders(const CameraAdjustments& a, VeskLanguage l) {
    using StudioDisplayText::formatted;
    // Each value is passed as stored and is not clamped to its range. The "%+" formats always
    // print a sign, so an exposure of 0 reads "+0.0 EV". Only vignette, a 0–1 fraction shown as a
    // percentage, sets shownScale to 100.
    return {
        {ImageField::exposure, text(l, "Exposure", "Pozlama"), {-1.5, 1.5}, a.exposureEV, formatted("%+.1f EV", a.exposureEV)},
        {ImageField::warmth, text(l, "Warmth", "Sıcaklık"), {-1, 1}, a.warmthShift, formatted("%+.2f", a.warmthShift)},
        {ImageField::contrast, text(l, "Contrast", "Kontrast"), {0.7, 1.4}, a.contrast, formatted("%.2f", a.contrast)},
        {ImageField::saturation, text(l, "Saturation", "Doygunluk"), {0, 1.8}, a.saturation, formatted("%.2f", a.saturation)},
        {ImageField::digitalZoom, text(l, "Digital Zoom", "Dijital Zoom"), {1, 2}, a.digitalZoom,
         formatted("%.2fx", a.digitalZoom)},
        {ImageField::vignette, text(l, "Vignette", "Vinyet"), {0, 1}, a.vignetteIntensity,
         StudioSheetText::percent(a.vignetteIntensity), 100},
    };
}

void setImageField(CameraAdjustments& a, ImageField field, double value) {
    // Each ImageField value has a case here; a new field needs a case here and an entry in
    // imageSliders.
    switch (field) {
    case ImageField::exposure: a.exposureEV = value; break;
    case ImageField::warmth: a.warmthShift = value; break;
    case ImageField::contrast: a.contrast = value; break;
    case ImageField::saturation: a.saturation = value; break;
    case ImageField::digitalZoom: a.digitalZoom = value; break;
    case ImageField::vignette: a.vignetteIntensity = value; break;
    }
}

// ---- Chroma Key -------------------------------------------------------------

std::string chromaHint(VeskLanguage l) {
    return text(l, "Add an VeskCam layer first.", "Önce sahneye bir VeskCam katmanı ekleyin.");
}

std::vector<ChromaSlider> chromaSliders(const ChromaKeyConfig& k, VeskLanguage l) {
    using StudioDisplayText::formatted;
    // Spill suppression, a 0–1 fraction, is the only chroma slider read as a percentage, hence its
    // shownScale of 100.
    return {
        {ChromaField::tolerance, text(l, "Tolerance", "Tolerans"), {0.08, 0.6}, k.tolerance, formatted("%.2f", k.tolerance)},
        {ChromaField::smoothness, text(l, "Edge Softness", "Kenar Yumuşatma"), {0.01, 0.3}, k.smoothness,
         formatted("%.2f", k.smoothness)},
        {ChromaField::spillSuppression, text(l, "Spill Suppression", "Yeşil Yansıma Temizliği"), {0, 1},
         k.spillSuppression, StudioSheetText::percent(k.spillSuppression), 100},
    };
}

void setChromaField(ChromaKeyConfig& k, ChromaField field, double value) {
    switch (field) {
    case ChromaField::tolerance: k.tolerance = value; break;
    case ChromaField::smoothness: k.smoothness = value; break;
    case ChromaField::spillSuppression: k.spillSuppression = value; break;
    }
}

// Each field gets its own control name, so each slider carries a distinct undo tag.
std::string chromaUndoControl(ChromaField field) {
    switch (field) {
    case ChromaField::tolerance: return "cam-chroma-tolerance";
    case ChromaField::smoothness: return "cam-chroma-smoothness";
    case ChromaField::spillSuppression: return "cam-chroma-spill";
    }
    // Reached only for a value outside the enum's three cases, such as one cast from an integer;
    // it returns the shared prefix.
    return "cam-chroma";
}

} // namespace CameraPopoverPresenter
