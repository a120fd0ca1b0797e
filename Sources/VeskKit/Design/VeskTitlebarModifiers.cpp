/*
 * Gives frameless top-level windows a unified titlebar: per-window titlebar metrics, a header bar
 * that follows them, and resizing from the window edges. veskUnifiedTitlebarWindow finds or
 * creates one metrics store, one observer and one resize frame as direct children of the top-level
 * window, and wires the observer's changes into the store. Header bars and sidebars read the store
 * and follow its metricsChanged signal. A header bar connects when it is shown; a sidebar connects
 * only if the store already exists when veskSidebarTitlebarClearance is called. Without a store
 * both use the default metrics.
 */
#include "VeskTitlebarModifiers.h"

#include "VeskWindowControls.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace {

constexpr int kResizeBorder = 8;

// Lets the outer 8 px of a frameless window resize it through the window manager.
class VeskWindowResizeFrame : public QObject {
public:
    // Parented to the window, so it is destroyed with it. The filter is installed on the whole
    // application because mouse events go to the child widget under the cursor, not to the window.
    // Mouse tracking is turned on so moves without a pressed button reach the filter, which needs
    // them to update the cursor.
    explicit VeskWindowResizeFrame(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QStringLiteral("veskWindowResizeFrame"));
        qApp->installEventFilter(this);
        window->setMouseTracking(true);
    }

    // Each test adds one edge, so a corner returns two at once. For an 800×600 window, x 0…7 is
    // the left edge, x 792…799 the right, y 0…7 the top and y 592…599 the bottom.
    static Qt::Edges edgesAt(const QWidget* window, QPoint p) {
        Qt::Edges edges;
        if (p.x() < kResizeBorder) edges |= Qt::LeftEdge;
        if (p.x() >= window->width() - kResizeBorder) edges |= Qt::RightEdge;
        if (p.y() < kResizeBorder) edges |= Qt::TopEdge;
        if (p.y() >= window->height() - kResizeBorder) edges |= Qt::BottomEdge;
        return edges;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        // Only presses and moves matter; returning false lets every other event through untouched.
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Ignores widgets that belong to other windows. It also does nothing when the window is
        // not using client-side decorations, or is maximized or fullscreen, where edge resizing
        // does not apply.
        if (!widget || widget->window() != window_ || !veskUsesClientSideDecorations(window_) ||
            window_->isMaximized() || window_->isFullScreen())
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = window_->mapFromGlobal(mouse->globalPosition().toPoint());
        const Qt::Edges edges = edgesAt(window_, p);
        // Hover only changes the cursor and returns false, so the child widget under the pointer
        // still gets the move.
        if (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
            updateCursor(edges);
            return false;
        }
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges) {
            // The press is consumed only when the window manager actually starts a resize. If
            // startSystemResize fails, the click passes through to the widget underneath.
            if (QWindow* handle = window_->windowHandle(); handle && handle->startSystemResize(edges)) return true;
        }
        return false;
    }

private:
    void updateCursor(Qt::Edges edges) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        // Top-left and bottom-right corners share the "\" diagonal cursor; the other two corners
        // use "/".
        const bool h = edges & (Qt::LeftEdge | Qt::RightEdge), v = edges & (Qt::TopEdge | Qt::BottomEdge);
        if (h && v)
            shape = ((edges & Qt::LeftEdge) && (edges & Qt::TopEdge)) || ((edges & Qt::RightEdge) && (edges & Qt::BottomEdge))
                        ? Qt::SizeFDiagCursor
                        : Qt::SizeBDiagCursor;
        else if (h) shape = Qt::SizeHorCursor;
        else if (v) shape = Qt::SizeVerCursor;
        // overriding_ records whether this frame set the window cursor. Leaving the border only
        // unsets a cursor the frame itself placed.
        if (shape == Qt::ArrowCursor) {
            if (overriding_) window_->unsetCursor();
            overriding_ = false;
        } else {
            window_->setCursor(shape);
            overriding_ = true;
        }
    }

    QWidget* window_;
    bool overriding_ = false;
};

} // namespace

VeskTitlebarMetricsStore::VeskTitlebarMetricsStore(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("veskTitlebarMetricsStore"));
}

// Equal metrics are dropped so listeners, such as header bars calling apply, are not re-run for
// nothing.
void VeskTitlebarMetricsStore::setMetrics(const VeskUnifiedTitlebarMetrics& metrics) {
    if (metrics == metrics_) return;
    metrics_ = metrics;
    emit metricsChanged(metrics_);
}

// Finds the store by object name among the direct children of the widget's top-level window. A
// null widget, or a window without a store, yields nullptr.
VeskTitlebarMetricsStore* VeskTitlebarMetricsStore::of(const QWidget* widget) {
    if (!widget) return nullptr;
    return widget->window()->findChild<VeskTitlebarMetricsStore*>(QStringLiteral("veskTitlebarMetricsStore"),
                                                                  Qt::FindDirectChildrenOnly);
}

// Falls back to the default metrics when the widget's window has no store yet.
VeskUnifiedTitlebarMetrics veskTitlebarMetrics(const QWidget* widget) {
    if (auto* store = VeskTitlebarMetricsStore::of(widget)) return store->metrics();
    return VeskUnifiedTitlebarMetrics::defaults();
}

// Can be called again on the same window. The existing store, observer and resize frame are
// reused, so a second call only updates the observer's settings and callback and attaches it
// again. Any widget may be passed; its top-level window is used.
VeskTitlebarMetricsStore* veskUnifiedTitlebarWindow(QWidget* window, VeskUnifiedTitlebarMode mode,
                                                    double fullscreenLeading, double trafficLightGap) {
    window = window->window();
    auto* store = VeskTitlebarMetricsStore::of(window);
    if (!store) store = new VeskTitlebarMetricsStore(window);
    auto* observer = window->findChild<VeskTitlebarObserver*>(QString(), Qt::FindDirectChildrenOnly);
    if (!observer) observer = new VeskTitlebarObserver(window);
    observer->mode = mode;
    observer->fullscreenLeading = fullscreenLeading;
    observer->trafficLightGap = trafficLightGap;
    // The store is a child of the window, so it lives as long as the window the observer reports
    // for.
    observer->onMetricsChange = [store](const VeskUnifiedTitlebarMetrics& m) { store->setMetrics(m); };
    observer->attach(window);
    if (!window->findChild<QObject*>(QStringLiteral("veskWindowResizeFrame"), Qt::FindDirectChildrenOnly))
        new VeskWindowResizeFrame(window);
    return store;
}

VeskUnifiedHeaderBar::VeskUnifiedHeaderBar(double minHeight, double trailingPadding, double verticalPadding,
                                           QColor backgroundColor, QWidget* parent)
    : VeskWindowDragArea(parent),
      layout_(new QHBoxLayout(this)),
      controls_(new VeskWindowControls(this)),
      trailingPadding_(trailingPadding),
      verticalPadding_(verticalPadding),
      background_(backgroundColor) {
    setObjectName(QStringLiteral("veskUnifiedHeaderBar"));
    setMinimumHeight(static_cast<int>(std::ceil(minHeight)));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Starts from the default metrics; the window's real metrics are applied once connectStore
    // runs on show.
    apply(VeskUnifiedTitlebarMetrics::defaults());
}

// Re-resolves the store each time: if the bar now sits in a different window, the old connection
// is dropped before the new one is made. The current metrics are then applied at once, without
// waiting for the next change.
void VeskUnifiedHeaderBar::connectStore() {
    auto* store = VeskTitlebarMetricsStore::of(this);
    if (store == store_) return;
    if (store_) disconnect(store_, nullptr, this, nullptr);
    store_ = store;
    if (store_) connect(store_, &VeskTitlebarMetricsStore::metricsChanged, this, &VeskUnifiedHeaderBar::apply);
    apply(veskTitlebarMetrics(this));
}

void VeskUnifiedHeaderBar::apply(const VeskUnifiedTitlebarMetrics& metrics) {
    // The window controls are shown only when all four conditions hold: client-side decorations
    // are in use, the bar is not itself the top-level window, the window mode is unifiedHeader,
    // and the window is not fullscreen.
    const bool hostsControls = veskUsesClientSideDecorations(window()) && window() != this &&
                               veskTitlebarMode(window()) == VeskUnifiedTitlebarMode::unifiedHeader &&
                               !metrics.isFullScreen;
    controls_->setVisible(hostsControls);
    const int v = static_cast<int>(std::lround(verticalPadding_));
    // The leading margin is rounded up so content never overlaps the clearance. For example, 72.3
    // gives 73 px. The vertical and trailing paddings are rounded to the nearest pixel.
    layout_->setContentsMargins(static_cast<int>(std::ceil(metrics.leadingClearance)), v,
                                static_cast<int>(std::lround(trailingPadding_)), v);
    raise();
}

// Connecting on show rather than at construction lets the bar find the store of the window it ends
// up in.
void VeskUnifiedHeaderBar::showEvent(QShowEvent* event) {
    VeskWindowDragArea::showEvent(event);
    connectStore();
}

void VeskUnifiedHeaderBar::resizeEvent(QResizeEvent* event) {
    VeskWindowDragArea::resizeEvent(event);
    // The controls are placed by hand rather than through layout_: at the bar's left edge, at
    // their hinted width and the bar's full height.
    controls_->setGeometry(0, 0, controls_->sizeHint().width(), height());
}

void VeskUnifiedHeaderBar::paintEvent(QPaintEvent*) {
    // A fully transparent background skips painting, leaving whatever is behind the bar visible.
    if (background_.alpha() == 0) return;
    QPainter(this).fillRect(rect(), background_);
}

void veskSidebarTitlebarClearance(QWidget* sidebar, double extraTop) {
    // Only the top margin changes; the sidebar's other margins are kept. For example,
    // sidebarTopClearance 28 with extraTop 4.5 gives ceil(32.5) = 33 px.
    auto apply = [sidebar, extraTop](const VeskUnifiedTitlebarMetrics& m) {
        QMargins margins = sidebar->contentsMargins();
        margins.setTop(static_cast<int>(std::ceil(m.sidebarTopClearance + extraTop)));
        sidebar->setContentsMargins(margins);
    };
    apply(veskTitlebarMetrics(sidebar));
    // The sidebar is the connection's context object, so the connection ends when the sidebar is
    // destroyed. With no store at call time, the margin stays at the defaults.
    if (auto* store = VeskTitlebarMetricsStore::of(sidebar))
        QObject::connect(store, &VeskTitlebarMetricsStore::metricsChanged, sidebar, apply);
}
