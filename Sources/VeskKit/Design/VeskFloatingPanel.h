#pragma once

#include "VeskOverlayWindow.h"
#include "VeskScreenLayout.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>
#include <vector>

// Small floating panels of the kit, on the overlay-window layer: above other windows,
// on every desktop, able to take the keyboard (Escape and typing reach them) without
// becoming the application's main window. Coordinates are Qt's: origin at the top
// left of the virtual desktop, y growing downwards.

// Shows any content in one panel, placed at an anchor or centred on the screen under
// the pointer, dismissed by Escape, by hide/toggle, or (when asked) by losing focus.
class VeskFloatingPanelController : public QObject {
    Q_OBJECT
public:
    VeskFloatingPanelController(QSize size, bool dismissOnResignKey, std::function<void()> onDismiss,
                                QObject* parent = nullptr);
    ~VeskFloatingPanelController() override;

    bool isVisible() const;
    // `anchorFrame` wins over `centeredOnActiveScreen`; the content is built anew on
    // every show.
    void show(bool centeredOnActiveScreen, std::optional<QRect> anchorFrame,
              const std::function<QWidget*()>& content);
    void toggle(bool centeredOnActiveScreen, std::optional<QRect> anchorFrame,
                const std::function<QWidget*()>& content);
    // Orders the panel out (when there is one) and tells onDismiss, always.
    void hide();

    // The panel window, or null before the first show (tests, hosts that style it).
    VeskOverlayWindow* panel() const { return panel_; }

    // Where a panel of `size` goes (its top-left corner), or none to keep it where it is.
    // Centred on the screen under `pointer` (else `mainScreen`, else the first screen),
    // 40 px above the centre of its free area, but never closer than 24 px to its bottom.
    // An anchor puts the panel's bottom-left corner on the anchor's bottom-left corner.
    static std::optional<QPoint> placement(QSize size, std::optional<QRect> anchorFrame, bool centeredOnActiveScreen,
                                           QPoint pointer, const std::vector<VeskScreen>& screens,
                                           std::optional<VeskScreen> mainScreen);

private:
    void ensurePanel();
    void orderOutAndNotify();

    QPointer<VeskOverlayWindow> panel_;
    QPointer<QWidget> content_;
    QSize size_;
    bool dismissOnResignKey_;
    std::function<void()> onDismiss_;
};

// Marker: a widget that tracks mouse drags itself; a draggable panel leaves a press
// on it (or inside it) alone.
class VeskCustomDragTrackingView {
public:
    virtual ~VeskCustomDragTrackingView() = default;
};

// A panel moved by dragging its content: a press that does not land on a text field,
// text editor, slider, scroll bar, spin box or a custom drag-tracking widget becomes a
// window drag once the pointer has travelled 4 px; shorter presses reach the content
// as ordinary clicks. A press that started a drag is released outside every widget,
// so a button under the press never fires. A panel made with `takesFocus` false (the
// studio's pill and drawing palette) is dragged the same way without ever taking the
// keyboard.
class VeskDraggableFloatingPanel : public VeskOverlayWindow {
    Q_OBJECT
public:
    explicit VeskDraggableFloatingPanel(QWidget* parent = nullptr);
    explicit VeskDraggableFloatingPanel(Options options, QWidget* parent = nullptr);
    ~VeskDraggableFloatingPanel() override;

    std::function<void()> onEscapePressed;
    std::function<void(QRect)> onDragBegan;
    std::function<void(QRect)> onDragMoved;
    std::function<void(QPoint)> onDragEnded;
    std::function<void()> onDragCancelled;
    // The one source of pointer positions for drags (global); replaceable.
    std::function<QPoint()> screenMouseLocationProvider;

    static constexpr double dragThreshold = 4.0;

    // The panel never moves by its background on its own; writing changes nothing.
    bool isMovableByWindowBackground() const { return false; }
    void setMovableByWindowBackground(bool) {}

    bool isDragging() const { return didStartDragging_; }
    void resetDragState(bool notifyCancelled);
    static bool isInteractiveControlThatTracksDrag(QWidget* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void installFilter();
    bool handleMouse(QMouseEvent* event);

    bool trackingPotentialDrag_ = false;
    bool didStartDragging_ = false;
    bool pushedClosedHandCursor_ = false;
    bool sendingSynthetic_ = false;
    QPoint dragStartScreenPoint_;
    QPoint dragStartWindowOrigin_;
    QObject* filteredWindow_ = nullptr;
};

// A region from which the user drags an item out of its window: after 8 px of travel
// it reports each crossing of the window's frame grown by 4 px, and where the button
// was released outside. Haptic feedback has no desktop interface here (no-op).
class VeskTearOffDragRegion : public QWidget, public VeskCustomDragTrackingView {
    Q_OBJECT
public:
    VeskTearOffDragRegion(std::function<void(bool)> onTearOffStateChanged, std::function<void(QPoint)> onTearOffDropped,
                          QWidget* parent = nullptr);
    ~VeskTearOffDragRegion() override;

    // The host passes its newest closures on every rebuild.
    void setCallbacks(std::function<void(bool)> onTearOffStateChanged, std::function<void(QPoint)> onTearOffDropped);

    static constexpr double startDistance = 8.0;
    static constexpr int hostMargin = 4;

    bool isTracking() const { return isTracking_; }
    bool isOutsideHost() const { return isOutsideHost_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void cleanup();

    std::function<void(bool)> onTearOffStateChanged_;
    std::function<void(QPoint)> onTearOffDropped_;
    bool isTracking_ = false;
    bool isOutsideHost_ = false;
    QPoint startScreenPoint_;
    bool pushedCursor_ = false;
};
