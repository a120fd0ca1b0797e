/*
 * Holds one undo step: every scene plus the program, preview and selected layer ids, moved in at
 * construction and read back through const accessors.
 */
#pragma once

#include "StudioScene.h"

#include <optional>
#include <string>
#include <vector>

// The whole scene list with the program, preview and selected layer, as one undo step.
class StudioSceneHistorySnapshot {
public:
    StudioSceneHistorySnapshot(std::vector<StudioScene> scenes, std::string activeSceneID, std::string previewSceneID,
                               std::optional<std::string> selectedLayerID)
        : scenes_(std::move(scenes)), activeSceneID_(std::move(activeSceneID)),
          previewSceneID_(std::move(previewSceneID)), selectedLayerID_(std::move(selectedLayerID)) {}

    const std::vector<StudioScene>& scenes() const { return scenes_; }
    const std::string& activeSceneID() const { return activeSceneID_; }
    const std::string& previewSceneID() const { return previewSceneID_; }
    const std::optional<std::string>& selectedLayerID() const { return selectedLayerID_; }

    // Defaulted equality compares all four members, scenes included, so StudioScene must be
    // equality-comparable. The undo stack uses this to skip a step equal to its newest entry.
    friend bool operator==(const StudioSceneHistorySnapshot&, const StudioSceneHistorySnapshot&) = default;

private:
    std::vector<StudioScene> scenes_;
    std::string activeSceneID_;
    std::string previewSceneID_;
    std::optional<std::string> selectedLayerID_;
};
