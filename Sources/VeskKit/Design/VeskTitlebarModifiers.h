#pragma once

#include "VeskTitlebarObserver.h"
#include "VeskUnifiedTitlebarMetrics.h"
#include "VeskWindowDragArea.h"

#include <QColor>
#include <QHBoxLayout>
#include <QObject>
#include <QPointer>

class VeskWindowControls;

// The live title-bar metrics of one window, shared by every view inside it. Starts
// at the defaults (leading clearance 93) until the first measurement arrives.
class VeskTitlebarMetricsStore : public QObject {
    Q_OBJECT
public:
    explicit VeskTitlebarMetricsStore(QObject* parent = nullptr);
    const VeskUnifiedTitlebarMetrics& metrics() const { return metrics_; }
    // Writes and notifies only when the value differs.
    void setMetrics(const VeskUnifiedTitlebarMetrics& metrics);
    // The store of the widget's window, or none.
    static VeskTitlebarMetricsStore* of(const QWidget* widget);

signals:
    void metricsChanged(const VeskUnifiedTitlebarMetrics& metrics);

private:
    VeskUnifiedTitlebarMetrics metrics_;
};

// What every view reads: the metrics of its window's store, or the defaults.
VeskUnifiedTitlebarMetrics veskTitlebarMetrics(const QWidget* widget);

// Goes on a top-level window: configures it for the mode, keeps its metrics current
// in a store (returned, owned by the window) and, under client-side decorations,
// lets the 8 px border resize the window.
VeskTitlebarMetricsStore* veskUnifiedTitlebarWindow(QWidget* window, VeskUnifiedTitlebarMode mode,
                                                    double fullscreenLeading, double trafficLightGap);

// A window's header row: leading padding follows the measured clearance of the
// standard buttons, which it hosts at its leading edge in the unified-header mode
// under client-side decorations; empty parts drag the window and take the title-bar
// double click; at least `minHeight` tall; drawn above its siblings.
class VeskUnifiedHeaderBar : public VeskWindowDragArea {
    Q_OBJECT
public:
    VeskUnifiedHeaderBar(double minHeight, double trailingPadding, double verticalPadding,
                         QColor backgroundColor = Qt::transparent, QWidget* parent = nullptr);

    QHBoxLayout* contentLayout() const { return layout_; }
    VeskWindowControls* windowControls() const { return controls_; }
    // The leading padding in force now.
    int leadingPadding() const { return layout_->contentsMargins().left(); }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void connectStore();
    void apply(const VeskUnifiedTitlebarMetrics& metrics);

    QHBoxLayout* layout_;
    VeskWindowControls* controls_;
    QPointer<VeskTitlebarMetricsStore> store_;
    double trailingPadding_, verticalPadding_;
    QColor background_;
};

// Keeps a full-height sidebar's content below the standard buttons: its top
// contents margin follows sidebarTopClearance + extraTop.
void veskSidebarTitlebarClearance(QWidget* sidebar, double extraTop);
