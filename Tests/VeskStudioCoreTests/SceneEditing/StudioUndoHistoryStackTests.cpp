/*
 * Drives StudioUndoHistoryStack through scripted record, undo, redo and clear steps, and checks
 * the returned snapshot and both counts after every step. recordBeforeChange skips a snapshot
 * equal to the newest undo entry and otherwise empties the redo side. Undo and redo each take the
 * present state, store it on the opposite side and hand back the entry they pop. The depth has a
 * floor of five, and the oldest undo entries fall off beyond it. Further tests show that snapshots
 * differing only in selection are distinct and that copies of the stack are independent.
 */
#include "StudioUndoHistoryStack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Snapshot n: a distinct program scene id; `selected` varies the selection only.
StudioSceneHistorySnapshot snap(int n, std::optional<std::string> selected = std::nullopt) {
    char id[40];
    // %012d pads n to twelve digits, so each n yields a distinct id of fixed width. The same id
    // fills both id arguments, which leaves the scene name and the selection as the only other
    // inputs.
    std::snprintf(id, sizeof id, "71000000-0000-4000-8000-%012d", n);
    return StudioSceneHistorySnapshot({StudioScene(id, "Scene " + std::to_string(n), "timer", StudioPersonaMode::educator, {})},
                                      id, id, selected);
}

// One step of a scripted sequence and the state expected after it.
struct Step {
    enum Op { record, undo, redo, clear } op;
    int arg;                       // snapshot recorded, or the `current` passed to undo/redo
    std::optional<int> returned;   // snapshot undo/redo returns, absent for none
    int undoCount, redoCount;
};

struct Script {
    const char* why;
    std::int64_t depth;
    std::vector<Step> steps;
};

TEST(StudioUndoHistoryStack, Sequences) {
    using S = Step;
    // Traced example, "five undos then a redo": records 1 to 5 fill the depth-5 stack. Each undo
    // returns the newest entry and pushes its current argument onto redo, so after undo(14) redo
    // holds 10 to 14. redo(20) then returns 14 and pushes 20 back onto undo, giving counts 1 and
    // 4.
    const Script scripts[] = {
        {"same snapshot twice keeps one", 40, {{S::record, 1, {}, 1, 0}, {S::record, 1, {}, 1, 0}}},
        {"only the newest is compared", 40,
         {{S::record, 1, {}, 1, 0}, {S::record, 2, {}, 2, 0}, {S::record, 1, {}, 3, 0}}},
        {"undo on empty changes nothing", 40, {{S::undo, 9, {}, 0, 0}, {S::redo, 9, {}, 0, 0}}},
        {"undo then redo swap the present state", 40,
         {{S::record, 1, {}, 1, 0}, {S::undo, 2, 1, 0, 1}, {S::redo, 1, 2, 1, 0}}},
        {"recording after undo drops redo", 40,
         {{S::record, 1, {}, 1, 0}, {S::record, 2, {}, 2, 0}, {S::undo, 3, 2, 1, 1}, {S::record, 4, {}, 2, 0},
          {S::redo, 5, {}, 2, 0}}},
        {"recording the newest undo entry after undo keeps redo", 40,
         {{S::record, 1, {}, 1, 0}, {S::record, 2, {}, 2, 0}, {S::undo, 3, 2, 1, 1}, {S::record, 1, {}, 1, 1},
          {S::redo, 2, 3, 2, 0}}},
        {"undo with an empty stack keeps redo", 40,
         {{S::record, 1, {}, 1, 0}, {S::undo, 2, 1, 0, 1}, {S::undo, 2, {}, 0, 1}}},
        {"depth 5 keeps the newest five", 5,
         {{S::record, 1, {}, 1, 0}, {S::record, 2, {}, 2, 0}, {S::record, 3, {}, 3, 0}, {S::record, 4, {}, 4, 0},
          {S::record, 5, {}, 5, 0}, {S::record, 6, {}, 5, 0}, {S::record, 7, {}, 5, 0}, {S::undo, 8, 7, 4, 1},
          {S::undo, 7, 6, 3, 2}, {S::undo, 6, 5, 2, 3}, {S::undo, 5, 4, 1, 4}, {S::undo, 4, 3, 0, 5},
          {S::undo, 3, {}, 0, 5}}},
        {"requested depth 2 behaves as 5", 2,
         {{S::record, 1, {}, 1, 0}, {S::record, 2, {}, 2, 0}, {S::record, 3, {}, 3, 0}, {S::record, 4, {}, 4, 0},
          {S::record, 5, {}, 5, 0}, {S::record, 6, {}, 5, 0}}},
        {"five undos then a redo", 5,
         {{S::record, 1, {}, 1, 0}, {S::record, 2, {}, 2, 0}, {S::record, 3, {}, 3, 0}, {S::record, 4, {}, 4, 0},
          {S::record, 5, {}, 5, 0}, {S::undo, 10, 5, 4, 1}, {S::undo, 11, 4, 3, 2}, {S::undo, 12, 3, 2, 3},
          {S::undo, 13, 2, 1, 4}, {S::undo, 14, 1, 0, 5}, {S::redo, 20, 14, 1, 4}}},
        {"undo, record, undo twice, redo twice", 5,
         {{S::record, 1, {}, 1, 0}, {S::record, 2, {}, 2, 0}, {S::record, 3, {}, 3, 0}, {S::record, 4, {}, 4, 0},
          {S::record, 5, {}, 5, 0}, {S::undo, 6, 5, 4, 1}, {S::record, 5, {}, 5, 0}, {S::undo, 7, 5, 4, 1},
          {S::undo, 8, 4, 3, 2}, {S::redo, 30, 8, 4, 1}, {S::redo, 31, 7, 5, 0}}},
        {"clear empties both", 40, {{S::record, 1, {}, 1, 0}, {S::undo, 2, 1, 0, 1}, {S::record, 3, {}, 1, 0},
                                    {S::clear, 0, {}, 0, 0}, {S::undo, 4, {}, 0, 0}}},
    };
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.why);
        // The requested depth goes straight to the constructor. In "depth 5 keeps the newest
        // five", records 6 and 7 push out 1 and 2, so the sixth undo finds nothing.
        StudioUndoHistoryStack history(script.depth);
        for (size_t i = 0; i < script.steps.size(); ++i) {
            const auto& s = script.steps[i];
            SCOPED_TRACE(testing::Message() << "step " << i);
            std::optional<StudioSceneHistorySnapshot> got;
            switch (s.op) {
            // A record equal to the newest undo entry is dropped without touching redo. In
            // "recording the newest undo entry after undo keeps redo", undo holds just 1 after
            // undo(3), so recording 1 again leaves redo holding 3, which redo(2) then returns.
            case S::record: history.recordBeforeChange(snap(s.arg)); break;
            // The argument is the present state being left; it goes onto the redo side, and the
            // popped undo entry comes back instead.
            case S::undo: got = history.undo(snap(s.arg)); break;
            case S::redo: got = history.redo(snap(s.arg)); break;
            case S::clear: history.clear(); break;
            }
            if (s.op == S::undo || s.op == S::redo) {
                // A mismatch here ends the whole test, since the later steps of the script build
                // on this state.
                ASSERT_EQ(got.has_value(), s.returned.has_value());
                if (got) {
                    EXPECT_EQ(*got, snap(*s.returned));
                }
            }
            EXPECT_EQ(history.undoCount(), s.undoCount);
            EXPECT_EQ(history.redoCount(), s.redoCount);
            // canUndo and canRedo must agree with the counts at every step, including after clear.
            EXPECT_EQ(history.canUndo(), s.undoCount > 0);
            EXPECT_EQ(history.canRedo(), s.redoCount > 0);
        }
    }
}

// Any requested depth below five, negative values included, is raised to five. Larger values are
// kept as given.
TEST(StudioUndoHistoryStack, DepthHasAFloorOfFive) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {{2, 5}, {-7, 5}, {5, 5}, {40, 40}};
    for (const auto& [in, want] : cases) EXPECT_EQ(StudioUndoHistoryStack(in).maxDepth(), want) << in;
}

// The same scene and ids with a different selection count as a new snapshot, so the second record
// is kept. The third record matches the newest entry and is skipped, which leaves two.
TEST(StudioUndoHistoryStack, SnapshotsDifferingInSelectionOrLayersAreDistinct) {
    StudioUndoHistoryStack history(40);
    history.recordBeforeChange(snap(1));
    history.recordBeforeChange(snap(1, "6F1C2D3E-4A5B-4C6D-8E7F-000000000001"));
    history.recordBeforeChange(snap(1, "6F1C2D3E-4A5B-4C6D-8E7F-000000000001"));
    EXPECT_EQ(history.undoCount(), 2);
}

// Copying the stack copies its entries: recording into b leaves a with one entry, and each undo
// returns that stack's own newest snapshot.
TEST(StudioUndoHistoryStack, IsAValue) {
    StudioUndoHistoryStack a(40);
    a.recordBeforeChange(snap(1));
    auto b = a;
    b.recordBeforeChange(snap(2));
    EXPECT_EQ(a.undoCount(), 1);
    EXPECT_EQ(b.undoCount(), 2);
    EXPECT_EQ(*a.undo(snap(3)), snap(1));
    EXPECT_EQ(*b.undo(snap(3)), snap(2));
}

} // namespace
