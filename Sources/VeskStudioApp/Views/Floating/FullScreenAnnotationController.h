#pragma once

#include "PresentationOverlayMode.h"
#include "VeskLanguage.h"

#include "FullScreenDrawView.h"
#include "VeskFloatingPanel.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class FloatingCircleButton;
class FloatingLabelButton;
class FloatingPlainButton;
class FloatingSwatchButton;

class StudioViewModel;



// The drawing palette: the six tools, the five colours, undo, clear and ESC. It keeps
// the tool and colour it shows; each click reports to its callbacks.
class FullScreenPaletteView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::uint32_t colors[] = {0xFF5D9E, 0x38E8FF, 0x3EE6A8, 0xFFB84D, 0xFFFFFF};

    struct Callbacks {
        std::function<void(PresentationOverlayMode)> onModeChanged;
        std::function<void(std::uint32_t)> onColorChanged;
        std::function<void()> onUndo;
        std::function<void()> onClear;
        std::function<void()> onClose;
    };

    FullScreenPaletteView(PresentationOverlayMode mode, std::uint32_t colorHex, Callbacks callbacks,
                          VeskLanguage language, QWidget* parent = nullptr);

    PresentationOverlayMode mode() const { return mode_; }
    std::uint32_t colorHex() const { return colorHex_; }
    FloatingCircleButton* toolButton(PresentationOverlayMode mode) const;
    FloatingSwatchButton* swatch(std::uint32_t colorHex) const;
    FloatingPlainButton* undoButton() const { return undo_; }
    FloatingPlainButton* clearButton() const { return clear_; }
    FloatingLabelButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    PresentationOverlayMode mode_;
    std::uint32_t colorHex_;
    Callbacks callbacks_;
    std::vector<std::pair<PresentationOverlayMode, FloatingCircleButton*>> tools_;
    std::vector<FloatingSwatchButton*> swatches_;
    FloatingPlainButton* undo_ = nullptr;
    FloatingPlainButton* clear_ = nullptr;
    FloatingLabelButton* close_ = nullptr;
};

// The full-screen drawing overlay: a canvas over the screen under the pointer and the
// palette above it. Made on the first show and kept; closing only takes both windows
// off the screen and stops the fade loop, the strokes stay.
//
// The canvas never takes the keyboard from the application underneath; while it is
// open Escape is grabbed on the display (released when it closes) and closes it.
// Without a compositing manager the canvas shows a still of the screen taken as it
// opens and draws on that.
class FullScreenAnnotationController : public QObject {
    Q_OBJECT
public:
    FullScreenAnnotationController(StudioViewModel& viewModel, std::function<void()> onDismiss,
                                   QObject* parent = nullptr);
    ~FullScreenAnnotationController() override;

    void show(PresentationOverlayMode mode, std::uint32_t colorHex);
    void hide();
    bool isShown() const;

    VeskOverlayWindow* canvasWindow() const { return canvasWindow_; }
    FullScreenDrawView* canvasView() const { return canvasView_; }
    VeskDraggableFloatingPanel* paletteWindow() const { return paletteWindow_; }
    FullScreenPaletteView* palette() const { return palette_; }
    // Whether Escape is grabbed now (only while open, when the display allowed it).
    bool holdsEscapeGrab() const { return escapeGrab_.has_value(); }

    // Where the canvas goes: the screen under `pointer`, else the first screen, else
    // 1440 × 900 at the origin.
    static QRect canvasRect(QPoint pointer);

private:
    VeskOverlayWindow* ensureCanvasWindow(const QRect& frame);
    VeskDraggableFloatingPanel* ensurePaletteWindow(const QRect& screenFrame, PresentationOverlayMode mode,
                                                     std::uint32_t colorHex);
    void grabEscape();
    void releaseEscape();
    void closeFromOverlay();

    StudioViewModel& vm_;
    std::function<void()> onDismiss_;
    QPointer<VeskOverlayWindow> canvasWindow_;
    QPointer<FullScreenDrawView> canvasView_;
    QPointer<VeskDraggableFloatingPanel> paletteWindow_;
    QPointer<FullScreenPaletteView> palette_;
    bool canvasShownOnce_ = false;
    std::optional<std::uint32_t> escapeGrab_;
};
