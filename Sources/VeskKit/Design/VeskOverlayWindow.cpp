#include "VeskOverlayWindow.h"

#include "VeskX11.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

std::vector<QPointer<VeskOverlayWindow>>& registry() {
    static std::vector<QPointer<VeskOverlayWindow>> windows;
    return windows;
}

// Restacks the unmanaged overlays when the managed stacking changes (a window raised,
// another activated, a full-screen window going up). Installed once.
class StackingWatcher : public QAbstractNativeEventFilter {
public:
    static void ensureInstalled() {
        static StackingWatcher* watcher = nullptr;
        if (watcher || !VeskOverlayWindow::isX11()) return;
        watcher = new StackingWatcher;
        qApp->installNativeEventFilter(watcher);
        VeskX11::watchRootProperties();
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (p->window != VeskX11::rootWindow()) return false;
        if (p->atom == VeskX11::atom("_NET_CLIENT_LIST_STACKING") || p->atom == VeskX11::atom("_NET_ACTIVE_WINDOW")) {
            // After Qt has handled the event; several changes in a row raise once.
            if (!pending_) {
                pending_ = true;
                QTimer::singleShot(0, [this] {
                    pending_ = false;
                    VeskOverlayWindow::raiseAll();
                });
            }
        }
        return false;
    }

private:
    bool pending_ = false;
};

} // namespace

VeskOverlayWindow::VeskOverlayWindow(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
    applyWindowFlags();
    registry().push_back(this);
}

VeskOverlayWindow::~VeskOverlayWindow() {
    auto& r = registry();
    r.erase(std::remove_if(r.begin(), r.end(), [this](const QPointer<VeskOverlayWindow>& w) { return !w || w == this; }),
            r.end());
}

bool VeskOverlayWindow::isX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool VeskOverlayWindow::compositingManagerRunning() { return isX11() && VeskX11::compositingManagerRunning(); }

void VeskOverlayWindow::setRaiseOrder(int order) {
    options_.raiseOrder = order;
    if (isVisible()) raiseAll();
}

void VeskOverlayWindow::applyWindowFlags() {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    const bool refusesFocus = !options_.takesFocus && !options_.focusOnRequest;
    if (!options_.takesFocus) {
        if (refusesFocus) flags |= Qt::WindowDoesNotAcceptFocus;
        // Unmanaged, so a focused full-screen window cannot climb above it.
        if (isX11()) flags |= Qt::X11BypassWindowManagerHint;
    }
    setWindowFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating, !options_.takesFocus);
    setAttribute(Qt::WA_X11DoNotAcceptFocus, refusesFocus);
}

void VeskOverlayWindow::setVisible(bool visible) {
    // Qt makes the native window before the show event: the decision comes first.
    if (visible && !decided_) decideTranslucency();
    QWidget::setVisible(visible);
}

// A see-through window needs an ARGB visual, which X fixes when the native window is
// made; Qt ignores the attribute on a window that already exists. Decided once.
void VeskOverlayWindow::decideTranslucency() {
    decided_ = true;
    translucent_ = options_.translucent && compositingManagerRunning();
    if (!translucent_) {
        setAttribute(Qt::WA_NoSystemBackground, false);
        return;
    }
    // Made early (someone asked for winId): make it again with the right visual.
    if (testAttribute(Qt::WA_WState_Created) && !isVisible()) destroy();
    setAttribute(Qt::WA_TranslucentBackground, true);
}

void VeskOverlayWindow::showEvent(QShowEvent* event) {
    applyDesktopState();
    QWidget::showEvent(event);
    StackingWatcher::ensureInstalled();
    // After the map: the window manager has seen the window (managed kind), or the
    // server has put it on top of its siblings (unmanaged kind).
    QTimer::singleShot(0, this, [] { raiseAll(); });
}

void VeskOverlayWindow::applyDesktopState() {
    if (!isX11()) return;
    const WId id = winId();   // creates the native window when needed
    VeskX11::setOverlayProperties(static_cast<std::uint32_t>(id), !options_.takesFocus);
    if (options_.takesFocus && windowHandle() && windowHandle()->isExposed()) {
        // Already mapped: ask the window manager through client messages.
        VeskX11::requestStickyAbove(static_cast<std::uint32_t>(id));
    } else if (options_.takesFocus) {
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) VeskX11::requestStickyAbove(static_cast<std::uint32_t>(winId()));
        });
    }
}

void VeskOverlayWindow::paintEvent(QPaintEvent*) {
    if (translucent_) return;
    QPainter p(this);
    p.fillRect(rect(), options_.opaqueBackground);
}

void VeskOverlayWindow::mousePressEvent(QMouseEvent* event) {
    // A panel that may take the keyboard becomes active when clicked (the managed
    // window is activated by the window manager too; this covers Qt's own focus).
    if (options_.takesFocus && !isActiveWindow()) activateWindow();
    QWidget::mousePressEvent(event);
}

void VeskOverlayWindow::raiseAll() {
    std::vector<VeskOverlayWindow*> visible;
    for (const auto& w : registry())
        if (w && w->isVisible()) visible.push_back(w);
    std::stable_sort(visible.begin(), visible.end(),
                     [](auto* a, auto* b) { return a->options_.raiseOrder < b->options_.raiseOrder; });
    if (visible.empty()) return;
    if (!isX11()) {
        for (auto* w : visible) w->raise();
        return;
    }
    std::vector<std::uint32_t> unmanaged;
    for (auto* w : visible) {
        if (w->options_.takesFocus) w->raise();   // managed: a raise request to the window manager
        else unmanaged.push_back(static_cast<std::uint32_t>(w->winId()));
    }
    // Unmanaged overlays go on top of everything, in raise order, unless they already
    // are (raising them again would only cause more stacking events).
    if (!unmanaged.empty() && !VeskX11::areTopmost(unmanaged)) VeskX11::raiseInOrder(unmanaged);
}
