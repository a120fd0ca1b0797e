// Layer templates, dropped image files and capture targets, on the real controller.
#include "StudioViewModelSceneStudio.h"

#include "PrivateXServer.h"
#include "StudioPublishedTestWriter.h"
#include "TestImages.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QUrl>

using namespace StudioViewModelTesting;
using Studio = SceneStudio;
namespace fs = std::filesystem;

namespace {
QUrl fileURL(const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); }
} // namespace

// Adds each template kind once per language to a scene that already holds one text banner. It then
// checks where the new layer sits in the stack, that it is selected, its geometry and style
// defaults, its kind-specific texts, that exactly one undo step was recorded, and that the layer
// reached both the render pipeline and the saved project.
TEST(SourceTemplates, EveryKindInBothLanguages) {
    using K = StudioSourceKind;
    using R = NormalizedLayerRect;
    // One row per template: the expected English and Turkish names, rectangle, corner radius,
    // border width, and border and accent colours as hex integers.
    struct Case {
        K kind;
        const char* en;
        const char* tr;
        R rect;
        double radius, border;
        std::uint32_t borderColor, accent;
    };
    const std::vector<Case> cases = {
        {K::gradientBackdrop, "Studio Backdrop", "Stüdyo Zemin", R::fullCanvas, 0, 0, 0xA98BFF, 0xA98BFF},
        {K::displayCapture, "Display Capture", "Ekran Yakalama", R::paddedStage, 18, 2, 0x5CC4FF, 0xA98BFF},
        {K::windowCapture, "Window Capture", "Pencere Yakalama", R::paddedStage, 18, 2, 0x38E8FF, 0xA98BFF},
        {K::veskCam, "VeskCam AI", "VeskCam AI", R::bottomRightBubble, 24, 4, 0xF472D0, 0xA98BFF},
        {K::imageOverlay, "Logo / Image", "Logo / Görsel", R(0.04, 0.04, 0.16, 0.16), 0, 0, 0xA98BFF, 0xA98BFF},
        {K::lowerThird, "Lower-Third", "Alt Bant", R::lowerThirdBar, 0, 0, 0xA98BFF, 0xF472D0},
        {K::textBanner, "Title Banner", "Başlık Bandı", R::topBanner, 0, 0, 0xA98BFF, 0xA98BFF},
        {K::timerWidget, "Lesson / Break Timer", "Geri Sayım Sayacı", R::centerTimer, 0, 0, 0xA98BFF, 0x3EE6A8},
        {K::telemetryHUD, "Gamer Telemetry HUD", "Oyuncu Telemetri HUD", R::topLeftHUD, 0, 0, 0xA98BFF, 0x38E8FF},
        {K::keystrokeHUD, "Keystroke HUD", "Kısayol Tuş HUD", R::keystrokeBar, 0, 0, 0xA98BFF, 0x5CC4FF},
    };
    // Each language and kind pair builds a fresh Studio, so layer and undo counts always start
    // from the same single-layer scene.
    for (VeskLanguage lang : {VeskLanguage::en, VeskLanguage::tr}) {
        for (const Case& c : cases) {
            // Labels any failure with the kind's raw JSON value and the language, so a mismatch
            // among the twenty combinations can be traced.
            SCOPED_TRACE(std::string(VeskJSON::rawValue(c.kind)) + (lang == VeskLanguage::tr ? " tr" : " en"));
            Studio s({layer(StudioSourceKind::textBanner, "existing")});
            testSet(s.vm.language, lang);
            // The lower-third name and title are set before adding, so the lower-third case can
            // check they are copied into the new layer's primary and secondary texts.
            s.vm.updateVeskCamAdjustments([](CameraAdjustments& a) {
                a.lowerThirdName = "Deniz Kaya";
                a.lowerThirdTitle = "Physics";
            });
            s.vm.addSource(c.kind);
            ASSERT_EQ(s.layers().size(), 2u);
            // A backdrop is inserted at index 0 so it stays beneath everything, leaving "existing"
            // at index 1. Every other kind is appended on top, leaving "existing" at index 0.
            const bool atBottom = c.kind == K::gradientBackdrop;
            const StudioSourceLayer& l = atBottom ? s.layers().front() : s.layers().back();
            EXPECT_EQ(s.layers()[atBottom ? 1 : 0].name, "existing");
            EXPECT_EQ(s.vm.selectedLayerID(), l.id());
            EXPECT_EQ(l.kind, c.kind);
            EXPECT_EQ(l.name, lang == VeskLanguage::tr ? c.tr : c.en);
            EXPECT_EQ(l.rect, c.rect);
            EXPECT_EQ(l.cornerRadius, c.radius);
            EXPECT_EQ(l.borderWidth, c.border);
            EXPECT_EQ(l.borderColorHex, c.borderColor);
            EXPECT_EQ(l.accentHex, c.accent);
            EXPECT_TRUE(l.isVisible);
            EXPECT_FALSE(l.isLocked);
            EXPECT_EQ(l.opacity, 1.0);
            EXPECT_TRUE(l.syncWithVeskCamStore);
            EXPECT_FALSE(l.chromaKey.enabled);
            // The key colour default is checked even though chroma keying starts disabled.
            EXPECT_EQ(l.chromaKey.keyGreen, 0.78);
            EXPECT_EQ(l.backdropTheme, StudioBackdropTheme::deepViolet);
            EXPECT_EQ(l.timerDurationSeconds, 300);
            EXPECT_FALSE(l.mediaFilePath);
            EXPECT_EQ(s.undoSteps(), 1);
            // Only four kinds get special expectations. Every other kind falls to the default
            // branch: no shadow, aspectFit, a rounded-rect mask and empty primary text. The
            // camera's circle mask belongs to this Studio's persona; the persona test expects
            // squircle for gamer and hybrid.
            switch (c.kind) {
            case K::veskCam:
                EXPECT_TRUE(l.shadowEnabled);
                EXPECT_EQ(l.fitMode, LayerFitMode::aspectFill);
                EXPECT_EQ(l.cameraMaskShape, CameraMaskShape::circle) << "educator";
                break;
            case K::lowerThird:
                EXPECT_EQ(l.primaryText, "Deniz Kaya");
                EXPECT_EQ(l.secondaryText, "Physics");
                break;
            case K::textBanner:
                EXPECT_EQ(l.primaryText, lang == VeskLanguage::tr ? "CANLI YAYIN" : "LIVE SESSION");
                EXPECT_EQ(l.secondaryText, lang == VeskLanguage::tr ? "VeskStudio Yayını" : "VeskStudio Broadcast");
                break;
            case K::timerWidget: EXPECT_EQ(l.primaryText, lang == VeskLanguage::tr ? "BAŞLAMASINA" : "STARTS IN"); break;
            default:
                EXPECT_FALSE(l.shadowEnabled);
                EXPECT_EQ(l.fitMode, LayerFitMode::aspectFit);
                EXPECT_EQ(l.cameraMaskShape, CameraMaskShape::roundedRect);
                EXPECT_TRUE(l.primaryText.empty());
            }
            // No template here carries a window ID, windowCapture included; the persona test shows
            // one is set when a window is listed.
            EXPECT_FALSE(l.windowID);
            // Drawn and saved at once.
            EXPECT_EQ(s.vm.renderPipeline().currentState()->programScene.layers.size(), 2u);
            EXPECT_EQ(s.savedProject().scenes.front().layers.size(), 2u);
        }
    }
}

// Repeated adds of one kind step each copy diagonally by newLayerStep while keeping its size. For
// example, the third lower-third lands at first.x + 2 * newLayerStep, first.y + 2 * newLayerStep.
TEST(SourceTemplates, ANewLayerStepsOffOneInItsPlace) {
    using R = NormalizedLayerRect;
    Studio s;
    // The default Studio's scene may already hold layers, so the new layers are indexed from this
    // baseline.
    const std::size_t before = s.layers().size();
    for (int i = 0; i < 3; ++i) s.vm.addSource(StudioSourceKind::lowerThird);
    ASSERT_EQ(s.layers().size(), before + 3);
    const R first = s.layers()[before].rect;
    for (int i = 1; i < 3; ++i) {
        const R r = s.layers()[before + i].rect;
        // EXPECT_NEAR is used because the offset is a floating-point sum of steps.
        EXPECT_NEAR(r.x, first.x + i * StudioViewModel::newLayerStep, 1e-9);
        EXPECT_NEAR(r.y, first.y + i * StudioViewModel::newLayerStep, 1e-9);
        EXPECT_EQ(r.width, first.width);
        EXPECT_EQ(r.height, first.height);
    }
    // A layer with no room to step stays where its template puts it.
    s.vm.addSource(StudioSourceKind::gradientBackdrop);
    s.vm.addSource(StudioSourceKind::gradientBackdrop);
    EXPECT_EQ(s.layers()[0].rect, R::fullCanvas);
    EXPECT_EQ(s.layers()[1].rect, R::fullCanvas);
}

// Covers the persona-dependent camera mask, window capture binding to a listed window, addSource
// with no editable scene, and the keystroke HUD switch.
TEST(SourceTemplates, PersonaWindowsAndTheKeystrokeHUD) {
    Studio s;
    // Gamer and hybrid personas both give a squircle mask, unlike the circle the first test
    // expects.
    testSet(s.vm.personaMode, StudioPersonaMode::gamer);
    s.vm.addSource(StudioSourceKind::veskCam);
    EXPECT_EQ(s.layers().back().cameraMaskShape, CameraMaskShape::squircle);
    testSet(s.vm.personaMode, StudioPersonaMode::hybrid);
    s.vm.addSource(StudioSourceKind::veskCam);
    EXPECT_EQ(s.layers().back().cameraMaskShape, CameraMaskShape::squircle);

    // With two windows listed, the new window capture binds to the first one. It is named after
    // that window's application, and the window's title is kept as windowTitleHint.
    testSet(s.vm.availableWindows, {StudioWindowTarget{0x2a00007, "Slides — Lecture 4", "LibreOffice", 1280, 720},
                               StudioWindowTarget{0x2c00003, "Terminal", "XTerm", 800, 600}});
    s.vm.addSource(StudioSourceKind::windowCapture);
    EXPECT_EQ(s.layers().back().name, "LibreOffice");
    EXPECT_EQ(s.layers().back().windowID, 0x2a00007u);
    EXPECT_EQ(s.layers().back().windowTitleHint, "Slides — Lecture 4");

    // Without an editable scene nothing happens.
    Studio none;
    // With an empty scene list there is no scene to edit, so addSource records no undo step.
    testSet(none.vm.scenes, {});
    none.vm.addSource(StudioSourceKind::textBanner);
    EXPECT_EQ(none.undoSteps(), 0);

    // The HUD's monitor on a display of the test's own (it takes the keyboard at chords).
    VESK_REQUIRE_RIG_SERVICE(VeskTest::PrivateXServer::toolsAvailable(), "Xvfb");
    VeskTest::PrivateXServer server({.windowManager = false});
    ASSERT_TRUE(server.isRunning()) << server.error();
    server.exportDisplay();
    s.vm.addSource(StudioSourceKind::keystrokeHUD);
    // The second keystroke HUD layer leaves the HUD on rather than toggling it off.
    EXPECT_TRUE(s.vm.keystrokeHUDEnabled()) << "a keystroke HUD layer turns the HUD on";
    s.vm.addSource(StudioSourceKind::keystrokeHUD);
    EXPECT_TRUE(s.vm.keystrokeHUDEnabled()) << "a second one leaves it on";
}

// Drops a PNG, an upper-case .WEBP, a HEIC, a PDF and a remote URL in one batch. Only the three
// local images become imageOverlay layers, in drop order, above the existing capture layer.
TEST(DroppedImages, PicturesBecomeLayersAndTheRestIsRefused) {
    const fs::path dir = VeskTest::makeTempDirectory("drop");
    ASSERT_TRUE(VeskTest::writeImage(dir / "Logo.png", "png", 64, 64, 0xA98BFF));
    ASSERT_TRUE(VeskTest::writeImage(dir / "banner.WEBP", "webp", 64, 32, 0x38E8FF));
    ASSERT_TRUE(VeskTest::writeHEIC(dir / "IMG_0042.heic", 64, 64, 0xFF8800));
    VeskTest::writeFile(dir / "slides.pdf", "%PDF-1.4\n%%EOF\n");

    Studio s({layer(StudioSourceKind::displayCapture, "screen")});
    s.vm.handleDroppedImageFiles({fileURL(dir / "Logo.png"), fileURL(dir / "slides.pdf"), fileURL(dir / "banner.WEBP"),
                                  fileURL(dir / "IMG_0042.heic"), QUrl("https://example.com/remote.png")},
                                 std::nullopt);
    // Images are added asynchronously, so the test polls for the three new layers instead of
    // checking at once.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.layers().size() == 4; }, 20));
    const std::vector<std::string> names = {s.layers()[1].name, s.layers()[2].name, s.layers()[3].name};
    // Names are the file stems with the extension dropped and the case kept, so "banner.WEBP"
    // gives "banner".
    EXPECT_EQ(names, (std::vector<std::string>{"Logo", "banner", "IMG_0042"}));
    for (std::size_t i = 1; i < 4; ++i) {
        const StudioSourceLayer& l = s.layers()[i];
        EXPECT_EQ(l.kind, StudioSourceKind::imageOverlay);
        EXPECT_EQ(l.rect, NormalizedLayerRect(0.36, 0.36, 0.28, 0.28));
        EXPECT_EQ(l.cornerRadius, 14);
        EXPECT_EQ(l.borderWidth, 0);
        EXPECT_EQ(l.borderColorHex, 0xA98BFFu);
    }
    // The layer keeps the dropped file's local path as its media source.
    EXPECT_EQ(*s.layers()[3].mediaFilePath, (dir / "IMG_0042.heic").string());
    EXPECT_EQ(s.vm.selectedLayerID(), s.layers()[3].id()) << "the last one stays selected";
    // The whole drop is one undo step, so the single undo below removes all three layers.
    EXPECT_EQ(s.undoSteps(), 1) << "one step for the whole drop";
    EXPECT_FALSE(s.vm.toastIsError());
    EXPECT_EQ(s.takeToast(), "Added 3 image layer(s) to scene.");
    EXPECT_EQ(s.savedProject().scenes.front().layers.size(), 4u);

    // The compositor draws them (the HEIC, on top, through libheif): the middle of the
    // program picture turns the HEIC's orange.
    EXPECT_TRUE(VeskTest::waitUntil([&] {
        const QImage image = s.vm.programSurface()->latestFrame().image;
        if (image.isNull()) return false;
        const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
        return c.red() > 225 && c.green() > 105 && c.green() < 165 && c.blue() < 45;
    }, 20));
    // Undo leaves only the original screen layer.
    s.vm.undoSceneEdit();
    EXPECT_EQ(s.layers().size(), 1u);

    // Only a PDF (or nothing local): no step, no toast.
    const auto steps = s.undoSteps();
    s.takeToast();
    s.vm.handleDroppedImageFiles({fileURL(dir / "slides.pdf"), QUrl("https://example.com/a.png")}, std::nullopt);
    // The predicate is never true, so this just waits out the 0.3 limit, giving any asynchronous
    // work time to finish before asserting nothing changed.
    VeskTest::waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(s.layers().size(), 1u);
    EXPECT_EQ(s.undoSteps(), steps);
    EXPECT_FALSE(s.vm.toastMessage());

    // A file that only calls itself a picture is named, in Turkish too; the good one
    // still comes in.
    VeskTest::writeFile(dir / "broken.png", "not a picture");
    testSet(s.vm.language, VeskLanguage::tr);
    s.vm.handleDroppedImageFiles({fileURL(dir / "broken.png"), fileURL(dir / "Logo.png")}, std::nullopt);
    // Waits on the toast, which reports both the added count and the unreadable file.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.toastMessage().has_value(); }, 20));
    EXPECT_TRUE(s.vm.toastIsError());
    // The Turkish message gives the count, 1, then lists the failed file by name.
    EXPECT_EQ(s.takeToast(), "Sahneye 1 görsel katmanı eklendi. Görsel olarak okunamayanlar: broken.png");
    EXPECT_EQ(s.layers().size(), 2u);
    EXPECT_EQ(s.layers().back().name, "Logo");
}

// droppedImageOrigin keeps a dropped 0.28-square image on the canvas. The cases fit centring on
// the point and keeping each coordinate within 0.03–0.7. For example, (0.9, 0.05) centres to
// (0.76, −0.09) and lands at (0.7, 0.03).
TEST(DroppedImages, ADropPointNearACornerKeepsTheImagesOnTheCanvas) {
    const struct {
        std::optional<StudioPoint> point;
        StudioPoint origin;
    } cases[] = {
        {StudioPoint{0.9, 0.05}, {0.7, 0.03}},
        {StudioPoint{0.0, 1.0}, {0.03, 0.7}},
        {StudioPoint{0.5, 0.5}, {0.36, 0.36}},
        {std::nullopt, {0.36, 0.36}},
    };
    const fs::path dir = VeskTest::makeTempDirectory("corner");
    ASSERT_TRUE(VeskTest::writeImage(dir / "a.jpg", "jpg", 32, 32, 0x112233));
    for (const auto& c : cases) {
        EXPECT_EQ(StudioViewModel::droppedImageOrigin(c.point), c.origin);
    }
    Studio s;
    // The same file dropped twice gives two layers at the same clamped origin; dropped images are
    // not stepped apart like added templates.
    s.vm.handleDroppedImageFiles({fileURL(dir / "a.jpg"), fileURL(dir / "a.jpg")}, StudioPoint{0.9, 0.05});
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.layers().size() == 2; }, 20));
    for (const auto& l : s.layers()) {
        EXPECT_NEAR(l.rect.x, 0.7, 1e-12);
        EXPECT_NEAR(l.rect.y, 0.03, 1e-12);
        // Clamping moves the image but never shrinks it.
        EXPECT_EQ(l.rect.width, 0.28);
    }
}

// Choosing a display retargets only the lowest capture layer. It clears that layer's window
// binding and keeps its kind, records one undo step, and syncs to the pipeline and saved project.
// It also starts capture on that display.
TEST(CaptureTargets, ChoosingATargetIsAnUndoableSavedEditAndRestartsCapture) {
    Studio s({layer(StudioSourceKind::gradientBackdrop, "bg"), layer(StudioSourceKind::windowCapture, "window"),
              layer(StudioSourceKind::displayCapture, "second capture layer")});
    testModify(s.vm.audio, [](AudioMixerSettings& a) { a.systemAudioEnabled = false; });
    const std::string captureID = s.layers()[1].id();
    // Giving the window layer an old binding shows selection clearing it and undo restoring it.
    testModify(s.vm.scenes, [](auto& list) {
        list[0].layers[1].windowID = 0x1234;
        list[0].layers[1].windowTitleHint = "Old window";
    });

    // Skips without an X display, since real displays must be enumerated.
    VESK_REQUIRE_RIG_SERVICE(std::getenv("DISPLAY") != nullptr, "the X display");
    s.vm.refreshShareableSources();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !s.vm.availableDisplays().empty(); }, 20));
    const StudioDisplayTarget display = s.vm.availableDisplays().front();

    s.vm.selectDisplayCaptureTarget(display);
    EXPECT_EQ(s.takeToast(), "Capturing " + display.title);
    const StudioSourceLayer& aimed = s.find(captureID);
    EXPECT_EQ(aimed.displayID, display.id);
    EXPECT_FALSE(aimed.windowID);
    EXPECT_FALSE(aimed.windowTitleHint);
    EXPECT_EQ(aimed.kind, StudioSourceKind::windowCapture) << "the kind stays";
    // The display-capture layer above stays untargeted because only the first capture layer from
    // the bottom is changed.
    EXPECT_FALSE(s.find(s.layers()[2].id()).displayID) << "only the first capture layer from the bottom";
    EXPECT_EQ(s.undoSteps(), 1);
    EXPECT_EQ(s.vm.renderPipeline().currentState()->programScene.layers[1].displayID, display.id);
    EXPECT_EQ(s.savedProject().scenes.front().layers[1].displayID, display.id);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.isScreenCaptureActive(); }, 30)) << s.vm.toastMessage().value_or("");
    EXPECT_EQ(s.vm.activeCaptureDisplayID(), display.id);
    // The summary numbers the display by its position in the list, not by its title.
    EXPECT_EQ(s.vm.activeScreenTargetSummary(), "Display 1");

    // Undo restores the old window binding and drops the display ID.
    s.vm.undoSceneEdit();
    EXPECT_EQ(s.find(captureID).windowID, 0x1234u);

    // A window target sets the window and keeps the display.
    s.vm.selectWindowCaptureTarget(StudioWindowTarget{0x99, "Notes", "Gedit", 400, 300});
    EXPECT_EQ(s.takeToast(), "Capturing window: Notes") << "the window's title, not its application";
    EXPECT_EQ(s.find(captureID).windowID, 0x99u);
    EXPECT_EQ(s.find(captureID).windowTitleHint, "Notes");
    // The display is absent only because the undo removed it; a window target leaves displayID
    // alone.
    EXPECT_EQ(s.find(captureID).displayID, std::nullopt) << "undone to before the display was set";
    // No such window on the display: capture reports it.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return s.vm.toastIsError() && s.vm.toastMessage(); }, 30));

    // Without a capture layer the target still starts capture and records no step.
    Studio bare({layer(StudioSourceKind::textBanner, "text")});
    testModify(bare.vm.audio, [](AudioMixerSettings& a) { a.systemAudioEnabled = false; });
    bare.vm.selectDisplayCaptureTarget(display);
    EXPECT_EQ(bare.undoSteps(), 0);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return bare.vm.isScreenCaptureActive(); }, 30));
}

// The summary falls back to "Screen" or "Ekran" when the active display is unlisted. It names a
// listed display by its 1-based list position, so id 12, listed second, gives "Display 2". An
// active window is named by its application.
TEST(CaptureTargets, TheSummaryNamesWhatIsCaptured) {
    Studio s;
    EXPECT_EQ(s.vm.activeScreenTargetSummary(), "Screen");
    testSet(s.vm.language, VeskLanguage::tr);
    EXPECT_EQ(s.vm.activeScreenTargetSummary(), "Ekran");
    testSet(s.vm.availableDisplays, {StudioDisplayTarget{11, 1920, 1080, "Display 1 (1920×1080)"},
                                StudioDisplayTarget{12, 2560, 1440, "Display 2 (2560×1440)"}});
    testSet(s.vm.activeCaptureDisplayID, 12);
    EXPECT_EQ(s.vm.activeScreenTargetSummary(), "Ekran 2");
    testSet(s.vm.language, VeskLanguage::en);
    EXPECT_EQ(s.vm.activeScreenTargetSummary(), "Display 2");
    testSet(s.vm.activeCaptureDisplayID, 13);
    // Display id 13 is not in the list, so the summary falls back to "Screen".
    EXPECT_EQ(s.vm.activeScreenTargetSummary(), "Screen") << "a display no longer listed";
    testSet(s.vm.availableWindows, {StudioWindowTarget{7, "Doc", "Writer", 800, 600}});
    testSet(s.vm.activeCaptureWindowID, 7);
    // The unlisted display id is still set here, yet the listed window's application names the
    // target.
    EXPECT_EQ(s.vm.activeScreenTargetSummary(), "Writer");
}
