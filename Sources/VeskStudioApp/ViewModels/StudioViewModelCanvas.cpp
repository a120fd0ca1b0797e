// Layer editing on the editable scene and the undo history of scene edits.
#include "StudioViewModel.h"

#include "VeskUUID.h"

#include <QApplication>
#include <QFileDialog>

#include <algorithm>

namespace {
using Seconds = std::chrono::duration<double>;

// Edits the layers of the editable scene and keeps the undo and redo history for those edits. Most
// edits go through editLayer. editLayer resolves the scene and the layer index by id, then runs
// the change inside runEdit either as an undoable step, which checkpoints first and may coalesce
// by tag, or as a drawn-only step. recordUndoCheckpoint snapshots the scenes and the active,
// preview and selected ids before a change. Undo and redo hand the current snapshot to
// undoHistory_ and get a stored one back, and applyHistorySnapshot writes it into the view model,
// resyncs rendering and persists. layerIndex returns the first layer whose id matches.
std::optional<std::size_t> layerIndex(const StudioScene& scene, const std::string& id) {
    for (std::size_t i = 0; i < scene.layers.size(); ++i)
        if (scene.layers[i].id() == id) return i;
    return std::nullopt;
}

// x, y placed as given, the size kept (at least 0.05 a side), then clamped to the canvas.
NormalizedLayerRect placed(const NormalizedLayerRect& r, double x, double y) {
    return NormalizedLayerRect(x, y, std::max(r.width, 0.05), std::max(r.height, 0.05)).clampedToCanvas();
}

StudioSourceLayer withNewID(const StudioSourceLayer& layer) {
    // Copies every listed field but takes a new id from VeskUUID::make instead of the source
    // layer's id.
    return StudioSourceLayer(VeskUUID::make(), layer.name, layer.kind, layer.rect, layer.isVisible, layer.isLocked,
                             layer.opacity, layer.cornerRadius, layer.borderWidth, layer.borderColorHex,
                             layer.shadowEnabled, layer.fitMode, layer.displayID, layer.windowID,
                             layer.windowTitleHint, layer.cameraMaskShape, layer.syncWithVeskCamStore, layer.chromaKey,
                             layer.primaryText, layer.secondaryText, layer.accentHex, layer.backdropTheme,
                             layer.mediaFilePath, layer.timerDurationSeconds);
}
} // namespace

// ---- history ---------------------------------------------------------------

StudioSceneHistorySnapshot StudioViewModel::currentHistorySnapshot() const {
    return StudioSceneHistorySnapshot(scenes(), activeSceneID(), previewSceneID(), selectedLayerID());
}

void StudioViewModel::recordUndoCheckpoint(const std::optional<std::string>& coalesceTag) {
    const Clock::time_point t = now();
    // A tagged checkpoint that repeats the last tag within undoCoalesceWindowSeconds is dropped,
    // so a continuous drag on a control becomes one undo step. Each dropped tick restarts the
    // window, so ticks less than a window apart keep merging however long the gesture lasts.
    // Untagged calls always record.
    if (coalesceTag && lastUndoCoalesceTag_ == coalesceTag &&
        Seconds(t - lastUndoCoalesceAt_).count() < undoCoalesceWindowSeconds) {
        lastUndoCoalesceAt_ = t;   // the window slides along a continuous gesture
        return;
    }
    // A new tag, no tag, or an expired window starts a new group and records the state as it was
    // before this change.
    lastUndoCoalesceTag_ = coalesceTag;
    lastUndoCoalesceAt_ = t;
    undoHistory_.recordBeforeChange(currentHistorySnapshot());
    canUndo.set(undoHistory_.canUndo());
    canRedo.set(undoHistory_.canRedo());
}

void StudioViewModel::undoSceneEdit() {
    // undo receives the current state so that a later redo can return to it. An empty result
    // leaves both the state and the toast untouched.
    auto previous = undoHistory_.undo(currentHistorySnapshot());
    if (!previous) return;
    applyHistorySnapshot(*previous);
    showToast(text("Undid last canvas edit (⌘Z).", "Son sahne değişikliği geri alındı (⌘Z)."), false);
}

void StudioViewModel::redoSceneEdit() {
    auto next = undoHistory_.redo(currentHistorySnapshot());
    if (!next) return;
    applyHistorySnapshot(*next);
    showToast(text("Redid canvas edit (⇧⌘Z).", "Sahne değişikliği yinelendi (⇧⌘Z)."), false);
}

void StudioViewModel::applyHistorySnapshot(const StudioSceneHistorySnapshot& snapshot) {
    // Clearing the tag makes the next tagged edit record a fresh checkpoint instead of merging
    // into the restored state.
    lastUndoCoalesceTag_.reset();
    // A program scene that comes back goes on air at once: a blend still running
    // from an earlier switch would show a scene that is no longer involved.
    if (snapshot.activeSceneID() != activeSceneID()) {
        transitionOutgoingScene_.reset();
        transitionStartedAt_.reset();
    }
    // The scenes are restored before the ids, so the active, preview and selected ids are set
    // against the restored scene list.
    scenes.set(snapshot.scenes());
    activeSceneID.set(snapshot.activeSceneID());
    previewSceneID.set(snapshot.previewSceneID());
    selectedLayerID.set(snapshot.selectedLayerID());
    canUndo.set(undoHistory_.canUndo());
    canRedo.set(undoHistory_.canRedo());
    syncRenderPipelineState();
    persistProject();
}

std::string StudioViewModel::controlUndoTag(std::string_view control, const std::string& layerID) {
    // For example, control "opacity" and layer "L1" give "opacity:L1", so the same control on
    // different layers coalesces separately.
    return std::string(control) + ":" + layerID;
}

// ---- layer edits -----------------------------------------------------------

bool StudioViewModel::editLayer(std::string id,
                                const std::function<void(std::vector<StudioSourceLayer>&, std::size_t)>& edit,
                                bool checkpointFirst, const std::optional<std::string>& coalesceTag) {
    // Returns false without running the edit when there is no editable scene or no layer with this
    // id. The edit receives the whole layer list and the index, so it can also reorder or append.
    const auto sceneIndex = editableSceneIndex();
    if (!sceneIndex) return false;
    const auto index = layerIndex(scenes()[*sceneIndex], id);
    if (!index) return false;
    runEdit(checkpointFirst ? EditSteps::undoable(coalesceTag) : EditSteps::drawn(),
            [&] { scenes.modify([&](auto& list) { edit(list[*sceneIndex].layers, *index); }); });
    return true;
}

void StudioViewModel::selectLayer(std::optional<std::string> id) { selectedLayerID.set(std::move(id)); }

void StudioViewModel::toggleLayerVisible(std::string id) {
    editLayer(id, [](auto& layers, std::size_t i) { layers[i].isVisible = !layers[i].isVisible; });
}

void StudioViewModel::toggleLayerLocked(std::string id) {
    editLayer(id, [](auto& layers, std::size_t i) { layers[i].isLocked = !layers[i].isLocked; });
}

void StudioViewModel::toggleLayerShadow(std::string id) {
    editLayer(id, [](auto& layers, std::size_t i) { layers[i].shadowEnabled = !layers[i].shadowEnabled; });
}

void StudioViewModel::hideLayer(std::string id) {
    editLayer(id, [](auto& layers, std::size_t i) { layers[i].isVisible = false; });
}

// Only resyncs the render pipeline from the stored scenes; no scene data is edited here.
void StudioViewModel::discardUncommittedLayerMove() { syncRenderPipelineState(); }

void StudioViewModel::fitLayerToCanvas(std::string id) {
    editLayer(id, [](auto& layers, std::size_t i) {
        // A locked layer still goes through editLayer, so the step runs but the rect is left
        // unchanged.
        if (!layers[i].isLocked) layers[i].rect = NormalizedLayerRect::fullCanvas;
    });
}

void StudioViewModel::centerLayerOnCanvas(std::string id) {
    editLayer(id, [](auto& layers, std::size_t i) {
        auto& r = layers[i].rect;
        if (!layers[i].isLocked) r = placed(r, (1 - r.width) / 2, (1 - r.height) / 2);
    });
}

void StudioViewModel::anchorLayer(std::string id, const std::string& anchor) {
    editLayer(id, [&anchor](auto& layers, std::size_t i) {
        if (layers[i].isLocked) return;
        auto& r = layers[i].rect;
        // Sizes are floored at 0.05 as placed does, and the 0.97 offsets leave a 3% margin. An
        // unknown anchor centres the layer. For example, w = 0.3 at topRight gives x = 0.67.
        const double w = std::max(r.width, 0.05), h = std::max(r.height, 0.05);
        if (anchor == "topLeft") r = placed(r, 0.03, 0.03);
        else if (anchor == "topRight") r = placed(r, 0.97 - w, 0.03);
        else if (anchor == "bottomLeft") r = placed(r, 0.03, 0.97 - h);
        else if (anchor == "bottomRight") r = placed(r, 0.97 - w, 0.97 - h);
        else r = placed(r, (1 - w) / 2, (1 - h) / 2);
    });
}

void StudioViewModel::bringLayerToFront(std::string id) {
    const auto scene = editableScene();
    // When there is no editable scene, the list is empty, or the layer is already last in the
    // list, nothing is edited and no undo step is made.
    if (!scene || scene->layers.empty() || scene->layers.back().id() == id) return;
    editLayer(id, [](auto& layers, std::size_t i) {
        StudioSourceLayer moved = std::move(layers[i]);
        layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(i));
        layers.push_back(std::move(moved));
    });
}

void StudioViewModel::sendLayerToBack(std::string id) {
    const auto sceneIndex = editableSceneIndex();
    if (!sceneIndex) return;
    const StudioScene& scene = scenes()[*sceneIndex];
    const auto index = layerIndex(scene, id);
    if (!index) return;
    // A backdrop at the bottom stays there.
    const bool backdropBelow = !scene.layers.empty() && scene.layers.front().kind == StudioSourceKind::gradientBackdrop &&
                               scene.layers[*index].kind != StudioSourceKind::gradientBackdrop;
    // For example, sending B back in [backdrop, A, B] gives [backdrop, B, A]. A layer already at
    // or below the target index stays where it is.
    const std::size_t target = backdropBelow ? 1 : 0;
    if (*index <= target) return;
    editLayer(id, [target](auto& layers, std::size_t i) {
        StudioSourceLayer moved = std::move(layers[i]);
        layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(i));
        layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(target), std::move(moved));
    });
}

void StudioViewModel::moveLayer(std::string id, int direction) {
    const auto scene = editableScene();
    if (!scene) return;
    const auto index = layerIndex(*scene, id);
    if (!index) return;
    // direction is an index offset such as -1 or +1. The target must lie inside the list, so the
    // end layers do not wrap around.
    const auto j = static_cast<std::int64_t>(*index) + direction;
    if (j < 0 || j >= static_cast<std::int64_t>(scene->layers.size())) return;
    editLayer(id, [j](auto& layers, std::size_t i) { std::swap(layers[i], layers[static_cast<std::size_t>(j)]); });
}

void StudioViewModel::duplicateLayer(std::string id) {
    std::optional<std::string> copyID;
    editLayer(id, [&copyID](auto& layers, std::size_t i) {
        StudioSourceLayer copy = withNewID(layers[i]);
        copy.name += " Copy";
        copy.isVisible = true;
        copy.isLocked = false;
        const auto& r = layers[i].rect;
        // The copy is offset 3% right and down, and capped at 0.88 so repeated copies stop
        // drifting toward the edge.
        copy.rect = placed(r, std::min(r.x + 0.03, 0.88), std::min(r.y + 0.03, 0.88));
        copyID = copy.id();
        layers.push_back(std::move(copy));
    });
    // copyID stays empty when the layer was not found, and then the selection is left alone.
    if (!copyID) return;
    selectedLayerID.set(copyID);
}

void StudioViewModel::deleteLayer(std::string id) {
    const auto sceneIndex = editableSceneIndex();
    if (!sceneIndex) return;
    // The checkpoint comes before the lookup: a missing id still makes a step.
    runEdit(EditSteps::undoable(), [&] {
        scenes.modify([&](auto& list) {
            std::erase_if(list[*sceneIndex].layers, [&](const StudioSourceLayer& l) { return l.id() == id; });
        });
        if (selectedLayerID() == id) {
            const auto& layers = scenes()[*sceneIndex].layers;
            // If the selected layer was removed, the selection moves to the last remaining layer,
            // or to none when the scene is now empty.
            selectedLayerID.set(layers.empty() ? std::nullopt : std::optional<std::string>(layers.back().id()));
        }
    });
}

void StudioViewModel::commitLayerRectAfterDrag(std::string id, NormalizedLayerRect rect) {
    // A drag ends on the canvas, and a locked layer does not move, whatever the
    // gesture reported.
    editLayer(id, [rect](auto& layers, std::size_t i) {
        if (!layers[i].isLocked) layers[i].rect = rect.clampedToCanvas();
    });
}

void StudioViewModel::updateSelectedLayer(const std::optional<std::string>& undoTag,
                                          const std::function<void(StudioSourceLayer&)>& mutation) {
    const std::optional<std::string> selected = selectedLayerID();
    // Nothing happens without a selection. undoTag lets repeated inspector edits on the selected
    // layer merge into one step.
    if (!selected) return;
    editLayer(*selected, [&](auto& layers, std::size_t i) { mutation(layers[i]); }, true, undoTag);
}

void StudioViewModel::applyQuickLayoutSnap(StudioPresetFactory::QuickLayoutSnap snap) {
    const NormalizedLayerRect rect = StudioPresetFactory::rect(snap);
    updateSelectedLayer(std::nullopt, [rect](StudioSourceLayer& layer) {
        // The snap rect is applied as given, and locked layers keep their rect.
        if (!layer.isLocked) layer.rect = rect;
    });
}

void StudioViewModel::pickImageFileForSelectedLayer() {
    auto* dialog = new QFileDialog(QApplication::activeWindow(), QString::fromStdString(text("Choose an image", "Bir görsel seçin")));
    dialog->setObjectName(QStringLiteral("imageFileDialog"));
    // The dialog is opened without blocking, and WA_DeleteOnClose lets Qt free it once it closes.
    // The chosen file arrives through the fileSelected connection.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QString::fromStdString(text("Images", "Görseller")) +
                          QStringLiteral(" (*.png *.jpg *.jpeg *.heic *.tif *.tiff)"));
    dialog->setWindowModality(Qt::WindowModal);
    // Passing this as the context object ties the connection to the view model's lifetime.
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& file) { applyImageFileToSelectedLayer(file.toStdString()); });
    dialog->open();
}

void StudioViewModel::applyImageFileToSelectedLayer(const std::filesystem::path& file) {
    // An empty path changes nothing.
    if (file.empty()) return;
    updateSelectedLayer(std::nullopt, [&file](StudioSourceLayer& layer) {
        layer.mediaFilePath = file.string();
        // An empty name, or a name containing "Logo", takes the file's stem. For example,
        // brand.png gives "brand". Any other name is kept.
        if (layer.name.empty() || layer.name.find("Logo") != std::string::npos) layer.name = file.stem().string();
    });
}
