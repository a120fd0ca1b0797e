#pragma once

#include "StudioSceneHistorySnapshot.h"

#include <cstdint>
#include <deque>
#include <optional>

// A bounded two-stack history of scene snapshots. A value: copying it copies both
// stacks. Each stack holds at most maxDepth snapshots, oldest dropped first.
class StudioUndoHistoryStack {
public:
    // maxDepth is at least 5.
    explicit StudioUndoHistoryStack(std::int64_t maxDepth);

    std::int64_t maxDepth() const { return maxDepth_; }
    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    std::int64_t undoCount() const { return static_cast<std::int64_t>(undoStack_.size()); }
    std::int64_t redoCount() const { return static_cast<std::int64_t>(redoStack_.size()); }

    // Records the state before an edit. A snapshot equal to the newest undo entry
    // changes nothing at all (the redo stack survives); otherwise it is appended
    // and the redo stack is emptied.
    void recordBeforeChange(const StudioSceneHistorySnapshot& snapshot);
    // The same, taking over a snapshot the caller no longer needs (saves a copy).
    void recordBeforeChange(StudioSceneHistorySnapshot&& snapshot);

    // The state to restore, with `current` pushed onto the other stack; nullopt
    // (and no change) when there is nothing to undo or redo.
    std::optional<StudioSceneHistorySnapshot> undo(const StudioSceneHistorySnapshot& current);
    std::optional<StudioSceneHistorySnapshot> redo(const StudioSceneHistorySnapshot& current);

    void clear();

private:
    void push(std::deque<StudioSceneHistorySnapshot>& stack, StudioSceneHistorySnapshot snapshot) const;

    std::int64_t maxDepth_;
    std::deque<StudioSceneHistorySnapshot> undoStack_;   // oldest first
    std::deque<StudioSceneHistorySnapshot> redoStack_;   // oldest first
};
