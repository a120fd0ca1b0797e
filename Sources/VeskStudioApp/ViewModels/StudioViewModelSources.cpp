// Bringing sources into the editable scene: layer templates, image files dropped on
// the stage, and aiming the screen-capture layer at a display or window.
#include "StudioViewModel.h"

#include "VeskAppLogger.h"
#include "VeskImageFile.h"
#include "VeskSerialQueue.h"
#include "VeskUUID.h"

#include <QFileInfo>

#include <algorithm>
#include <array>

namespace {

// Border and accent color for templates and dropped images; a kind that sets no color of its own
// gets this one for both.
constexpr std::uint32_t violet = 0xA98BFF;

// Every template and every dropped image is built here, with a fresh UUID per call, the given
// name, kind, rectangle, corner radius, border and accent, and one fixed set of values for every
// other argument: no shadow, aspect-fit, the rounded-rect mask, empty texts and the deepViolet
// backdrop theme. Changing a fixed argument here changes all new layers at once.
StudioSourceLayer commonLayer(std::string name, StudioSourceKind kind, NormalizedLayerRect rect, double cornerRadius,
                              double borderWidth, std::uint32_t borderColor, std::uint32_t accent) {
    // Chroma keying starts from the greenScreen preset but switched off, so the layer only keys
    // after the user turns it on.
    ChromaKeyConfig chroma = ChromaKeyConfig::greenScreen;
    chroma.enabled = false;
    return StudioSourceLayer(VeskUUID::make(), std::move(name), kind, rect, true, false, 1, cornerRadius, borderWidth,
                             borderColor, false, LayerFitMode::aspectFit, std::nullopt, std::nullopt, std::nullopt,
                             CameraMaskShape::roundedRect, true, chroma, "", "", accent,
                             StudioBackdropTheme::deepViolet, std::nullopt, 300);
}

// Display and window capture both count, so aimCaptureLayer retargets whichever of the two comes
// first in the layer list.
bool isCaptureLayer(const StudioSourceLayer& layer) {
    return layer.kind == StudioSourceKind::displayCapture || layer.kind == StudioSourceKind::windowCapture;
}

// Extensions of the pictures a drop takes, compared in lower case.
bool hasImageExtension(const QString& path) {
    // Built once on first call. A path with no suffix gives an empty string, which matches none of
    // the six.
    static const std::array<QString, 6> kept{"png", "jpg", "jpeg", "heic", "tiff", "webp"};
    // suffix() is the text after the last dot, so "photo.backup.PNG" gives "png" and is kept.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return std::find(kept.begin(), kept.end(), suffix) != kept.end();
}

// The background probe's whole result: files that opened as pictures, and refused files with the
// probe's error text.
struct ProbedDrop {
    std::vector<std::filesystem::path> readable;
    std::vector<std::pair<std::filesystem::path, std::string>> refused;   // file and why
};

} // namespace

// ---- templates -------------------------------------------------------------

StudioSourceLayer StudioViewModel::sourceTemplate(StudioSourceKind kind) const {
    using K = StudioSourceKind;
    // Each case sets name, rectangle, corner radius, border width and color, and accent; a few
    // then adjust fields on the returned layer.
    switch (kind) {
    case K::gradientBackdrop:
        return commonLayer(text("Studio Backdrop", "Stüdyo Zemin"), kind, NormalizedLayerRect::fullCanvas, 0, 0, violet,
                           violet);
    case K::displayCapture:
        return commonLayer(text("Display Capture", "Ekran Yakalama"), kind, NormalizedLayerRect::paddedStage, 18, 2,
                           0x5CC4FF, violet);
    // The first listed window names the layer and becomes its target; with no windows listed the
    // layer gets a generic name and no window ID, so it is aimed at nothing until a target is
    // chosen.
    case K::windowCapture: {
        const auto& windows = availableWindows();
        StudioSourceLayer layer =
            commonLayer(windows.empty() ? text("Window Capture", "Pencere Yakalama") : windows.front().appName, kind,
                        NormalizedLayerRect::paddedStage, 18, 2, 0x38E8FF, violet);
        if (!windows.empty()) {
            layer.windowID = windows.front().id;
            layer.windowTitleHint = windows.front().title;
        }
        return layer;
    }
    // The only template with a shadow and aspect-fill. Its mask follows the persona mode at the
    // moment it is made: a circle for educator, a squircle for any other mode.
    case K::veskCam: {
        StudioSourceLayer layer =
            commonLayer("VeskCam AI", kind, NormalizedLayerRect::bottomRightBubble, 24, 4, 0xF472D0, violet);
        layer.shadowEnabled = true;
        layer.fitMode = LayerFitMode::aspectFill;
        layer.cameraMaskShape =
            personaMode() == StudioPersonaMode::educator ? CameraMaskShape::circle : CameraMaskShape::squircle;
        return layer;
    }
    case K::imageOverlay:
        // A 0.16 by 0.16 square set 0.04 from the top and left edges.
        return commonLayer(text("Logo / Image", "Logo / Görsel"), kind, NormalizedLayerRect(0.04, 0.04, 0.16, 0.16), 0,
                           0, violet, violet);
    case K::lowerThird: {
        StudioSourceLayer layer = commonLayer(text("Lower-Third", "Alt Bant"), kind, NormalizedLayerRect::lowerThirdBar,
                                              0, 0, violet, 0xF472D0);
        // The texts come from the camera adjustments' lower-third name and title as they stand
        // when the layer is made.
        layer.primaryText = veskCamAdjustments->lowerThirdName;
        layer.secondaryText = veskCamAdjustments->lowerThirdTitle;
        return layer;
    }
    case K::textBanner: {
        StudioSourceLayer layer =
            commonLayer(text("Title Banner", "Başlık Bandı"), kind, NormalizedLayerRect::topBanner, 0, 0, violet, violet);
        layer.primaryText = text("LIVE SESSION", "CANLI YAYIN");
        layer.secondaryText = text("VeskStudio Broadcast", "VeskStudio Yayını");
        return layer;
    }
    case K::timerWidget: {
        StudioSourceLayer layer = commonLayer(text("Lesson / Break Timer", "Geri Sayım Sayacı"), kind,
                                              NormalizedLayerRect::centerTimer, 0, 0, violet, 0x3EE6A8);
        layer.primaryText = text("STARTS IN", "BAŞLAMASINA");
        // 300 seconds, five minutes.
        layer.timerDurationSeconds = 300;
        return layer;
    }
    case K::telemetryHUD:
        return commonLayer(text("Gamer Telemetry HUD", "Oyuncu Telemetri HUD"), kind, NormalizedLayerRect::topLeftHUD,
                           0, 0, violet, 0x38E8FF);
    case K::keystrokeHUD:
        return commonLayer(text("Keystroke HUD", "Kısayol Tuş HUD"), kind, NormalizedLayerRect::keystrokeBar, 0, 0,
                           violet, 0x5CC4FF);
    }
    // Reached only for a kind value outside the listed cases; it still yields a usable layer with
    // a generic name.
    return commonLayer("Layer", kind, NormalizedLayerRect::paddedStage, 0, 0, violet, violet);
}

// Adds the kind's template to the editable scene, shifted off any layer with the same rectangle,
// then selects it, syncs rendering and saves. With no editable scene nothing happens, not even an
// undo checkpoint.
void StudioViewModel::addSource(StudioSourceKind kind) {
    const auto sceneIndex = editableSceneIndex();
    if (!sceneIndex) return;
    // Taken before the scene changes, so the add can be undone.
    recordUndoCheckpoint();
    StudioSourceLayer layer = sourceTemplate(kind);
    // A new layer never lands exactly on one already there: it steps down and right
    // while its place is taken and the canvas has room.
    const auto& existing = scenes()[*sceneIndex].layers;
    // Exact rectangle equality: a layer offset even slightly is not counted as taken.
    const auto taken = [&](const NormalizedLayerRect& r) {
        return std::any_of(existing.begin(), existing.end(), [&](const StudioSourceLayer& l) { return l.rect == r; });
    };
    // Stops at 16 steps, at the first free spot, or before a step that would push the right or
    // bottom edge past the canvas; then the layer stays where the last step left it.
    for (int step = 0; step < 16 && taken(layer.rect); ++step) {
        NormalizedLayerRect moved = layer.rect;
        moved.x += newLayerStep;
        moved.y += newLayerStep;
        // The 1e-9 slack keeps an edge that lands on 1.0 after floating-point addition inside. A
        // full-canvas rectangle can never move: with any positive step, x + width becomes more
        // than 1, so the loop breaks at once.
        if (moved.x + moved.width > 1 + 1e-9 || moved.y + moved.height > 1 + 1e-9) break;
        layer.rect = moved;
    }
    // Adding a keystroke HUD also turns the keystroke HUD feature on; it is toggled only when off,
    // since toggling an enabled HUD would switch it off.
    if (kind == StudioSourceKind::keystrokeHUD && !keystrokeHUDEnabled()) toggleKeystrokeHUD();
    // The ID is read before the layer is moved into the scene list, since the moved-from layer
    // can't be relied on afterwards.
    const std::string id = layer.id();
    scenes.modify([&](auto& list) {
        auto& layers = list[*sceneIndex].layers;
        // Backdrops go to the front of the layer list; every other kind is appended at the end.
        if (kind == StudioSourceKind::gradientBackdrop) layers.insert(layers.begin(), std::move(layer));
        else layers.push_back(std::move(layer));
    });
    // Selection, render sync and save come after the scene list holds the layer.
    selectedLayerID.set(id);
    syncRenderPipelineState();
    persistProject();
}

// ---- dropped images --------------------------------------------------------

StudioPoint StudioViewModel::droppedImageOrigin(std::optional<StudioPoint> point) {
    // With no drop point the image goes at (0.36, 0.36).
    if (!point) return {0.36, 0.36};
    // Centres the image on the drop point, then clamps each coordinate to [0.03, 0.7]. If
    // droppedImageSize were 0.28, a drop at x 0.9 gives 0.76, lowered to 0.7, and a drop at 0.05
    // gives -0.09, raised to 0.03.
    const auto place = [](double v) { return std::max(std::min(v - droppedImageSize / 2, 0.7), 0.03); };
    return {place(point->x), place(point->y)};
}

// Non-local URLs and files without a picture extension are skipped without a message. Nothing
// happens if no scene is editable when the drop arrives or if no file passes the extension test.
void StudioViewModel::handleDroppedImageFiles(const QList<QUrl>& urls, std::optional<StudioPoint> point) {
    if (!editableSceneIndex()) return;
    // Drops arrive as URLs; only local files are taken, by their extension.
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (hasImageExtension(path)) files.emplace_back(path.toStdString());
    }
    if (files.empty()) return;
    // Each file is read as a picture off the main thread first: a damaged file, or
    // one too large to decode, would otherwise become a layer that never shows.
    ioWork(*ioQueue_, [files] {
        ProbedDrop probed;
        for (const auto& file : files) {
            // Each file is probed on its own, so one bad file doesn't stop the others; a failed
            // probe keeps its error text.
            if (auto p = VeskImageFile::probe(file)) probed.readable.push_back(file);
            else probed.refused.emplace_back(file, p.error);
        }
        return probed;
    }, [this, point](ProbedDrop probed) {
        // Each refused file is logged with the probe's reason under the "canvas" category.
        for (const auto& [file, why] : probed.refused) logger_->warn("Dropped file not added: " + why, "canvas");
        // Looked up again because the editable scene can change or go away while the probe runs;
        // with none, nothing is added but the toast logic below still runs.
        const auto sceneIndex = editableSceneIndex();
        std::size_t added = 0;
        if (sceneIndex && !probed.readable.empty()) {
            // One checkpoint for the whole drop, so a single undo removes every image it added.
            recordUndoCheckpoint();
            const StudioPoint origin = droppedImageOrigin(point);
            // Every image of one drop gets this same rectangle, so they lie exactly on top of each
            // other; clampedToCanvas keeps it inside the canvas.
            const NormalizedLayerRect rect =
                NormalizedLayerRect(origin.x, origin.y, droppedImageSize, droppedImageSize).clampedToCanvas();
            std::optional<std::string> last;
            scenes.modify([&](auto& list) {
                for (const auto& file : probed.readable) {
                    // Named after the file name without its extension ("logo.png" gives "logo"),
                    // with corner radius 14 and no border.
                    StudioSourceLayer layer = commonLayer(file.stem().string(), StudioSourceKind::imageOverlay, rect, 14,
                                                          0, violet, violet);
                    layer.mediaFilePath = file.string();
                    last = layer.id();
                    list[*sceneIndex].layers.push_back(std::move(layer));
                    ++added;
                }
            });
            // The last image added is the one left selected.
            selectedLayerID.set(last);
            syncRenderPipelineState();
            persistProject();
        }
        const std::string count = std::to_string(added);
        // With no refusals, the toast shows only when something was added, so a drop whose scene
        // disappeared shows nothing. With refusals a warning toast always shows, even with zero
        // added: three files with "b.png" refused read "Added 2 image layer(s) to scene. Not
        // readable as pictures: b.png".
        if (probed.refused.empty()) {
            if (added > 0)
                showToast(text("Added " + count + " image layer(s) to scene.", "Sahneye " + count + " görsel katmanı eklendi."),
                          false);
            return;
        }
        std::string names;
        // Refused file names joined with ", ", directory dropped.
        for (const auto& [file, why] : probed.refused) names += (names.empty() ? "" : ", ") + file.filename().string();
        showToast(text("Added " + count + " image layer(s) to scene. Not readable as pictures: " + names,
                       "Sahneye " + count + " görsel katmanı eklendi. Görsel olarak okunamayanlar: " + names),
                  true);
    });
}

// ---- capture targets -------------------------------------------------------

void StudioViewModel::aimCaptureLayer(const std::function<void(StudioSourceLayer&)>& aim) {
    // Applies aim to the first display or window capture layer in the editable scene; later
    // capture layers are left as they are, and with none the call does nothing.
    const auto sceneIndex = editableSceneIndex();
    if (!sceneIndex) return;
    const auto& layers = scenes()[*sceneIndex].layers;
    const auto it = std::find_if(layers.begin(), layers.end(), isCaptureLayer);
    if (it == layers.end()) return;
    // A changed target is a scene edit like any other: undoable, drawn and saved.
    editLayer(it->id(), [&aim](auto& list, std::size_t i) { aim(list[i]); });
}

// Aims at a display and clears any window target on that layer. The capture toggle and the toast
// run even when no capture layer was found.
void StudioViewModel::selectDisplayCaptureTarget(const StudioDisplayTarget& target) {
    aimCaptureLayer([&target](StudioSourceLayer& layer) {
        layer.displayID = target.id;
        layer.windowID.reset();
        layer.windowTitleHint.reset();
    });
    toggleScreenCapture(target.id, std::nullopt);
    showToast(text("Capturing " + target.title, "Yakalanıyor: " + target.title), false);
}

// Sets the window target and its title but leaves displayID as it was; the capture toggle and the
// toast run even with no capture layer.
void StudioViewModel::selectWindowCaptureTarget(const StudioWindowTarget& target) {
    aimCaptureLayer([&target](StudioSourceLayer& layer) {
        layer.windowID = target.id;
        layer.windowTitleHint = target.title;
    });
    toggleScreenCapture(std::nullopt, target.id);
    showToast(text("Capturing window: " + target.title, "Pencere yakalanıyor: " + target.title), false);
}

// An active window target wins: it reads as the window's app name if that window is still listed,
// otherwise the display check runs. A display reads by its 1-based position in the list, so the
// second display is "Display 2". With neither found, "Screen".
std::string StudioViewModel::activeScreenTargetSummary() const {
    if (const auto& window = activeCaptureWindowID()) {
        for (const auto& w : availableWindows())
            if (w.id == *window) return w.appName;
    }
    if (const auto& display = activeCaptureDisplayID()) {
        const auto& displays = availableDisplays();
        for (std::size_t i = 0; i < displays.size(); ++i)
            if (displays[i].id == *display) {
                const std::string n = std::to_string(i + 1);
                return text("Display " + n, "Ekran " + n);
            }
    }
    return text("Screen", "Ekran");
}
