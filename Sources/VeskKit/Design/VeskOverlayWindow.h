#pragma once

#include <QColor>
#include <QWidget>

// The one layer for windows that float above everything else: the studio's control
// pill, teleprompter and drawing canvas, and the kit's floating panels. Frameless
// tool windows on every desktop with EWMH _NET_WM_STATE_ABOVE and _NET_WM_STATE_STICKY
// and _NET_WM_DESKTOP 0xFFFFFFFF.
//
// Two kinds, chosen by `takesFocus`:
// - false (pill, teleprompter, drawing): clicks never take the keyboard from the
//   application underneath (no input hint, WindowDoesNotAcceptFocus). The window is
//   not managed by the window manager (override-redirect), because window managers
//   keep a focused full-screen window above every "above" window; the layer raises
//   these windows itself whenever the stacking on screen changes.
// - true (floating panels): a managed tool window that can become active so that
//   Escape and typing reach it; while it is active the full-screen window is not,
//   so it stays on top.
//
// Stacking among overlays follows `raiseOrder` (higher above lower), the stand-in for
// window levels (the pill 25, the teleprompter 26, the drawing canvas 27).
//
// Translucency needs a compositing manager (_NET_WM_CM_Sn has an owner) when the
// window is first shown; without one the window paints `opaqueBackground` under its
// content, never a black box.
class VeskOverlayWindow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        int raiseOrder = 0;
        bool takesFocus = false;
        bool translucent = false;
        QColor opaqueBackground = QColor(22, 18, 34);
        // With `takesFocus` false: still never takes focus by itself (shown, clicked),
        // but accepts it when asked (the Window menu), so its buttons are reachable
        // by keyboard.
        bool focusOnRequest = false;
    };

    explicit VeskOverlayWindow(Options options, QWidget* parent = nullptr);
    explicit VeskOverlayWindow(QWidget* parent = nullptr) : VeskOverlayWindow(Options{}, parent) {}
    ~VeskOverlayWindow() override;

    int raiseOrder() const { return options_.raiseOrder; }
    void setRaiseOrder(int order);
    bool takesFocus() const { return options_.takesFocus; }
    // Asked for and granted (a compositing manager ran when the window was first shown).
    bool isTranslucent() const { return translucent_; }
    const QColor& opaqueBackground() const { return options_.opaqueBackground; }

    // Restacks every visible overlay above other windows, lowest raise order first.
    static void raiseAll();
    // True on X11 when a compositing manager owns _NET_WM_CM_S<default screen>.
    static bool compositingManagerRunning();
    // True when Qt runs on X11 (xcb); elsewhere the windows are plain Qt tool windows.
    static bool isX11();

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applyWindowFlags();
    void decideTranslucency();
    void applyDesktopState();

    Options options_;
    bool translucent_ = false;
    bool decided_ = false;
};
