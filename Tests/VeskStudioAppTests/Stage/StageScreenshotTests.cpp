// Screenshots of the canvas stage in English and Turkish: the single live pane, the
// studio-mode row, drawing mode, the camera quick bar and a drag with its label and
// guides, at the workbench's usual size and at a small one.
#include "StageTestWindow.h"

#include "StudioPublishedTestWriter.h"
#include "StudioRenderPipelineEngine.h"

#include <gtest/gtest.h>

VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1600, 1000)}, .windowManager = true});

using namespace StageTesting;
using StudioSceneTesting::Studio;

namespace {

struct Look {
    VeskLanguage language;
    const char* tag;
};
constexpr Look looks[] = {{VeskLanguage::en, "en"}, {VeskLanguage::tr, "tr"}};
constexpr QSize sizes[] = {{1100, 680}, {820, 520}};

// A scene like the educator's: backdrop, screen, lower third and a camera bubble.
void furnish(Studio& s, std::string* camera = nullptr) {
    s.add(StudioSourceKind::gradientBackdrop, NormalizedLayerRect::fullCanvas, "Backdrop", true);
    s.add(StudioSourceKind::displayCapture, NormalizedLayerRect(0.03, 0.04, 0.68, 0.88), "Screen");
    s.add(StudioSourceKind::lowerThird, NormalizedLayerRect::lowerThirdBar, "Lower Third");
    const std::string cam = s.add(StudioSourceKind::veskCam, NormalizedLayerRect(0.74, 0.58, 0.22, 0.36), "VeskCam");
    if (camera) *camera = cam;
    s.vm.renderPipeline().waitUntilIdle();
}

TEST(StageScreenshots, SinglePaneStudioModeAndDrawingInBothLanguages) {
    auto* x = VeskTest::PrivateXServer::suiteServer();
    VESK_REQUIRE_RIG_SERVICE(x && x->isRunning(), "A private X server (Xvfb, openbox)");
    for (const QSize size : sizes)
        for (const Look& look : looks) {
            Studio s;
            std::string camera;
            furnish(s, &camera);
            testSet(s.vm.language, look.language);
            s.select(camera);
            StageWindow w(s.vm, size);
            ASSERT_TRUE(w.waitMapped(*x));
            const std::string tag = look.tag;
            w.shoot("stage", std::string("stage-single-camera-selected-") + tag);

            testSet(s.vm.annotationDrawingEnabled, true);
            testSet(s.vm.activeAnnotationMode, PresentationOverlayMode::freehandPen);
            s.vm.beginAnnotationStroke({0.2, 0.3});
            for (int i = 1; i < 20; ++i) s.vm.appendAnnotationPoint({0.2 + i * 0.02, 0.3 + (i % 5) * 0.01});
            s.vm.renderPipeline().waitUntilIdle();
            w.shoot("stage", std::string("stage-drawing-") + tag);
            testSet(s.vm.annotationDrawingEnabled, false);
            s.vm.clearAnnotations();

            s.vm.setInterfaceLayout(StudioInterfaceLayout::proWorkbench);
            testSet(s.vm.studioModeEnabled, true);
            s.vm.syncRenderPipelineState();
            s.vm.renderPipeline().waitUntilIdle();
            w.shoot("stage", std::string("stage-studio-mode-") + tag);
        }
}

} // namespace
