/*
 * Builds the full-screen drawing overlay: a palette widget with tool buttons, colour wells, undo,
 * clear and a close button, and a controller that owns a canvas window holding a
 * FullScreenDrawView plus a draggable panel holding the palette. show picks the screen under the
 * pointer and creates each window on first use. When the canvas cannot be see-through it takes a
 * still of the screen, then shows and raises both windows and grabs Escape. Palette clicks reach
 * the canvas view through callbacks that hold a QPointer to the controller. hide and the Escape
 * hotkey take the windows off screen and release the grab, and closing from the overlay also runs
 * the dismiss callback.
 */
#include "FullScreenAnnotationController.h"

#include "FloatingButtons.h"
#include "FullScreenDrawView.h"
#include "StudioColorNames.h"
#include "StudioShellText.h"
#include "StudioViewModel.h"
#include "VeskAppLogger.h"
#include "VeskChoiceGroup.h"
#include "VeskContinuousShape.h"
#include "VeskFloatingPanel.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskGlobalHotkeyManager.h"
#include "VeskHotkeyDescriptor.h"
#include "VeskScreenLayout.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>

namespace {

// Used twice: as the palette's painted fill (at 92% opacity) and as the palette window's opaque
// background.
const QColor paletteGround(22, 13, 43);
// Fixes the size of both the palette widget and its window, and sets the first placement of the
// palette.
constexpr QSize paletteSize(520, 46);
// Gap in pixels between the bottom of the screen and the bottom edge of the palette when it is
// first placed.
constexpr int paletteBottomMargin = 78;
// The key code registered, with no modifiers, for the Escape grab.
constexpr std::uint32_t escapeKeyCode = 53;

} // namespace

// ---- palette -----------------------------------------------------------------

FullScreenPaletteView::FullScreenPaletteView(PresentationOverlayMode mode, std::uint32_t colorHex, Callbacks callbacks,
                                             VeskLanguage language, QWidget* parent)
    : QWidget(parent), mode_(mode), colorHex_(colorHex & 0xFFFFFF), callbacks_(std::move(callbacks)) {
    // The constructor masks colorHex to its low 24 bits so it can be compared with the colors
    // entries: 0xFF38E8FF becomes 0x38E8FF and selects the second well.
    setFixedSize(paletteSize);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    // Together with the stretch at the end of the row, this centres the buttons inside the fixed
    // width.
    row->addStretch(1);
    // The tool and the colour in hand are reported as chosen.
    auto* toolChoice = new VeskChoiceGroup(this);
    auto* colorChoice = new VeskChoiceGroup(this);
    // One button per entry of the enum's name table, in table order. tools_ keeps that order and
    // the button for each mode.
    for (const auto& [tool, name] : VeskEnumNames<PresentationOverlayMode>::values) {
        (void)name;
        auto* b = new FloatingCircleButton(FloatingCircleButton::Look::paletteTool, 28, 13, this);
        toolChoice->add(b);
        b->setSymbol(QString::fromUtf8(symbolName(tool)));
        const QString label = QString::fromStdString(StudioShellText::text(language, labelEN(tool), labelTR(tool)));
        b->setToolTip(label);
        b->setAccessibleName(label);
        b->setObjectName(QString::fromUtf8(name));
        // mode_ is updated and the highlight refreshed before the callback runs, so the palette
        // shows the choice even when no onModeChanged is set.
        connect(b, &QAbstractButton::clicked, this, [this, tool = tool] {
            mode_ = tool;
            refresh();
            if (callbacks_.onModeChanged) callbacks_.onModeChanged(tool);
        });
        row->addWidget(b, 0, Qt::AlignVCenter);
        tools_.emplace_back(tool, b);
    }
    // A 20% white divider: qRound(0.2 * 255) = 51 alpha.
    const QColor dividerColor(255, 255, 255, qRound(0.2 * 255));
    row->addWidget(new FloatingDivider(18, dividerColor, this), 0, Qt::AlignVCenter);
    // The wells show only their colour: screen readers hear its name.
    for (std::size_t i = 0; i < std::size(colors); ++i) {
        const std::uint32_t hex = colors[i];
        auto* s = new FloatingSwatchButton(veskColor(hex), this);
        colorChoice->add(s);
        s->setAccessibleName(QString::fromStdString(StudioShellText::colorName(hex, language)));
        connect(s, &QAbstractButton::clicked, this, [this, hex] {
            colorHex_ = hex;
            refresh();
            if (callbacks_.onColorChanged) callbacks_.onColorChanged(hex);
        });
        row->addWidget(s, 0, Qt::AlignVCenter);
        swatches_.push_back(s);
    }
    row->addWidget(new FloatingDivider(18, dividerColor, this), 0, Qt::AlignVCenter);
    // Undo and clear keep no state in the palette; they only forward to their callbacks.
    undo_ = new FloatingPlainButton(16, 22, this);
    undo_->setSymbol(QStringLiteral("arrow.uturn.backward"));
    undo_->setAccessibleName(QString::fromStdString(StudioShellText::text(language, "Undo", "Geri Al")));
    connect(undo_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onUndo) callbacks_.onUndo();
    });
    row->addWidget(undo_, 0, Qt::AlignVCenter);
    clear_ = new FloatingPlainButton(16, 22, this);
    clear_->setSymbol(QStringLiteral("trash"));
    clear_->setAccessibleName(QString::fromStdString(StudioShellText::text(language, "Clear", "Temizle")));
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onClear) callbacks_.onClear();
    });
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    // The close button is a capsule labelled ESC with a red fill at 65% alpha.
    close_ = new FloatingLabelButton(FloatingLabelButton::Shape::capsule, VeskFonts::monospace(10, QFont::Bold),
                                     QMargins(8, 4, 8, 4), this);
    close_->setLabel(QStringLiteral("ESC"));
    close_->setAccessibleName(QString::fromStdString(StudioShellText::text(language, "Exit Drawing", "Çizimden Çık")));
    close_->setFill(QColor(255, 0, 0, qRound(0.65 * 255)));
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onClose) callbacks_.onClose();
    });
    row->addWidget(close_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Marks the starting tool and colour as active and selected.
    refresh();
}

// Linear search over tools_; returns nullptr for a mode with no button.
FloatingCircleButton* FullScreenPaletteView::toolButton(PresentationOverlayMode mode) const {
    for (const auto& [m, b] : tools_)
        if (m == mode) return b;
    return nullptr;
}

// Compares the value exactly as given, without the 24-bit mask, so 0xFFFFFFFF finds no well and
// returns nullptr.
FloatingSwatchButton* FullScreenPaletteView::swatch(std::uint32_t colorHex) const {
    for (std::size_t i = 0; i < swatches_.size(); ++i)
        if (colors[i] == colorHex) return swatches_[i];
    return nullptr;
}

// At most one tool is active. A colour that is not in colors leaves every well unselected.
void FullScreenPaletteView::refresh() {
    for (const auto& [m, b] : tools_) b->setActive(m == mode_);
    for (std::size_t i = 0; i < swatches_.size(); ++i) swatches_[i]->setSelected(colors[i] == colorHex_);
}

// Fills the capsule at 92% of the ground colour, then strokes its inside edge in 26% white.
void FullScreenPaletteView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    VeskContinuousShape::fill(p, VeskContinuousShape::capsule(r), veskWithOpacity(paletteGround, 0.92));
    VeskContinuousShape::strokeCapsuleInside(p, r, QColor(255, 255, 255, qRound(0.26 * 255)));
}

// ---- controller --------------------------------------------------------------

FullScreenAnnotationController::FullScreenAnnotationController(StudioViewModel& viewModel,
                                                               std::function<void()> onDismiss, QObject* parent)
    : QObject(parent), vm_(viewModel), onDismiss_(std::move(onDismiss)) {}

// The Escape hotkey is unregistered first so its callback is not left registered. The window
// pointers are QPointers, so a window already destroyed reads as null, and deleting null does
// nothing.
FullScreenAnnotationController::~FullScreenAnnotationController() {
    releaseEscape();
    delete paletteWindow_;
    delete canvasWindow_;
}

// The fallback rectangle is used only when neither the screen under the pointer nor a primary
// screen is found.
QRect FullScreenAnnotationController::canvasRect(QPoint pointer) {
    if (const auto screen = VeskScreenLayout::screenAt(pointer)) return screen->frame;
    if (const auto screen = VeskScreenLayout::primary()) return screen->frame;
    return {0, 0, 1440, 900};
}

// The canvas is built only once. Later calls return the existing window and ignore frame; show
// sets the geometry itself.
VeskOverlayWindow* FullScreenAnnotationController::ensureCanvasWindow(const QRect& frame) {
    if (canvasWindow_) return canvasWindow_;
    canvasWindow_ = new VeskOverlayWindow(
        {.raiseOrder = 26, .takesFocus = false, .translucent = true, .opaqueBackground = QColor(22, 13, 43)});
    canvasWindow_->setObjectName(QStringLiteral("fullScreenDrawCanvas"));
    // The title is set now and again on each language change observed through the view model.
    const auto retitleCanvas = [window = canvasWindow_, vm = &vm_] {
        window->setWindowTitle(QString::fromStdString(vm->text("VeskStudio Full-Screen Draw", "VeskStudio Tam Ekran Çizim")));
    };
    retitleCanvas();
    vm_.language.observe(canvasWindow_, retitleCanvas);
    canvasWindow_->setGeometry(frame);
    auto* layout = new QHBoxLayout(canvasWindow_);
    layout->setContentsMargins(0, 0, 0, 0);
    // The draw view reads time from the view model's clock, so its fading follows vm->now().
    canvasView_ = new FullScreenDrawView([vm = &vm_] { return vm->now(); }, canvasWindow_);
    layout->addWidget(canvasView_);
    return canvasWindow_;
}

VeskDraggableFloatingPanel* FullScreenAnnotationController::ensurePaletteWindow(const QRect& screenFrame,
                                                                               PresentationOverlayMode mode,
                                                                               std::uint32_t colorHex) {
    // The palette window is built and placed once.
    if (!paletteWindow_) {
        paletteWindow_ = new VeskDraggableFloatingPanel(
            {.raiseOrder = 27, .takesFocus = false, .translucent = true, .opaqueBackground = paletteGround});
        paletteWindow_->setObjectName(QStringLiteral("fullScreenDrawPalette"));
        const auto retitlePalette = [window = paletteWindow_, vm = &vm_] {
            window->setWindowTitle(QString::fromStdString(vm->text("VeskStudio Drawing Palette", "VeskStudio Çizim Paleti")));
        };
        retitlePalette();
        vm_.language.observe(paletteWindow_, retitlePalette);
        paletteWindow_->setFixedSize(paletteSize);
        auto* layout = new QHBoxLayout(paletteWindow_);
        layout->setContentsMargins(0, 0, 0, 0);
        // Placed once; later opens keep where the user dragged it.
        paletteWindow_->move(screenFrame.x() + screenFrame.width() / 2 - paletteSize.width() / 2,
                             screenFrame.y() + screenFrame.height() - paletteBottomMargin - paletteSize.height());
    }
    // Each open starts the palette from the tool and colour it is given.
    delete palette_;
    // The callbacks check this guard, so a click after the controller is gone does nothing.
    QPointer<FullScreenAnnotationController> self(this);
    FullScreenPaletteView::Callbacks callbacks;
    callbacks.onModeChanged = [self](PresentationOverlayMode m) {
        if (self && self->canvasView_) self->canvasView_->setMode(m);
    };
    callbacks.onColorChanged = [self](std::uint32_t c) {
        if (self && self->canvasView_) self->canvasView_->setColorHex(c);
    };
    callbacks.onUndo = [self] {
        if (self && self->canvasView_) self->canvasView_->undoLast();
    };
    callbacks.onClear = [self] {
        if (self && self->canvasView_) self->canvasView_->clearAll();
    };
    callbacks.onClose = [self] {
        if (self) self->closeFromOverlay();
    };
    // The palette gets the current language only here, so its labels change at the next show, when
    // it is rebuilt.
    palette_ = new FullScreenPaletteView(mode, colorHex, std::move(callbacks), vm_.language(), paletteWindow_);
    paletteWindow_->layout()->addWidget(palette_);
    return paletteWindow_;
}

void FullScreenAnnotationController::show(PresentationOverlayMode mode, std::uint32_t colorHex) {
    // The overlay opens on whichever screen holds the mouse pointer.
    const QRect frame = canvasRect(QCursor::pos());
    VeskOverlayWindow* canvas = ensureCanvasWindow(frame);
    // Translucency is settled at the first show; before it, a running compositing
    // manager is what will grant it.
    const bool seeThrough =
        canvasShownOnce_ ? canvas->isTranslucent() : VeskOverlayWindow::compositingManagerRunning();
    QImage still;
    // The still is taken only while the canvas is hidden, because a grab while it is visible would
    // capture the overlay itself. With no primary screen, still stays empty.
    if (!seeThrough && !canvas->isVisible()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            still = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    }
    // Geometry is set on every show because the pointer may now be on a different screen.
    canvas->setGeometry(frame);
    // Setting an empty image on a see-through show clears any still left from an earlier open.
    canvasView_->setBackdrop(std::move(still));
    canvasView_->setMode(mode);
    canvasView_->setColorHex(colorHex);
    // The fade loop runs only while the overlay is open; hide stops it.
    canvasView_->startFadeLoop();
    canvas->show();
    canvasShownOnce_ = true;

    // The palette moves only when it is first created, so on later opens it stays where it was,
    // even if the canvas is on another screen.
    VeskDraggableFloatingPanel* palette = ensurePaletteWindow(frame, mode, colorHex);
    palette->show();
    // The window shape is fitted after show, to the capsule of the palette's current rectangle.
    FloatingWindowShape::fitOpaqueWindow(*palette, VeskContinuousShape::capsule(QRectF(palette->rect())));
    VeskOverlayWindow::raiseAll();
    grabEscape();
}

// Only hides: strokes, stamp numbering and both windows are kept for the next show.
void FullScreenAnnotationController::hide() {
    if (canvasView_) canvasView_->stopFadeLoop();
    if (canvasWindow_) canvasWindow_->hide();
    if (paletteWindow_) paletteWindow_->hide();
    releaseEscape();
}

// Only the canvas is checked; the palette is not.
bool FullScreenAnnotationController::isShown() const { return canvasWindow_ && canvasWindow_->isVisible(); }

// Hides first, then tells the owner through onDismiss.
void FullScreenAnnotationController::closeFromOverlay() {
    hide();
    if (onDismiss_) onDismiss_();
}

// Does nothing while a grab is held. The hotkey callback closes only while the overlay is shown,
// and the QPointer guards against a destroyed controller.
void FullScreenAnnotationController::grabEscape() {
    if (escapeGrab_) return;
    QPointer<FullScreenAnnotationController> self(this);
    escapeGrab_ = vm_.hotkeyManager().registerHotkey(VeskHotkeyDescriptor{escapeKeyCode, 0}, [self] {
        if (self && self->isShown()) self->closeFromOverlay();
    });
    // On failure escapeGrab_ stays empty, the ESC button remains the way out, and the next show
    // tries again.
    if (!escapeGrab_)
        vm_.logger().warn("Escape is held by another application: the drawing overlay closes from its palette.",
                          "overlay");
}

// Does nothing when no grab is held, so hide and the destructor can both call it.
void FullScreenAnnotationController::releaseEscape() {
    if (!escapeGrab_) return;
    vm_.hotkeyManager().unregister(*escapeGrab_);
    escapeGrab_.reset();
}
