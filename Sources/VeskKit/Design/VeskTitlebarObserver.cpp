/*
 * Keeps one top-level window's title-bar metrics current by watching that window's events.
 * attach() configures the window, installs this object as its event filter and measures twice;
 * eventFilter() then queues a re-measure for each relevant event, and reportCurrentMetrics() calls
 * onMetricsChange only when the result differs from lastReported_.
 */
#include "VeskTitlebarObserver.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

VeskTitlebarObserver::VeskTitlebarObserver(QObject* parent) : QObject(parent) {}

VeskTitlebarObserver::~VeskTitlebarObserver() { clearObservers(); }

void VeskTitlebarObserver::clearObservers() {
    // window_ is a QPointer, so a window that was already destroyed is skipped here.
    if (window_ && filtering_) window_->removeEventFilter(this);
    filtering_ = false;
}

void VeskTitlebarObserver::attach(QWidget* window) {
    // Any child widget stands for its top-level window.
    if (window) window = window->window();
    if (window_) {
        if (!window) {
            clearObservers();
            window_ = nullptr;
            return;
        }
        if (window == window_) {
            reportCurrentMetrics();
            return;
        }
    } else if (!window) {
        return;
    }
    clearObservers();
    window_ = window;
    veskConfigureUnifiedTitlebar(window, mode);
    window->installEventFilter(this);
    filtering_ = true;
    reportCurrentMetrics();
    // Once more after the window finished its current layout pass.
    QTimer::singleShot(0, this, [this] { reportCurrentMetrics(); });
}

void VeskTitlebarObserver::reportCurrentMetrics() {
    if (!window_) return;
    const auto measured = veskMeasureTitlebarMetrics(window_, fullscreenLeading, trafficLightGap);
    if (lastReported_ && *lastReported_ == measured) return;
    lastReported_ = measured;
    if (onMetricsChange) onMetricsChange(measured);
}

bool VeskTitlebarObserver::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::LayoutRequest:
            // Measured after the window has applied the change to its children.
            QTimer::singleShot(0, this, [this] { reportCurrentMetrics(); });
            break;
        default: break;
        }
    }
    // Never consumes the event; it only observes.
    return QObject::eventFilter(watched, event);
}
