// Layer editing and the undo history through the real controller.
#include "StudioViewModel.h"
#include "StudioViewModelTesting.h"

#include "StudioPublishedTestWriter.h"
#include "StudioRenderPipelineEngine.h"
#include "VeskUUID.h"

#include <gtest/gtest.h>

using namespace StudioViewModelTesting;

namespace {
// Builds a layer with a new id from VeskUUID::make on each call, so no two layers share an id.
// Only the kind, rect, lock flag and name vary. Every other argument is fixed, so a test compares
// only what it set itself.
StudioSourceLayer layer(StudioSourceKind kind, NormalizedLayerRect rect, bool locked = false,
                        const std::string& name = "Layer") {
    return StudioSourceLayer(VeskUUID::make(), name, kind, rect, true, locked, 1, 0, 0, 0xFFFFFF, false,
                             LayerFitMode::aspectFit, std::nullopt, std::nullopt, std::nullopt,
                             CameraMaskShape::roundedRect, true, ChromaKeyConfig::greenScreen, "", "", 0xA98BFF,
                             StudioBackdropTheme::deepViolet, std::nullopt, 300);
}

// A controller whose program scene is: backdrop, A, B (locked), C.
struct Stage {
    // The controller reads time from this clock, and tests move it by hand with advance(). That
    // makes coalescing windows and expiries exact. It must stay declared above vm: members are
    // built in declaration order, and vm takes its address.
    ManualClock clock;
    StudioViewModel vm{options(&clock)};
    // The backdrop covers the whole canvas, is locked and sits at the bottom of the stack. The
    // ordering checks expect it to stay there.
    StudioSourceLayer backdrop = layer(StudioSourceKind::gradientBackdrop, NormalizedLayerRect::fullCanvas, true);
    // A starts at x 0.9 with width 0.2, so its right edge is at 1.1, past the canvas. The
    // duplicate check relies on this to see the copy pulled back inside.
    StudioSourceLayer a = layer(StudioSourceKind::displayCapture, NormalizedLayerRect(0.9, 0.1, 0.2, 0.2), false, "A");
    // B is the locked layer: placement, snap and drag checks expect its rect to stay exactly
    // b.rect.
    StudioSourceLayer b = layer(StudioSourceKind::veskCam, NormalizedLayerRect(0.2, 0.2, 0.3, 0.3), true, "B");
    // C is last in the list, so it is the top layer and the one selected at the start.
    StudioSourceLayer c = layer(StudioSourceKind::lowerThird, NormalizedLayerRect(0.1, 0.7, 0.4, 0.1), false, "C");

    // Program and preview both name the one scene, and C is selected. An undo or redo therefore
    // acts on this scene, and updateSelectedLayer acts on C.
    Stage() {
        StudioScene scene(VeskUUID::make(), "Main", "rectangle.stack.fill", StudioPersonaMode::educator,
                          {backdrop, a, b, c});
        testSet(vm.scenes, {scene});
        testSet(vm.activeSceneID, scene.id());
        testSet(vm.previewSceneID, scene.id());
        testSet(vm.selectedLayerID, c.id());
    }
    // Reads scene 0 straight from the controller on each call, so every lookup sees the latest
    // edit, undo or redo.
    const std::vector<StudioSourceLayer>& layers() const { return vm.scenes()[0].layers; }
    // Throws instead of returning a null, so a test that asks for a removed layer fails loudly
    // rather than reading stale data.
    const StudioSourceLayer& find(const std::string& id) const {
        for (const auto& l : layers())
            if (l.id() == id) return l;
        throw std::runtime_error("no layer " + id);
    }
    // Lists the stack from bottom to top. The backdrop shows as "bg" because its name is the
    // default "Layer"; the other layers show by name.
    std::vector<std::string> order() const {
        std::vector<std::string> names;
        for (const auto& l : layers()) names.push_back(l.id() == backdrop.id() ? "bg" : l.name);
        return names;
    }
};
} // namespace

// With the tag, the four checkpoints at 0, 0.5, 1.0 and 1.8 s fold into 2 steps: close checkpoints
// with the same tag join the previous step. Without a tag, each of the 4 records its own step.
TEST(StudioViewModelUndo, CoalescingSlidesWithATagAndNeverWithout) {
    struct Case {
        std::optional<std::string> tag;
        std::int64_t expectedSteps;
    };
    // A fresh Stage per case keeps one case's history out of the other's count.
    for (const Case& c : {Case{"opacity:L", 2}, Case{std::nullopt, 4}}) {
        Stage s;
        const double times[] = {0, 0.5, 1.0, 1.8};
        double at = 0;
        for (const double t : times) {
            // Advances by the difference, so the clock lands exactly on t. The last gap is 1.8 -
            // 1.0 = 0.8 s.
            s.clock.advance(t - at);
            at = t;
            s.vm.recordUndoCheckpoint(c.tag);
            // Each step must differ from the last recorded one to count.
            testModify(s.vm.scenes, [&](auto& list) { list[0].name = "Main " + std::to_string(t); });
        }
        EXPECT_EQ(s.vm.undoHistory().undoCount(), c.expectedSteps) << (c.tag ? *c.tag : "no tag");
    }
    // Right after an undo a tagged checkpoint always records.
    Stage s;
    // The first tagged checkpoint and the rename give a step. The undo below takes it back,
    // leaving the count at 0.
    s.vm.recordUndoCheckpoint("t");
    testModify(s.vm.scenes, [](auto& list) { list[0].name = "x"; });
    s.vm.undoSceneEdit();
    s.clock.advance(0.1);
    // Same tag, only 0.1 s later, yet the count becomes 1: after an undo the new checkpoint starts
    // a step of its own instead of merging.
    s.vm.recordUndoCheckpoint("t");
    EXPECT_EQ(s.vm.undoHistory().undoCount(), 1);
}

// 45 untagged edits one second apart each make a step. The history keeps 40, so the 5 oldest are
// dropped.
TEST(StudioViewModelUndo, FortyStepsAreKeptAndASliderDragIsOne) {
    Stage s;
    for (int i = 0; i < 45; ++i) {
        s.clock.advance(1);
        // A nullopt tag never coalesces. The lambda edits C, the selected layer, and its
        // primaryText ends as "44".
        s.vm.updateSelectedLayer(std::nullopt, [i](StudioSourceLayer& l) { l.primaryText = std::to_string(i); });
    }
    EXPECT_EQ(s.vm.undoHistory().undoCount(), 40);
    EXPECT_TRUE(s.vm.canUndo());
    EXPECT_FALSE(s.vm.canRedo());

    // A 200-step drag at 60 Hz with the control's tag: one step, whatever its length.
    const std::string tag = StudioViewModel::controlUndoTag("opacity", s.c.id());
    const auto before = s.vm.undoHistory().undoCount();
    for (int i = 0; i < 200; ++i) {
        s.clock.advance(1.0 / 60);
        s.vm.updateSelectedLayer(tag, [i](StudioSourceLayer& l) { l.opacity = 0.05 + i * 0.004; });
    }
    // The count stays at 40: the drag adds one step at the top and the oldest text edit falls off
    // the bottom.
    EXPECT_EQ(s.vm.undoHistory().undoCount(), before) << "the history was already full: one new step, one dropped";
    // The last call has i = 199, so the opacity is 0.05 + 199 * 0.004 = 0.846.
    EXPECT_NEAR(s.find(s.c.id()).opacity, 0.05 + 199 * 0.004, 1e-12);
    s.vm.undoSceneEdit();
    // The undo restores the opacity from before the drag's first call, not from some call partway
    // through it.
    EXPECT_EQ(s.find(s.c.id()).opacity, 1.0) << "one undo takes the whole drag back";
    // The undo stopped at the drag: the last untagged text edit, i = 44, is still in place.
    EXPECT_EQ(s.find(s.c.id()).primaryText, "44");
    EXPECT_TRUE(s.vm.canRedo());
    EXPECT_TRUE(s.vm.toastMessage());

    // The drag's own step came on top of 40: the 39 text edits before it stayed.
    int undos = 0;
    while (s.vm.canUndo()) {
        s.vm.undoSceneEdit();
        ++undos;
    }
    // After the drag, 39 text edits plus the drag's step filled the 40. One undo above took the
    // drag, so 39 remain.
    EXPECT_EQ(undos, 39);
    // Clears the toast left by the last undo, so the next check only sees what an undo on an empty
    // history does.
    testSet(s.vm.toastMessage, std::nullopt);
    s.vm.undoSceneEdit();
    EXPECT_FALSE(s.vm.toastMessage()) << "an empty history shows nothing";
}

// createNewScene makes the new scene the program. Deleting it falls back to the first scene. Undo
// brings back both the scene list and the program id.
TEST(StudioViewModelUndo, RedoAndTheProgramSceneComeBackWithoutATransition) {
    Stage s;
    const std::string firstScene = s.vm.activeSceneID();
    s.vm.createNewScene();   // no undo step of its own
    EXPECT_EQ(s.vm.undoHistory().undoCount(), 0);
    const std::string newScene = s.vm.activeSceneID();
    EXPECT_NE(newScene, firstScene);
    s.vm.deleteScene(newScene);
    EXPECT_EQ(s.vm.scenes().size(), 1u);
    EXPECT_EQ(s.vm.activeSceneID(), firstScene);
    s.vm.undoSceneEdit();
    EXPECT_EQ(s.vm.scenes().size(), 2u);
    EXPECT_EQ(s.vm.activeSceneID(), newScene);
    // Undo switches the program directly, with no outgoing scene for a transition in the render
    // snapshot.
    EXPECT_FALSE(s.vm.renderPipeline().currentState()->outgoingTransitionScene);
    s.vm.redoSceneEdit();
    EXPECT_EQ(s.vm.scenes().size(), 1u);
    // Deleting the only scene left is refused, so the list never becomes empty through
    // deleteScene.
    s.vm.deleteScene(firstScene);
    EXPECT_EQ(s.vm.scenes().size(), 1u) << "the last scene stays";
}

TEST(StudioViewModelCanvas, PlacementOrderAndLocks) {
    Stage s;
    // Fit, centre and anchor leave a locked layer where it is, but still make a step.
    for (const auto& op : std::vector<std::function<void(const std::string&)>>{
             [&](const std::string& id) { s.vm.fitLayerToCanvas(id); },
             [&](const std::string& id) { s.vm.centerLayerOnCanvas(id); },
             [&](const std::string& id) { s.vm.anchorLayer(id, "topRight"); }}) {
        // Renaming the scene makes a state the history has not recorded yet. The advance then
        // keeps the operation's checkpoint from merging, so its step is counted.
        testModify(s.vm.scenes, [](auto& list) { list[0].name += "."; });   // a state not yet in the history
        const auto steps = s.vm.undoHistory().undoCount();
        s.clock.advance(1);
        op(s.b.id());
        EXPECT_EQ(s.find(s.b.id()).rect, s.b.rect);
        EXPECT_EQ(s.vm.undoHistory().undoCount(), steps + 1);
    }
    // C is 0.4 by 0.1. Bottom-right gives x = 1 - 0.4 - 0.03 = 0.57 and y = 1 - 0.1 - 0.03 = 0.87,
    // leaving 0.03 to the right and bottom edges.
    s.vm.anchorLayer(s.c.id(), "bottomRight");
    EXPECT_NEAR(s.find(s.c.id()).rect.x, 0.57, 1e-12);
    EXPECT_NEAR(s.find(s.c.id()).rect.y, 0.87, 1e-12);
    s.vm.centerLayerOnCanvas(s.c.id());
    // Centring puts x at (1 - 0.4) / 2 = 0.3.
    EXPECT_NEAR(s.find(s.c.id()).rect.x, 0.3, 1e-12);

    // Order: the backdrop stays at the bottom; moves off the ends do nothing.
    s.vm.sendLayerToBack(s.c.id());
    EXPECT_EQ(s.order(), (std::vector<std::string>{"bg", "C", "A", "B"}));
    s.vm.sendLayerToBack(s.backdrop.id());
    EXPECT_EQ(s.order(), (std::vector<std::string>{"bg", "C", "A", "B"}));
    const auto steps = s.vm.undoHistory().undoCount();
    // B is already on top and the backdrop at the bottom. Unlike the refused edits on a locked
    // layer, these no-op moves add no step.
    s.vm.moveLayer(s.b.id(), +1);
    s.vm.moveLayer(s.backdrop.id(), -1);
    EXPECT_EQ(s.vm.undoHistory().undoCount(), steps) << "moves off the ends record nothing";
    s.vm.bringLayerToFront(s.c.id());
    EXPECT_EQ(s.order(), (std::vector<std::string>{"bg", "A", "B", "C"}));

    // A duplicate of a hidden, locked layer at the right edge comes out shown, unlocked
    // and pulled back onto the canvas; the source keeps its flags.
    testModify(s.vm.scenes, [&](auto& list) {
        for (auto& l : list[0].layers) {
            if (l.id() != s.a.id()) continue;
            l.isVisible = false;
            l.isLocked = true;
        }
    });
    // A's right edge is at 1.1. The copy has to be moved left until its right edge is at most 1.0.
    s.vm.duplicateLayer(s.a.id());
    // The copy is appended at the end of the list, so it becomes the top layer and the new
    // selection.
    const StudioSourceLayer& copy = s.layers().back();
    EXPECT_EQ(copy.name, "A Copy");
    EXPECT_NE(copy.id(), s.a.id());
    EXPECT_EQ(s.vm.selectedLayerID(), copy.id());
    EXPECT_LE(copy.rect.x + copy.rect.width, 1.0 + 1e-12);
    EXPECT_TRUE(copy.isVisible);
    EXPECT_FALSE(copy.isLocked);
    EXPECT_FALSE(s.find(s.a.id()).isVisible);
    EXPECT_TRUE(s.find(s.a.id()).isLocked);

    // Deleting the selected layer selects the new top; a missing id still makes a step.
    s.vm.deleteLayer(copy.id());
    EXPECT_EQ(s.vm.selectedLayerID(), s.c.id());
    const auto before = s.vm.undoHistory().undoCount();
    s.clock.advance(1);
    testModify(s.vm.scenes, [](auto& list) { list[0].name = "changed"; });
    // A fresh id names no layer, yet the step is still recorded because the rename made an
    // unrecorded state.
    s.vm.deleteLayer(VeskUUID::make());
    EXPECT_EQ(s.vm.undoHistory().undoCount(), before + 1);
}

TEST(StudioViewModelCanvas, ADragIsClampedToTheCanvasAndALockedLayerDoesNotMove) {
    Stage s;
    struct Case {
        std::string id;
        NormalizedLayerRect dropped;
        NormalizedLayerRect expected;
    };
    // Case 1: C is pushed back inside to x = 1 - 0.4 = 0.6 and y = 1 - 0.2 = 0.8. Case 2: x -0.2
    // goes to 0, width 1.5 to 1, and height 0.01 is raised to 0.06. Case 3 already fits and is
    // kept. Case 4: B is locked and keeps its rect.
    const Case cases[] = {
        {s.c.id(), NormalizedLayerRect(0.8, 0.9, 0.4, 0.2), NormalizedLayerRect(0.6, 0.8, 0.4, 0.2)},
        {s.c.id(), NormalizedLayerRect(-0.2, 0.1, 1.5, 0.01), NormalizedLayerRect(0, 0.1, 1, 0.06)},
        {s.c.id(), NormalizedLayerRect(0.25, 0.25, 0.5, 0.5), NormalizedLayerRect(0.25, 0.25, 0.5, 0.5)},
        {s.b.id(), NormalizedLayerRect(0.5, 0.5, 0.2, 0.2), s.b.rect},
    };
    for (const Case& c : cases) {
        s.vm.commitLayerRectAfterDrag(c.id, c.dropped);
        const auto& r = s.find(c.id).rect;
        EXPECT_NEAR(r.x, c.expected.x, 1e-12);
        EXPECT_NEAR(r.y, c.expected.y, 1e-12);
        EXPECT_NEAR(r.width, c.expected.width, 1e-12);
        EXPECT_NEAR(r.height, c.expected.height, 1e-12);
    }
    // One gesture, one step: each undo puts the layer back where that drag began
    // (the refused drag of the locked layer was a step of its own).
    s.vm.undoSceneEdit();
    s.vm.undoSceneEdit();
    EXPECT_NEAR(s.find(s.c.id()).rect.width, 1.0, 1e-12);
    // The third undo takes back case 2, so C returns to case 1's clamped x of 0.6.
    s.vm.undoSceneEdit();
    EXPECT_NEAR(s.find(s.c.id()).rect.x, 0.6, 1e-12);
}

// updateSelectedLayer and applyQuickLayoutSnap both act on whichever layer selectedLayerID names.
// The test switches that selection to A, then to B, then to an id that matches nothing.
TEST(StudioViewModelCanvas, SelectedLayerMutationsAndQuickLayouts) {
    Stage s;
    testSet(s.vm.selectedLayerID, s.a.id());
    // Assigning the blue-screen preset is what turns chroma keying on. The check reads only the
    // enabled flag.
    s.vm.updateSelectedLayer(std::nullopt, [](StudioSourceLayer& l) { l.chromaKey = ChromaKeyConfig::blueScreen; });
    EXPECT_TRUE(s.find(s.a.id()).chromaKey.enabled);
    s.vm.applyQuickLayoutSnap(StudioPresetFactory::QuickLayoutSnap::pipBottomLeft);
    EXPECT_EQ(s.find(s.a.id()).rect, StudioPresetFactory::rect(StudioPresetFactory::QuickLayoutSnap::pipBottomLeft));
    testSet(s.vm.selectedLayerID, s.b.id());
    const auto steps = s.vm.undoHistory().undoCount();
    // The advance keeps the snap's checkpoint from merging with A's earlier snap, so the refused
    // snap on locked B counts as its own step.
    s.clock.advance(1);
    s.vm.applyQuickLayoutSnap(StudioPresetFactory::QuickLayoutSnap::fullCanvas);
    EXPECT_EQ(s.find(s.b.id()).rect, s.b.rect) << "locked";
    EXPECT_EQ(s.vm.undoHistory().undoCount(), steps + 1) << "the attempt is a step all the same";
    // With a selection that names no layer, the update finds nothing to edit and no layer is
    // renamed.
    testSet(s.vm.selectedLayerID, VeskUUID::make());
    s.vm.updateSelectedLayer(std::nullopt, [](StudioSourceLayer& l) { l.name = "never"; });
    for (const auto& l : s.layers()) EXPECT_NE(l.name, "never");
}
