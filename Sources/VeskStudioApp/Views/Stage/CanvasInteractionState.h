#pragma once

#include "NormalizedLayerRect.h"
#include "StudioPublished.h"

#include <optional>
#include <string>

// The stage's state of a gesture in progress, shared by its pieces (toolbar, panes,
// layer overlay, quick bar, context menu). Nothing of it is saved or reaches the
// controller until a gesture ends. The two start rectangles change on every drag
// event without telling anyone; the published fields tell the pieces that draw them.
struct CanvasInteractionState {
    std::optional<NormalizedLayerRect> dragStartRect;
    std::optional<NormalizedLayerRect> resizeStartRect;
    StudioViewState<std::optional<std::string>> activeLayerID;   // being moved or resized
    StudioViewState<std::optional<NormalizedLayerRect>> liveRect;  // snapped and clamped
    StudioViewState<std::optional<double>> verticalGuideX;
    StudioViewState<std::optional<double>> horizontalGuideY;
    StudioViewState<bool> isDropTargeted{false};
    StudioViewState<bool> showCameraStylePopover{false};

    bool isGestureRunning() const { return activeLayerID().has_value(); }

    // Back to idle, in the order a finished gesture clears its fields.
    void clearGesture() {
        dragStartRect.reset();
        resizeStartRect.reset();
        activeLayerID.set(std::nullopt);
        liveRect.set(std::nullopt);
        verticalGuideX.set(std::nullopt);
        horizontalGuideY.set(std::nullopt);
    }
};
