#pragma once

#include "StudioFrameChanges.h"
#include "StudioGeometry.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

// Where the render pipeline's newest program (or preview) picture meets the window.
// submit() runs on the render queue and only stores the picture (a shared reference,
// never a copy) with its canvas size; when a view is attached and no repaint is
// queued yet, it queues exactly one on the main thread. That repaint reads whatever
// is newest when it runs, so any number of submits between two turns of the main
// loop cost one paint, of the last picture, and a busy main thread never collects a
// backlog of stale frames.
//
// The picture is scaled here too, off the main thread, to the size the attached view
// shows it at (in device pixels), so a paint is a plain copy. The same picture submitted
// again (same QImage cache key, same canvas, same view size) is neither scaled nor
// painted again: an unchanged screen costs the main thread nothing. A picture that
// changed in places costs in proportion: with the compositor's history of its frames,
// the buffer scaled from an earlier frame gets only the pixels that read changed pixels
// scaled again, on the submitting thread (a shrink below a third, which needs the box
// filter for every source pixel to count, is scaled whole), and the view repaints only
// the parts scaled again since its last paint.
//
// The surface holds its view weakly: it outlives the views the window makes and
// drops, keeps storing frames while none is attached, and the next attach paints the
// newest at once.
class StudioFrameSurface : public std::enable_shared_from_this<StudioFrameSurface> {
public:
    struct Frame {
        QImage image;                             // null before the first submit
        StudioSize canvasSize{1920, 1080};
        QImage shown;                             // `image` at the view's picture size; null when not made
    };


    static std::shared_ptr<StudioFrameSurface> make();

    // Any thread (one submit runs at a time). `changes`: the history linking this
    // picture to earlier ones (which rows changed); without it every picture is scaled whole.
    void submit(const QImage& image, StudioSize canvasSize,
                const std::shared_ptr<const StudioFrameHistory>& changes = nullptr);
    Frame latestFrame() const;
    bool hasPendingRepaint() const;

    // Main thread. Attaching the view already attached does nothing; another view is
    // repainted at once with the newest frame.
    void attach(QWidget* view);
    QWidget* attachedView() const;
    // Main thread: the attached view tells its size after a resize, show or hide (a
    // hidden view gets no scaled pictures); another view's word is ignored.
    void noteViewGeometry(QWidget* view);

    // Counters for tests and benchmarks.
    std::uint64_t submitCount() const;
    std::uint64_t scheduledRepaintCount() const;
    std::uint64_t scaleCount() const;
    std::uint64_t unchangedSubmitCount() const;   // the stored picture again: nothing done
    std::uint64_t scaledPixelCount() const;       // pixels of the view's picture scaled so far

private:
    StudioFrameSurface() = default;
    void runScheduledRepaint();
    static QSize viewPixelSize(const QWidget* view);
    // `image` scaled to `size` into `buffer`, which shows the picture keyed `from`
    // scaled to its size (0: nothing known). The parts scaled, or none on failure.
    static std::optional<StudioRowSpans> scaleInto(const QImage& image, QSize size, QImage& buffer, std::int64_t from,
                                              const StudioFrameHistory* changes);

    std::mutex submitLock_;   // one submit at a time; the main thread never takes it
    mutable std::mutex lock_;
    QImage latestImage_;
    StudioSize latestCanvasSize_{1920, 1080};
    QImage latestShown_;
    QSize shownForView_;      // the view size latestShown_ was made for
    std::int64_t latestShownFrom_ = 0;   // the picture latestShown_ was scaled from (0: not ours)
    QImage spareShown_;       // the buffer before latestShown_, written again once free
    std::int64_t spareFrom_ = 0;         // the picture spareShown_ was scaled from
    QPointer<QWidget> attachedView_;
    QSize viewPixels_;        // empty while no view is attached or it is hidden
    bool hasPendingRepaint_ = false;
    std::uint64_t submits_ = 0;
    std::uint64_t scheduledRepaints_ = 0;
    std::uint64_t scales_ = 0;
    std::uint64_t unchangedSubmits_ = 0;
    std::uint64_t scaledPixels_ = 0;
    // What the next repaint must cover: the parts of the picture (at `dirtyPicture_`,
    // the picture's place in the view in device pixels) scaled since the last one, or
    // the whole view.
    bool dirtyWhole_ = true;
    StudioRowSpans dirtyParts_;
    QRect dirtyPicture_;
};
