// The camera appearance popover over the real controller, render pipeline and
// camera source: every control pressed or dragged with the pointer on a private X
// server, its effect read back from the camera layer and from the composed program
// picture; camera pictures enter the way a device's buffers do.
#include "CameraAppearancePopoverView.h"
#include "CanvasInteractionState.h"
#include "InspectorControls.h"
#include "StageToolbar.h"
#include "StudioFrameSurface.h"
#include "StudioPublishedTestWriter.h"
#include "StudioSheets.h"
#include "StudioSheetTesting.h"
#include "StudioSheetWidgets.h"
#include "StudioShellWidgets.h"
#include "VeskCamSourceService.h"
#include "VeskGlassButtonStyle.h"
#include "VeskPrimaryButtonStyle.h"
#include "VeskUUID.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1600, 1000)}, .windowManager = true});

namespace {

namespace fs = std::filesystem;
namespace P = CameraPopoverPresenter;

StudioSourceLayer makeLayer(StudioSourceKind kind, NormalizedLayerRect rect, const std::string& name) {
    ChromaKeyConfig key = ChromaKeyConfig::greenScreen;
    key.enabled = false;
    return StudioSourceLayer(VeskUUID::make(), name, kind, rect, true, false, 1, 0, 0, 0xFFFFFF, false,
                             LayerFitMode::aspectFill, std::nullopt, std::nullopt, std::nullopt,
                             CameraMaskShape::roundedRect, true, key, "", "", 0xA98BFF,
                             StudioBackdropTheme::deepViolet, std::nullopt, 300);
}

// A camera picture as a device hands it over (BGRA), drawn by `paint` per pixel.
struct CameraPicture {
    int width = 320, height = 180;
    std::vector<std::uint8_t> bytes;
    template <typename F>
    explicit CameraPicture(F paint) : bytes(static_cast<std::size_t>(320 * 180 * 4)) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const QColor c = paint(x, y);
                std::uint8_t* p = &bytes[static_cast<std::size_t>((y * width + x) * 4)];
                p[0] = static_cast<std::uint8_t>(c.blue());
                p[1] = static_cast<std::uint8_t>(c.green());
                p[2] = static_cast<std::uint8_t>(c.red());
                p[3] = 255;
            }
    }
    CameraBuffer buffer(double t) const {
        CameraBuffer b;
        b.format = CameraBuffer::Format::bgra;
        b.width = width;
        b.height = height;
        b.stride = width * 4;
        b.data = bytes.data();
        b.size = bytes.size();
        b.timestamp = t;
        return b;
    }
};

const QColor kRed(200, 30, 30), kBlue(30, 30, 200), kYellow(220, 220, 30);

// Red on the left, blue on the right, a yellow square in the middle.
CameraPicture splitPicture() {
    return CameraPicture([](int x, int y) {
        if (std::abs(x - 160) < 40 && std::abs(y - 90) < 40) return kYellow;
        return x < 160 ? kRed : kBlue;
    });
}

std::string describe(QColor c) {
    return "rgb(" + std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + ")";
}

bool isRed(QColor c) { return c.red() > 140 && c.green() < 90 && c.blue() < 90; }
bool isBlue(QColor c) { return c.blue() > 140 && c.red() < 90 && c.green() < 90; }
bool isYellow(QColor c) { return c.red() > 160 && c.green() > 160 && c.blue() < 100; }
bool isWhite(QColor c) { return c.red() > 230 && c.green() > 230 && c.blue() > 230; }
bool isGrey(QColor c) { return std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12; }

class CameraPopoverTest : public SheetTest::SheetFixture {
protected:
    void SetUp() override {
        SheetFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // A white picture under everything, so masks, bars, shadows and keys show.
        const fs::path white = VeskTest::makeTempDirectory("pictures") / "white.png";
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::white);
        ASSERT_TRUE(image.save(QString::fromStdString(white.string())));
        auto ground = makeLayer(StudioSourceKind::imageOverlay, NormalizedLayerRect::fullCanvas, "Ground");
        ground.mediaFilePath = white.string();
        ground.fitMode = LayerFitMode::aspectFill;
        ground.cornerRadius = 0;
        ground.isLocked = true;
        auto camera = makeLayer(StudioSourceKind::veskCam, NormalizedLayerRect(0.5, 0.25, 0.4, 0.5), "VeskCam");
        cameraID_ = camera.id();
        StudioScene scene(VeskUUID::make(), "Main", "rectangle.stack.fill", StudioPersonaMode::educator,
                          {ground, camera});
        const std::string sceneID = scene.id();
        testModify(vm_->output, [](BroadcastOutputSettings& o) { o.resolution = CanvasResolutionPreset::hd720; });
        testSet(vm_->scenes, {scene});
        testSet(vm_->activeSceneID, sceneID);
        testSet(vm_->previewSceneID, sceneID);
        testSet(vm_->selectedLayerID, std::nullopt);
        testSet(vm_->autoSyncVeskCam, false);
        // A plain look, so colours come through as sent.
        testModify(vm_->veskCamAdjustments, [](CameraAdjustments& a) {
            a.isMirrored = false;
            a.autoFaceFraming = false;
            a.vignetteIntensity = 0;
            a.saturation = 1;
            a.contrast = 1;
        });
        vm_->veskCamSource().updateAdjustments(vm_->veskCamAdjustments());
        vm_->syncRenderPipelineState();
    }
    void TearDown() override {
        delete host_;
        SheetFixture::TearDown();
    }

    // The popover in a window of its own at the screen's top left.
    CameraAppearancePopoverView* openPopover() {
        host_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(host_);
        layout->setContentsMargins(0, 0, 0, 0);
        popover_ = new CameraAppearancePopoverView(*vm_, host_);
        layout->addWidget(popover_);
        host_->move(20, 20);
        host_->show();
        host_->raise();
        host_->activateWindow();
        EXPECT_TRUE(VeskTest::waitUntil([&] { return host_->isVisible(); }, 10));
        settle();
        return popover_;
    }

    void showTab(int index) {
        click(popover_->tabChips()[static_cast<std::size_t>(index)]);
        settle();
    }

    // Clicks a control of the popover, scrolled into view first as a person would.
    void press(QWidget* control) {
        ASSERT_NE(control, nullptr);
        popover_->scrollArea()->ensureWidgetVisible(control, 4, 4);
        settle(150);
        click(control);
    }

    // Drags a slider's knob to `value` in steps, the button held down throughout;
    // the controller's clock moves on a little between steps, as a hand does.
    void drag(InspectorSliderRow* row, double lowest, double highest, double value) {
        QSlider* slider = row->slider();
        popover_->scrollArea()->ensureWidgetVisible(row, 4, 4);
        settle(150);
        // Where the style draws the knob for a value (the slider's own geometry).
        const auto xFor = [&](double v) {
            const int position = static_cast<int>(std::lround(
                std::clamp((v - lowest) / (highest - lowest), 0.0, 1.0) * InspectorSliderRow::steps));
            QStyleOptionSlider option;
            option.initFrom(slider);
            option.orientation = Qt::Horizontal;
            option.minimum = slider->minimum();
            option.maximum = slider->maximum();
            option.sliderPosition = position;
            option.sliderValue = position;
            option.singleStep = slider->singleStep();
            option.pageStep = slider->pageStep();
            option.upsideDown = false;
            option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
            return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center().x();
        };
        const int y = slider->height() / 2;
        const QPoint from = slider->mapToGlobal(QPoint(xFor(row->sliderValue()), y));
        // A hand pulls past the end of the track to reach its end.
        const int past = value <= lowest ? -40 : value >= highest ? 40 : 0;
        const QPoint to = slider->mapToGlobal(QPoint(xFor(value) + past, y));
        clock_.advance(1.0);   // a new gesture, well after the last
        pointTo(from);
        ASSERT_TRUE(server_->pressButton());
        settle(80);
        constexpr int steps = 8;
        for (int i = 1; i <= steps; ++i) {
            clock_.advance(0.2);
            const QPoint at = from + (to - from) * i / steps;
            ASSERT_TRUE(server_->movePointer(at.x(), at.y()));
            settle(60);
        }
        ASSERT_TRUE(server_->releaseButton());
        settle(200);
    }

    const StudioSourceLayer& camera() const {
        for (const auto& l : vm_->scenes().front().layers)
            if (l.id() == cameraID_) return l;
        throw std::runtime_error("camera layer gone");
    }

    // A camera picture in, through the device's path.
    void feed(const CameraPicture& picture) {
        feedTime_ += 0.04;
        ASSERT_TRUE(vm_->veskCamSource().captureOutput(picture.buffer(feedTime_)));
        vm_->veskCamSource().waitUntilIdle();
    }

    // The composed program picture at a point of the camera layer (fractions of the
    // layer), or of the canvas.
    QColor atLayer(double fx, double fy) const {
        const NormalizedLayerRect r = camera().rect;
        return atCanvas(r.x + fx * r.width, r.y + fy * r.height);
    }
    QColor atCanvas(double fx, double fy) const {
        const auto frame = vm_->programSurface()->latestFrame();
        if (frame.image.isNull()) return {};
        const int x = std::clamp(static_cast<int>(fx * frame.image.width()), 0, frame.image.width() - 1);
        const int y = std::clamp(static_cast<int>(fy * frame.image.height()), 0, frame.image.height() - 1);
        return frame.image.pixelColor(x, y);
    }
    // Waits until the composed picture satisfies `test` (feeding the picture again, as
    // a camera keeps sending).
    bool composedUntil(const std::function<bool()>& test, const CameraPicture* picture = nullptr) {
        return VeskTest::waitUntil([&] {
            if (picture) feed(*picture);
            return test();
        }, 20);
    }

    std::int64_t undoSteps() const { return vm_->undoHistory().undoCount(); }

    std::string cameraID_;
    QWidget* host_ = nullptr;
    CameraAppearancePopoverView* popover_ = nullptr;
    double feedTime_ = 1;
};

std::string labelOf(InspectorSliderRow* row) { return row->valueLabel()->text().toStdString(); }

} // namespace

TEST_F(CameraPopoverTest, ShapeAndStyleControlsReshapeTheLayerAndThePicture) {
    const CameraPicture picture = splitPicture();
    openPopover();
    feed(picture);
    ASSERT_TRUE(composedUntil([&] { return isRed(atLayer(0.1, 0.5)) && isBlue(atLayer(0.9, 0.5)); }, &picture));
    ASSERT_TRUE(isWhite(atCanvas(0.2, 0.2)));

    // Rounded card: the corner radius row, dragged to its end, cuts the corners; at 0
    // the corner is camera again. One step per drag.
    ASSERT_TRUE(popover_->cornerRadiusRow()->isVisible());
    std::int64_t steps = undoSteps();
    drag(popover_->cornerRadiusRow(), 0, 80, 80);
    EXPECT_EQ(camera().cornerRadius, 80);
    EXPECT_EQ(labelOf(popover_->cornerRadiusRow()), "80px");
    EXPECT_EQ(undoSteps(), steps + 1);
    // 20 px in from the corner: outside an 80 px rounding, inside the least one (16 px).
    EXPECT_TRUE(composedUntil([&] { return isWhite(atLayer(0.039, 0.056)); }, &picture));
    drag(popover_->cornerRadiusRow(), 0, 80, 0);
    EXPECT_EQ(camera().cornerRadius, 0);
    EXPECT_EQ(undoSteps(), steps + 2);
    EXPECT_TRUE(composedUntil([&] { return isRed(atLayer(0.039, 0.056)); }, &picture))
        << describe(atLayer(0.039, 0.056)) << " radius " << camera().cornerRadius;

    // Border and glow: a 14 px frame in the chosen colour along the layer's edge.
    drag(popover_->borderRow(), 0, 14, 14);
    EXPECT_NEAR(camera().borderWidth, 14, 0.01);
    EXPECT_EQ(labelOf(popover_->borderRow()), "14px");
    press(popover_->swatchRow()->swatches()[1]);   // cyan
    EXPECT_EQ(camera().borderColorHex, 0x38E8FFu);
    EXPECT_TRUE(composedUntil([&] {
        const QColor c = atLayer(0.008, 0.5);
        return c.red() < 90 && c.green() > 200 && c.blue() > 200;
    }, &picture));
    press(popover_->swatchRow()->swatches()[6]);   // white
    EXPECT_EQ(camera().borderColorHex, 0xFFFFFFu);
    drag(popover_->borderRow(), 0, 14, 0);
    EXPECT_LT(camera().borderWidth, 0.5);

    // Opacity: the camera lets the white ground through.
    steps = undoSteps();
    drag(popover_->opacityRow(), 0.2, 1.0, 0.2);
    EXPECT_NEAR(camera().opacity, 0.2, 0.01);
    EXPECT_EQ(labelOf(popover_->opacityRow()), "20%");
    EXPECT_EQ(undoSteps(), steps + 1) << "one drag, one step";
    EXPECT_TRUE(composedUntil([&] {
        const QColor c = atLayer(0.1, 0.5);
        return c.red() > 220 && c.green() > 170 && c.green() < 235;
    }, &picture));
    drag(popover_->opacityRow(), 0.2, 1.0, 1.0);
    EXPECT_NEAR(camera().opacity, 1.0, 0.01);

    // Drop shadow: the white ground just below the layer darkens.
    press(popover_->shadowToggle());
    EXPECT_TRUE(camera().shadowEnabled);
    EXPECT_TRUE(composedUntil([&] {
        const QColor c = atLayer(0.5, 1.02);
        return c.red() < 225;
    }, &picture));
    press(popover_->shadowToggle());
    EXPECT_FALSE(camera().shadowEnabled);

    // Fit leaves bars (the ground shows above the picture); Fill covers the layer.
    press(popover_->fitPicker()->segments()[1]);
    EXPECT_EQ(camera().fitMode, LayerFitMode::aspectFit);
    EXPECT_TRUE(composedUntil([&] { return isWhite(atLayer(0.5, 0.03)); }, &picture));
    press(popover_->fitPicker()->segments()[0]);
    EXPECT_EQ(camera().fitMode, LayerFitMode::aspectFill);
    EXPECT_TRUE(composedUntil([&] { return isRed(atLayer(0.1, 0.03)); }, &picture));

    // Shapes: a circle squares the frame and shows the ground in its corners.
    press(popover_->shapeTiles()[2]);
    EXPECT_EQ(camera().cameraMaskShape, CameraMaskShape::circle);
    EXPECT_EQ(camera().cornerRadius, 999);
    EXPECT_FALSE(popover_->cornerRadiusRow()->isVisible()) << "only the rounded card has a radius";
    EXPECT_TRUE(popover_->shapeTiles()[2]->isActive());
    EXPECT_NEAR(camera().rect.width * 1280, camera().rect.height * 720, 2) << "square in pixels";
    EXPECT_TRUE(composedUntil([&] { return isWhite(atLayer(0.05, 0.05)) && isYellow(atLayer(0.5, 0.5)); }, &picture));
    // Back to the rounded card: the radius comes back in range.
    press(popover_->shapeTiles()[1]);
    EXPECT_EQ(camera().cornerRadius, 24);
    EXPECT_EQ(labelOf(popover_->cornerRadiusRow()), "24px");

    // Aspect, size and place.
    press(popover_->aspectButtons()[2]);   // 16:9
    EXPECT_NEAR(camera().rect.width * 1280 / (camera().rect.height * 720), 16.0 / 9.0, 0.02);
    const auto chosen = [](const std::vector<VeskGlassButtonStyle*>& buttons) {
        std::vector<int> out;
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i]->isActive()) out.push_back(static_cast<int>(i));
        return out;
    };
    EXPECT_EQ(chosen(popover_->aspectButtons()), std::vector<int>{2}) << "the aspect in use shows as chosen";
    press(popover_->sizeButtons()[0]);   // small
    EXPECT_NEAR(camera().rect.width, 0.17, 0.002);
    EXPECT_EQ(chosen(popover_->sizeButtons()), std::vector<int>{0});
    EXPECT_EQ(chosen(popover_->aspectButtons()), std::vector<int>{2}) << "the size keeps the aspect";
    press(popover_->positionButtons()[0]);   // top left
    EXPECT_NEAR(camera().rect.x, 0.03, 0.002);
    EXPECT_NEAR(camera().rect.y, 0.03, 0.002);
    EXPECT_TRUE(composedUntil([&] { return isYellow(atCanvas(0.03 + 0.085, 0.03 + camera().rect.height / 2)); }, &picture));
    EXPECT_TRUE(isWhite(atCanvas(0.7, 0.5))) << "gone from where it was";
    press(popover_->positionButtons()[4]);   // centre
    EXPECT_NEAR(camera().rect.x + camera().rect.width / 2, 0.5, 0.002);

    // "Full": full frame over the whole canvas, two steps.
    steps = undoSteps();
    press(popover_->sizeButtons()[3]);
    EXPECT_EQ(camera().cameraMaskShape, CameraMaskShape::fullFrame);
    EXPECT_EQ(camera().rect, NormalizedLayerRect::fullCanvas);
    EXPECT_EQ(chosen(popover_->sizeButtons()), std::vector<int>{3});
    EXPECT_EQ(undoSteps(), steps + 2);
    EXPECT_TRUE(popover_->shapeTiles()[0]->isActive());
    EXPECT_TRUE(composedUntil([&] { return isRed(atCanvas(0.01, 0.5)) && isBlue(atCanvas(0.99, 0.5)); }, &picture));

    // The active tile follows an undo.
    vm_->undoSceneEdit();
    vm_->undoSceneEdit();
    settle();
    EXPECT_EQ(camera().cameraMaskShape, CameraMaskShape::roundedRect);
    EXPECT_TRUE(popover_->shapeTiles()[1]->isActive());
    EXPECT_FALSE(popover_->shapeTiles()[0]->isActive());
}

TEST_F(CameraPopoverTest, ValueTextsAndOneUndoStepPerDragOfEachControl) {
    testModify(vm_->scenes, [&](auto& scenes) {
        for (auto& l : scenes.front().layers)
            if (l.id() == cameraID_) {
                l.opacity = 0.857;
                l.borderWidth = 3.99;
                l.cornerRadius = 24.9;
                l.borderColorHex = 0x123456;
            }
    });
    openPopover();
    EXPECT_EQ(labelOf(popover_->opacityRow()), "86%");
    EXPECT_EQ(labelOf(popover_->borderRow()), "3px");
    EXPECT_EQ(labelOf(popover_->cornerRadiusRow()), "24px");

    // Border, then opacity: two controls, two steps; the same control dragged twice in
    // a row within the window stays one step.
    const std::int64_t before = undoSteps();
    drag(popover_->borderRow(), 0, 14, 10);
    drag(popover_->opacityRow(), 0.2, 1.0, 0.5);
    EXPECT_EQ(undoSteps(), before + 2);
    vm_->undoSceneEdit();
    EXPECT_NEAR(camera().opacity, 0.857, 1e-9) << "the whole drag undone at once";
    EXPECT_NEAR(camera().borderWidth, 10, 0.05);
    vm_->undoSceneEdit();
    EXPECT_NEAR(camera().borderWidth, 3.99, 1e-9);

    // Chroma sliders: one step per drag and control.
    showTab(2);
    vm_->updatePrimaryVeskCamLayer(std::nullopt, [](StudioSourceLayer& l) { l.chromaKey = ChromaKeyConfig::greenScreen; });
    settle();
    EXPECT_EQ(labelOf(popover_->chromaRows()[0]), "0.28");
    EXPECT_EQ(labelOf(popover_->chromaRows()[1]), "0.09");
    EXPECT_EQ(labelOf(popover_->chromaRows()[2]), "45%");
    const std::int64_t chromaBefore = undoSteps();
    drag(popover_->chromaRows()[0], 0.08, 0.6, 0.5);
    EXPECT_EQ(undoSteps(), chromaBefore + 1);
    drag(popover_->chromaRows()[2], 0, 1, 0.0);
    EXPECT_EQ(undoSteps(), chromaBefore + 2);
    EXPECT_EQ(labelOf(popover_->chromaRows()[2]), "0%");
    EXPECT_NEAR(camera().chromaKey.tolerance, 0.5, 0.01);

    // Image sliders change the look, not the scenes: no undo step at all.
    showTab(1);
    const std::int64_t imageBefore = undoSteps();
    drag(popover_->imageRows()[0], -1.5, 1.5, -1.5);
    EXPECT_EQ(vm_->veskCamAdjustments().exposureEV, -1.5);
    EXPECT_EQ(labelOf(popover_->imageRows()[0]), "-1.5 EV");
    EXPECT_EQ(undoSteps(), imageBefore);
}

TEST_F(CameraPopoverTest, ImageAndAITabDrivesTheSharedLook) {
    const CameraPicture picture = splitPicture();
    testSet(vm_->availableCameras, {{"usb-cam-a", "Desk Camera"}, {"usb-cam-b", "Document Camera"}});
    testSet(vm_->selectedCameraID, std::nullopt);
    openPopover();
    showTab(1);
    feed(picture);
    ASSERT_TRUE(composedUntil([&] { return isRed(atLayer(0.1, 0.5)); }, &picture));

    // The camera picker shows the first camera until one is chosen; choosing one with
    // the feed off changes only the choice.
    ASSERT_TRUE(popover_->cameraPicker()->isVisible());
    EXPECT_EQ(popover_->cameraPicker()->currentText(), "Desk Camera");
    EXPECT_FALSE(vm_->selectedCameraID().has_value());
    press(popover_->cameraPicker());
    auto* list = popover_->cameraPicker()->view();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return list->isVisible(); }, 5));
    click(list->viewport(), list->visualRect(list->model()->index(1, 0)).center());
    EXPECT_EQ(vm_->selectedCameraID(), "usb-cam-b");
    EXPECT_FALSE(vm_->isVeskCamLive());

    // Mirror: left and right trade places.
    press(popover_->mirrorToggle());
    EXPECT_TRUE(vm_->veskCamAdjustments().isMirrored);
    EXPECT_TRUE(composedUntil([&] { return isBlue(atLayer(0.1, 0.5)) && isRed(atLayer(0.9, 0.5)); }, &picture));
    press(popover_->mirrorToggle());
    EXPECT_FALSE(vm_->veskCamAdjustments().isMirrored);
    press(popover_->faceFramingToggle());
    EXPECT_TRUE(vm_->veskCamAdjustments().autoFaceFraming);
    press(popover_->faceFramingToggle());

    // Saturation to nothing: grey.
    drag(popover_->imageRows()[3], 0, 1.8, 0);
    EXPECT_EQ(labelOf(popover_->imageRows()[3]), "0.00");
    EXPECT_TRUE(composedUntil([&] { return isGrey(atLayer(0.1, 0.5)) && isGrey(atLayer(0.9, 0.5)); }, &picture));
    drag(popover_->imageRows()[3], 0, 1.8, 1.0);

    // Exposure up: brighter everywhere.
    const int blueBefore = atLayer(0.9, 0.5).blue();
    drag(popover_->imageRows()[0], -1.5, 1.5, 1.5);
    EXPECT_EQ(labelOf(popover_->imageRows()[0]), "+1.5 EV");
    EXPECT_TRUE(composedUntil([&] { return atLayer(0.9, 0.5).blue() > blueBefore + 25; }, &picture));
    drag(popover_->imageRows()[0], -1.5, 1.5, 0);

    // Warmth: warm raises red against blue.
    const QColor neutral = atLayer(0.9, 0.5);
    drag(popover_->imageRows()[1], -1, 1, 1);
    EXPECT_EQ(labelOf(popover_->imageRows()[1]), "+1.00");
    EXPECT_TRUE(composedUntil([&] {
        const QColor c = atLayer(0.9, 0.5);
        return c.red() - c.blue() > neutral.red() - neutral.blue() + 20;
    }, &picture));
    drag(popover_->imageRows()[1], -1, 1, 0);

    // Digital zoom 2×: the yellow middle grows past where it reached.
    ASSERT_TRUE(isRed(atLayer(0.3, 0.5)));
    drag(popover_->imageRows()[4], 1, 2, 2);
    EXPECT_EQ(labelOf(popover_->imageRows()[4]), "2.00x");
    EXPECT_TRUE(composedUntil([&] { return isYellow(atLayer(0.3, 0.5)); }, &picture));
    drag(popover_->imageRows()[4], 1, 2, 1);

    // Vignette: the corners darken.
    const int cornerBefore = atLayer(0.02, 0.04).red();
    drag(popover_->imageRows()[5], 0, 1, 1);
    EXPECT_EQ(labelOf(popover_->imageRows()[5]), "100%");
    EXPECT_TRUE(composedUntil([&] { return atLayer(0.02, 0.04).red() < cornerBefore - 40; }, &picture));

    // Colour look: Noir Mono turns the picture grey.
    press(popover_->lookPicker());
    auto* looks = popover_->lookPicker()->view();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return looks->isVisible(); }, 5));
    click(looks->viewport(), looks->visualRect(looks->model()->index(4, 0)).center());
    EXPECT_EQ(vm_->veskCamAdjustments().lookPreset, CameraLookPreset::noirMono);
    EXPECT_TRUE(composedUntil([&] { return isGrey(atLayer(0.9, 0.5)); }, &picture)) << describe(atLayer(0.9, 0.5));

    // Portrait background: the button of the mode becomes the active one, and the
    // camera source has the mode.
    press(popover_->portraitButtons()[3]);
    EXPECT_EQ(vm_->veskCamAdjustments().portraitBackgroundMode, PortraitBackgroundMode::studioDim);
    EXPECT_TRUE(popover_->portraitButtons()[3]->isActive());
    EXPECT_FALSE(popover_->portraitButtons()[0]->isActive());
    press(popover_->portraitButtons()[0]);
    EXPECT_EQ(vm_->veskCamAdjustments().portraitBackgroundMode, PortraitBackgroundMode::off);

    // Reset: the image defaults, the lower third kept.
    testModify(vm_->veskCamAdjustments, [](CameraAdjustments& a) { a.lowerThirdName = "Ada"; });
    press(popover_->resetButton());
    EXPECT_EQ(vm_->veskCamAdjustments().lookPreset, CameraLookPreset::natural);
    EXPECT_EQ(vm_->veskCamAdjustments().vignetteIntensity, CameraAdjustments().vignetteIntensity);
    EXPECT_EQ(vm_->veskCamAdjustments().lowerThirdName, "Ada");
    EXPECT_EQ(labelOf(popover_->imageRows()[5]),
              P::imageSliders(CameraAdjustments(), VeskLanguage::en)[5].valueText);

    // The look reached the project file (with auto sync off, no companion store).
    vm_->flushProjectSaves();
    EXPECT_NE(VeskTest::readFile(StudioViewModelTesting::projectFile(options_)).find("\"lowerThirdName\": \"Ada\""),
              std::string::npos);
    EXPECT_FALSE(fs::exists(*options_.veskCamStoreDirectory / "veskcam-store.json"));
}

TEST_F(CameraPopoverTest, ChromaKeyTabKeysTheCameraLayer) {
    // A green a little off the preset's key colour.
    const CameraPicture green([](int, int) { return QColor(110, 170, 40); });
    const auto isCameraGreen = [](QColor c) { return std::abs(c.red() - 110) < 30 && c.green() > 140 && c.blue() < 80; };
    openPopover();
    showTab(2);
    feed(green);
    ASSERT_TRUE(composedUntil([&] { return isCameraGreen(atLayer(0.5, 0.5)); }, &green)) << describe(atLayer(0.5, 0.5));

    // The presets look like the popover's other small buttons, and nothing scrolls.
    for (auto* preset : {popover_->greenScreenButton(), popover_->blueScreenButton()}) {
        EXPECT_EQ(preset->font(), popover_->aspectButtons()[0]->font());
        EXPECT_EQ(preset->height(), popover_->aspectButtons()[0]->height());
    }
    EXPECT_FALSE(popover_->findChild<QScrollArea*>("cameraPopoverScroll")->verticalScrollBar()->isVisible());
    press(popover_->greenScreenButton());
    EXPECT_EQ(camera().chromaKey, ChromaKeyConfig::greenScreen);
    EXPECT_TRUE(popover_->chromaToggle()->isChecked());
    EXPECT_EQ(labelOf(popover_->chromaRows()[0]), "0.28");
    EXPECT_TRUE(composedUntil([&] { return isWhite(atLayer(0.5, 0.5)); }, &green)) << "keyed out: the ground shows";

    // Tolerance at its least no longer reaches this green.
    drag(popover_->chromaRows()[0], 0.08, 0.6, 0.08);
    EXPECT_NEAR(camera().chromaKey.tolerance, 0.08, 0.005);
    EXPECT_TRUE(composedUntil([&] { return isCameraGreen(atLayer(0.5, 0.5)); }, &green)) << describe(atLayer(0.5, 0.5));
    drag(popover_->chromaRows()[0], 0.08, 0.6, 0.4);
    EXPECT_TRUE(composedUntil([&] { return isWhite(atLayer(0.5, 0.5)); }, &green));

    // The toggle turns the key off and on.
    press(popover_->chromaToggle());
    EXPECT_FALSE(camera().chromaKey.enabled);
    EXPECT_TRUE(composedUntil([&] { return !isWhite(atLayer(0.5, 0.5)); }, &green));
    press(popover_->chromaToggle());
    EXPECT_TRUE(camera().chromaKey.enabled);

    // Blue screen: its key colour and the three values.
    press(popover_->blueScreenButton());
    EXPECT_EQ(camera().chromaKey, ChromaKeyConfig::blueScreen);
    EXPECT_EQ(labelOf(popover_->chromaRows()[1]), "0.09");
    EXPECT_EQ(labelOf(popover_->chromaRows()[2]), "45%");
    EXPECT_TRUE(composedUntil([&] { return isCameraGreen(atLayer(0.5, 0.5)); }, &green)) << "green is not keyed by blue";
}

TEST_F(CameraPopoverTest, WithoutACameraLayerTheHeaderOffersOneAndTheTabsExplain) {
    testModify(vm_->scenes, [&](auto& scenes) {
        std::erase_if(scenes.front().layers, [&](const StudioSourceLayer& l) { return l.id() == cameraID_; });
    });
    openPopover();
    ASSERT_TRUE(popover_->addButton()->isVisible());
    EXPECT_EQ(popover_->addButton()->text(), "+ Add VeskCam");
    EXPECT_TRUE(popover_->shapeHint()->isVisible());
    EXPECT_FALSE(popover_->shapeTiles()[0]->isVisible());
    showTab(2);
    EXPECT_TRUE(popover_->chromaHint()->isVisible());
    EXPECT_EQ(popover_->chromaHint()->text(), "Add an VeskCam layer first.");
    showTab(1);
    EXPECT_TRUE(popover_->mirrorToggle()->isVisible()) << "the look does not need a layer";
    EXPECT_FALSE(popover_->cameraPicker()->isVisible()) << "no cameras, no picker";

    showTab(0);
    press(popover_->addButton());
    ASSERT_TRUE(vm_->primaryVeskCamLayer().has_value());
    settle();
    EXPECT_FALSE(popover_->addButton()->isVisible());
    EXPECT_FALSE(popover_->shapeHint()->isVisible());
    EXPECT_TRUE(popover_->shapeTiles()[0]->isVisible());
}

TEST_F(CameraPopoverTest, TheStagesStyleChipOpensItAndItStartsOnShapeEachTime) {
    StudioSheets::installCameraPopover();
    CanvasInteractionState interaction;
    QWidget& window = studioWindow({900, 200});
    auto* toolbar = new StageToolbar(*vm_, interaction, &window);
    toolbar->move(20, 20);
    toolbar->resize(860, toolbar->sizeHint().height());
    toolbar->show();
    settle();
    click(toolbar->styleChip());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return interaction.showCameraStylePopover(); }, 5));
    const auto content = [&]() -> CameraAppearancePopoverView* {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = top->findChild<CameraAppearancePopoverView*>(); found && top->isVisible()) return found;
        return nullptr;
    };
    ASSERT_TRUE(VeskTest::waitUntil([&] { return content() != nullptr; }, 5));
    popover_ = content();
    EXPECT_EQ(popover_->tab(), CameraPopoverTab::shape);
    showTab(1);
    EXPECT_EQ(popover_->tab(), CameraPopoverTab::image);
    screenshot(popover_->window(), "camera-popover-in-stage-en");
    key("Escape");
    EXPECT_TRUE(VeskTest::waitUntil([&] { return !interaction.showCameraStylePopover(); }, 5));
    click(toolbar->styleChip());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return content() != nullptr; }, 5));
    EXPECT_EQ(content()->tab(), CameraPopoverTab::shape) << "a new popover starts on Shape & Style";
    key("Escape");
}

TEST_F(CameraPopoverTest, GalleryOfEveryTabInBothLanguages) {
    testSet(vm_->availableCameras, {{"usb-cam-a", "Logitech BRIO 4K Stream Edition"}});
    for (const VeskLanguage language : {VeskLanguage::en, VeskLanguage::tr}) {
        testSet(vm_->language, language);
        openPopover();
        const std::string code = language == VeskLanguage::en ? "en" : "tr";
        const char* names[] = {"shape", "image", "chroma"};
        for (int tab = 0; tab < 3; ++tab) {
            showTab(tab);
            // Every text fits its control: nothing is cut.
            for (auto* label : popover_->findChildren<QLabel*>()) {
                if (label->isVisible() && !label->wordWrap()) {
                    EXPECT_GE(label->width(), label->sizeHint().width() - 1) << label->text().toStdString();
                }
            }
            for (auto* button : popover_->findChildren<VeskGlassButtonStyle*>()) {
                if (button->isVisible() && !button->text().isEmpty()) {
                    EXPECT_GE(button->width(), button->sizeHint().width() - 1) << button->text().toStdString();
                }
            }
            screenshot(host_, "camera-popover-" + std::string(names[tab]) + "-" + code + "-344x" +
                                  std::to_string(host_->height()));
        }
        delete host_;
        host_ = nullptr;
    }
}
