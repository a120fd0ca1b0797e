#pragma once

#include "StudioGeometry.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <mutex>

// Where the render pipeline's newest program (or preview) picture meets the window.
// submit() runs on the render queue and only stores the picture (a shared reference,
// never a copy) with its canvas size; when a view is attached and no repaint is
// queued yet, it queues exactly one on the main thread. That repaint reads whatever
// is newest when it runs, so any number of submits between two turns of the main
// loop cost one paint, of the last picture, and a busy main thread never collects a
// backlog of stale frames.
//
// The surface holds its view weakly: it outlives the views the window makes and
// drops, keeps storing frames while none is attached, and the next attach paints the
// newest at once.
class StudioFrameSurface : public std::enable_shared_from_this<StudioFrameSurface> {
public:
    struct Frame {
        QImage image;                             // null before the first submit
        StudioSize canvasSize{1920, 1080};
    };

    static std::shared_ptr<StudioFrameSurface> make();

    // Any thread.
    void submit(const QImage& image, StudioSize canvasSize);
    Frame latestFrame() const;
    bool hasPendingRepaint() const;

    // Main thread. Attaching the view already attached does nothing; another view is
    // repainted at once with the newest frame.
    void attach(QWidget* view);
    QWidget* attachedView() const;

    // Counters for tests and benchmarks.
    std::uint64_t submitCount() const;
    std::uint64_t scheduledRepaintCount() const;

private:
    StudioFrameSurface() = default;
    void runScheduledRepaint();

    mutable std::mutex lock_;
    QImage latestImage_;
    StudioSize latestCanvasSize_{1920, 1080};
    QPointer<QWidget> attachedView_;
    bool hasPendingRepaint_ = false;
    std::uint64_t submits_ = 0;
    std::uint64_t scheduledRepaints_ = 0;
};
