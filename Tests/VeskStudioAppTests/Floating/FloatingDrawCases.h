#pragma once

// The full-screen drawing overlay driven with xdotool and read back from the root
// window. Included by the suite without a compositing manager (the canvas draws on a
// still of the screen) and by the one with picom (a see-through canvas): the same
// gestures must show the same strokes in both.

#include "FloatingButtons.h"
#include "FloatingTestSupport.h"
#include "StudioPublishedTestWriter.h"

namespace FloatingDrawCases {

using FloatingTest::FloatingWindowTest;
using FloatingTest::near;

inline QColor hexColor(std::uint32_t hex) { return QColor((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF); }

// `top` over `ground` at `alpha`.
inline QColor over(const QColor& top, const QColor& ground, double alpha) {
    auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mix(top.red(), ground.red()), mix(top.green(), ground.green()), mix(top.blue(), ground.blue()));
}

class FloatingDrawTest : public FloatingWindowTest {
protected:
    void open(PresentationOverlayMode mode, std::uint32_t color) {
        testSet(vm_->activeAnnotationMode, mode);
        testSet(vm_->annotationColorHex, color);
        pointTo({800, 500});
        const auto toasts = vm_->toastSequence();
        vm_->toggleFullScreenDrawOverlay();
        ASSERT_TRUE(vm_->isFullScreenDrawVisible());
        EXPECT_EQ(vm_->toastSequence(), toasts + 1);
        ASSERT_TRUE(VeskTest::waitUntil([&] { return drawing().isShown() && drawing().paletteWindow()->isVisible(); }, 10));
        settle(400);
    }
    FullScreenDrawView& canvas() { return *drawing().canvasView(); }
    // The palette's tool buttons and the rest, by what they are.
    void clickPalette(QWidget* control) { click(control); }
};

TEST_F(FloatingDrawTest, APenStrokeShowsOnTheScreenAndTheXtermKeepsTheKeyboard) {
    const std::string focused = startFocusedXterm();
    ASSERT_FALSE(focused.empty());
    open(PresentationOverlayMode::freehandPen, 0x38E8FF);
    EXPECT_EQ(*vm_->toastMessage(), "Full-Screen Draw active over all apps — press ESC or Ctrl+Alt+D to exit.");
    // It covers the screen, above everything, on every desktop.
    EXPECT_EQ(geometryOf(drawing().canvasWindow()), server_->rootRect());
    expectAboveAndSticky(drawing().canvasWindow());
    expectAboveAndSticky(drawing().paletteWindow());
    // The palette: 520 × 46, centred, its bottom 78 px above the screen's.
    EXPECT_EQ(geometryOf(drawing().paletteWindow()), QRect(800 - 260, 1000 - 78 - 46, 520, 46));

    dragAlong({{300, 300}, {350, 300}, {420, 300}, {500, 300}, {600, 300}, {600, 380}});
    ASSERT_EQ(canvas().strokes().size(), 1u);
    EXPECT_EQ(canvas().strokes()[0].points.size(), 6u);
    const QColor cyan = hexColor(0x38E8FF);
    EXPECT_TRUE(waitForPixel({450, 300}, cyan, 10)) << FloatingTest::colorText(rootPixel({450, 300}));
    EXPECT_TRUE(waitForPixel({600, 350}, cyan, 10));
    EXPECT_TRUE(near(rootPixel({450, 320}), groundColor(), 6)) << FloatingTest::colorText(rootPixel({450, 320}));
    // Drawing took nothing from the xterm.
    EXPECT_EQ(server_->focusedWindow(), focused);
    EXPECT_FALSE(drawing().canvasWindow()->isActiveWindow());
    // The stage's annotations are another list.
    EXPECT_TRUE(vm_->annotations().empty());
}

TEST_F(FloatingDrawTest, ALaserFadesWithTheClockAndIsGoneAfterOnePointSixSeconds) {
    open(PresentationOverlayMode::fadingLaser, 0xFF5D9E);
    dragAlong({{300, 600}, {400, 600}, {500, 600}, {700, 600}});
    ASSERT_EQ(canvas().strokes().size(), 1u);
    const QColor pink = hexColor(0xFF5D9E);
    ASSERT_TRUE(waitForPixel({450, 600}, pink, 10)) << FloatingTest::colorText(rootPixel({450, 600}));

    // Half its life: half its strength, over what is under it.
    clock_.advance(0.775);
    const QColor half = over(pink, groundColor(), 0.5);
    EXPECT_TRUE(waitForPixel({450, 600}, half, 14)) << FloatingTest::colorText(rootPixel({450, 600})) << " want "
                                                    << FloatingTest::colorText(half);
    EXPECT_EQ(canvas().strokes().size(), 1u);

    clock_.advance(0.825);   // 1.6 s after the press
    ASSERT_TRUE(VeskTest::waitUntil([&] { return canvas().strokes().empty(); }, 10));
    EXPECT_TRUE(waitForPixel({450, 600}, groundColor(), 6)) << FloatingTest::colorText(rootPixel({450, 600}));

    // With no laser left, a tick repaints nothing.
    settle(100);
    EXPECT_TRUE(canvas().pendingRepaint().isEmpty());
    canvas().pruneLasers();
    EXPECT_TRUE(canvas().pendingRepaint().isEmpty());
}

TEST_F(FloatingDrawTest, StampsCountUpUndoGivesANumberBackAndClearStartsAgain) {
    open(PresentationOverlayMode::numberedStamp, 0x3EE6A8);
    const QPoint at[] = {{300, 500}, {400, 500}, {500, 500}};
    for (const QPoint p : at) clickAt(p);
    ASSERT_EQ(canvas().strokes().size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(canvas().strokes()[i].stampNumber, i + 1);
    EXPECT_EQ(canvas().nextStamp(), 4);
    const QColor green = hexColor(0x3EE6A8);
    // Inside each disc, beside its number.
    for (const QPoint p : at) EXPECT_TRUE(waitForPixel(p + QPoint(-12, 8), green, 10)) << p.x();

    clickPalette(drawing().palette()->undoButton());
    ASSERT_EQ(canvas().strokes().size(), 2u);
    EXPECT_EQ(canvas().nextStamp(), 3);
    EXPECT_TRUE(waitForPixel(at[2] + QPoint(-12, 8), groundColor(), 6));
    clickAt(at[2]);
    EXPECT_EQ(canvas().strokes().back().stampNumber, 3);

    // A pen stroke undone leaves the count alone.
    click(drawing().palette()->toolButton(PresentationOverlayMode::freehandPen));
    EXPECT_EQ(canvas().mode(), PresentationOverlayMode::freehandPen);
    EXPECT_TRUE(drawing().palette()->toolButton(PresentationOverlayMode::freehandPen)->isActive());
    // A colour picked in the palette is the next stroke's, and the controller's stays.
    click(drawing().palette()->swatch(0x38E8FF));
    EXPECT_EQ(canvas().colorHex(), 0x38E8FFu);
    EXPECT_TRUE(drawing().palette()->swatch(0x38E8FF)->isSelected());
    EXPECT_FALSE(drawing().palette()->swatch(0x3EE6A8)->isSelected());
    EXPECT_EQ(vm_->annotationColorHex(), 0x3EE6A8u);
    EXPECT_EQ(drawing().palette()->swatch(0x38E8FF)->accessibleName(), "Cyan");
    // The tools are named in the interface language.
    EXPECT_EQ(drawing().palette()->toolButton(PresentationOverlayMode::fadingLaser)->toolTip(), "Fading Laser");
    EXPECT_EQ(drawing().palette()->toolButton(PresentationOverlayMode::fadingLaser)->accessibleName(), "Fading Laser");
    dragAlong({{300, 700}, {500, 700}});
    EXPECT_EQ(canvas().strokes().back().colorHex, 0x38E8FFu);
    EXPECT_TRUE(waitForPixel({400, 700}, hexColor(0x38E8FF), 10));
    clickPalette(drawing().palette()->undoButton());
    EXPECT_EQ(canvas().nextStamp(), 4);

    clickPalette(drawing().palette()->clearButton());
    EXPECT_TRUE(canvas().strokes().empty());
    EXPECT_EQ(canvas().nextStamp(), 1);
    for (const QPoint p : at) EXPECT_TRUE(waitForPixel(p + QPoint(-12, 8), groundColor(), 6)) << p.x();
}

TEST_F(FloatingDrawTest, EscapeAndThePaletteCloseItAndStrokesSurviveAReopen) {
    open(PresentationOverlayMode::freehandPen, 0xFFB84D);
    EXPECT_TRUE(drawing().holdsEscapeGrab());
    dragAlong({{300, 300}, {600, 300}});
    ASSERT_TRUE(server_->key("Escape"));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !vm_->isFullScreenDrawVisible(); }, 10));
    EXPECT_FALSE(drawing().isShown());
    EXPECT_FALSE(drawing().paletteWindow()->isVisible());
    EXPECT_FALSE(drawing().holdsEscapeGrab()) << "Escape belongs to everyone again";
    EXPECT_FALSE(canvas().isFadeLoopRunning());
    EXPECT_TRUE(waitForPixel({450, 300}, groundColor(), 6));

    // Open again: the stroke is still there; the palette starts from the controller's
    // tool and colour, whatever it showed before.
    testSet(vm_->activeAnnotationMode, PresentationOverlayMode::arrowTool);
    testSet(vm_->annotationColorHex, 0xFFFFFF);
    testSet(vm_->language, VeskLanguage::tr);
    const auto toasts = vm_->toastSequence();
    vm_->toggleFullScreenDrawOverlay();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return drawing().isShown(); }, 10));
    EXPECT_EQ(vm_->toastSequence(), toasts + 1);
    EXPECT_EQ(drawing().palette()->toolButton(PresentationOverlayMode::fadingLaser)->toolTip(), "Sönen Lazer");
    EXPECT_EQ(drawing().palette()->toolButton(PresentationOverlayMode::arrowTool)->accessibleName(), "Ok İşareti");
    testSet(vm_->language, VeskLanguage::en);
    EXPECT_TRUE(drawing().holdsEscapeGrab());
    EXPECT_EQ(drawing().palette()->mode(), PresentationOverlayMode::arrowTool);
    EXPECT_EQ(drawing().palette()->colorHex(), 0xFFFFFFu);
    EXPECT_TRUE(drawing().palette()->swatch(0xFFFFFF)->isSelected());
    EXPECT_EQ(canvas().mode(), PresentationOverlayMode::arrowTool);
    EXPECT_EQ(canvas().strokes().size(), 1u);
    EXPECT_TRUE(waitForPixel({450, 300}, hexColor(0xFFB84D), 10));

    // The palette's ESC button closes it the same way; the toggle closes without a toast.
    click(drawing().palette()->closeButton());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !vm_->isFullScreenDrawVisible(); }, 10));
    EXPECT_FALSE(drawing().isShown());
    EXPECT_FALSE(drawing().holdsEscapeGrab());
    vm_->toggleFullScreenDrawOverlay();
    const auto opened = vm_->toastSequence();
    vm_->toggleFullScreenDrawOverlay();
    EXPECT_FALSE(drawing().isShown());
    EXPECT_EQ(vm_->toastSequence(), opened);
    // Clearing the stage's drawings leaves the overlay's.
    vm_->clearAnnotations();
    EXPECT_EQ(canvas().strokes().size(), 1u);
}

TEST_F(FloatingDrawTest, ArrowAndBoxFromAClickAndASpotlightWhileHeld) {
    open(PresentationOverlayMode::arrowTool, 0xFFFFFF);
    // A click without movement: a head pointing right, its tip at the click.
    clickAt({1000, 300});
    ASSERT_EQ(canvas().strokes().size(), 1u);
    EXPECT_TRUE(waitForPixel({992, 300}, Qt::white, 12)) << FloatingTest::colorText(rootPixel({992, 300}));
    EXPECT_TRUE(near(rootPixel({1012, 300}), groundColor(), 6));

    // An arrow dragged: start and current end only.
    dragAlong({{300, 200}, {350, 220}, {400, 240}, {500, 200}});
    EXPECT_EQ(canvas().strokes().back().points.size(), 2u);
    EXPECT_EQ(canvas().strokes().back().points.back(), QPointF(500, 200));

    click(drawing().palette()->toolButton(PresentationOverlayMode::highlightBox));
    // A box dragged towards the bottom left: outline in the colour, faint inside.
    dragAlong({{900, 500}, {850, 550}, {700, 650}});
    EXPECT_TRUE(waitForPixel({800, 500}, Qt::white, 12)) << FloatingTest::colorText(rootPixel({800, 500}));
    EXPECT_TRUE(waitForPixel({800, 580}, over(Qt::white, groundColor(), 0.16), 10))
        << FloatingTest::colorText(rootPixel({800, 580}));

    // The spotlight dims everything outside its circle while the button is held, and
    // leaves no stroke.
    click(drawing().palette()->toolButton(PresentationOverlayMode::cursorSpotlight));
    const std::size_t strokes = canvas().strokes().size();
    pointTo({400, 450});
    ASSERT_TRUE(server_->pressButton());
    const QColor dimmed = over(Qt::black, groundColor(), 0.56);
    EXPECT_TRUE(waitForPixel({1400, 150}, dimmed, 8)) << FloatingTest::colorText(rootPixel({1400, 150}));
    EXPECT_TRUE(waitForPixel({400, 450}, groundColor(), 6)) << "the circle stays clear";
    ASSERT_TRUE(server_->movePointer(600, 450));
    EXPECT_TRUE(waitForPixel({600, 450}, groundColor(), 6));
    EXPECT_TRUE(waitForPixel({400 - 100, 450}, dimmed, 8)) << "the old circle's place is dim again";
    ASSERT_TRUE(server_->releaseButton());
    EXPECT_TRUE(waitForPixel({1400, 150}, groundColor(), 6));
    EXPECT_EQ(canvas().strokes().size(), strokes);
}

TEST_F(FloatingDrawTest, ScreenshotsInEnglishAndTurkish) {
    for (const auto language : {VeskLanguage::en, VeskLanguage::tr}) {
        testSet(vm_->language, language);
        open(PresentationOverlayMode::freehandPen, 0xFF5D9E);
        canvas().clearAll();
        dragAlong({{200, 200}, {300, 260}, {420, 240}, {520, 320}});
        click(drawing().palette()->toolButton(PresentationOverlayMode::arrowTool));
        dragAlong({{700, 400}, {900, 300}});
        click(drawing().palette()->toolButton(PresentationOverlayMode::highlightBox));
        dragAlong({{1000, 200}, {1300, 420}});
        click(drawing().palette()->toolButton(PresentationOverlayMode::numberedStamp));
        clickAt({1100, 600});
        clickAt({1200, 600});
        const std::string lang = language == VeskLanguage::en ? "en" : "tr";
        screenshot(drawing().canvasWindow(), "drawing-" + lang + "-1600x1000");
        screenshot(drawing().paletteWindow(), "drawing-palette-" + lang + "-520x46", 12);
        vm_->toggleFullScreenDrawOverlay();
        settle();
    }
}

} // namespace FloatingDrawCases
