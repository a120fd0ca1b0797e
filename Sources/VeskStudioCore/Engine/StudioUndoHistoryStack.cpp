/*
 * Keeps undo and redo deques of snapshots, each trimmed from the front to maxDepth. Recording
 * clears redo. Undo and redo take the newest snapshot from one stack and push the caller's current
 * state onto the other.
 */
#include "StudioUndoHistoryStack.h"

#include <algorithm>
#include <utility>

// Smaller depths, zero and negative included, are raised to 5.
StudioUndoHistoryStack::StudioUndoHistoryStack(std::int64_t maxDepth) : maxDepth_(std::max<std::int64_t>(maxDepth, 5)) {}

void StudioUndoHistoryStack::push(std::deque<StudioSceneHistorySnapshot>& stack,
                                  StudioSceneHistorySnapshot snapshot) const {
    // Appending first and then trimming means a full stack loses its oldest entry, never the new
    // one.
    stack.push_back(std::move(snapshot));
    while (static_cast<std::int64_t>(stack.size()) > maxDepth_) stack.pop_front();
}

void StudioUndoHistoryStack::recordBeforeChange(const StudioSceneHistorySnapshot& snapshot) {
    if (!undoStack_.empty() && undoStack_.back() == snapshot) return;
    push(undoStack_, snapshot);
    redoStack_.clear();
}

void StudioUndoHistoryStack::recordBeforeChange(StudioSceneHistorySnapshot&& snapshot) {
    if (!undoStack_.empty() && undoStack_.back() == snapshot) return;
    push(undoStack_, std::move(snapshot));
    redoStack_.clear();
}

std::optional<StudioSceneHistorySnapshot> StudioUndoHistoryStack::undo(const StudioSceneHistorySnapshot& current) {
    if (undoStack_.empty()) return std::nullopt;
    StudioSceneHistorySnapshot restored = std::move(undoStack_.back());
    undoStack_.pop_back();
    // The restored step leaves the undo stack before current is pushed. With maxDepth 5 and five
    // undo steps, one undo leaves four undo steps and one redo step, and nothing is dropped.
    push(redoStack_, current);
    return restored;
}

std::optional<StudioSceneHistorySnapshot> StudioUndoHistoryStack::redo(const StudioSceneHistorySnapshot& current) {
    if (redoStack_.empty()) return std::nullopt;
    StudioSceneHistorySnapshot restored = std::move(redoStack_.back());
    redoStack_.pop_back();
    push(undoStack_, current);
    return restored;
}

void StudioUndoHistoryStack::clear() {
    undoStack_.clear();
    redoStack_.clear();
}
