// New layers from the source templates.
#include "StudioViewModel.h"

#include "VeskUUID.h"

namespace {

// What differs between the kinds of a new layer; the rest is the same for all.
struct LayerTemplate {
    std::string name;
    // Starts as the full canvas, so the backdrop case setting it again changes nothing.
    NormalizedLayerRect rect = NormalizedLayerRect::fullCanvas;
    double cornerRadius = 0;
    double borderWidth = 0;
    // Border color and accent default to the same value; only the cases that set them differ.
    std::uint32_t borderColor = 0xA98BFF;
    std::uint32_t accent = 0xA98BFF;
    bool shadow = false;
    LayerFitMode fit = LayerFitMode::aspectFit;
    CameraMaskShape mask = CameraMaskShape::roundedRect;
    // Set only for a window capture when a window is listed; handed straight to the layer
    // constructor, empty for every other kind.
    std::optional<std::uint32_t> windowID;
    std::optional<std::string> windowTitle;
    std::string primary, secondary;
};

} // namespace

// Fills a LayerTemplate for the kind, builds one layer from it with a fresh UUID and the
// green-screen preset switched off, puts it in the editable scene, then selects it, syncs
// rendering and saves. With no editable scene nothing happens, not even an undo checkpoint.
void StudioViewModel::addSource(StudioSourceKind kind) {
    const auto sceneIndex = editableSceneIndex();
    if (!sceneIndex) return;
    // Taken before the scene changes, so the add can be undone.
    recordUndoCheckpoint();
    // Read once before the switch; only the lower-third case uses it.
    const CameraAdjustments& look = veskCamAdjustments();
    LayerTemplate t;
    // A kind outside these cases leaves the template at its defaults: an empty name and a
    // full-canvas rectangle.
    switch (kind) {
    case StudioSourceKind::gradientBackdrop:
        t.name = text("Studio Backdrop", "Stüdyo Zemin");
        t.rect = NormalizedLayerRect::fullCanvas;
        break;
    case StudioSourceKind::displayCapture:
        t.name = text("Display Capture", "Ekran Yakalama");
        t.rect = NormalizedLayerRect::paddedStage;
        t.cornerRadius = 18;
        t.borderWidth = 2;
        t.borderColor = 0x5CC4FF;
        break;
    case StudioSourceKind::windowCapture:
        // The first listed window names the layer and becomes its target; with none listed the
        // layer has a generic name and no target.
        if (const auto& windows = availableWindows(); !windows.empty()) {
            t.name = windows.front().appName;
            t.windowID = windows.front().id;
            t.windowTitle = windows.front().title;
        } else {
            t.name = text("Window Capture", "Pencere Yakalama");
        }
        t.rect = NormalizedLayerRect::paddedStage;
        t.cornerRadius = 18;
        t.borderWidth = 2;
        t.borderColor = 0x38E8FF;
        break;
    case StudioSourceKind::veskCam:
        t.name = "VeskCam AI";
        t.rect = NormalizedLayerRect::bottomRightBubble;
        t.cornerRadius = 24;
        t.borderWidth = 4;
        t.borderColor = 0xF472D0;
        t.shadow = true;
        t.fit = LayerFitMode::aspectFill;
        // Chosen from the persona mode at the moment the layer is made: a circle for educator, a
        // squircle for any other mode.
        t.mask = personaMode() == StudioPersonaMode::educator ? CameraMaskShape::circle : CameraMaskShape::squircle;
        break;
    case StudioSourceKind::imageOverlay:
        t.name = text("Logo / Image", "Logo / Görsel");
        t.rect = NormalizedLayerRect{0.04, 0.04, 0.16, 0.16};
        break;
    case StudioSourceKind::lowerThird:
        t.name = text("Lower-Third", "Alt Bant");
        t.rect = NormalizedLayerRect::lowerThirdBar;
        t.primary = look.lowerThirdName;
        t.secondary = look.lowerThirdTitle;
        t.accent = 0xF472D0;
        break;
    case StudioSourceKind::textBanner:
        t.name = text("Title Banner", "Başlık Bandı");
        t.rect = NormalizedLayerRect::topBanner;
        t.primary = text("LIVE SESSION", "CANLI YAYIN");
        t.secondary = text("VeskStudio Broadcast", "VeskStudio Yayını");
        break;
    case StudioSourceKind::timerWidget:
        t.name = text("Lesson / Break Timer", "Geri Sayım Sayacı");
        t.rect = NormalizedLayerRect::centerTimer;
        t.primary = text("STARTS IN", "BAŞLAMASINA");
        t.accent = 0x3EE6A8;
        break;
    case StudioSourceKind::telemetryHUD:
        t.name = text("Gamer Telemetry HUD", "Oyuncu Telemetri HUD");
        t.rect = NormalizedLayerRect::topLeftHUD;
        t.accent = 0x38E8FF;
        break;
    case StudioSourceKind::keystrokeHUD:
        t.name = text("Keystroke HUD", "Kısayol Tuş HUD");
        t.rect = NormalizedLayerRect::keystrokeBar;
        t.accent = 0x5CC4FF;
        break;
    }
    ChromaKeyConfig chroma = ChromaKeyConfig::greenScreen;
    chroma.enabled = false;
    // Corner radius, border, shadow, fit, window target, mask, texts and accent come from the
    // template; every other argument is the same for all kinds.
    StudioSourceLayer layer(VeskUUID::make(), t.name, kind, t.rect, true, false, 1, t.cornerRadius, t.borderWidth,
                            t.borderColor, t.shadow, t.fit, std::nullopt, t.windowID, t.windowTitle, t.mask, true,
                            chroma, t.primary, t.secondary, t.accent, StudioBackdropTheme::deepViolet, std::nullopt, 300);
    const std::string id = layer.id();
    // A backdrop goes to the front of the layer list, every other kind to the end.
    scenes.modify([&](std::vector<StudioScene>& list) {
        auto& layers = list[*sceneIndex].layers;
        // A backdrop goes under everything; every other kind on top.
        if (kind == StudioSourceKind::gradientBackdrop) layers.insert(layers.begin(), std::move(layer));
        else layers.push_back(std::move(layer));
    });
    // Toggled only when off, since toggling an enabled keystroke HUD would switch it off.
    if (kind == StudioSourceKind::keystrokeHUD && !keystrokeHUDEnabled()) toggleKeystrokeHUD();
    // Selection, render sync and save come last, once the scene holds the layer.
    selectedLayerID.set(id);
    syncRenderPipelineState();
    persistProject();
}
