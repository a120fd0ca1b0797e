// Screenshots of every inspector tab in English and Turkish, at the workbench's usual
// height and at the window's minimum.
#include "InspectorTestWindow.h"
#include "StudioPublishedTestWriter.h"

#include <gtest/gtest.h>

// One 1280×1000 screen with a window manager, so each inspector window is mapped and managed
// before its shot.
VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1280, 1000)}, .windowManager = true});

using namespace InspectorTesting;
using StudioSceneTesting::Studio;

namespace {

TEST(InspectorScreenshots, EveryTabInBothLanguages) {
    auto* x = VeskTest::PrivateXServer::suiteServer();
    // The shots need the private server to be running, not merely configured.
    VESK_REQUIRE_RIG_SERVICE(x && x->isRunning(), "A private X server (Xvfb, openbox)");
    struct Page {
        StudioInspectorTab tab;
        std::optional<StudioSourceKind> kind;
        const char* name;
    };
    // Twelve pages: nine of the Source tab (one with nothing selected, eight with a layer of a
    // given kind) and one each for the three other tabs.
    const Page pages[] = {
        {StudioInspectorTab::source, std::nullopt, "source-empty"},
        {StudioInspectorTab::source, StudioSourceKind::veskCam, "source-camera"},
        {StudioInspectorTab::source, StudioSourceKind::lowerThird, "source-lower-third"},
        {StudioInspectorTab::source, StudioSourceKind::gradientBackdrop, "source-backdrop"},
        {StudioInspectorTab::source, StudioSourceKind::displayCapture, "source-display"},
        {StudioInspectorTab::source, StudioSourceKind::windowCapture, "source-window"},
        {StudioInspectorTab::source, StudioSourceKind::imageOverlay, "source-image"},
        {StudioInspectorTab::source, StudioSourceKind::timerWidget, "source-timer"},
        {StudioInspectorTab::source, StudioSourceKind::telemetryHUD, "source-telemetry"},
        {StudioInspectorTab::veskCam, std::nullopt, "veskcam"},
        {StudioInspectorTab::educator, std::nullopt, "teach"},
        {StudioInspectorTab::gamer, std::nullopt, "gamer"},
    };
    // Two heights, two languages and twelve pages make 48 shots, each built from its own Studio.
    for (const int height : {820, 640})
        for (const VeskLanguage language : {VeskLanguage::en, VeskLanguage::tr})
            for (const Page& page : pages) {
                // A fresh Studio per shot keeps one page's layer and settings out of the next.
                Studio s;
                testSet(s.vm.language, language);
                // Listed displays, a window and a camera give the pickers rows to draw; the title
                // carries a dash and an ampersand so their rendering shows up in the shot.
                testSet(s.vm.availableDisplays, {{1, 1920, 1080, "Display 1 (1920×1080)"}, {2, 1280, 1024, "Display 2 (1280×1024)"}});
                testSet(s.vm.availableWindows, {{77, "Lesson notes — draft & review", "gedit", 900, 700}});
                testSet(s.vm.availableCameras, {{"usb-cam-1", "HD Webcam C920"}});
                if (page.kind) {
                    // With a kind given, the layer has chroma key on and both texts filled, so the
                    // rows that depend on them appear in the shot.
                    auto layer = StudioSceneTesting::makeLayer(*page.kind, {0.1, 0.1, 0.4, 0.4}, "Layer & Co");
                    layer.chromaKey.enabled = true;
                    layer.primaryText = "Ilka Varden";
                    layer.secondaryText = "Brennark Suite";
                    s.select(s.add(layer));
                }
                // The educator tab is shot with annotation drawing turned on.
                if (page.tab == StudioInspectorTab::educator) {
                    testSet(s.vm.annotationDrawingEnabled, true);
                }
                testSet(s.vm.selectedInspectorTab, page.tab);
                // The height argument sizes the window at 820 or 640.
                InspectorWindow w(s.vm, height);
                ASSERT_TRUE(w.waitMapped(*x));
                // Each shot goes under "inspector", named by the page plus -en or -tr.
                StudioViewTesting::shoot(w.window, "inspector",
                                         std::string(page.name) + (language == VeskLanguage::en ? "-en" : "-tr"));
            }
}

} // namespace
