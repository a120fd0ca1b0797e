#pragma once

#include "VeskUnifiedTitlebarMetrics.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

// Keeps a window's title-bar metrics current: on attach it configures the window
// for its mode, then re-measures on every resize, state change (maximised, full
// screen, minimised), show and layout of the window and reports a measurement only
// when it differs from the last one reported.
class VeskTitlebarObserver : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const VeskUnifiedTitlebarMetrics&)>;

    explicit VeskTitlebarObserver(QObject* parent = nullptr);
    ~VeskTitlebarObserver() override;

    VeskUnifiedTitlebarMode mode = VeskUnifiedTitlebarMode::unifiedHeader;
    double fullscreenLeading = 16;
    double trafficLightGap = 14;
    Callback onMetricsChange;

    // Observes `window` (none detaches). Attaching to the window already observed
    // only re-measures.
    void attach(QWidget* window);
    void reportCurrentMetrics();
    QWidget* observedWindow() const { return window_; }
    bool isObserving() const { return window_ && filtering_; }
    const std::optional<VeskUnifiedTitlebarMetrics>& lastReported() const { return lastReported_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void clearObservers();
    QPointer<QWidget> window_;
    bool filtering_ = false;
    std::optional<VeskUnifiedTitlebarMetrics> lastReported_;
};
