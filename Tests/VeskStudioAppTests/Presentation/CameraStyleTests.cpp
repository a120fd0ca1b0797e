// The camera layer's shape, frame and style, and the camera look, on the real
// controller.
#include "StudioViewModelSceneStudio.h"

#include "CamScriptStore.h"
#include "StudioPublishedTestWriter.h"
#include "VeskCamBridgeService.h"

#include <gtest/gtest.h>

using namespace StudioViewModelTesting;
using Studio = SceneStudio;

namespace {

// Compares the four rect fields within 1e-4, because the expected values in the tables are rounded
// to four places; `what` names the case in a failure.
void expectRect(const NormalizedLayerRect& got, const NormalizedLayerRect& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-4) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4) << what;
    EXPECT_NEAR(got.width, want.width, 1e-4) << what;
    EXPECT_NEAR(got.height, want.height, 1e-4) << what;
}

} // namespace

// The frame each shape and preset gives, on both canvas orientations.
TEST(CameraStyle, ShapeAndPresetGeometryOnBothCanvases) {
    using R = NormalizedLayerRect;
    using Op = std::function<void(StudioViewModel&, const std::string& id)>;
    // Builds an operation that applies the mask shape to the layer id the loop passes in.
    const auto shape = [](CameraMaskShape s) -> Op {
        return [s](StudioViewModel& vm, const std::string& id) { vm.applyCameraShape(s, id); };
    };
    // Builds an operation from applyCameraPresetGeometry, which takes no layer id, so the id the
    // loop passes is ignored.
    const auto preset = [](std::optional<double> w, std::optional<double> a, std::optional<std::string> anchor) -> Op {
        return [=](StudioViewModel& vm, const std::string&) { vm.applyCameraPresetGeometry(w, a, anchor); };
    };
    const CanvasResolutionPreset wide = CanvasResolutionPreset::fullHD1080;
    const CanvasResolutionPreset tall = CanvasResolutionPreset::verticalShorts1080;
    // 0.3 × 16/9 ≈ 0.5333: on a 16:9 canvas, a frame is square in pixels when its normalized
    // height is 16/9 of its width; on the 9:16 canvas the factor is 9/16 instead.
    const double squareOnWide = 0.3 * 16.0 / 9.0;   // height of a 0.3-wide frame that is square in pixels
    struct Case {
        const char* name;
        CanvasResolutionPreset canvas;
        R start;
        double radius;
        Op op;
        R expected;
        double expectedRadius;
        std::int64_t undoSteps;
    };
    // Worked examples: a circle 0.24 wide on 16:9 is 0.4267 tall, and y 0.64 + 0.4267 would pass
    // 1, so y becomes 1 − 0.4267 = 0.5733. The pill is 9:16 in pixels, with its height capped at
    // 0.9: on 16:9 that gives a width of 0.9 × 9/16 × 9/16 ≈ 0.2848. On the tall canvas a square
    // 0.34 wide is 0.34 × 9/16 = 0.19125 tall. Anchors keep a 0.03 margin, so top right puts x at
    // 1 − 0.03 − 0.2 = 0.77.
    const std::vector<Case> cases = {
        {"circle squares the frame and pushes it up", wide, R(0.74, 0.64, 0.24, 0.30), 30,
         shape(CameraMaskShape::circle), R(0.74, 0.5733, 0.24, 0.4267), 999, 2},
        {"vertical pill caps the height at 0.9", wide, R(0.5, 0.05, 0.34, 0.3), 30,
         shape(CameraMaskShape::portraitPill), R(0.5, 0.05, 0.2848, 0.9), 30, 2},
        {"hexagon keeps the radius, squares the frame", wide, R(0.1, 0.1, 0.2, 0.2), 30,
         shape(CameraMaskShape::hexagon), R(0.1, 0.1, 0.2, 0.3556), 30, 2},
        {"squircle leaves the frame", wide, R(0.1, 0.1, 0.2, 0.2), 30, shape(CameraMaskShape::squircle),
         R(0.1, 0.1, 0.2, 0.2), 42, 1},
        {"full frame leaves frame and radius", wide, R(0.1, 0.1, 0.2, 0.2), 30, shape(CameraMaskShape::fullFrame),
         R(0.1, 0.1, 0.2, 0.2), 30, 1},
        {"rounded card keeps a radius in range", wide, R(0.1, 0.1, 0.2, 0.2), 30, shape(CameraMaskShape::roundedRect),
         R(0.1, 0.1, 0.2, 0.2), 30, 1},
        {"rounded card after a circle", wide, R(0.1, 0.1, 0.2, 0.2), 999, shape(CameraMaskShape::roundedRect),
         R(0.1, 0.1, 0.2, 0.2), 24, 1},
        {"rounded card from radius 5", wide, R(0.1, 0.1, 0.2, 0.2), 5, shape(CameraMaskShape::roundedRect),
         R(0.1, 0.1, 0.2, 0.2), 24, 1},
        {"rounded card after a squircle", wide, R(0.1, 0.1, 0.2, 0.2), 42, shape(CameraMaskShape::roundedRect),
         R(0.1, 0.1, 0.2, 0.2), 42, 1},
        {"vertical canvas: square frame 0.34 wide", tall, R(0.3, 0.2, 0.34, 0.5), 30,
         preset(std::nullopt, 1.0, std::nullopt), R(0.3, 0.2, 0.34, 0.19125), 30, 1},
        {"vertical canvas: circle", tall, R(0.6, 0.7, 0.34, 0.2), 30, shape(CameraMaskShape::circle),
         R(0.6, 0.7, 0.34, 0.19125), 999, 2},
        {"vertical canvas: pill on a narrow frame", tall, R(0.1, 0.1, 0.2, 0.3), 30,
         shape(CameraMaskShape::portraitPill), R(0.1, 0.1, 0.2, 0.2), 30, 2},
        {"width alone keeps the pixel aspect", wide, R(0.2, 0.2, 0.3, squareOnWide), 30,
         preset(0.24, std::nullopt, std::nullopt), R(0.2, 0.2, 0.24, 0.4267), 30, 1},
        {"width alone, bottom right", wide, R(0.2, 0.2, 0.3, squareOnWide), 30,
         preset(0.24, std::nullopt, std::string("bottomRight")), R(0.73, 0.5433, 0.24, 0.4267), 30, 1},
        {"top left", wide, R(0.5, 0.5, 0.2, 0.2), 30, preset(std::nullopt, std::nullopt, std::string("topLeft")),
         R(0.03, 0.03, 0.2, 0.2), 30, 1},
        {"top right", wide, R(0.5, 0.5, 0.2, 0.2), 30, preset(std::nullopt, std::nullopt, std::string("topRight")),
         R(0.77, 0.03, 0.2, 0.2), 30, 1},
        {"bottom left", tall, R(0.5, 0.5, 0.2, 0.2), 30, preset(std::nullopt, std::nullopt, std::string("bottomLeft")),
         R(0.03, 0.77, 0.2, 0.2), 30, 1},
        {"center with a width on the vertical canvas", tall, R(0.1, 0.1, 0.2, 0.2), 30,
         preset(0.4, 1.0, std::string("center")), R(0.3, 0.3875, 0.4, 0.225), 30, 1},
        {"an unknown anchor only resizes", wide, R(0.1, 0.2, 0.2, 0.2), 30, preset(0.3, 1.0, std::string("Center")),
         R(0.1, 0.2, 0.3, 0.5333), 30, 1},
        {"full", wide, R(0.1, 0.2, 0.2, 0.2), 30, preset(0.3, 1.0, std::string("full")), R(0, 0, 1, 1), 30, 1},
        {"a tiny width is held on the canvas", wide, R(0.1, 0.2, 0.2, 0.2), 30, preset(0.01, std::nullopt, std::nullopt),
         R(0.1, 0.2, 0.06, 0.06), 30, 1},
    };
    // Each case builds a fresh studio with a full-canvas backdrop at index 0 and the camera at
    // index 1, so the indexes below refer to the camera.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Studio s({layer(StudioSourceKind::gradientBackdrop, "bg", NormalizedLayerRect::fullCanvas),
                  layer(StudioSourceKind::veskCam, "cam", c.start, c.radius)});
        // The canvas is set after the scene is built, so the operation uses that canvas's pixel
        // aspect.
        testModify(s.vm.output, [&](auto& o) { o.resolution = c.canvas; });
        const std::string id = s.layers()[1].id();
        c.op(s.vm, id);
        const StudioSourceLayer& cam = s.find(id);
        expectRect(cam.rect, c.expected, c.name);
        EXPECT_EQ(cam.cornerRadius, c.expectedRadius);
        // The circle and pill cases, and the wide hexagon case, record two undo steps; the other
        // shapes and every preset record one.
        EXPECT_EQ(s.undoSteps(), c.undoSteps);
        // What the pipeline draws and what the file keeps follow at once.
        EXPECT_EQ(s.vm.renderPipeline().currentState()->programScene.layers[1].rect, cam.rect);
        EXPECT_EQ(s.savedProject().scenes.front().layers[1].rect, cam.rect);
    }
}

TEST(CameraStyle, AShapeReshapesTheLayerItWasChosenFor) {
    // Two camera layers; the first is primary (selected). The quick bar of the second
    // asks for a circle: the second gets the shape and the square frame.
    const NormalizedLayerRect r(0.1, 0.1, 0.24, 0.3);
    Studio s({layer(StudioSourceKind::veskCam, "first", r, 30), layer(StudioSourceKind::veskCam, "second", r, 30)});
    const std::string first = s.layers()[0].id(), second = s.layers()[1].id();
    testSet(s.vm.selectedLayerID, first);
    // The layer id is passed explicitly, so the second layer is reshaped even though the first is
    // selected.
    s.vm.applyCameraShape(CameraMaskShape::circle, second);
    EXPECT_EQ(s.find(second).cameraMaskShape, CameraMaskShape::circle);
    // 0.24 × 16/9 ≈ 0.4267, and y 0.1 plus that height stays on the canvas, so the frame is not
    // moved.
    EXPECT_NEAR(s.find(second).rect.height, 0.24 * 16 / 9, 1e-9);
    EXPECT_EQ(s.find(first).rect, r) << "the primary layer kept its frame";
    EXPECT_EQ(s.find(first).cameraMaskShape, CameraMaskShape::roundedRect);

    // A layer id that is not in the scene changes nothing at all.
    const auto steps = s.undoSteps();
    // A fresh UUID matches no layer, so no undo step is recorded and nothing changes.
    s.vm.applyCameraShape(CameraMaskShape::circle, VeskUUID::make());
    EXPECT_EQ(s.undoSteps(), steps);
    EXPECT_EQ(s.find(first).rect, r);
}

TEST(CameraStyle, StyleEditsGoToThePrimaryLayerAndSlidersAreOneStep) {
    Studio s({layer(StudioSourceKind::veskCam, "first"), layer(StudioSourceKind::textBanner, "text"),
              layer(StudioSourceKind::veskCam, "second")});
    const std::string first = s.layers()[0].id(), second = s.layers()[2].id();

    // Nothing selected: the first camera layer is primary.
    s.vm.updatePrimaryVeskCamLayer(std::nullopt, [](StudioSourceLayer& l) { l.shadowEnabled = true; });
    EXPECT_TRUE(s.find(first).shadowEnabled);
    // The second camera layer selected: it is primary now.
    testSet(s.vm.selectedLayerID, second);
    // 81 updates 1/60 s apart, all tagged "cam-radius", are merged into a single undo step; the
    // radius ends at the last value, 80.
    for (int i = 0; i <= 80; ++i) {   // a radius drag, 60 reports a second
        s.clock.advance(1.0 / 60);
        s.vm.updatePrimaryVeskCamLayer(std::string("cam-radius"), [i](StudioSourceLayer& l) { l.cornerRadius = i; });
    }
    EXPECT_EQ(s.find(second).cornerRadius, 80);
    EXPECT_EQ(s.find(first).cornerRadius, 0);
    EXPECT_EQ(s.undoSteps(), 2) << "the shadow, then the whole drag";
    // One undo reverts the whole drag back to the radius it had before, 0.
    s.vm.undoSceneEdit();
    EXPECT_EQ(s.find(second).cornerRadius, 0);

    // A preset replaces the whole key and so switches it on; the chroma sliders pass
    // no tag: each change is a step of its own.
    s.vm.updatePrimaryVeskCamLayer(std::nullopt, [](StudioSourceLayer& l) { l.chromaKey = ChromaKeyConfig::blueScreen; });
    EXPECT_EQ(s.find(second).chromaKey, ChromaKeyConfig::blueScreen);
    EXPECT_TRUE(s.find(second).chromaKey.enabled);
    const auto steps = s.undoSteps();
    // Untagged edits are never merged, even though the clock does not move between them, so each
    // records its own step.
    s.vm.updatePrimaryVeskCamLayer(std::nullopt, [](StudioSourceLayer& l) { l.chromaKey.tolerance = 0.3; });
    s.vm.updatePrimaryVeskCamLayer(std::nullopt, [](StudioSourceLayer& l) { l.chromaKey.tolerance = 0.31; });
    EXPECT_EQ(s.undoSteps(), steps + 2);

    // The easy-focus chroma switch takes the first camera layer whatever is selected.
    s.takeToast();
    // The second layer is still selected, but this toggle acts on the first camera layer.
    s.vm.toggleActiveSceneChromaKey();
    EXPECT_TRUE(s.find(first).chromaKey.enabled);
    EXPECT_TRUE(s.vm.isActiveSceneChromaKeyEnabled());
    EXPECT_EQ(s.takeToast(), "Green Screen Chroma Key ON.");
    // The off message is in Turkish because the language is switched before the second toggle.
    testSet(s.vm.language, VeskLanguage::tr);
    s.vm.toggleActiveSceneChromaKey();
    EXPECT_FALSE(s.find(first).chromaKey.enabled);
    EXPECT_EQ(s.takeToast(), "Yeşil Perde KAPALI.");
}

TEST(CameraStyle, ShapeCycleToastsAndNoCameraLayer) {
    Studio s({layer(StudioSourceKind::veskCam, "cam", NormalizedLayerRect(0.1, 0.1, 0.2, 0.2), 30)});
    const std::string id = s.layers()[0].id();
    const struct {
        CameraMaskShape shape;
        const char* en;
        const char* tr;
    } cycle[] = {
        {CameraMaskShape::circle, "Camera Shape: Circle Bubble", "Kamera Şekli: Yuvarlak Balon"},
        {CameraMaskShape::squircle, "Camera Shape: Squircle", "Kamera Şekli: Yumuşak Kare"},
        {CameraMaskShape::hexagon, "Camera Shape: Hexagon Pro", "Kamera Şekli: Altıgen"},
        {CameraMaskShape::portraitPill, "Camera Shape: Vertical Pill", "Kamera Şekli: Dikey Kapsül"},
        {CameraMaskShape::fullFrame, "Camera Shape: Full Frame", "Kamera Şekli: Tam Çerçeve"},
        {CameraMaskShape::roundedRect, "Camera Shape: Rounded Card", "Kamera Şekli: Yuvarlatılmış"},
    };
    // The language alternates on each step, so every shape's toast is checked in one of the two
    // languages.
    bool turkish = false;
    for (const auto& step : cycle) {
        testSet(s.vm.language, turkish ? VeskLanguage::tr : VeskLanguage::en);
        const NormalizedLayerRect before = s.find(id).rect;
        // The cycle starts from roundedRect, the layer's shape before any change, and ends back on
        // it after six presses.
        s.vm.cycleActiveVeskCamShape();
        EXPECT_EQ(s.find(id).cameraMaskShape, step.shape);
        EXPECT_EQ(s.takeToast(), turkish ? step.tr : step.en);
        // The previous step was the pill, so going to full frame keeps the pill's frame unchanged.
        if (step.shape == CameraMaskShape::fullFrame) {
            EXPECT_EQ(s.find(id).rect, before) << "pill to full: no frame change";
        }
        turkish = !turkish;
    }

    // Without a camera layer the layer operations do nothing, the look operations work.
    Studio none({layer(StudioSourceKind::textBanner, "text")});
    none.vm.cycleActiveVeskCamShape();
    none.vm.applyCameraPresetGeometry(0.3, 1.0, std::string("full"));
    none.vm.updatePrimaryVeskCamLayer(std::nullopt, [](StudioSourceLayer& l) { l.opacity = 0.5; });
    none.vm.toggleActiveSceneChromaKey();
    // None of the four layer operations records an undo step or raises a toast when there is no
    // camera layer.
    EXPECT_EQ(none.undoSteps(), 0);
    EXPECT_FALSE(none.vm.toastMessage());
    EXPECT_EQ(none.layers()[0].opacity, 1.0);
    // The portrait mode belongs to the studio-wide camera adjustments, not to a layer, so it
    // cycles even with no camera layer.
    none.vm.cycleVeskCamPortraitBlur();
    EXPECT_EQ(none.vm.veskCamAdjustments->portraitBackgroundMode, PortraitBackgroundMode::softBlur);
    EXPECT_EQ(none.takeToast(), "AI Portrait: Soft Blur");
}

TEST(CameraStyle, LookResetAndPortraitCycleRunTheChain) {
    Studio s({layer(StudioSourceKind::veskCam, "cam")});
    // The companion store file lives in the directory that the test options provide.
    const auto storeFile = *s.options.veskCamStoreDirectory / "veskcam-store.json";

    // Portrait cycle with its toasts, in both languages, wrapping to off.
    const struct {
        PortraitBackgroundMode mode;
        const char* en;
        const char* tr;
    } cycle[] = {
        {PortraitBackgroundMode::softBlur, "AI Portrait: Soft Blur", "AI Portre: Hafif Bulanık"},
        {PortraitBackgroundMode::strongBlur, "AI Portrait: Strong Blur", "AI Portre: Güçlü Bulanık"},
        {PortraitBackgroundMode::studioDim, "AI Portrait: Studio Dim", "AI Portre: Stüdyo Karartma"},
        {PortraitBackgroundMode::off, "AI Portrait: Off", "AI Portre: Kapalı"},
    };
    for (const auto& step : cycle) {
        for (VeskLanguage lang : {VeskLanguage::en, VeskLanguage::tr}) {
            testSet(s.vm.language, lang);
            // Cycle back to the step's predecessor first, then once more.
            while (true) {
                s.vm.cycleVeskCamPortraitBlur();
                if (s.vm.veskCamAdjustments->portraitBackgroundMode == step.mode) break;
            }
            EXPECT_EQ(s.takeToast(), lang == VeskLanguage::en ? step.en : step.tr);
            EXPECT_EQ(s.vm.renderPipeline().currentState()->veskCamAdjustments.portraitBackgroundMode, step.mode);
        }
    }
    // Portrait changes record no undo step, are not written to the companion store while auto sync
    // is off, and the saved project still reads off after the wrap back.
    EXPECT_EQ(s.undoSteps(), 0) << "the look is not a scene edit";
    EXPECT_FALSE(std::filesystem::exists(storeFile)) << "auto sync off: the companion store is left alone";
    EXPECT_EQ(s.savedProject().veskCamAdjustments.portraitBackgroundMode, PortraitBackgroundMode::off);

    // A reset keeps only the lower-third texts; with auto sync on the look reaches the
    // companion's store.
    testSet(s.vm.autoSyncVeskCam, true);
    testSet(s.vm.language, VeskLanguage::en);
    s.vm.updateVeskCamAdjustments([](CameraAdjustments& a) {
        a.lookPreset = CameraLookPreset::noirMono;
        a.exposureEV = 1.2;
        a.isMirrored = false;
        a.showLowerThird = true;
        a.lowerThirdName = "Deniz";
        a.lowerThirdTitle = "Teacher";
        a.digitalZoom = 1.8;
        a.revealRecordingInFinder = true;
    });
    // Everything returns to a default-constructed CameraAdjustments except the lower-third name
    // and title; showLowerThird and the digital zoom go back to their defaults too.
    s.vm.resetVeskCamImageAdjustments();
    EXPECT_EQ(s.takeToast(), "Camera image settings reset to defaults.");
    CameraAdjustments expected;
    expected.lowerThirdName = "Deniz";
    expected.lowerThirdTitle = "Teacher";
    EXPECT_EQ(s.vm.veskCamAdjustments(), expected);
    // The push is asynchronous: the store is polled for up to 10 s until it loads with exactly the
    // reset look.
    EXPECT_TRUE(VeskTest::waitUntil([&] {
        return std::filesystem::exists(storeFile) && CamScriptStore(storeFile.parent_path()).load().camera == expected;
    }, 10));
    EXPECT_EQ(s.savedProject().veskCamAdjustments, expected);
    testSet(s.vm.language, VeskLanguage::tr);
    s.vm.resetVeskCamImageAdjustments();
    EXPECT_EQ(s.takeToast(), "Kamera görüntü ayarları sıfırlandı.");
}

TEST(CameraStyle, AFailedAutoSyncPushIsShownOnce) {
    Studio s({layer(StudioSourceKind::veskCam, "cam")});
    const auto storeFile = *s.options.veskCamStoreDirectory / "veskcam-store.json";
    // A store file that is not valid JSON makes every auto-sync push fail.
    VeskTest::writeFile(storeFile, "{ damaged");
    testSet(s.vm.autoSyncVeskCam, true);
    // Five quick changes, each of which attempts a push.
    for (int i = 0; i < 5; ++i) s.vm.updateVeskCamAdjustments([i](CameraAdjustments& a) { a.exposureEV = i * 0.1; });
    // The failure shows up as an error toast some time after the updates, so the test polls for
    // it.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.toastIsError() && s.vm.toastMessage(); }, 10));
    EXPECT_NE(s.takeToast().find("could not write to VeskCam"), std::string::npos);
    // A further failing push after the toast has been taken must raise no new message.
    s.vm.updateVeskCamAdjustments([](CameraAdjustments& a) { a.exposureEV = 0.7; });
    // A never-true predicate makes this a plain 0.5 s pause for any late toast to appear.
    VeskTest::waitUntil([] { return false; }, 0.5);
    EXPECT_FALSE(s.vm.toastMessage()) << "one message per run of failures";
    EXPECT_EQ(VeskTest::readFile(storeFile), "{ damaged") << "a damaged store is never written over";
    EXPECT_EQ(s.vm.veskCamAdjustments->exposureEV, 0.7) << "the studio keeps the look";
}
