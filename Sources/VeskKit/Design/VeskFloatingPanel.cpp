/*
 * Provides three pieces for floating windows: a controller that lazily builds one focus-taking
 * panel, a whole-window draggable panel, and a tear-off handle widget. The controller swaps in
 * freshly built content on each show, positions the panel by anchor or on the pointer's screen,
 * and hides it on Escape or, if asked, on focus loss, calling onDismiss each time. The draggable
 * panel watches mouse events at its native window, moves the window once the pointer passes a
 * threshold, and reports begin, move, end and cancel through callbacks. The tear-off region
 * reports when the pointer leaves its host window's grown frame and reports a drop point only on a
 * release outside it.
 */
#include "VeskFloatingPanel.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace {

// The panel the controller shows: Escape and losing focus are reported to it.
class PanelWindow : public VeskOverlayWindow {
public:
    // The layout is empty with zero margins, so the content the controller adds later fills the
    // whole window.
    PanelWindow() : VeskOverlayWindow(Options{.takesFocus = true}) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    std::function<void()> onEscapePressed;
    std::function<void()> onResignKey;

protected:
    // Escape is swallowed only when a handler is set; without one the base class sees the key.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && onEscapePressed) {
            onEscapePressed();
            return;
        }
        VeskOverlayWindow::keyPressEvent(event);
    }
    // The queued check runs again later, so nothing happens if the window was hidden or became
    // active again before then.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::WindowDeactivate && isVisible() && onResignKey) {
            // After the event: the handler hides this window.
            QMetaObject::invokeMethod(this, [this] { if (onResignKey && isVisible() && !isActiveWindow()) onResignKey(); },
                                      Qt::QueuedConnection);
        }
        return VeskOverlayWindow::event(event);
    }
};

// Euclidean length of an offset, e.g. (3, 4) gives 5.
double length(QPoint d) { return std::hypot(static_cast<double>(d.x()), static_cast<double>(d.y())); }

} // namespace

// MARK: - Controller

VeskFloatingPanelController::VeskFloatingPanelController(QSize size, bool dismissOnResignKey,
                                                         std::function<void()> onDismiss, QObject* parent)
    : QObject(parent), size_(size), dismissOnResignKey_(dismissOnResignKey), onDismiss_(std::move(onDismiss)) {}

// The panel is created without a parent, so the controller deletes it here.
VeskFloatingPanelController::~VeskFloatingPanelController() { delete panel_.data(); }

bool VeskFloatingPanelController::isVisible() const { return panel_ && panel_->isVisible(); }

// Built once; the callbacks hold a guarded pointer, so they do nothing if the controller is
// destroyed before they run.
void VeskFloatingPanelController::ensurePanel() {
    if (panel_) return;
    auto* panel = new PanelWindow;
    QPointer<VeskFloatingPanelController> self(this);
    panel->onEscapePressed = [self] {
        if (self) self->orderOutAndNotify();
    };
    panel->onResignKey = [self] {
        if (self && self->dismissOnResignKey_) self->orderOutAndNotify();
    };
    panel_ = panel;
}

// onDismiss fires on every call, even when the panel is already hidden or was never built.
void VeskFloatingPanelController::orderOutAndNotify() {
    if (panel_) panel_->hide();
    if (onDismiss_) onDismiss_();
}

// An anchor wins: the panel is left-aligned with it and shares its bottom edge, e.g. anchor (100,
// 500, 200×40) with size 300×200 gives (100, 340). Without an anchor and not centered there is no
// origin. The target screen is the one containing the pointer, then mainScreen, then the first
// listed screen.
std::optional<QPoint> VeskFloatingPanelController::placement(QSize size, std::optional<QRect> anchor, bool centered,
                                                             QPoint pointer, const std::vector<VeskScreen>& screens,
                                                             std::optional<VeskScreen> mainScreen) {
    if (anchor) return QPoint(anchor->x(), anchor->y() + anchor->height() - size.height());
    if (!centered) return std::nullopt;
    std::optional<VeskScreen> target;
    for (const auto& s : screens)
        if (s.frame.contains(pointer)) {
            target = s;
            break;
        }
    if (!target) target = mainScreen;
    if (!target && !screens.empty()) target = screens.front();
    if (!target) return std::nullopt;
    const QRectF v(target->available);
    const double w = size.width(), h = size.height();
    const double x = v.center().x() - w / 2;
    // 40 px above the centre, but the bottom edge stays 24 px above the free area's bottom.
    const double y = std::min(v.center().y() - h / 2 - 40, v.bottom() - 24 - h);
    // Coordinates are rounded to the nearest integer.
    return QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

void VeskFloatingPanelController::show(bool centeredOnActiveScreen, std::optional<QRect> anchorFrame,
                                       const std::function<QWidget*()>& content) {
    ensurePanel();
    // Fresh content on every show.
    if (content_) content_->deleteLater();
    QWidget* built = content ? content() : nullptr;
    if (built) panel_->layout()->addWidget(built);
    content_ = built;
    panel_->resize(size_);

    std::optional<VeskScreen> mainScreen;
    // The fallback screen is the one under the centre of the active window, unless that window is
    // the panel itself; otherwise it is the primary screen.
    if (QWidget* active = QApplication::activeWindow(); active && active != panel_)
        mainScreen = VeskScreenLayout::screenAt(active->frameGeometry().center());
    if (!mainScreen) mainScreen = VeskScreenLayout::primary();
    // With no origin the panel keeps its previous position.
    if (auto origin = placement(size_, anchorFrame, centeredOnActiveScreen, QCursor::pos(), VeskScreenLayout::screens(),
                                mainScreen))
        panel_->move(*origin);
    // Activation gives the panel keyboard focus, which Escape handling and the focus-loss
    // dismissal depend on.
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void VeskFloatingPanelController::toggle(bool centeredOnActiveScreen, std::optional<QRect> anchorFrame,
                                         const std::function<QWidget*()>& content) {
    // Hiding through orderOutAndNotify means a toggle-off also calls onDismiss.
    if (isVisible()) {
        orderOutAndNotify();
        return;
    }
    show(centeredOnActiveScreen, anchorFrame, content);
}

void VeskFloatingPanelController::hide() { orderOutAndNotify(); }

// MARK: - Draggable panel

VeskDraggableFloatingPanel::VeskDraggableFloatingPanel(QWidget* parent)
    : VeskDraggableFloatingPanel(Options{.takesFocus = true}, parent) {}

VeskDraggableFloatingPanel::VeskDraggableFloatingPanel(Options options, QWidget* parent)
    : VeskOverlayWindow(std::move(options), parent) {
    // Drag offsets come from this provider rather than from event positions, so it can be
    // replaced.
    screenMouseLocationProvider = [] { return QCursor::pos(); };
}

// Pops the closed-hand cursor if a drag was cut short by destruction, keeping the override-cursor
// stack balanced.
VeskDraggableFloatingPanel::~VeskDraggableFloatingPanel() {
    if (pushedClosedHandCursor_) QApplication::restoreOverrideCursor();
}

// Runs on Show and WinIdChange because the native window handle may only exist or may change then;
// the filter moves to the new handle.
void VeskDraggableFloatingPanel::installFilter() {
    // Mouse events are seen at the native window, before any widget inside it gets
    // them.
    QWindow* w = windowHandle();
    if (!w || w == filteredWindow_) return;
    if (filteredWindow_) filteredWindow_->removeEventFilter(this);
    w->installEventFilter(this);
    filteredWindow_ = w;
}

bool VeskDraggableFloatingPanel::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WinIdChange:
    case QEvent::Show: installFilter(); break;
    // Losing activation mid-drag cancels it and reports the cancellation.
    case QEvent::WindowDeactivate: resetDragState(true); break;
    case QEvent::KeyPress:
        // Escape is consumed even when no handler is set.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            resetDragState(true);
            if (onEscapePressed) onEscapePressed();
            return true;
        }
        break;
    default: break;
    }
    return VeskOverlayWindow::event(event);
}

void VeskDraggableFloatingPanel::hideEvent(QHideEvent* event) {
    resetDragState(true);
    VeskOverlayWindow::hideEvent(event);
}

// Only a drag that passed the threshold is reported as cancelled; a press still below it ends
// silently.
void VeskDraggableFloatingPanel::resetDragState(bool notifyCancelled) {
    const bool wasDragging = didStartDragging_;
    trackingPotentialDrag_ = false;
    didStartDragging_ = false;
    if (pushedClosedHandCursor_) {
        QApplication::restoreOverrideCursor();
        pushedClosedHandCursor_ = false;
    }
    if (notifyCancelled && wasDragging && onDragCancelled) onDragCancelled();
}

// Walks up the parent chain to the enclosing window, so a click on an inner child of a text editor
// still counts; VeskCustomDragTrackingView lets other widgets opt in.
bool VeskDraggableFloatingPanel::isInteractiveControlThatTracksDrag(QWidget* view) {
    for (QWidget* w = view; w; w = w->parentWidget()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
            qobject_cast<QAbstractSlider*>(w) || qobject_cast<QScrollBar*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
            dynamic_cast<VeskCustomDragTrackingView*>(w))
            return true;
        if (w->isWindow()) break;
    }
    return false;
}

bool VeskDraggableFloatingPanel::eventFilter(QObject* watched, QEvent* event) {
    // The flag keeps the filter from handling the synthetic release it sends itself.
    if (watched != filteredWindow_ || sendingSynthetic_) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: return handleMouse(static_cast<QMouseEvent*>(event));
    default: return false;
    }
}

// Returning false lets the content receive the event; only moves during a drag and the release
// that ends it are consumed.
bool VeskDraggableFloatingPanel::handleMouse(QMouseEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        if (event->button() != Qt::LeftButton) return false;
        trackingPotentialDrag_ = false;
        didStartDragging_ = false;
        if (pushedClosedHandCursor_) {
            QApplication::restoreOverrideCursor();
            pushedClosedHandCursor_ = false;
        }
        QWidget* hit = childAt(event->position().toPoint());
        if (hit && isInteractiveControlThatTracksDrag(hit)) return false;
        trackingPotentialDrag_ = true;
        // The start point comes from the same provider as later moves, so the offsets stay
        // consistent.
        dragStartScreenPoint_ = screenMouseLocationProvider();
        dragStartWindowOrigin_ = pos();
        return false;
    }
    if (event->type() == QEvent::MouseMove) {
        if (!trackingPotentialDrag_ || !(event->buttons() & Qt::LeftButton)) return false;
        // E.g. start (500, 300) and now (503, 304) gives a length of 5; below dragThreshold the
        // press still passes to the content.
        const QPoint d = screenMouseLocationProvider() - dragStartScreenPoint_;
        if (didStartDragging_) {
            move(dragStartWindowOrigin_ + d);
            if (onDragMoved) onDragMoved(frameGeometry());
            return true;
        }
        if (length(d) < dragThreshold) return false;
        didStartDragging_ = true;
        if (!pushedClosedHandCursor_) {
            QApplication::setOverrideCursor(Qt::ClosedHandCursor);
            pushedClosedHandCursor_ = true;
        }
        // From the start point and start origin, never summed from event deltas.
        move(dragStartWindowOrigin_ + d);
        const QRect frame = frameGeometry();
        // On the move that crosses the threshold, began and moved both report the same frame.
        if (onDragBegan) onDragBegan(frame);
        if (onDragMoved) onDragMoved(frame);
        return true;
    }
    // Release.
    if (event->button() != Qt::LeftButton) return false;
    // A press that never became a drag passes its release through, so the content sees an ordinary
    // click.
    if (!didStartDragging_) {
        trackingPotentialDrag_ = false;
        return false;
    }
    const QRect frame = frameGeometry();
    trackingPotentialDrag_ = false;
    didStartDragging_ = false;
    if (pushedClosedHandCursor_) {
        QApplication::restoreOverrideCursor();
        pushedClosedHandCursor_ = false;
    }
    // The content sees the press end far outside every widget: a button pressed at the
    // start of the drag is released without firing.
    const QPointF outside(-10000, -10000);
    QMouseEvent release(QEvent::MouseButtonRelease, outside, mapToGlobal(outside.toPoint()).toPointF(),
                        Qt::LeftButton, Qt::NoButton, event->modifiers());
    // The timestamp is copied so the synthetic release fits the real event sequence.
    release.setTimestamp(event->timestamp());
    sendingSynthetic_ = true;
    // Sent straight to the native window while the filter ignores it.
    QCoreApplication::sendEvent(filteredWindow_, &release);
    sendingSynthetic_ = false;
    // Reports the window's final top-left corner after the drag.
    if (onDragEnded) onDragEnded(frame.topLeft());
    return true;
}

// MARK: - Tear-off region

VeskTearOffDragRegion::VeskTearOffDragRegion(std::function<void(bool)> onStateChanged,
                                             std::function<void(QPoint)> onDropped, QWidget* parent)
    : QWidget(parent), onTearOffStateChanged_(std::move(onStateChanged)), onTearOffDropped_(std::move(onDropped)) {
    // The open hand shows on hover; a closed-hand override cursor is pushed only once a tear
    // starts.
    setCursor(Qt::OpenHandCursor);
    setAttribute(Qt::WA_Hover);
}

VeskTearOffDragRegion::~VeskTearOffDragRegion() {
    if (pushedCursor_) QApplication::restoreOverrideCursor();
}

void VeskTearOffDragRegion::setCallbacks(std::function<void(bool)> onStateChanged,
                                         std::function<void(QPoint)> onDropped) {
    onTearOffStateChanged_ = std::move(onStateChanged);
    onTearOffDropped_ = std::move(onDropped);
}

void VeskTearOffDragRegion::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    isTracking_ = true;
    isOutsideHost_ = false;
    startScreenPoint_ = QCursor::pos();
    event->accept();   // consumed: the press is this region's
}

void VeskTearOffDragRegion::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    // Moves are accepted even without tracking, so parent widgets never receive them.
    if (!isTracking_ || !window()) return;
    const QRect frame = window()->frameGeometry();
    const QPoint m = QCursor::pos();
    // Below startDistance from the press point nothing changes, not even the cursor.
    if (length(m - startScreenPoint_) < startDistance) return;
    if (!pushedCursor_) {
        QApplication::setOverrideCursor(Qt::ClosedHandCursor);
        pushedCursor_ = true;
    }
    // Half-open rectangles: the far edges are outside.
    const QRect grown = frame.adjusted(-hostMargin, -hostMargin, hostMargin, hostMargin);
    // E.g. frame (100, 100, 400×300) with hostMargin 20 grows to (80, 80, 440×340); x = 519 is
    // inside, x = 520 is outside.
    const bool inside = m.x() >= grown.left() && m.x() < grown.left() + grown.width() && m.y() >= grown.top() &&
                        m.y() < grown.top() + grown.height();
    const bool outside = !inside;
    // The callback fires only on transitions, not on every move.
    if (outside != isOutsideHost_) {
        isOutsideHost_ = outside;
        // Haptic feedback (the alignment pattern on leaving) has no desktop interface.
        if (onTearOffStateChanged_) onTearOffStateChanged_(outside);
    }
}

void VeskTearOffDragRegion::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!isTracking_) return;
    // Read before cleanup, which resets it to false.
    const bool wasOutside = isOutsideHost_;
    const QPoint m = QCursor::pos();
    cleanup();
    if (wasOutside && onTearOffDropped_) onTearOffDropped_(m);
}

// If the pointer was outside, listeners get a final false before any drop callback runs.
void VeskTearOffDragRegion::cleanup() {
    isTracking_ = false;
    if (isOutsideHost_) {
        isOutsideHost_ = false;
        if (onTearOffStateChanged_) onTearOffStateChanged_(false);
    }
    if (pushedCursor_) {
        QApplication::restoreOverrideCursor();
        pushedCursor_ = false;
    }
}
